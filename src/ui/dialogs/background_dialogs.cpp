// The background points/coefficients editor, the background kind chooser and the excluded-region table.
#include "ui/dialogs/background_dialogs.h"

#include "core/text.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"
#include "ui/widgets/editor_table.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace edit_orvel::ui {

namespace bg = core::background;
namespace ex = core::excluded_regions;

// Builds three dialogs over a pattern's file lines: a table editor for background points or
// coefficients, a chooser for the background kind, and a table editor for excluded regions. Each
// constructor parses the lines into widgets, the user edits the widgets, and the result methods
// read them back, so the lines themselves stay as they were. The two table editors keep one origin
// record beside each table row, and the two lists must grow and shrink together. Their accept
// methods check the cells and keep the dialog open on bad input, so results are meant to be read
// after OK: before that, unparsable text reads as 0.
QString table_number_text(std::optional<double> value, int whole_decimals)
{
    if (!value)
        return {};
    // With four decimals for whole numbers, 3 becomes "3.0000" and 0.25 becomes "0.25". Whole
    // values from 1e15 up, and non-finite ones, take the second path instead.
    const double v = *value;
    if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(v, 'f', whole_decimals);
    // Six decimals can lose digits: 0.12345678 shows as "0.123457" and 0.0000001 ends up as "0".
    // The table editors therefore keep the value they read next to this text.
    QString text = QString::number(v, 'f', 6);
    // Only text with a decimal point is trimmed, so the zeros of an integer part are never cut.
    // "2.500000" becomes "2.5", and a point left bare at the end goes too.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString general_number_text(double value)
{
    // Six significant digits may round or switch to an exponent: 123456.7 gives "123457" and
    // 1234567 gives "1.23457e+06". In this code it serves an error message, not a value that is
    // read back.
    return QString::number(value, 'g', 6);
}

using dialog_kit::ok_cancel;

namespace {

QLabel* muted_note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    theme::styled(label, [] { return QStringLiteral("QLabel { color:%1; }").arg(theme::color(QStringLiteral("text.muted"))); });
    return label;
}

QLabel* danger_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->hide();
    theme::styled(label, [] { return QStringLiteral("QLabel { color:%1; }").arg(theme::color(QStringLiteral("danger"))); });
    return label;
}

EditorTable* kit_table(int columns, const QStringList& headers, QWidget* parent)
{
    // The table starts without rows; the dialogs insert them one at a time so that each row gets
    // its origin record.
    auto* table = new EditorTable(0, columns, parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    // Whole-row selection matters for removal: selectedRows() reports a row only when all of its
    // columns are selected.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every column shares the width equally at first. A caller that wants another mode for a
    // column must set it after this call.
    for (int c = 0; c < columns; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    theme::styled(table, [] { return panel::table_style(); });
    return table;
}

// Putting the table into the card's layout makes the card its Qt parent. The dialog's table
// pointer stays valid, and the card must in turn be added to the dialog's layout.
QFrame* table_card(const QString& name, QTableWidget* table, QWidget* parent)
{
    QFrame* frame = panel::card(name, panel::PANEL_RADIUS, parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(panel::PANEL_MARGINS);
    layout->addWidget(table);
    return frame;
}

// The item has no owner until setItem hands it to a table, which then deletes it with its row.
QTableWidgetItem* value_item(const QString& text)
{
    return new QTableWidgetItem(text);
}

// The rows a "Remove selected" takes: every selected row, or the current row; last first.
QList<int> rows_to_remove(const QTableWidget* table)
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.append(index.row());
    // The current row counts only when no whole row is selected. With neither, the list is empty
    // and nothing is removed.
    if (rows.isEmpty() && table->currentRow() >= 0)
        rows.append(table->currentRow());
    // Descending order keeps the remaining indexes right during removal: for rows 1 and 3, taking
    // 3 first leaves row 1 where it was. A duplicate would remove a further row, so duplicates are
    // dropped.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// %1 takes the text as typed and %2 the row number counted from 1.
const QString NUMBER_ERROR = QStringLiteral("Every value must be a number - '%1' on row %2 isn't.");

} // namespace

// ---- ValueTableDialog -----------------------------------------------------------------------

void ValueTableDialog::remove_selected()
{
    // The coefficient table has no such button because its row count is fixed, so a call there
    // must change nothing.
    if (!remove_button)
        return;
    for (int row : rows_to_remove(table)) {
        // The row and its origin go in the same step. If only one of them went, every later row
        // would be compared with another row's text and give back the wrong value.
        table->removeRow(row);
        origins_.removeAt(row);
    }
}

// The cell must hold an item, since it is read without a null check; both accept methods look for
// missing items before the values are used.
double ValueTableDialog::_cell_value(int row, int column) const
{
    const QString text = core::text::trimmed(table->item(row, column)->text()).toString();
    const Shown& shown = column == 0 ? origins_[row].first : origins_[row].second;
    // The comparison is by text, not by whether the cell was edited. A value 0.12345678 shown as
    // "0.123457" comes back in full, even if the user retypes exactly "0.123457"; typing "0.1235"
    // gives 0.1235.
    if (text == shown.text)
        return shown.value;
    return core::text::parse_number(text).value_or(0.0);
}

// ---- BackgroundDialog -----------------------------------------------------------------------

BackgroundDialog::BackgroundDialog(const QStringList& lines, const bg::Block& block, int pattern, QWidget* parent)
    : ValueTableDialog(parent), lines_(lines), block_(block), pattern_(pattern), is_points_(block.kind == QLatin1String("points"))
{
    setWindowTitle(QStringLiteral("Edit background %1 - pattern %2")
                       .arg(is_points_ ? QStringLiteral("points") : QStringLiteral("coefficients"))
                       .arg(pattern));
    resize(panel::opening_size(460, 520));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);

    QString note_text;
    if (is_points_) {
        // The excluded regions are read once, when the dialog opens, and only for points. The red
        // marking works from this list, so it does not follow later changes to the lines.
        regions_ = ex::read(lines, pattern);
        note_text = QStringLiteral("Tessorak interpolates between these points, so their order matters. Adding or removing "
                                   "one changes Nba to match.");
        if (!regions_.isEmpty())
            note_text += QStringLiteral(" A point refined from inside an excluded region is marked red: there is no data "
                                        "there for it to be refined against.");
    } else {
        const std::optional<int> nba = bg::declared_type(lines, pattern);
        const std::optional<bg::BackgroundType> type = bg::type_for(nba);
        // The note about a fixed count needs a declared Nba with a known kind that isn't made of
        // points. Any other case falls back to the general description.
        if (nba && type && !type->uses_points())
            note_text = QStringLiteral("Nba = %1: %2. The number of coefficients is fixed by the function, so none can be "
                                       "added or removed here.")
                            .arg(*nba)
                            .arg(type->description.isEmpty() ? type->label : type->description);
        else
            note_text = bg::describe(nba);
    }
    note = muted_note(note_text, this);
    layout->addWidget(note);

    table = is_points_ ? kit_table(3, {QStringLiteral("Position"), QStringLiteral("Background"), QStringLiteral("Refine")}, this)
                       : kit_table(3, {QStringLiteral("Coefficient"), QStringLiteral("Value"), QStringLiteral("Refine")}, this);
    // This has to follow kit_table, which sets every column to stretch; the Refine column then
    // takes only the width it needs.
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(table_card(QStringLiteral("background_table"), table, this), 1);

    // Filling sets items one by one, and the table's own signals stay off until the rows are
    // complete. Marking follows in a separate pass.
    table->blockSignals(true);
    if (is_points_) {
        for (const bg::Point& p : bg::read_points(lines, block)) {
            const QString pos = table_number_text(p.position, 4);
            const QString val = table_number_text(p.value, 4);
            // The origin keeps the unrounded numbers beside their texts. Refine starts ticked only
            // for a codeword that is present and not zero.
            _append_row({p.code, {p.position, pos}, {p.value, val}}, p.code && *p.code != 0.0, pos, val);
        }
    } else {
        // The coefficients are kept as read because result_coefficients takes their codes from
        // here by row index. That works while rows are neither added, removed nor reordered.
        coefficients_ = bg::read_coefficients(lines, block);
        for (qsizetype i = 0; i < coefficients_.size(); ++i) {
            const auto& [value, code] = coefficients_[i];
            const QString text = table_number_text(value, 4);
            _append_row({code, {double(i + 1), QString::number(i + 1)}, {value, text}}, code && *code != 0.0,
                        QString::number(i + 1), text);
        }
    }
    table->blockSignals(false);
    // Neither the fill nor the boxes' initial ticks trigger marking, so each row is marked once
    // here. For coefficients the call returns at once.
    for (int r = 0; r < table->rowCount(); ++r)
        _mark_row(r);
    // Connected after the fill, this re-marks a row when its text changes; a change of the Refine
    // box comes through the box's own connection in _append_row.
    connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { _mark_row(item->row()); });

    // Only the points editor gets these buttons. For coefficients both pointers stay null, which
    // remove_selected relies on.
    if (is_points_) {
        auto* row = new QHBoxLayout;
        add_button = panel::flat_button(QStringLiteral("Add point"), std::nullopt, std::nullopt, this);
        remove_button = panel::flat_button(QStringLiteral("Remove selected"), std::nullopt, std::nullopt, this);
        connect(add_button, &QPushButton::clicked, this, &BackgroundDialog::add_point);
        connect(remove_button, &QPushButton::clicked, this, &BackgroundDialog::remove_selected);
        row->addWidget(add_button);
        row->addWidget(remove_button);
        row->addStretch(1);
        layout->addLayout(row);
    }
    error_label = danger_label(this);
    layout->addWidget(error_label);
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
}

// Adds one row at the end of the table and its origin at the end of origins_, so both have the
// same index. Callers block the table's signals so that a half-built row does not reach the
// itemChanged handler.
void BackgroundDialog::_append_row(const RowOrigin& origin, bool refined, const QString& first_text,
                                   const QString& second_text)
{
    const int row = table->rowCount();
    table->insertRow(row);
    auto* first = value_item(first_text);
    // In the coefficient table the first cell is just the running number 1, 2, 3 and must not be
    // edited; accept skips it for that reason.
    if (!is_points_)
        first->setFlags(first->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, 0, first);
    table->setItem(row, 1, value_item(second_text));
    // The box sits in a holder widget so that the layout can centre it in the cell. The cell
    // widget is thus the holder, and _box has to search inside it.
    auto* holder = new QWidget(table);
    auto* holder_layout = new QHBoxLayout(holder);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    QCheckBox* box = panel::check_box(QString(), holder);
    // The tick is set before the connection below, so building a row does not call _mark_row.
    box->setChecked(refined);
    holder_layout->addWidget(box, 0, Qt::AlignCenter);
    table->setCellWidget(row, 2, holder);
    // Found again by the box itself: rows above may have been removed since.
    connect(box, &QCheckBox::toggled, this, [this, box] {
        const int r = _row_of_box(box);
        if (r >= 0)
            _mark_row(r);
    });
    origins_.append(origin);
}

// Gives null for a row without a cell widget, and callers check for that.
QCheckBox* BackgroundDialog::_box(int row) const
{
    QWidget* holder = table->cellWidget(row, 2);
    return holder ? holder->findChild<QCheckBox*>() : nullptr;
}

int BackgroundDialog::_row_of_box(const QCheckBox* box) const
{
    // A linear search through the rows, run only when a box is toggled. It compares pointers, so
    // it finds the box wherever its row has moved.
    for (int r = 0; r < table->rowCount(); ++r)
        if (_box(r) == box)
            return r;
    return -1;
}

bool BackgroundDialog::row_is_marked(int row) const
{
    if (!is_points_ || row < 0 || row >= table->rowCount())
        return false;
    const QCheckBox* box = _box(row);
    if (!box || !box->isChecked() || !table->item(row, 0))
        return false;
    // The position is parsed from the current text rather than taken from _cell_value, which would
    // turn unreadable text into 0 and could mark the row if 0 lay in a region. Unreadable text
    // simply leaves the row unmarked.
    const auto position = core::text::parse_number(core::text::trimmed(table->item(row, 0)->text()));
    return position && ex::contains(regions_, *position);
}

// Sets or clears the mark on the two value cells, so it can be called again after any change to
// the row. Coefficient tables and rows out of range are left alone.
void BackgroundDialog::_mark_row(int row)
{
    if (!is_points_ || row < 0 || row >= table->rowCount())
        return;
    const bool marked = row_is_marked(row);
    const QString tip = marked ? QStringLiteral("Refined from inside an excluded region - Tessorak fits no data here, so "
                                                "there is nothing to refine this against.")
                               : QString();
    // Changing an item's colour or tooltip emits itemChanged, whose handler is this method.
    // Blocking the signals stops it from calling itself.
    table->blockSignals(true);
    for (int c = 0; c < 2; ++c) {
        if (QTableWidgetItem* item = table->item(row, c)) {
            // The empty brush, like the empty tooltip, takes an earlier mark off once the point
            // leaves the region or its box is unticked.
            item->setForeground(marked ? QBrush(QColor(QString(theme::color(QStringLiteral("danger"))))) : QBrush());
            item->setToolTip(tip);
        }
    }
    table->blockSignals(false);
}

void BackgroundDialog::add_point()
{
    if (!is_points_)
        return;
    table->blockSignals(true);
    // The shown text and the origin text are both "0.0000", so a cell left untouched reads back as
    // exactly 0. The new point carries codeword 0 and an unticked box.
    _append_row({std::optional<double>(0.0), {0.0, QStringLiteral("0.0000")}, {0.0, QStringLiteral("0.0000")}}, false,
                QStringLiteral("0.0000"), QStringLiteral("0.0000"));
    table->blockSignals(false);
    // Editing opens after the signals are back on, so the typed position reaches the marking
    // handler.
    table->edit_row(table->rowCount() - 1);
}

QList<bg::Point> BackgroundDialog::result_points() const
{
    QList<bg::Point> out;
    for (int r = 0; r < table->rowCount(); ++r) {
        bg::Point p;
        p.position = _cell_value(r, 0);
        p.value = _cell_value(r, 1);
        // The codeword is the one read from the file, or 0 for an added point, whatever the Refine
        // box says now. The caller must combine it with result_refined, which has the same length
        // and order.
        p.code = origins_[r].code;
        out.append(p);
    }
    return out;
}

QList<bg::Coefficient> BackgroundDialog::result_coefficients() const
{
    QList<bg::Coefficient> out;
    // Only the value column is read. A row beyond the coefficients read at the start would get no
    // code.
    for (int r = 0; r < table->rowCount(); ++r)
        out.append({_cell_value(r, 1), r < coefficients_.size() ? coefficients_[r].second : std::nullopt});
    return out;
}

// A row without a box counts as not refined, so the list still has one entry per table row.
QList<bool> BackgroundDialog::result_refined() const
{
    QList<bool> out;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QCheckBox* box = _box(r);
        out.append(box && box->isChecked());
    }
    return out;
}

void BackgroundDialog::accept()
{
    // Column 0 of a coefficient table holds fixed numbers, so only its values are checked; a point
    // needs both its position and its value.
    const QList<int> columns = is_points_ ? QList<int>{0, 1} : QList<int>{1};
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c : columns) {
            const QString text = table->item(r, c) ? table->item(r, c)->text() : QString();
            // The check stops at the first bad cell, row by row, and returns without closing the
            // dialog. Without it, _cell_value would pass the bad text on as 0.
            if (!core::text::is_number_text(core::text::trimmed(text))) {
                error_label->setText(NUMBER_ERROR.arg(text).arg(r + 1));
                error_label->show();
                return;
            }
        }
    }
    // This limit applies to points only and is tested after the numbers, so a bad number is
    // reported first.
    if (is_points_ && table->rowCount() < 2) {
        error_label->setText(QStringLiteral("A point table needs at least two points - Nba counts them, and Nba=1 already "
                                            "means 'read the background from a file'."));
        error_label->show();
        return;
    }
    // A message from an earlier failed attempt is cleared before the dialog closes.
    error_label->hide();
    QDialog::accept();
}

// ---- BackgroundTypeDialog -------------------------------------------------------------------

BackgroundTypeDialog::BackgroundTypeDialog(const QStringList& lines, int pattern, QWidget* parent)
    : ThemedDialog(parent), lines_(lines), pattern_(pattern), declared_type_(bg::declared_type(lines, pattern))
{
    setWindowTitle(QStringLiteral("Change background type - pattern %1").arg(pattern));
    resize(panel::opening_size(520, 420));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    // The label is rich text, so the description is escaped to keep characters such as "<" from
    // being read as markup. A missing Nba shows as "not given".
    current_label = new QLabel(QStringLiteral("This pattern uses <b>%1</b> (Nba = %2).")
                                   .arg(bg::describe(declared_type_).toHtmlEscaped(),
                                        declared_type_ ? QString::number(*declared_type_) : QStringLiteral("not given")),
                               this);
    current_label->setTextFormat(Qt::RichText);
    current_label->setWordWrap(true);
    layout->addWidget(current_label);

    kinds = new QListWidget(this);
    for (const bg::BackgroundType& type : bg::TYPES()) {
        if (type.nba == -1)   // the Debye-like kind is kept, never chosen
            continue;
        const bool points = type.uses_points();
        auto* item = new QListWidgetItem(points ? QStringLiteral("Linear interpolation between points")
                                                : QStringLiteral("%1 - %2 coefficients").arg(type.label).arg(*type.coefficients),
                                         kinds);
        // Each entry stores the Nba to write, except that points store 2 as a marker. Their real
        // Nba is the point count, which comes from the spin box.
        item->setData(Qt::UserRole, points ? 2 : type.nba);
        item->setToolTip(points ? QStringLiteral("Nba = the number of points") : type.description);
    }
    theme::styled(kinds, [] { return panel::item_view_style(); });
    layout->addWidget(kinds, 1);
    if (kinds->count() > 0)
        kinds->setCurrentRow(0);

    auto* form = new QFormLayout;
    point_count = new QSpinBox(this);
    point_count->setRange(2, 999);
    // A declared count from 2 up is offered again, capped at the spin box's 999: 35 stays 35 and
    // 1200 becomes 999. Function kinds and a missing or smaller Nba start at 20.
    point_count->setValue(declared_type_ && *declared_type_ >= 2 ? std::min(*declared_type_, 999) : 20);
    theme::styled(point_count, [] { return panel::spin_style(); });
    form->addRow(QStringLiteral("Number of points:"), point_count);
    layout->addLayout(form);

    explanation = muted_note(QString(), this);
    layout->addWidget(explanation);
    buttons = ok_cancel(this);
    layout->addWidget(buttons);

    connect(kinds, &QListWidget::currentRowChanged, this, &BackgroundTypeDialog::_update);
    connect(point_count, &QSpinBox::valueChanged, this, &BackgroundTypeDialog::_update);
    // The first row was chosen before the signals were connected, so the explanation and the spin
    // box's state are set up here by hand.
    _update();
}

std::optional<int> BackgroundTypeDialog::selected_nba() const
{
    const QListWidgetItem* item = kinds->currentItem();
    // A current item alone is not enough: in a list view an item can stay current after being
    // deselected, and that counts as no choice.
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->data(Qt::UserRole).toInt();
}

int BackgroundTypeDialog::result_point_count() const
{
    // This is the Nba to write when selected_nba gives 2, and it has no meaning for the function
    // kinds, where the spin box is disabled.
    return point_count->value();
}

void BackgroundTypeDialog::_update()
{
    const std::optional<int> nba = selected_nba();
    // From 2 up, Nba stands for a number of points, which separates the points entry from the
    // function kinds.
    const bool points = nba && *nba >= 2;
    point_count->setEnabled(points);
    if (!nba) {
        explanation->setText(QString());
        return;
    }
    const std::optional<bg::BackgroundType> type = bg::type_for(*nba);
    // A kind that isn't found, or has no fixed count, is described as having 0 coefficients.
    const int coefficients = type && type->coefficients ? *type->coefficients : 0;
    const QString what = points ? QStringLiteral("a table of %1 points").arg(point_count->value())
                                : QStringLiteral("%1 coefficients").arg(coefficients);
    QString text;
    // The least-squares seed is promised only when a function kind is chosen and the pattern
    // already has points that can be fitted. A change to points, or from a background without such
    // points, starts from zeros.
    if (!points && bg::has_fittable_points(lines_, pattern_))
        text = QStringLiteral("The current background is replaced by %1, seeded with a least-squares fit through this "
                              "pattern's existing background points (any inside an excluded region, or outside the "
                              "pattern's own range, left out), and Nba becomes %2. Codes stay fixed at zero - use "
                              "\"Refine all\" in the tree afterwards to refine them.")
                   .arg(what)
                   .arg(*nba);
    else
        text = QStringLiteral("The current background is replaced by %1, all set to zero, and Nba becomes %2. Fill the "
                              "values in from \"Edit %3...\" afterwards - this editor does not guess them, and the old "
                              "values are one Ctrl+Z away.")
                   .arg(what)
                   .arg(points ? point_count->value() : *nba)
                   .arg(points ? QStringLiteral("points") : QStringLiteral("coefficients"));
    if (points)
        text += QStringLiteral("\n\nTo start from your CURRENT background instead of from zeros: run Tessorak once with "
                               "Ipr = 2, which writes it out as a .bac, then use \"Import points from a file...\".");
    explanation->setText(text);
}

// ---- ExcludedRegionsDialog ------------------------------------------------------------------

ExcludedRegionsDialog::ExcludedRegionsDialog(const QStringList& lines, int pattern, QWidget* parent)
    : ValueTableDialog(parent), lines_(lines), pattern_(pattern)
{
    setWindowTitle(QStringLiteral("Excluded regions - pattern %1").arg(pattern));
    resize(panel::opening_size(420, 480));
    theme::apply_view_palette(this);
    auto* layout = new QVBoxLayout(this);
    note = muted_note(QStringLiteral("Data between Low and High is excluded from the fit - in whatever unit this pattern "
                                     "uses (2theta, TOF or energy). Adding or removing a row changes Nex to match."),
                      this);
    layout->addWidget(note);
    table = kit_table(2, {QStringLiteral("Low"), QStringLiteral("High")}, this);
    layout->addWidget(table_card(QStringLiteral("excluded_regions_table"), table, this), 1);
    for (const ex::Region& region : ex::read(lines, pattern)) {
        const int row = table->rowCount();
        table->insertRow(row);
        // With two decimals for whole numbers, 20 shows as "20.00" while 20.125 keeps its three.
        // The origin holds the exact limits for cells that are not touched.
        const QString low = table_number_text(region.low, 2);
        const QString high = table_number_text(region.high, 2);
        table->setItem(row, 0, value_item(low));
        table->setItem(row, 1, value_item(high));
        // Regions have no codeword, so that field of the origin stays empty.
        origins_.append({std::nullopt, {region.low, low}, {region.high, high}});
    }
    auto* row = new QHBoxLayout;
    add_button = panel::flat_button(QStringLiteral("Add region"), std::nullopt, std::nullopt, this);
    remove_button = panel::flat_button(QStringLiteral("Remove selected"), std::nullopt, std::nullopt, this);
    connect(add_button, &QPushButton::clicked, this, &ExcludedRegionsDialog::start_new);
    connect(remove_button, &QPushButton::clicked, this, &ExcludedRegionsDialog::remove_selected);
    row->addWidget(add_button);
    row->addWidget(remove_button);
    row->addStretch(1);
    layout->addLayout(row);
    error_label = danger_label(this);
    layout->addWidget(error_label);
    buttons = ok_cancel(this);
    layout->addWidget(buttons);
}

void ExcludedRegionsDialog::start_new()
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, value_item(QStringLiteral("0.00")));
    table->setItem(row, 1, value_item(QStringLiteral("0.00")));
    // Without this record _cell_value would index past the end of origins_ for the new row. Its
    // texts match the cells, so a limit left as it is reads as 0.
    origins_.append({std::nullopt, {0.0, QStringLiteral("0.00")}, {0.0, QStringLiteral("0.00")}});
    table->edit_row(row);
}

QList<ex::Region> ExcludedRegionsDialog::result_regions() const
{
    QList<ex::Region> out;
    // Regions come out in table order, neither sorted nor merged, and an untouched new row is
    // returned as 0 to 0.
    for (int r = 0; r < table->rowCount(); ++r)
        out.append(ex::Region{-1, _cell_value(r, 0), _cell_value(r, 1)});
    return out;
}

void ExcludedRegionsDialog::accept()
{
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < 2; ++c) {
            const QString text = table->item(r, c) ? table->item(r, c)->text() : QString();
            if (!core::text::is_number_text(core::text::trimmed(text))) {
                error_label->setText(NUMBER_ERROR.arg(text).arg(r + 1));
                error_label->show();
                return;
            }
        }
        // Both texts are known to be numbers by now, so a 0 here is a real 0. Untouched cells are
        // compared by their exact values, not by the rounded display.
        const double low = _cell_value(r, 0);
        const double high = _cell_value(r, 1);
        // Equal limits pass; only a reversed pair is refused. Low 50 with High 40 on the first row
        // gives "Row 1: Low (50) is above High (40)."
        if (low > high) {
            error_label->setText(QStringLiteral("Row %1: Low (%2) is above High (%3).")
                                     .arg(r + 1)
                                     .arg(general_number_text(low), general_number_text(high)));
            error_label->show();
            return;
        }
    }
    error_label->hide();
    QDialog::accept();
}

} // namespace edit_orvel::ui
