// The before/after grid and the result window of a refinement run outside the editor.
#include "ui/dialogs/refinement_result_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace edit_orvel::ui {

namespace statistics = core::statistics;

namespace {

// The light syntax colours of the three marks, the same in both themes.
constexpr const char* BETTER_COLOUR = "#0B7A3B"; // annotation_fg
constexpr const char* WORSE_COLOUR = "#A61B1B";  // keyword4
constexpr const char* EQUAL_COLOUR = "#B0B0B0";  // comment_dash_fg

QFont value_font()
{
    return panel::fixed_font();
}

// Right alignment together with the fixed font keeps the digits of the before and after columns
// lined up from row to row.
QLabel* value_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(value_font());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Fewer decimals are shown as the magnitude grows: 123.456 gives "123", 12.346 gives "12.35" and
// 1.23456 gives "1.2346". The sign plays no part in the choice, so -12.346 gives "-12.35".
QString comparison_value_text(std::optional<double> value)
{
    // A missing value, NaN and infinity all become a dash. The empty test must come first, as the
    // value is dereferenced right after it.
    if (!value || !std::isfinite(*value))
        return QString::fromUtf8("\u2014");
    const double magnitude = std::fabs(*value);
    // The band is picked before rounding, so 99.996 still prints with two decimals, as "100.00".
    return QString::asprintf(magnitude >= 100 ? "%.0f" : magnitude >= 10 ? "%.2f" : "%.4f", *value);
}

// Stores only the rows; build_comparison_widget() creates the labels and sets the grid pointer.
ComparisonWidget::ComparisonWidget(QList<statistics::ComparisonRow> rows, QWidget* parent) : QWidget(parent), rows_(std::move(rows)) {}

// Builds the question, any warnings and one grid row per compared metric. The widget comes back
// without a parent, so the caller must adopt it. The second value is the overall verdict of
// statistics::compare(), empty when it gives none.
QPair<ComparisonWidget*, std::optional<bool>> build_comparison_widget(const QString& filename, const statistics::Statistics& before,
                                                                      const statistics::Statistics& after, bool unsaved_changes)
{
    const statistics::Comparison comparison = statistics::compare(before, after);
    auto* widget = new ComparisonWidget(comparison.rows);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);

    layout->addWidget(new QLabel(QStringLiteral("%1 was rewritten by Tessorak. Keep this result?").arg(filename), widget));
    if (unsaved_changes) {
        QLabel* warning = wrapped(QStringLiteral("This tab has unsaved changes, so Tessorak refined from an earlier saved version, "
                                                 "not from what is shown here.\n\nDiscard will write THIS tab's current text to disk "
                                                 "- not the version Tessorak actually started from."),
                                  widget);
        warning->setObjectName(QStringLiteral("unsaved_warning"));
        theme::styled(warning, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("danger")).value()); });
        layout->addWidget(warning);
    }

    // Columns are label, before, arrow, after and mark. Only the label column stretches, so extra
    // width goes there and the numbers stay next to each other. The grid has no parent until
    // addLayout() below hands it to the widget's layout.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(0, 1);
    for (int column = 1; column < 5; ++column)
        grid->setColumnStretch(column, 0);
    widget->grid = grid;

    // Captions sit in row 0 over the two value columns, 1 and 3; the arrow and mark columns have
    // none.
    for (const auto& [column, caption] : {QPair<int, const char*>{1, "Before"}, QPair<int, const char*>{3, "After"}}) {
        auto* label = new QLabel(QString::fromLatin1(caption), widget);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        theme::styled(label, [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("text.muted")).value()); });
        grid->addWidget(label, 0, column);
    }

    // Row 0 holds the captions, so metric rows start at 1.
    int row_index = 1;
    for (const statistics::ComparisonRow& row : comparison.rows) {
        grid->addWidget(new QLabel(row.label, widget), row_index, 0);
        grid->addWidget(value_label(comparison_value_text(row.before), widget), row_index, 1);
        auto* arrow = new QLabel(QString::fromUtf8("\u2192"), widget);
        arrow->setAlignment(Qt::AlignCenter);
        grid->addWidget(arrow, row_index, 2);
        grid->addWidget(value_label(comparison_value_text(row.after), widget), row_index, 3);

        QString mark;
        QString colour;
        // The mark follows the sign of direction(), with positive coloured as better. No direction
        // leaves mark and colour empty, which differs from a direction of zero: that one shows a
        // grey dash.
        if (const std::optional<int> direction = row.direction()) {
            if (*direction > 0) {
                mark = QString::fromUtf8("\u25B2");
                colour = QString::fromLatin1(BETTER_COLOUR);
            } else if (*direction < 0) {
                mark = QString::fromUtf8("\u25BC");
                colour = QString::fromLatin1(WORSE_COLOUR);
            } else {
                mark = QString::fromUtf8("\u2013");
                colour = QString::fromLatin1(EQUAL_COLOUR);
            }
        }
        auto* direction = new QLabel(mark, widget);
        direction->setAlignment(Qt::AlignCenter);
        QFont bold = direction->font();
        bold.setWeight(QFont::DemiBold); // 600
        direction->setFont(bold);
        // An empty colour would produce the invalid rule "color:;", so a label without a mark
        // keeps its default style.
        if (!colour.isEmpty())
            direction->setStyleSheet(QStringLiteral("color:%1;").arg(colour));
        grid->addWidget(direction, row_index, 4);
        ++row_index;
    }
    layout->addLayout(grid);

    // Only the new statistics are tested here; an incomplete earlier set adds no note.
    if (!after.complete) {
        QLabel* note = wrapped(QStringLiteral("Note: the file looks like it may still be mid-write - some phases have no statistics yet."), widget);
        note->setObjectName(QStringLiteral("mid_write_note"));
        layout->addWidget(note);
    }
    // In a window made larger the question, the warnings and the rows stay together at the
    // top instead of spreading over its height.
    layout->addStretch(1);
    return {widget, comparison.improved};
}

// Wraps the comparison in a modal window with Discard and Accept. The buttons only end the dialog
// as rejected or accepted; keeping or restoring the file is left to the code that opened it.
RefinementResultDialog::RefinementResultDialog(const QString& filename, const statistics::Statistics& before,
                                               const statistics::Statistics& after, QWidget* parent, bool unsaved_changes)
    : ThemedDialog(parent)
{
    setWindowTitle(QString::fromUtf8("Refinement result \u2014 %1").arg(filename));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    const auto [widget, better] = build_comparison_widget(filename, before, after, unsaved_changes);
    comparison = widget;
    // Takes ownership of the parentless widget, which is then deleted together with the dialog.
    comparison->setParent(this);
    // Must be set before _default_button() is called below, since that choice reads it.
    improved = better;
    layout->addWidget(comparison);

    auto* buttons = new QDialogButtonBox(this);
    discard_button = buttons->addButton(QStringLiteral("Discard"), QDialogButtonBox::RejectRole);
    accept_button = buttons->addButton(QStringLiteral("Accept"), QDialogButtonBox::AcceptRole);
    panel::style_button_box(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Both flags are cleared first, so that the button picked by _default_button() is the one
    // default.
    accept_button->setDefault(false);
    discard_button->setDefault(false);
    _default_button()->setDefault(true);
    layout->addWidget(buttons);
    theme::apply_view_palette(this);
}

// Discard is chosen only when the verdict is known and negative. An improvement or an empty
// verdict gives Accept, so an unclear result does not make Discard the Enter key's action.
QPushButton* RefinementResultDialog::_default_button() const
{
    return improved.has_value() && !*improved ? discard_button : accept_button;
}

void RefinementResultDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // What looks highlighted is what Enter does: left to itself the focus lands on a button
    // of the box that need not be the default, and a focused button takes Enter for itself.
    QPushButton* chosen = _default_button();
    // Default and focus are set again on each show event, after the base class has handled it, so
    // both end up on the same button. For a run that got worse, that is Discard.
    chosen->setDefault(true);
    chosen->setFocus(Qt::OtherFocusReason);
}

} // namespace edit_orvel::ui
