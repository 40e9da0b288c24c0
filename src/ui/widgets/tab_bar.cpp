// The document tab bar of the main window's views.
#include "ui/widgets/tab_bar.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/empty_view_hint.h"
#include "ui/widgets/panel_kit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QToolButton>

namespace edit_orvel::ui {

ItalicTabBar::ItalicTabBar(QWidget* parent) : QTabBar(parent)
{
    // Long names give way in their middle, so that the end of a name and the unsaved mark
    // after it stay in sight, and the tabs shrink to fit the strip before it scrolls.
    setElideMode(Qt::ElideMiddle);
    setUsesScrollButtons(true);
    connect(this, &QTabBar::tabMoved, this, &ItalicTabBar::on_tab_moved);
}

void ItalicTabBar::set_italic(int index, bool italic)
{
    if (index < 0 || index >= marks_.size() || marks_[index] == italic)
        return;
    marks_[index] = italic;
    // The tab is measured again for the slanted title (the bar lays its tabs out anew).
    setElideMode(elideMode());
    update(tabRect(index));
}

bool ItalicTabBar::is_italic(int index) const
{
    return index >= 0 && index < marks_.size() && marks_[index];
}

void ItalicTabBar::clear_italics()
{
    bool any = false;
    for (bool& m : marks_) {
        any = any || m;
        m = false;
    }
    if (any)
        update();
}

QSize ItalicTabBar::tabSizeHint(int index) const
{
    // The toolkit measures a title for the room it gives the label in its own way, which
    // falls a few pixels short of the room the style leaves for it once the padding and the
    // close button are taken off: a short title such as "nacalf.qcf*" was shortened with
    // room to spare. The tab is made as wide as the whole title needs, slanted or not.
    QSize size = QTabBar::tabSizeHint(index);
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = shape();
    option.text = tabText(index);
    option.rect = QRect(QPoint(0, 0), size);
    if (const QWidget* right = tabButton(index, QTabBar::RightSide))
        option.rightButtonSize = right->sizeHint();
    if (const QWidget* left = tabButton(index, QTabBar::LeftSide))
        option.leftButtonSize = left->sizeHint();
    const QRect text_rect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
    QFont f = font();
    if (is_italic(index))
        f.setItalic(true);
    const int needed = QFontMetrics(f).size(Qt::TextShowMnemonic, tabText(index)).width() + 2;
    if (needed > text_rect.width())
        size.rwidth() += needed - text_rect.width();
    return size;
}

QSize ItalicTabBar::minimumTabSizeHint(int index) const
{
    // The toolkit would shrink a tab to "n...f", and with eight files open no two could be
    // told apart. A tab keeps room for the start and the end of its name (the "*" of an
    // unsaved one included); beyond that the strip scrolls.
    QSize size = tabSizeHint(index);
    QFont f = font();
    if (is_italic(index))
        f.setItalic(true);
    const QFontMetrics metrics(f);
    const int full = metrics.horizontalAdvance(tabText(index));
    const int least = metrics.averageCharWidth() * MIN_TITLE_CHARS;
    if (full > least)
        size.setWidth(size.width() - full + least);
    return size;
}

QToolButton* ItalicTabBar::make_close_button()
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(panel::scaled(12), panel::scaled(12)));
    button->setFixedSize(panel::scaled(14), panel::scaled(14));
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QStringLiteral("Close"));
    // A fixed neutral hover wash reads on both palettes, so it needs no role of its own.
    button->setStyleSheet(QStringLiteral("QToolButton { border:none; padding:0 4px 0 0; background:transparent; }"
                                         "QToolButton:hover { background:rgba(128,128,128,40); }"));
    icons::set_toolbar_icon(button, QStringLiteral("close"));
    connect(button, &QToolButton::clicked, this, [this, button] { on_close_clicked(button); });
    return button;
}

void ItalicTabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    marks_.insert(qBound(0, index, int(marks_.size())), false);
    // Our own button replaces the toolkit's close button, wherever the style put it.
    for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        QWidget* old = tabButton(index, side);
        if (old && (side == QTabBar::RightSide || qstrcmp(old->metaObject()->className(), "CloseButton") == 0)) {
            setTabButton(index, side, nullptr);
            old->deleteLater();
        }
    }
    setTabButton(index, QTabBar::RightSide, make_close_button());
}

void ItalicTabBar::tabRemoved(int index)
{
    if (index >= 0 && index < marks_.size())
        marks_.removeAt(index);
    QTabBar::tabRemoved(index);
}

void ItalicTabBar::on_tab_moved(int from, int to)
{
    if (from < 0 || to < 0 || from >= marks_.size() || to >= marks_.size())
        return;
    marks_.move(from, to);
}

void ItalicTabBar::on_close_clicked(QToolButton* button)
{
    // Look the tab up now: tabs may have moved since the button was made.
    for (int i = 0; i < count(); ++i) {
        if (tabButton(i, QTabBar::RightSide) == button) {
            Q_EMIT tabCloseRequested(i);
            return;
        }
    }
}

bool ItalicTabBar::dragging() const
{
    return pressed_index_ && (QApplication::mouseButtons() & Qt::LeftButton) &&
           (mapFromGlobal(QCursor::pos()) - press_pos_).manhattanLength() >= QApplication::startDragDistance();
}

QString ItalicTabBar::italic_label(const QStyleOptionTab& option, int index) const
{
    // The whole title, not the one the style shortened for the upright font.
    const QRect text_rect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
    QFont italic = font();
    italic.setItalic(true);
    return QFontMetrics(italic).elidedText(tabText(index), elideMode() == Qt::ElideNone ? Qt::ElideRight : elideMode(),
                                           text_rect.width(), Qt::TextShowMnemonic);
}

QString ItalicTabBar::shown_text(int index) const
{
    if (index < 0 || index >= count())
        return {};
    QStyleOptionTab option;
    initStyleOption(&option, index);
    return is_italic(index) ? italic_label(option, index) : option.text;
}

void ItalicTabBar::paintEvent(QPaintEvent* event)
{
    QTabBar::paintEvent(event);
    // While a tab is dragged the bar slides tabs by offsets it keeps to itself; painting
    // over them then would draw labels in the wrong places, so marks show again on release.
    if (dragging())
        return;
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        if (!is_italic(i) || !isTabVisible(i))
            continue;
        QStyleOptionTab option;
        initStyleOption(&option, i);
        if (!option.rect.intersects(event->rect()))
            continue;
        const QString shown = italic_label(option, i);
        // The shape is drawn again over the upright label, then the label in italics.
        option.text.clear();
        style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
        const QRect text_rect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
        QFont font = painter.font();
        font.setItalic(true);
        painter.setFont(font);
        QString role = QStringLiteral("panel.text_dim");
        if (!isTabEnabled(i))
            role = QStringLiteral("text.disabled");
        else if ((option.state & QStyle::State_Selected) || (option.state & QStyle::State_MouseOver))
            role = QStringLiteral("panel.text");
        painter.setPen(theme::color(role).qcolor());
        painter.drawText(text_rect, Qt::AlignCenter | Qt::TextShowMnemonic, shown);
        font.setItalic(false);
        painter.setFont(font);
    }
}

void ItalicTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = tabAt(event->position().toPoint());
        pressed_index_ = index >= 0 ? std::optional<int>(index) : std::nullopt;
        press_pos_ = event->position().toPoint();
    }
    QTabBar::mousePressEvent(event);
}

void ItalicTabBar::mouseMoveEvent(QMouseEvent* event)
{
    QTabBar::mouseMoveEvent(event);
    if (!pressed_index_ || !(event->buttons() & Qt::LeftButton))
        return;
    const bool outside = !rect().contains(event->position().toPoint());
    // The override cursor is the one application-wide change the editor makes: it shows
    // that releasing here would carry the tab to the other view.
    if (outside && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::DragMoveCursor);
    else if (!outside && QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void ItalicTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    QTabBar::mouseReleaseEvent(event);
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    const std::optional<int> index = pressed_index_;
    pressed_index_.reset();
    update();
    if (!index || event->button() != Qt::LeftButton || rect().contains(event->position().toPoint()))
        return;
    QWidget* under = QApplication::widgetAt(event->globalPosition().toPoint());
    for (QWidget* w = under; w; w = w->parentWidget()) {
        if (w == this)
            return;
        if (auto* other = qobject_cast<ItalicTabBar*>(w)) {
            Q_EMIT tab_moved_to_other_bar(this, *index, other);
            return;
        }
    }
}

} // namespace edit_orvel::ui

namespace edit_orvel::ui {

DocumentTabs::DocumentTabs(QWidget* parent)
    : QTabWidget(parent), bar_(new ItalicTabBar(this)), hint_(new EmptyViewHint(this))
{
    setTabBar(bar_);
    place_hint();
}

void DocumentTabs::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    place_hint();
}

void DocumentTabs::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    place_hint();
}

void DocumentTabs::resizeEvent(QResizeEvent* event)
{
    QTabWidget::resizeEvent(event);
    place_hint();
}

void DocumentTabs::place_hint()
{
    hint_->setGeometry(rect());
    hint_->setVisible(count() == 0);
    if (count() == 0)
        hint_->raise();
}

} // namespace edit_orvel::ui
