// The best-configuration cards: chips for the solution, the cost and the reflections over a
// sideways-scrolling table of the refined parameters.
#include "ui/widgets/best_configuration.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace edit_orvel::ui::best_configuration {

namespace rc = core::refine_console;

// Shows one card per phase and keeps the cards in step with the list of configurations it is
// given. The panel finds or creates a card by phase, hands it its configuration and deletes cards
// whose phase is no longer listed. A card builds its frame once and refills its chips and table
// only when its configuration differs from the one shown. The panel scrolls its cards vertically,
// each card scrolls its parameters sideways, and the panel hides itself while it has no cards.
QString parameter_value_text(std::optional<double> value)
{
    // A missing value and NaN both read as a dash.
    if (!value || std::isnan(*value))
        return QStringLiteral("—");
    // Large numbers give up decimals to keep the column narrow: 12.5 becomes "12.500000" and
    // -1234.5 becomes "-1234.500".
    return std::fabs(*value) < 1000 ? QString::asprintf("%.6f", *value) : QString::asprintf("%.3f", *value);
}

QString shortest_text(double value)
{
    const double magnitude = std::fabs(value);
    // Zero is excluded explicitly, since it is below 1e-4 and would otherwise be written with an
    // exponent. So 0.00005 becomes "5e-05" and 0 becomes "0.0".
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16);
    QString text = QString::number(value, exponent ? 'e' : 'f', QLocale::FloatingPointShortest);
    // Whole numbers get a decimal part, 5 reading "5.0"; the finite test keeps ".0" off "inf" and
    // "nan".
    if (!exponent && !text.contains(QLatin1Char('.')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

namespace {

QFont mono_font()
{
    return panel::fixed_font();
}

QString colour(const char* role)
{
    return theme::color(QString::fromLatin1(role)).value();
}

QLabel* cell(const QString& text, QWidget* parent, std::function<QString()> style)
{
    auto* label = new QLabel(text, parent);
    // Names and codes come from the data, and plain text stops Qt from reading markup characters
    // in them as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(mono_font());
    // The same height as the row captions in the card, which keeps both halves of the table level.
    label->setFixedHeight(panel::scaled(ROW_HEIGHT));
    theme::styled(label, std::move(style));
    return label;
}

// A frameless area on the ground of what holds it, scrolling its content one way only.
QScrollArea* one_way_area(QWidget* parent, Qt::Orientation direction)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(direction == Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(direction == Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The viewport and the content only: a rule for every grandchild would also reach the
    // scroll bar (in its container) and draw it as a bare outline.
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, "
                                       "QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; border: 0; }"));
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace

_PhaseCard::_PhaseCard(QWidget* parent) : QFrame(parent)
{
    // The style sheet selects by this name, so the card's look does not spread to the frames and
    // labels inside it.
    setObjectName(QStringLiteral("best_config_card"));
    theme::styled(this, [] { return QStringLiteral("QFrame#best_config_card { %1 }").arg(panel::card_style()); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* dot = new QLabel(QStringLiteral("●"), this);
    theme::styled(dot, [] { return QStringLiteral("border:0; color:%1; font-size:%2px;").arg(colour("panel.ok")).arg(panel::scaled(10)); });
    caption = new QLabel(this);
    // However narrow the window, the heading keeps room for its first words on a line.
    caption->setMinimumWidth(QFontMetrics(caption->font()).horizontalAdvance(QStringLiteral("BEST CONFIGURATION"))
                             + QStringLiteral("BEST CONFIGURATION").size());
    // Ignored means the long heading does not push the card wider; the minimum width above is the
    // only width it insists on.
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Narrower than its text beside the chips, it breaks onto a second line rather than
    // losing its end.
    caption->setWordWrap(true);
    theme::styled(caption, [] {
        return QStringLiteral("border:0; color:%1; font-size:%2px; font-weight:700; letter-spacing:1px;").arg(colour("panel.text_dim")).arg(panel::scaled(10));
    });
    // Left empty here; show_configuration fills it.
    chip_row_ = new QHBoxLayout;
    chip_row_->setSpacing(6);
    header->addWidget(dot);
    header->addWidget(caption, 1);
    header->addLayout(chip_row_);
    layout->addLayout(header);

    auto* table = new QHBoxLayout;
    table->setSpacing(10);
    auto* captions = new QVBoxLayout;
    captions->setContentsMargins(0, 0, 0, 0);
    captions->setSpacing(4);
    // The captions stand outside the scroll area, so they remain in view while the parameters move
    // sideways. Their spacing of 4 matches the grid's vertical spacing and must change with it.
    for (const QString& text : ROW_LABELS) {
        auto* label = new QLabel(text, this);
        label->setFixedHeight(panel::scaled(ROW_HEIGHT));
        theme::styled(label, [] { return QStringLiteral("border:0; color:%1; font-size:%2px; font-weight:600;").arg(colour("panel.text_dim")).arg(panel::scaled(11)); });
        captions->addWidget(label);
    }
    captions->addStretch(1);
    table->addLayout(captions);
    QScrollArea* area = one_way_area(this, Qt::Horizontal);
    auto* content = new QWidget(area);
    content->setAutoFillBackground(false);
    grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    // The content follows the grid's size hint whenever columns come or go. The area does not
    // resize its widget itself, so without this the content would keep an outdated size.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    area->setWidget(content);
    // Three rows, 12 pixels of spacing and room for the scroll bar, reserved whether or not the
    // bar shows, so the card's height does not jump. With rows of 20 and a bar of 15 that makes
    // 87.
    area->setFixedHeight(3 * panel::scaled(ROW_HEIGHT) + 3 * 4 + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    table->addWidget(area, 1, Qt::AlignTop);
    layout->addLayout(table);
    // A card given more height than it needs keeps its rows together at the top.
    layout->addStretch(1);
}

void _PhaseCard::show_configuration(const rc::BestConfiguration& configuration)
{
    // Repeated updates with equal data leave the labels alone, which avoids rebuilding them and
    // keeps the work off the common path.
    if (shown_ && *shown_ == configuration)
        return;
    shown_ = configuration;
    // Counts actual refills; calls that return early above are not included.
    ++builds;
    caption->setText(QStringLiteral("BEST CONFIGURATION (SIMULATED ANNEALING - PHASE %1)").arg(configuration.phase));

    // Deleting a widget also takes it out of its layout, so chip_row_ needs no separate cleaning.
    for (QLabel* chip : chips)
        delete chip;
    // The list would otherwise keep pointers to deleted chips and delete them again next time.
    chips.clear();
    auto add_chip = [this](const QString& text, const char* role) {
        auto* chip = new panel::Chip(text, theme::color(QString::fromLatin1(role)), this);
        chip->setTextFormat(Qt::PlainText);
        chip->setWordWrap(false);
        chip_row_->addWidget(chip);
        chips << chip;
    };
    // Each chip appears only if its value is present, so a card may have none at all.
    if (configuration.solution_number)
        add_chip(QStringLiteral("Sol#: %1").arg(*configuration.solution_number), "panel.text_dim");
    // Both texts go into a single arg call, so a "%2" inside the cost label is not taken for a
    // placeholder.
    if (configuration.chi_square)
        add_chip(QStringLiteral("<%1>: %2").arg(configuration.cost_label, shortest_text(*configuration.chi_square)), "panel.ok");
    if (configuration.reflections)
        add_chip(QStringLiteral("%1 reflections").arg(*configuration.reflections), "panel.text_dim");

    // takeAt hands over the layout item but not the widget it refers to, so both are deleted.
    // Taking index 0 until null is returned empties the grid whatever its size.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* content = grid->parentWidget();
    int column = 0;
    // Each parameter fills one column, with its name in row 0, code in row 1 and value in row 2,
    // the order the row captions must follow.
    for (const rc::ConfigurationParameter& parameter : configuration.parameters) {
        grid->addWidget(cell(parameter.name, content, [] {
                            return QStringLiteral("color:%1; font-weight:600; background:transparent; border:0; border-bottom:1px solid %2;")
                                .arg(colour("panel.text"), colour("view.selection"));
                        }),
                        0, column);
        grid->addWidget(cell(parameter.code, content, [] { return QStringLiteral("color:%1; background:transparent; border:0;").arg(colour("panel.text_dim")); }), 1, column);
        grid->addWidget(cell(parameter_value_text(parameter.value), content,
                             [] { return QStringLiteral("color:%1; font-weight:700; background:transparent; border:0;").arg(colour("panel.warn")); }),
                        2, column);
        ++column;
    }
}

BestConfigurationsPanel::BestConfigurationsPanel(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The cards on the window's ground, as without the area.
    area_ = one_way_area(this, Qt::Vertical);
    // The content takes the viewport's width, which lets the captions wrap to the space there is
    // instead of being cut off.
    area_->setWidgetResizable(true);
    auto* content = new QWidget(area_);
    content->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The stretch stays the last item; update_configurations inserts cards just before it.
    layout_->addStretch(1);
    area_->setWidget(content);
    outer->addWidget(area_);
    // Hidden until the first configuration arrives.
    hide();
}

QSize BestConfigurationsPanel::sizeHint() const
{
    // Taken from the layout of the cards, so the panel asks for the height of all of them rather
    // than a scroll area's own default.
    return layout_->totalSizeHint();
}

QSize BestConfigurationsPanel::minimumSizeHint() const
{
    // At the width the cards have, once they have one: a caption that wraps at its hinted
    // width fits on one line at the window's.
    const int width = area_->viewport()->width();
    int tallest = 0;
    // The tallest single card sets the minimum, so any one card can be seen whole while the rest
    // are reached by scrolling. Cards needing 120 and 150 pixels give 150, not 270.
    for (const _PhaseCard* card : cards_)
        tallest = std::max(tallest, width > 0 && card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height());
    return {layout_->totalMinimumSize().width(), tallest};
}

bool BestConfigurationsPanel::hasHeightForWidth() const
{
    return layout_->hasHeightForWidth();
}

int BestConfigurationsPanel::heightForWidth(int width) const
{
    return layout_->totalHeightForWidth(width);
}

void BestConfigurationsPanel::update_configurations(const QList<rc::BestConfiguration>& configurations)
{
    // Noted before cards are added, because the signal at the end depends on the change from none
    // to some.
    const bool had_none = cards_.isEmpty();
    if (!configurations.isEmpty())
        show();
    QSet<int> present;
    for (const rc::BestConfiguration& configuration : configurations) {
        present.insert(configuration.phase);
        // A phase without a card yields null here. If a phase is listed twice, the later entry
        // refills the same card.
        _PhaseCard* card = cards_.value(configuration.phase);
        if (!card) {
            card = new _PhaseCard(area_->widget());
            theme::apply_view_palette(card);
            // Above the stretch that keeps the cards together at the top.
            layout_->insertWidget(layout_->count() - 1, card);
            cards_.insert(configuration.phase, card);
        }
        card->show_configuration(configuration);
    }
    // Removes the cards of phases no longer listed: with cards for 1 and 2 and only 2 in the list,
    // card 1 goes. The loop has no increment of its own because erase already returns the next
    // position.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted before the entry is erased, while the iterator still leads to the card; its
        // layout drops it by itself.
        delete it.value();
        it = cards_.erase(it);
    }
    if (cards_.isEmpty())
        hide();
    // The size hints are computed from the cards, so the parent layout must be told to ask for
    // them again.
    updateGeometry();
    // Sent once when the first cards appear, not on later updates that merely change them.
    if (had_none && !cards_.isEmpty())
        Q_EMIT became_visible();
}

void BestConfigurationsPanel::clear()
{
    // as_const keeps the range loop from detaching the shared container and copying it.
    for (_PhaseCard* card : std::as_const(cards_))
        delete card;
    // With no cards left, the next update that brings one emits became_visible again.
    cards_.clear();
    updateGeometry();
    hide();
}

} // namespace edit_orvel::ui::best_configuration
