// The panel widget kit: every stylesheet states its own colours, all read from theme roles.
#include "ui/widgets/panel_kit.h"

#include <QResizeEvent>

#include "ui/icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLayout>
#include <QScrollArea>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace edit_orvel::ui::panel {

namespace {

QString c(const char* role)
{
    return theme::color(QString::fromLatin1(role)).value();
}

// The given colour read again by role, or the fallback role when none was given.
QString or_role(const OptColour& given, const char* fallback)
{
    const OptColour now = theme::live(given);
    if (now && !now->is_empty())
        return now->value();
    return c(fallback);
}

} // namespace

double font_scale()
{
    if (!QCoreApplication::instance() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1.0;
    const int pixels = QFontInfo(QGuiApplication::font()).pixelSize();
    return std::max(1.0, pixels / 12.0);
}

int scaled(int pixels)
{
    return int(std::lround(pixels * font_scale()));
}

namespace {

// Whether `item` is or holds `widget`.
bool holds(QLayoutItem* item, const QWidget* widget)
{
    if (!item)
        return false;
    if (item->widget() == widget)
        return true;
    if (QLayout* inner = item->layout())
        for (int i = 0; i < inner->count(); ++i)
            if (holds(inner->itemAt(i), widget))
                return true;
    return false;
}

// The row of the holder's layout that holds its dialog buttons (the last such row), or -1.
int button_row_index(QWidget* holder, QLayout* top)
{
    int found = -1;
    for (const QDialogButtonBox* box : holder->findChildren<QDialogButtonBox*>())
        for (int i = 0; i < top->count(); ++i)
            if (holds(top->itemAt(i), box))
                found = std::max(found, i);
    return found;
}

// The widget whose layout holds a window's parts: a dialog itself, a floating dock's widget.
QWidget* parts_holder(QWidget* window)
{
    if (qobject_cast<QDialog*>(window))
        return window;
    if (auto* dock = qobject_cast<QDockWidget*>(window))
        return dock->widget();
    return nullptr;
}

} // namespace

bool scroll_body(QWidget* holder)
{
    QLayout* top = holder ? holder->layout() : nullptr;
    if (!top || holder->property("bodyScrolls").toBool())
        return false;
    holder->setProperty("bodyScrolls", true);
    const QMargins margins = top->contentsMargins();
    const int row = button_row_index(holder, top);
    QLayoutItem* buttons = row >= 0 ? top->takeAt(row) : nullptr;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("scrolled_body"));
    // Takes the layout off the holder, with every widget it lays out.
    body->setLayout(top);
    auto* scroll = new QScrollArea(holder);
    scroll->setObjectName(QStringLiteral("body_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // The window's ground shows through, as it did behind the parts.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    if (buttons) {
        auto* foot = new QVBoxLayout;
        foot->setContentsMargins(margins.left(), std::max(6, top->spacing()), margins.right(), margins.bottom());
        if (QLayout* inner = buttons->layout())
            foot->addLayout(inner);
        else if (QWidget* widget = buttons->widget()) {
            foot->addWidget(widget);
            delete buttons;
        }
        outer->addLayout(foot);
    }
    // Its scroll bars in the theme's colours, like the window's own.
    theme::apply_view_palette(scroll);
    if (holder->isVisible())
        scroll->show();
    return true;
}

bool give_way_to_screen(QWidget* window)
{
    if (!window || !window->screen())
        return false;
    const QSize room = screen_room(window);
    const auto least = [window] {
        QSize size = window->minimumSize();
        if (const QLayout* layout = window->layout(); layout && layout->sizeConstraint() != QLayout::SetNoConstraint)
            size = size.expandedTo(layout->totalMinimumSize());
        return size;
    };
    const QSize before = least();
    if (before.width() <= room.width() && before.height() <= room.height())
        return false;
    QWidget* holder = parts_holder(window);
    if (holder && scroll_body(holder)) {
        if (QLayout* layout = window->layout())
            layout->invalidate();
        window->setMinimumSize(QSize(0, 0));
        window->setMinimumSize(least().boundedTo(room));
    } else {
        window->setMinimumSize(before.boundedTo(room));
    }
    if (QLayout* layout = window->layout())
        layout->activate();
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
    return true;
}

QSize screen_room(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect area = screen->availableGeometry();
    const int title = 2 * window->fontMetrics().height() + 8;
    const int sides = 8;
    return QSize(std::max(1, area.width() - sides), std::max(1, area.height() - title));
}

QSize opening_size(int width, int height)
{
    return {scaled(width), scaled(height)};
}

void fit_into_screen(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize room = screen_room(window);
    give_way_to_screen(window);
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    if (!window->isVisible())
        return;
    QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return;
    const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    window->move(x, y);
}

QFont fixed_font()
{
    // Some systems name a font as their fixed one that the font database does not record as
    // fixed-pitch (and that draws 'i' narrower than 'W'): then the first family that is.
    static const QFont chosen = [] {
        const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (QFontInfo(system).fixedPitch())
            return system;
        const QStringList families = QFontDatabase::families();
        for (const QString& family : families) {
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
                QFont font(family);
                font.setPointSizeF(system.pointSizeF());
                font.setStyleHint(QFont::TypeWriter);
                return font;
            }
        }
        return system;
    }();
    // At least as large as the font in force: a user's larger font reaches the previews,
    // transcripts and result tables too.
    QFont font = chosen;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const qreal points = QGuiApplication::font().pointSizeF();
        if (points > 0 && font.pointSizeF() > 0 && points > font.pointSizeF())
            font.setPointSizeF(points);
    }
    return font;
}

QString value_text_style(const OptColour& colour)
{
    return QStringLiteral("border:0; color:%1; font-size:%2px; font-weight:700;").arg(or_role(colour, "panel.text")).arg(scaled(19));
}

QString caption_text_style()
{
    return QStringLiteral("border:0; color:%1; font-size:%2px; font-weight:700; letter-spacing:1px;").arg(c("panel.text_dim")).arg(scaled(10));
}

QString card_style(int radius, const OptColour& background, const OptColour& border)
{
    return QStringLiteral("background:%1; border:1px solid %2; border-radius:%3px;")
        .arg(or_role(background, "panel.card"), or_role(border, "panel.border"))
        .arg(radius);
}

QString floating_window_style(const Colour& background, const OptColour& border)
{
    const OptColour bg = theme::live(background);
    return QStringLiteral("background:%1; border:1px solid %2;").arg(bg ? bg->value() : background.value(), or_role(border, "panel.border"));
}

QString flat_style(const OptColour& colour, const OptColour& border)
{
    const QString fg = or_role(colour, "panel.text");
    const QString b = or_role(border, "panel.border");
    return QStringLiteral(
               "QPushButton { color:%1; background:%2; border:1px solid %3; border-radius:%4px; padding:6px 14px; }\n"
               "QPushButton:hover { border-color:%1; }\n"
               // Focus shows in the selection colour, which stands out from the card of both
               // palettes (the hover colour may be the dim one, or the border's own).
               "QPushButton:focus { border-color:%7; }\n"
               "QPushButton:disabled { color:%5; border-color:%6; }")
        .arg(fg, c("panel.card"), b)
        .arg(BUTTON_RADIUS)
        .arg(c("text.disabled"), c("panel.border"), c("view.selection"));
}

namespace {

// The one dress of a check box, free or in a cell of an item view: an empty box is edged in
// the dim text colour, which stands out from every ground of both palettes (the border
// colour alone vanishes on a dark card), and a ticked one is filled in the selection colour.
QString indicator_rules(const QString& selector, bool hover)
{
    QString out = QStringLiteral(
                      "%1::indicator { width:%4px; height:%4px; border:1px solid %2; border-radius:2px; background:%3; }\n")
                      .arg(selector, c("panel.text_dim"), c("view.background"))
                      .arg(scaled(10));
    if (hover)
        out += QStringLiteral("%1::indicator:hover { border-color:%2; }\n").arg(selector, c("view.selection"));
    out += QStringLiteral(
               "%1::indicator:checked { background:%2; border-color:%2; }\n"
               "%1::indicator:disabled { background:%3; border-color:%4; }\n"
               // A greyed box that is ticked must still read as ticked: the stored value
               // (points drawn, regions excluded) is shown, only not changeable here.
               "%1::indicator:checked:disabled { background:%5; border-color:%5; }\n")
               .arg(selector, c("view.selection"), c("view.disabled_background"), c("panel.border"), c("panel.text_dim"));
    // The box with the focus is edged in the text colour, ticked or not: it stands out from
    // the ground and from the selection colour of a ticked box in both palettes.
    if (hover)
        out += QStringLiteral("%1::indicator:focus { border-color:%2; }\n").arg(selector, c("panel.text"));
    return out;
}

} // namespace

// Headers of tables and trees; the ground past the last section is the header's own.
QString header_style()
{
    return QStringLiteral(
               "QHeaderView { background:%1; }\n"
               "QHeaderView::section { background:%1; color:%2; border:0; border-bottom:1px solid %3; padding:4px; }\n")
        .arg(c("panel.background"), c("panel.text_dim"), c("panel.border"));
}

QString check_style()
{
    return indicator_rules(QStringLiteral("QCheckBox"), true);
}

QString item_indicator_style()
{
    return indicator_rules(QStringLiteral("QAbstractItemView"), false);
}

QString tooltip_style()
{
    return QStringLiteral("QToolTip { color:%1; background:%2; border:1px solid %3; padding:2px 4px; }\n")
        .arg(c("panel.text"), c("panel.card"), c("panel.text_dim"));
}

QString window_style()
{
    // Only what a palette cannot say: the boxes, the ground a header shows past its last
    // section and the tooltips of what the dialog holds. Everything else a dialog holds
    // draws from the view palette.
    return check_style() + item_indicator_style() + header_style() + tooltip_style();
}

QString combo_style()
{
    return QStringLiteral(
               "QComboBox { color:%1; background:%2; border:1px solid %3; border-radius:%4px; padding:4px 8px; }\n"
               "QComboBox:hover { border-color:%5; }\n"
               "QComboBox:disabled { color:%6; }\n"
               "QComboBox QAbstractItemView { color:%1; background:%2; border:1px solid %3; selection-background-color:%5; }")
        .arg(c("panel.text"), c("panel.card"), c("panel.border"))
        .arg(BUTTON_RADIUS)
        .arg(c("view.selection"), c("panel.text_dim"));
}

QString spin_style()
{
    // Only the width of the step buttons is set: any paint property there makes Qt drop
    // the native arrow glyphs.
    return QStringLiteral(
               "QAbstractSpinBox { color:%1; background:%2; border:1px solid %3; border-radius:%4px; "
               "padding:3px %5px 3px 6px; }\n"
               "QAbstractSpinBox:hover { border-color:%6; }\n"
               "QAbstractSpinBox:disabled { color:%7; }\n"
               "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { width:%8px; }")
        .arg(c("panel.text"), c("panel.card"), c("panel.border"))
        .arg(BUTTON_RADIUS)
        .arg(SPIN_BUTTON_WIDTH + 4)
        .arg(c("view.selection"), c("panel.text_dim"))
        .arg(SPIN_BUTTON_WIDTH);
}

QString text_style()
{
    return QStringLiteral(
               "QLineEdit { color:%1; background:%2; border:1px solid %3; border-radius:%4px; padding:3px 6px; }\n"
               "QLineEdit:hover { border-color:%5; }\n"
               "QLineEdit:disabled { color:%6; }")
        .arg(c("panel.text"), c("panel.card"), c("panel.border"))
        .arg(BUTTON_RADIUS)
        .arg(c("view.selection"), c("panel.text_dim"));
}

QString item_view_style(bool decorated, const OptColour& accent, const OptColour& on_accent)
{
    const QString a = or_role(accent, "view.selection");
    const QString t = or_role(on_accent, "view.selection_text");
    QString out;
    if (decorated) {
        out += QStringLiteral(
                   "QTreeWidget, QListWidget { color:%1; background:%2; border:1px solid %3; border-radius:%4px; outline:0; }\n"
                   "QTreeWidget::item, QListWidget::item { padding:3px 2px; }\n"
                   "QTreeWidget::branch { background:%2; }\n")
                   .arg(c("panel.text"), c("panel.card"), c("panel.border"))
                   .arg(BUTTON_RADIUS);
        out += item_indicator_style();
    }
    // The selected rule comes last so that a row both hovered and selected reads as selected.
    out += QStringLiteral(
               "QTreeWidget::item:hover, QListWidget::item:hover { background:%1; }\n"
               "QTreeWidget::item:selected, QListWidget::item:selected { background:%2; color:%3; }")
               .arg(c("view.alternate"), a, t);
    return out;
}

QString table_style()
{
    return QStringLiteral(
               "QTableWidget { color:%1; background:%2; border:0; gridline-color:%3; }\n"
               "QTableWidget { outline:0; }\n"
               "QTableWidget::item { padding:2px; border:1px solid transparent; }\n"
               "QTableWidget::item:selected { background:%4; color:%1; }\n"
               // The current cell of a table with the focus is framed in the text colour,
               // which stands out from the card and from the muted selection alike.
               "QTableWidget::item:focus { border:1px solid %1; }\n")
               .arg(c("panel.text"), c("panel.card"), c("panel.border"), c("view.disabled_selection")) +
           header_style() + item_indicator_style();
}

QString tab_bar_style()
{
    return QStringLiteral(
               "QTabWidget, QTabBar { background:transparent; border:0; }\n"
               "QTabWidget::pane { border:1px solid %1; border-radius:%2px; background:%3; top:-1px; }\n"
               "QTabBar::tab { background:%4; color:%5; border:1px solid transparent; border-bottom:0; "
               "border-top-left-radius:%2px; border-top-right-radius:%2px; padding:5px 12px; margin-right:2px; }\n"
               "QTabBar::tab:hover { color:%6; }\n"
               "QTabBar::tab:selected { background:%3; color:%6; border-color:%1; border-top:2px solid %7; }")
        .arg(c("panel.border"))
        .arg(CHIP_RADIUS)
        .arg(c("panel.card"), c("panel.background"), c("panel.text_dim"), c("panel.text"), c("panel.ok"));
}

QString toolbar_style()
{
    return QStringLiteral(
               "QToolBar { background:%1; border:0; spacing:1px; padding:1px 4px; }\n"
               "QToolBar::separator { background:%2; width:1px; margin:4px 4px; }\n"
               "QToolButton { color:%3; background:transparent; border:1px solid transparent; border-radius:%4px; "
               "padding:2px 5px; }\n"
               "QToolButton:hover { background:%5; border-color:%2; }\n"
               "QToolButton:focus { border-color:%8; }\n"
               "QToolButton:pressed { background:%1; }\n"
               "QToolButton:disabled { color:%6; }\n"
               "QToolButton[hasStrategy=\"true\"] { border-color:%7; }\n"
               // The overflow button that a narrow window shows is only 12 pixels wide: the
               // buttons' padding would leave no room for its glyph, and the style's own arrow
               // is drawn dark whatever the theme, so it shows a chevron in the text colour.
               "QToolButton#qt_toolbar_ext_button { padding:0px; border:0; qproperty-toolButtonStyle:ToolButtonTextOnly; "
               "qproperty-text:\"\u00BB\"; }")
        .arg(c("panel.background"), c("panel.border"), c("panel.text"))
        .arg(BUTTON_RADIUS)
        .arg(c("panel.card"), c("panel.text_dim"), c("panel.ok"), c("view.selection"));
}

QString menu_style()
{
    return QStringLiteral(
               "QMenuBar { background:%1; color:%2; border:0; padding:0px 2px; }\n"
               "QMenuBar::item { background:transparent; padding:2px 10px; border-radius:%3px; }\n"
               // The highlighted entry is filled in the selection colour: the card and the
               // panel ground are too close to tell apart.
               "QMenuBar::item:selected { background:%7; color:%8; }\n"
               "QMenu { background:%4; color:%2; border:1px solid %5; padding:4px; }\n"
               "QMenu::item { padding:5px 24px 5px 22px; border-radius:%3px; }\n"
               "QMenu::item:selected { background:%7; color:%8; }\n"
               "QMenu::item:disabled { color:%6; }\n"
               "QMenu::separator { height:1px; background:%5; margin:4px 6px; }")
        .arg(c("panel.background"), c("panel.text"))
        .arg(BUTTON_RADIUS)
        .arg(c("panel.card"), c("panel.border"), c("panel.text_dim"), c("view.selection"), c("view.selection_text"));
}

namespace {

// The position of the letter an entry's '&' marks, or -1 ("&&" is a plain ampersand).
int mnemonic_at(const QString& text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// The text without its mnemonic mark, "&&" kept.
QString without_mnemonic(const QString& text)
{
    const int at = mnemonic_at(text);
    return at < 0 ? text : text.left(at - 1) + text.mid(at);
}

void assign_mnemonics(QMenu* menu)
{
    QList<QAction*> entries;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isVisible() && !action->text().isEmpty())
            entries << action;
    QSet<QChar> used;
    QList<QAction*> needing;
    for (QAction* action : entries) {
        const QString text = action->text();
        const int at = mnemonic_at(text);
        const QChar letter = at < 0 ? QChar() : text.at(at).toLower();
        if (at >= 0 && letter.isLetterOrNumber() && !used.contains(letter))
            used.insert(letter);
        else
            needing << action;
    }
    for (QAction* action : needing) {
        const QString plain = without_mnemonic(action->text());
        int chosen = -1;
        // First the letters that begin a word, then any letter.
        for (int pass = 0; pass < 2 && chosen < 0; ++pass)
            for (int i = 0; i < plain.size() && chosen < 0; ++i) {
                const QChar ch = plain.at(i);
                const bool word_start = i == 0 || !plain.at(i - 1).isLetterOrNumber();
                if (ch.isLetterOrNumber() && ch.unicode() < 128 && (pass == 1 || word_start) && !used.contains(ch.toLower()) &&
                    ch != QLatin1Char('&'))
                    chosen = i;
            }
        if (chosen < 0) {
            action->setText(plain);
            continue;
        }
        used.insert(plain.at(chosen).toLower());
        action->setText(plain.left(chosen) + QLatin1Char('&') + plain.mid(chosen));
    }
}

} // namespace

void give_mnemonics(QMenu* menu)
{
    if (!menu)
        return;
    assign_mnemonics(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { assign_mnemonics(menu); });
}

QString dock_style()
{
    return QStringLiteral(
               "QDockWidget { color:%1; font-size:%4px; font-weight:700; background:%2; }\n"
               "QDockWidget::title { background:%2; padding:6px 8px; text-align:left; border:0; }\n"
               "QDockWidget::close-button, QDockWidget::float-button { background:transparent; border:0; "
               "icon-size:%5px; width:%6px; height:%6px; border-radius:3px; }\n"
               "QDockWidget::close-button:hover, QDockWidget::float-button:hover { background:%3; }")
        .arg(c("panel.text_dim"), c("panel.background"), c("panel.card"))
        .arg(scaled(10))
        .arg(scaled(16))
        .arg(scaled(20));
}

QFrame* card(const QString& object_name, int radius, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(object_name);
    // Scoped to the object name so that frames inside the card keep their own look.
    theme::styled(frame, [object_name, radius] { return QStringLiteral("QFrame#%1 { %2 }").arg(object_name, card_style(radius)); });
    return frame;
}

StatCard::StatCard(const QString& caption_text, QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(CARD_MARGINS);
    layout->setSpacing(2);
    caption = new QLabel(caption_text.toUpper(), this);
    value = new QLabel(QStringLiteral("-"), this);
    layout->addWidget(caption);
    layout->addWidget(value);
    theme::styled(this, [] { return QStringLiteral("QFrame { %1 }").arg(card_style()); });
    theme::styled(caption, [] { return caption_text_style(); });
    theme::styled(value, [this] { return value_text_style(value_colour_); });
}

void StatCard::set_value(const QString& text, const OptColour& colour)
{
    value->setText(text);
    // The colour it has already: a new style sheet would re-polish the label for nothing,
    // which costs far more than the text (a run sets these once per cycle).
    const bool same = colour.has_value() == value_colour_.has_value() &&
                      (!colour || (*colour == *value_colour_ && colour->role() == value_colour_->role()));
    value_colour_ = colour;
    if (same)
        return;
    if (const theme::StyleBuilder build = theme::style_builder(value))
        value->setStyleSheet(build());
}

Chip::Chip(const QString& text, const Colour& colour_, QWidget* parent) : QLabel(text, parent), colour(colour_)
{
    setWordWrap(true);
    const Colour given = colour_;
    theme::styled(this, [given] { return style_for(given); });
}

QSize Chip::minimumSizeHint() const
{
    QSize least = QLabel::minimumSizeHint();
    if (wordWrap() && width() > 0)
        least.setHeight(std::max(least.height(), heightForWidth(width())));
    return least;
}

void Chip::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    const int wrapped = wordWrap() ? heightForWidth(width()) : -1;
    if (wrapped != wrapped_height_) {
        wrapped_height_ = wrapped;
        updateGeometry();
    }
}

void Chip::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Chips come at the end of a run, in a font of their own, when the window that showed
    // the last ones may have gone with it. Once no widget uses a font the toolkit lets it
    // go, and taking it in again is the font configuration's matching: milliseconds of the
    // interface thread at the moment the verdicts are shown. The few fonts chips are drawn
    // in are held for the session.
    if (event->type() == QEvent::FontChange) {
        // Let go as the application ends, before the toolkit takes its fonts down.
        static QList<QFont> held = [] {
            qAddPostRoutine([] { held.clear(); });
            return QList<QFont>();
        }();
        const QFont now = font();
        if (!held.contains(now)) {
            if (held.size() >= 8)
                held.removeFirst();
            held << now;
            // Taken in now, with a chip's text, rather than first at the verdicts' showing.
            QFontMetrics(held.last()).horizontalAdvance(QStringLiteral("Convergence reached"));
        }
    }
}

QString Chip::style_for(const Colour& colour)
{
    const OptColour now = theme::live(colour);
    const QString fg = now ? now->value() : colour.value();
    return QStringLiteral("color:%1; background:%2; border:1px solid %1; border-radius:%3px; padding:5px 10px; font-weight:600;")
        .arg(fg, c("panel.card"))
        .arg(CHIP_RADIUS);
}

QPushButton* flat_button(const QString& text, const OptColour& colour, const OptColour& border, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    theme::styled(button, [colour, border] { return flat_style(colour, border); });
    return button;
}

QCheckBox* check_box(const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    theme::styled(box, [] { return check_style(); });
    return box;
}

QComboBox* combo(const QList<QPair<QString, QVariant>>& items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    for (const auto& [label, data] : items)
        box->addItem(label, data);
    theme::styled(box, [] { return combo_style(); });
    return box;
}

QDialogButtonBox* style_button_box(QDialogButtonBox* box, const OptColour& accent)
{
    if (!box)
        return box;
    const auto buttons = box->buttons();
    for (QAbstractButton* button : buttons) {
        const QDialogButtonBox::ButtonRole role = box->buttonRole(button);
        if (role == QDialogButtonBox::AcceptRole) {
            const OptColour a = accent ? accent : OptColour(theme::color(QStringLiteral("panel.ok")));
            theme::styled(button, [a] { return flat_style(a, a); });
        } else if (role == QDialogButtonBox::DestructiveRole) {
            const Colour bad = theme::color(QStringLiteral("panel.bad"));
            theme::styled(button, [bad] { return flat_style(bad, bad); });
        } else {
            // In the text colour: the dim one reads as a disabled button.
            theme::styled(button, [] { return flat_style(); });
        }
        // The style's glyphs for standard buttons are drawn dark whatever the theme.
        button->setIcon(QIcon());
    }
    return box;
}

namespace {

QToolButton* dock_button(QWidget* parent, const QString& icon, const QString& tooltip, const std::function<void()>& slot)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // As large as the caption beside it grows with the font.
    button->setFixedSize(scaled(DOCK_BUTTON_SIZE), scaled(DOCK_BUTTON_SIZE));
    button->setIconSize(QSize(scaled(DOCK_ICON_SIZE), scaled(DOCK_ICON_SIZE)));
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    icons::set_toolbar_icon(button, icon);
    QObject::connect(button, &QToolButton::clicked, parent, [slot] {
        if (slot)
            slot();
    });
    return button;
}

} // namespace

DockTitleBar::DockTitleBar(const QString& title, std::function<void()> on_minimize, std::function<void()> on_maximize,
                           std::function<void()> on_close, std::function<void()> on_toggle_float, QWidget* parent)
    : QWidget(parent), on_toggle_float_(std::move(on_toggle_float))
{
    setObjectName(QStringLiteral("dock_title_bar"));
    setAttribute(Qt::WA_StyledBackground, true);
    theme::styled(this, [] { return QStringLiteral("QWidget#dock_title_bar { background:%1; }").arg(c("panel.background")); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 4, 4);
    row->setSpacing(2);
    caption = new QLabel(title, this);
    theme::styled(caption, [] { return caption_text_style(); });
    row->addWidget(caption, 1);
    minimize_button = dock_button(this, QStringLiteral("minimize"), QStringLiteral("Minimize"), on_minimize);
    maximize_button = dock_button(this, QStringLiteral("maximize"), QStringLiteral("Maximize"), on_maximize);
    close_button = dock_button(this, QStringLiteral("close"), QStringLiteral("Close"), on_close);
    row->addWidget(minimize_button);
    row->addWidget(maximize_button);
    row->addWidget(close_button);
}

void DockTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Consumed: the dock's own double-click handling would toggle floating a second time.
    event->accept();
    if (on_toggle_float_)
        on_toggle_float_();
}

DockTitleBar* dock_title_bar(const QString& title, std::function<void()> on_minimize, std::function<void()> on_maximize,
                             std::function<void()> on_close, std::function<void()> on_toggle_float)
{
    return new DockTitleBar(title, std::move(on_minimize), std::move(on_maximize), std::move(on_close), std::move(on_toggle_float));
}

void set_dock_maximized_icon(DockTitleBar* bar, bool maximized)
{
    if (!bar || !bar->maximize_button)
        return;
    icons::set_toolbar_icon(bar->maximize_button, maximized ? QStringLiteral("restore") : QStringLiteral("maximize"));
    bar->maximize_button->setToolTip(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
}

namespace {

// Lets the toolbar handle a style change first, then puts the margins back, in the same
// event, so that no layout with the style's margins is ever shown.
class MarginHolder : public QObject {
public:
    MarginHolder(QToolBar* toolbar, const QMargins& margins) : QObject(toolbar), margins_(margins) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::StyleChange || busy_)
            return false;
        busy_ = true;
        // QObject::event is public; the toolbar's own handling resets its layout's margins.
        static_cast<QObject*>(watched)->event(event);
        busy_ = false;
        if (auto* toolbar = qobject_cast<QToolBar*>(watched); toolbar && toolbar->layout())
            toolbar->layout()->setContentsMargins(margins_);
        return true;
    }

private:
    QMargins margins_;
    bool busy_ = false;
};

} // namespace

void hold_toolbar_margins(QToolBar* toolbar, const QMargins& margins)
{
    if (!toolbar)
        return;
    if (toolbar->layout())
        toolbar->layout()->setContentsMargins(margins);
    toolbar->installEventFilter(new MarginHolder(toolbar, margins));
}

} // namespace edit_orvel::ui::panel
