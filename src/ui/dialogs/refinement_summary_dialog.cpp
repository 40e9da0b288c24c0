// The refinement summary: refined parameters with their esds, background points, and the
// Bragg R-factors and weight fractions of every phase per pattern, or a single crystal's
// R-factors and Chi2 of its integrated intensities.
#include "ui/dialogs/refinement_summary_dialog.h"

#include "core/out_reader.h"
#include "core/sum_reader.h"
#include "core/value_format.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace edit_orvel::ui {

namespace out = core::out_reader;
namespace sum = core::sum_reader;
using core::value_format::format_value;
using core::value_format::format_value_sigma;

namespace {

const QString NO_FILE_NOTE = QStringLiteral("No .qcf file is open.");

QFont fixed_pitch_font()
{
    return panel::fixed_font();
}

QString number_text(const std::optional<int>& n)
{
    return n ? QString::number(*n) : QString();
}

QTableWidgetItem* cell(const QString& text, bool value = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (value) {
        item->setFont(fixed_pitch_font());
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return item;
}

void set_note(QLabel* note, const QString& text)
{
    note->setText(text);
    note->setVisible(!text.isEmpty());
}

// The column of a table whose text may be long (a phase's name, a parameter's), or -1.
const char* const NAME_COLUMN = "summary_name_column";

// Columns sized to their contents. When they would run past the table's width, the name
// column gives up what is needed, down to a readable minimum (a cut name keeps its whole
// text as tooltip), so that the numbers on its right (Brindley last) stay in view.
void fit_columns(QTableWidget* table)
{
    // Measured with the last column at its own width: stretched, its width would say
    // nothing of what it needs.
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    table->resizeColumnsToContents();
    const int name = table->property(NAME_COLUMN).toInt();
    if (name >= 0 && name < table->columnCount()) {
        int total = 0;
        for (int c = 0; c < table->columnCount(); ++c)
            total += table->columnWidth(c);
        const int room = table->viewport()->width();
        if (total > room) {
            const int minimum = std::max(header->sectionSizeHint(name), 12 * table->fontMetrics().averageCharWidth());
            table->setColumnWidth(name, std::max(minimum, table->columnWidth(name) - (total - room)));
        }
    }
    header->setStretchLastSection(true);
}

void fill(QTableWidget* table, const QList<QList<QTableWidgetItem*>>& rows)
{
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            table->setItem(r, c, rows[r][c]);
    fit_columns(table);
}

QString missing_note(const QString& path)
{
    return QStringLiteral("No %1 found next to this file - refine it first.").arg(QFileInfo(path).fileName());
}

QString unreadable_note(const QString& path)
{
    return QStringLiteral("Could not read %1.").arg(QFileInfo(path).fileName());
}

} // namespace

RefinementSummaryDialog::RefinementSummaryDialog(QWidget* parent, const std::optional<QString>& qcf_path) : ThemedDialog(parent)
{
    setObjectName(QStringLiteral("refinement_summary"));
    setModal(false);
    resize(panel::opening_size(760, 560));
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    theme::styled(tabs, [] { return panel::tab_bar_style(); });
    layout->addWidget(tabs, 1);

    parameters_table = _add_tab(QStringLiteral("Parameters"),
                                {QStringLiteral("Code"), QStringLiteral("Parameter"), QStringLiteral("Phase"), QStringLiteral("Pattern"),
                                 QStringLiteral("Value")},
                                &parameters_note);
    background_table = _add_tab(QStringLiteral("Background points"),
                                {QStringLiteral("Code"), QStringLiteral("Pattern"), QStringLiteral("Point"), QStringLiteral("Value")},
                                &background_note);
    bragg_table = _add_tab(QStringLiteral("R-Factors && Weights"),
                           {QStringLiteral("Pattern"), QStringLiteral("Phase"), QStringLiteral("Bragg R"), QStringLiteral("Rf-factor"),
                            QStringLiteral("Volume"), QStringLiteral("Fraction %"), QStringLiteral("ATZ"), QStringLiteral("Brindley")},
                           &bragg_note);
    parameters_table->setProperty(NAME_COLUMN, 1);
    background_table->setProperty(NAME_COLUMN, -1);
    bragg_table->setProperty(NAME_COLUMN, 1);

    buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    panel::style_button_box(buttons);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // At its least the window still shows every tab's title and a few rows of the table:
    // below that the tab bar hides pages behind its arrows and a row reads as a number alone.
    const QMargins margins = layout->contentsMargins();
    setMinimumSize(tabs->tabBar()->sizeHint().width() + margins.left() + margins.right() + 24, 300);

    theme::apply_view_palette(this);
    set_qcf_path(qcf_path);
}

QTableWidget* RefinementSummaryDialog::_add_tab(const QString& title, const QStringList& columns, QLabel** note)
{
    auto* page = new QWidget(tabs);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    *note = dialog_kit::coloured_label(QString(), QStringLiteral("panel.text_dim"), false, page);
    (*note)->hide();
    layout->addWidget(*note);
    auto* table = new QTableWidget(0, int(columns.size()), page);
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    // A long name is cut with an ellipsis on one line (its tooltip holds it whole) rather
    // than wrapped into a row too low for it.
    table->setWordWrap(false);
    theme::styled(table, [] { return panel::table_style(); });
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    layout->addWidget(table, 1);
    tabs->addTab(page, title);
    return table;
}

void RefinementSummaryDialog::set_qcf_path(const std::optional<QString>& qcf_path)
{
    qcf_path_ = qcf_path;
    if (!qcf_path) {
        setWindowTitle(QStringLiteral("Refinement summary"));
        for (QTableWidget* table : {parameters_table, background_table, bragg_table})
            fill(table, {});
        _set_bragg_columns(true, false, false);
        for (QLabel* note : {parameters_note, background_note, bragg_note})
            set_note(note, NO_FILE_NOTE);
        return;
    }
    const QFileInfo info(*qcf_path);
    setWindowTitle(QStringLiteral("Refinement summary \u2014 ") + info.fileName());
    const QDir folder = info.absoluteDir();
    _fill_out(folder.filePath(info.completeBaseName() + QStringLiteral(".out")));
    _fill_sum(folder.filePath(info.completeBaseName() + QStringLiteral(".sum")));
}

void RefinementSummaryDialog::_fill_out(const QString& out_path)
{
    fill(parameters_table, {});
    fill(background_table, {});
    if (!QFileInfo::exists(out_path)) {
        set_note(parameters_note, missing_note(out_path));
        set_note(background_note, missing_note(out_path));
        return;
    }
    // A file that exists but cannot be read (no permission, a folder of that name) is said
    // so on its tabs rather than taken for an empty result.
    const std::optional<QStringList> lines = sum::read_latin1_lines(out_path);
    if (!lines) {
        set_note(parameters_note, unreadable_note(out_path));
        set_note(background_note, unreadable_note(out_path));
        return;
    }
    const QList<out::RefinedParameter> all = out::read_refined_parameters(*lines);
    QList<QList<QTableWidgetItem*>> parameters;
    QList<out::RefinedParameter> background;
    for (const out::RefinedParameter& p : all) {
        if (p.is_background) {
            background << p;
            continue;
        }
        parameters << QList<QTableWidgetItem*>{cell(QString::number(p.number)), cell(p.base), cell(number_text(p.phase)),
                                               cell(number_text(p.pattern)), cell(format_value_sigma(p.value, p.sigma), true)};
    }
    // By pattern, then by point; a missing number sorts first.
    std::stable_sort(background.begin(), background.end(), [](const out::RefinedParameter& a, const out::RefinedParameter& b) {
        const auto key = [](const out::RefinedParameter& p) {
            return std::make_tuple(p.pattern.has_value(), p.pattern.value_or(0), p.background_index.has_value(), p.background_index.value_or(0));
        };
        return key(a) < key(b);
    });
    QList<QList<QTableWidgetItem*>> points;
    for (const out::RefinedParameter& p : std::as_const(background))
        points << QList<QTableWidgetItem*>{cell(QString::number(p.number)), cell(number_text(p.pattern)), cell(number_text(p.background_index)),
                                           cell(format_value_sigma(p.value, p.sigma), true)};
    fill(parameters_table, parameters);
    fill(background_table, points);
    set_note(parameters_note, parameters.isEmpty() ? QStringLiteral("No refined parameters found.") : QString());
    set_note(background_note, points.isEmpty() ? QStringLiteral("No background points were refined.") : QString());
}

void RefinementSummaryDialog::_set_bragg_columns(bool powder, bool integrated, bool mixed)
{
    QStringList columns{QStringLiteral("Pattern"), QStringLiteral("Phase")};
    if (powder)
        columns << QStringLiteral("Bragg R");
    columns << QStringLiteral("Rf-factor");
    if (integrated)
        columns << QStringLiteral("RF2") << QStringLiteral("RF2w") << QStringLiteral("Chi2(Intens)");
    if (mixed)
        columns << QStringLiteral("RF2 Mag+Nuc");
    if (powder)
        columns << QStringLiteral("Volume") << QStringLiteral("Fraction %") << QStringLiteral("ATZ") << QStringLiteral("Brindley");
    bragg_table->setColumnCount(int(columns.size()));
    bragg_table->setHorizontalHeaderLabels(columns);
}

void RefinementSummaryDialog::_fill_sum(const QString& sum_path)
{
    fill(bragg_table, {});
    _set_bragg_columns(true, false, false);
    if (!QFileInfo::exists(sum_path)) {
        set_note(bragg_note, missing_note(sum_path));
        return;
    }
    const std::optional<QStringList> lines = sum::read_latin1_lines(sum_path);
    if (!lines) {
        set_note(bragg_note, unreadable_note(sum_path));
        return;
    }
    const QList<sum::PhaseBraggResult> results = sum::read_bragg_results(*lines);
    // A powder pattern's phases and a single crystal's are told by their figures: the
    // columns of each kind stand when a row of that kind does, the R-factor on F shared.
    const bool powder = std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.integrated; });
    const bool integrated = std::any_of(results.begin(), results.end(), [](const auto& r) { return r.integrated; });
    const bool mixed = std::any_of(results.begin(), results.end(), [](const auto& r) { return r.rf2_mixed.has_value(); });
    _set_bragg_columns(powder || !integrated, integrated, mixed);
    QList<QList<QTableWidgetItem*>> rows;
    for (const sum::PhaseBraggResult& r : results) {
        QTableWidgetItem* phase = cell(r.phase_name.isEmpty() ? QString::number(r.phase_number)
                                                              : QStringLiteral("%1  %2").arg(r.phase_number).arg(r.phase_name));
        phase->setToolTip(phase->text());
        QList<QTableWidgetItem*> row{cell(number_text(r.pattern)), phase};
        if (powder)
            row << cell(format_value(r.bragg_r), true);
        row << cell(format_value(r.rf_factor), true);
        if (integrated)
            row << cell(format_value(r.rf2), true) << cell(format_value(r.rf2w), true) << cell(format_value(r.chi2_intens), true);
        if (mixed)
            row << cell(format_value(r.rf2_mixed), true);
        if (powder)
            row << cell(format_value_sigma(r.vol, r.vol_sigma), true) << cell(format_value_sigma(r.fract_percent, r.fract_sigma), true)
                << cell(format_value(r.atz), true) << cell(format_value(r.brindley), true);
        rows << row;
    }
    fill(bragg_table, rows);
    set_note(bragg_note, rows.isEmpty() ? QStringLiteral("No Bragg R-factor results found.") : QString());
}

QString RefinementSummaryDialog::selection_text(const QTableWidget* table)
{
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    if (ranges.isEmpty())
        return QString();
    const QTableWidgetSelectionRange& range = ranges.first();
    QStringList rows;
    for (int r = range.topRow(); r <= range.bottomRow(); ++r) {
        QStringList cells;
        for (int c = range.leftColumn(); c <= range.rightColumn(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            cells << (item ? item->text() : QString());
        }
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows.join(QLatin1Char('\n'));
}

bool RefinementSummaryDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (auto* table = qobject_cast<QTableWidget*>(watched)) {
            QApplication::clipboard()->setText(selection_text(table));
            return true;
        }
    }
    // A table first shown, or shown at a new width, fits its columns to that width (its
    // viewport's size is the one that counts, and is known only once the viewport has it).
    if (event->type() == QEvent::Resize)
        for (QTableWidget* table : {parameters_table, background_table, bragg_table})
            if (table && watched == table->viewport())
                fit_columns(table);
    return QDialog::eventFilter(watched, event);
}

} // namespace edit_orvel::ui
