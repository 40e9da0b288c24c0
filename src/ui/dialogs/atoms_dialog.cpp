// The atoms dialog: tables filled from a fresh reading of the private copy after every change,
// each edit written through the atom writers at once.
#include "ui/dialogs/atoms_dialog.h"

#include "core/codes.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/templates.h"
#include "ui/dialogs/centred_check_delegate.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace atoms = core::atoms;

namespace {

// Kept on the item of column 0 in each row: _fill_row stores it there and _changed reads it back
// to find the atom that an edited cell belongs to.
constexpr int ROLE_LINE = Qt::UserRole;    // the atom's values line

// These lists run in parallel: entry i of a FIELDS list, of its CODES list and of the matching
// headers describe one parameter. The constructor pairs them by index, so a change of order or
// length in one must be made in the others.
const QStringList POSITION_FIELDS = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("biso"),
                                     QStringLiteral("occ")};
const QStringList POSITION_CODES = {QStringLiteral("c_x"), QStringLiteral("c_y"), QStringLiteral("c_z"), QStringLiteral("c_biso"),
                                    QStringLiteral("c_occ")};
// The order must be that of `values` in aniso_value, which uses the position found here as its
// index: "b12" is entry 3 and so returns a.b12.
const QStringList BETA_FIELDS = {QStringLiteral("b11"), QStringLiteral("b22"), QStringLiteral("b33"),
                                 QStringLiteral("b12"), QStringLiteral("b13"), QStringLiteral("b23")};
const QStringList BETA_CODES = {QStringLiteral("c11"), QStringLiteral("c22"), QStringLiteral("c33"),
                                QStringLiteral("c12"), QStringLiteral("c13"), QStringLiteral("c23")};
// A subset of BASIS_FIELDS, so moment_value can look the names of either list up in the longer
// one.
const QStringList MOMENT_FIELDS = {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("magph")};
const QStringList MOMENT_CODES = {QStringLiteral("c_m1"), QStringLiteral("c_m2"), QStringLiteral("c_m3"), QStringLiteral("c_magph")};
// A magnetic phase described by basis functions (Jbt 1 with Isy -2) writes the coefficients
// C1 to C3 where a moment's components stand and C4 to C9 where its imaginary part and
// diagonal betas would, before MagPh: every one of them is shown and refined.
const QStringList BASIS_FIELDS = {QStringLiteral("m1"),  QStringLiteral("m2"),  QStringLiteral("m3"),  QStringLiteral("i1"),
                                  QStringLiteral("i2"),  QStringLiteral("i3"),  QStringLiteral("b11"), QStringLiteral("b22"),
                                  QStringLiteral("b33"), QStringLiteral("magph")};
// Same order as BASIS_FIELDS and as `codes` in moment_value; the index found here selects the
// member there.
const QStringList BASIS_CODES = {QStringLiteral("c_m1"),  QStringLiteral("c_m2"),  QStringLiteral("c_m3"),  QStringLiteral("c_i1"),
                                 QStringLiteral("c_i2"),  QStringLiteral("c_i3"),  QStringLiteral("c_b11"), QStringLiteral("c_b22"),
                                 QStringLiteral("c_b33"), QStringLiteral("c_magph")};
const QStringList BASIS_HEADERS = {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C4"),
                                   QStringLiteral("C5"), QStringLiteral("C6"), QStringLiteral("C7"), QStringLiteral("C8"),
                                   QStringLiteral("C9"), QStringLiteral("MagPh")};

// Reads an atom's member by its field name, through a table of member pointers. A name that is not
// in the table gives an empty string, as does the empty field name of the tick-box columns.
QString atom_value(const atoms::Atom& atom, const QString& field)
{
    using Atom = atoms::Atom;
    // Built on the first call and kept, since filling a table asks for every cell of every atom.
    static const QHash<QString, QString Atom::*> MEMBERS{
        {QStringLiteral("name"), &Atom::name}, {QStringLiteral("typ"), &Atom::typ},   {QStringLiteral("x"), &Atom::x},
        {QStringLiteral("y"), &Atom::y},       {QStringLiteral("z"), &Atom::z},       {QStringLiteral("biso"), &Atom::biso},
        {QStringLiteral("occ"), &Atom::occ},   {QStringLiteral("c_x"), &Atom::c_x},   {QStringLiteral("c_y"), &Atom::c_y},
        {QStringLiteral("c_z"), &Atom::c_z},   {QStringLiteral("c_biso"), &Atom::c_biso}, {QStringLiteral("c_occ"), &Atom::c_occ},
    };
    const auto member = MEMBERS.constFind(field);
    return member == MEMBERS.constEnd() ? QString() : atom.*(*member);
}

// The name's position in BETA_FIELDS or BETA_CODES picks the member, so the two local lists must
// keep the order of those constants. An unknown name gives an empty string.
QString aniso_value(const atoms::Anisotropy& a, const QString& field)
{
    const QStringList values = {a.b11, a.b22, a.b33, a.b12, a.b13, a.b23};
    const QStringList codes = {a.c11, a.c22, a.c33, a.c12, a.c13, a.c23};
    if (const qsizetype i = BETA_FIELDS.indexOf(field); i >= 0)
        return values[i];
    if (const qsizetype i = BETA_CODES.indexOf(field); i >= 0)
        return codes[i];
    return {};
}

// Serves both kinds of moment table. The lookup goes through the BASIS lists even for an ordinary
// moment: "m1" is found at 0 and "magph" at 9, past the coefficients that an ordinary table has no
// columns for.
QString moment_value(const atoms::Moment& m, const QString& field)
{
    const QStringList values = {m.m1, m.m2, m.m3, m.i1, m.i2, m.i3, m.b11, m.b22, m.b33, m.magph};
    const QStringList codes = {m.c_m1, m.c_m2, m.c_m3, m.c_i1, m.c_i2, m.c_i3, m.c_b11, m.c_b22, m.c_b33, m.c_magph};
    if (const qsizetype i = BASIS_FIELDS.indexOf(field); i >= 0)
        return values[i];
    if (const qsizetype i = BASIS_CODES.indexOf(field); i >= 0)
        return codes[i];
    return {};
}

// A pending Biso-to-beta conversion: the flag is written, the betas are not there yet.
bool pending_aniso(const atoms::Atom& atom)
{
    // n_t is optional and is tested before it is read. An atom that already has its betas is not
    // pending, whatever its flag says.
    return !atom.aniso && atom.n_t && (*atom.n_t == -2 || *atom.n_t == -3);
}

QString upper_header(const QString& field)
{
    return field.toUpper();
}

// The text under a column on an atom, or nothing when the atom lacks the column's block
// (no betas, no moment).
std::optional<QString> field_text(const atoms::Atom& atom, const AtomsDialog::Column& column)
{
    // The column's kind names the block that holds the field; whatever is neither "atom" nor
    // "aniso" is taken as "moment". A missing block gives nullopt, which differs from an empty
    // text: _changed writes no code for a block that is not there.
    if (column.kind == QLatin1String("atom"))
        return atom_value(atom, column.field);
    if (column.kind == QLatin1String("aniso"))
        return atom.aniso ? std::optional(aniso_value(*atom.aniso, column.field)) : std::nullopt;
    return atom.moment ? std::optional(moment_value(*atom.moment, column.field)) : std::nullopt;
}

// The lines with the column's field of the atom rewritten; unchanged when the atom lacks
// the column's block.
QStringList write_column_field(const QStringList& lines, const atoms::Atom& atom, const AtomsDialog::Column& column,
                               const QString& text)
{
    // Picks the block in the same way as field_text, so a cell is written to the place it was read
    // from. The caller gets a new list; `lines` itself stays as it was.
    if (column.kind == QLatin1String("atom"))
        return atoms::write_field(lines, atom, column.field, text);
    if (column.kind == QLatin1String("aniso"))
        return atom.aniso ? atoms::write_field(lines, *atom.aniso, column.field, text) : lines;
    return atom.moment ? atoms::write_field(lines, *atom.moment, column.field, text) : lines;
}

// The phase's atoms, or none when its atom lines are of a kind this editor does not read.
std::optional<QList<atoms::Atom>> phase_atoms(const QStringList& lines, int phase_number)
{
    try {
        // Just the unsupported kind of phase becomes nullopt; any other exception passes on to the
        // caller. refill turns the nullopt into empty tables, and _set_all gives up on it.
        return atoms::find_atoms(lines, phase_number);
    } catch (const atoms::UnsupportedPhaseError&) {
        return std::nullopt;
    }
}

// An atom is identified by the line its values stand on, not by its name, which the user can edit
// and which two atoms could share.
std::optional<atoms::Atom> atom_at_line(const QList<atoms::Atom>& atoms, int values_line)
{
    for (const atoms::Atom& atom : atoms)
        if (atom.values_line == values_line)
            return atom;
    return std::nullopt;
}

} // namespace

// Works out from the phase's Jbt and Isy which tables and columns apply, builds them, and ends
// with the first refill. Tables that don't apply are not created, so the other methods test the
// pointers before they use them.
AtomsDialog::AtomsDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent)
    : ThemedDialog(parent), lines_(lines), phase_number_(phase_number)
{
    const QList<int> jbts = core::templates::phase_jbt_values(lines_);
    // phase_number_ counts from 1 and the list from 0. A number outside the list leaves jbt_
    // unset, and the dialog then treats the phase as Jbt 0: betas offered, no moments.
    if (phase_number_ >= 1 && phase_number_ <= jbts.size())
        jbt_ = jbts[phase_number_ - 1];
    const int jbt = jbt_.value_or(0);
    // For example, Jbt 10 sets all three flags and gives three tabs with both the Anisotropic and
    // the Magnetic boxes; Jbt 1 sets just has_moments_, which gives a moment table but no box to
    // switch moments off; Jbt 2 sets none and leaves the position table alone.
    optional_aniso_ = jbt == 0 || jbt == 10 || jbt == -10;
    has_moments_ = jbt == 1 || jbt == -1 || jbt == 10 || jbt == -10;
    optional_moment_ = jbt == 10 || jbt == -10;
    // Isy is looked up just for Jbt 1 or -1; with any other Jbt a value of -2 has no effect here.
    basis_functions_ = (jbt == 1 || jbt == -1) && atoms::phase_row_value(lines_, phase_number_, QStringLiteral("Isy")) == -2;

    setWindowTitle(dialog_kit::window_title(QStringLiteral("Edit atoms"), phase_title));
    resize(panel::opening_size(920, 540));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    QString text;
    // Must be tested before the plain moment text: a basis-function phase also has Jbt 1 or -1 and
    // would otherwise be described as Cartesian or spherical.
    if (basis_functions_)
        text = QStringLiteral("Every atom in this phase carries a magnetic moment described by basis-function coefficients "
                              "(C1-C9, with the magnetic phase MagPh) - it can't be turned off.");
    else if (jbt == 1 || jbt == -1)
        text = QStringLiteral("Every atom in this phase carries a magnetic moment (%1) - it can't be turned off.")
                   .arg(jbt == -1 ? QStringLiteral("spherical (Rm/Rphi/Rtheta)") : QStringLiteral("Cartesian (Rx/Ry/Rz)"));
    else if (optional_moment_)
        text = QStringLiteral("Nuclear + magnetic phase - each atom can independently carry an anisotropic ADP and/or a magnetic moment.");
    else
        text = QStringLiteral("Position, occupancy and (optionally) anisotropic displacement parameters.");
    note = dialog_kit::coloured_label(text, QStringLiteral("panel.text_dim"), false, this);
    layout->addWidget(note);

    // Columns of the three tables.
    position_columns_ = {{QStringLiteral("Name"), QStringLiteral("atom"), QStringLiteral("name"), Cell::value},
                         {QStringLiteral("Typ"), QStringLiteral("atom"), QStringLiteral("typ"), Cell::value}};
    // Used for the values and again, with "Refine " in front, for the codes, so index i must mean
    // the same parameter in both loops.
    const QStringList position_headers = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("Biso"),
                                          QStringLiteral("Occ")};
    for (int i = 0; i < POSITION_FIELDS.size(); ++i)
        position_columns_.append({position_headers[i], QStringLiteral("atom"), POSITION_FIELDS[i], Cell::value});
    for (int i = 0; i < POSITION_CODES.size(); ++i)
        position_columns_.append({QStringLiteral("Refine ") + position_headers[i], QStringLiteral("atom"), POSITION_CODES[i], Cell::code});
    // The box columns carry an empty field name. They stand for no single token of the file;
    // _fill_row and _changed handle them by their cell kind alone.
    if (optional_aniso_)
        position_columns_.append({QStringLiteral("Anisotropic"), QStringLiteral("atom"), QString(), Cell::anisotropic});
    if (optional_moment_)
        position_columns_.append({QStringLiteral("Magnetic"), QStringLiteral("atom"), QString(), Cell::magnetic});

    // The name is Cell::name here and in the moment table, which makes it a read-only label. In
    // the position table it is Cell::value, the one place where an atom is renamed.
    aniso_columns_ = {{QStringLiteral("Name"), QStringLiteral("atom"), QStringLiteral("name"), Cell::name}};
    for (const QString& field : BETA_FIELDS)
        aniso_columns_.append({upper_header(field), QStringLiteral("aniso"), field, Cell::value});
    for (int i = 0; i < BETA_CODES.size(); ++i)
        aniso_columns_.append({QStringLiteral("Refine ") + upper_header(BETA_FIELDS[i]), QStringLiteral("aniso"), BETA_CODES[i], Cell::code});

    const QStringList moment_headers = basis_functions_
                                           ? BASIS_HEADERS
                                           : QStringList{QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3"), QStringLiteral("MagPh")};
    // References to the file's constants, so nothing is copied. Fields, codes and headers must
    // switch together on basis_functions_, because the loops below pair them by index.
    const QStringList& moment_fields = basis_functions_ ? BASIS_FIELDS : MOMENT_FIELDS;
    const QStringList& moment_codes = basis_functions_ ? BASIS_CODES : MOMENT_CODES;
    moment_columns_ = {{QStringLiteral("Name"), QStringLiteral("atom"), QStringLiteral("name"), Cell::name}};
    for (int i = 0; i < moment_fields.size(); ++i)
        moment_columns_.append({moment_headers[i], QStringLiteral("moment"), moment_fields[i], Cell::value});
    for (int i = 0; i < moment_codes.size(); ++i)
        moment_columns_.append({QStringLiteral("Refine ") + moment_headers[i], QStringLiteral("moment"), moment_codes[i], Cell::code});
    if (optional_moment_)
        moment_columns_.append({QStringLiteral("Spherical"), QStringLiteral("moment"), QString(), Cell::spherical});

    tabs = new QTabWidget(this);
    theme::styled(tabs, [] { return panel::tab_bar_style(); });
    // Puts the table into a card and the card into a tab. The layout and the tab widget take over
    // as parents, so the table's first parent, the dialog, does not matter later.
    const auto add_tab = [this](QTableWidget* table, const QString& title) {
        QFrame* card = panel::card(QStringLiteral("atoms_card"), panel::CARD_RADIUS, tabs);
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(panel::CARD_MARGINS);
        card_layout->addWidget(table);
        tabs->addTab(card, title);
    };
    // The position table must stay the first tab: add_atom switches to index 0 before it opens the
    // new row for typing.
    position_table = _table(position_columns_);
    // A tab title treats a single ampersand as the mark of a shortcut key; the doubled one is
    // shown as one.
    add_tab(position_table, QStringLiteral("Position && Occupancy"));
    if (optional_aniso_) {
        aniso_table = _table(aniso_columns_);
        add_tab(aniso_table, QStringLiteral("Anisotropic ADP"));
    }
    if (has_moments_) {
        moment_table = _table(moment_columns_);
        add_tab(moment_table, basis_functions_ ? QStringLiteral("Basis-function coefficients") : QStringLiteral("Magnetic moments"));
    }
    layout->addWidget(tabs, 1);

    // Holds the reason why an edit was turned down. _changed hides it at the start of each cell
    // edit and shows it again if that edit is refused.
    refused = dialog_kit::coloured_label(QString(), QStringLiteral("panel.bad"), false, this);
    refused->hide();
    layout->addWidget(refused);

    auto* row = new QHBoxLayout;
    add_button = panel::flat_button(QStringLiteral("Add atom"), std::nullopt, std::nullopt, this);
    remove_button = panel::flat_button(QStringLiteral("Remove atom"), std::nullopt, std::nullopt, this);
    refine_all_button = panel::flat_button(QStringLiteral("Refine all"), std::nullopt, std::nullopt, this);
    fix_all_button = panel::flat_button(QStringLiteral("Fix all"), std::nullopt, std::nullopt, this);
    for (QPushButton* button : {add_button, remove_button, refine_all_button, fix_all_button})
        row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
    connect(add_button, &QPushButton::clicked, this, [this] { add_atom(); });
    connect(remove_button, &QPushButton::clicked, this, [this] { remove_atom(); });
    connect(refine_all_button, &QPushButton::clicked, this, [this] { refine_all(); });
    connect(fix_all_button, &QPushButton::clicked, this, [this] { fix_all(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    // By now the edits already stand in lines_, so OK and Cancel differ just in the result the
    // dialog ends with; nothing is written at this point.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Needs the column lists and the tables made above; it reads the atoms for the first time and
    // sizes the columns.
    refill();
}

// Expects a table that exists. The position table is the fallback, so a further table would need
// its own test here or it would be filled with the position columns.
const QList<AtomsDialog::Column>& AtomsDialog::columns_of(const QTableWidget* table) const
{
    if (table == aniso_table)
        return aniso_columns_;
    if (table == moment_table)
        return moment_columns_;
    return position_columns_;
}

// Makes an empty table with its headers; the rows come from refill. The column count is fixed
// here, and a cell's column number is later used as an index into the same list.
EditorTable* AtomsDialog::_table(const QList<Column>& columns)
{
    auto* table = new EditorTable(0, int(columns.size()), this);
    QStringList headers;
    for (const Column& column : columns)
        headers.append(column.header);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setFrameShape(QFrame::NoFrame);
    // Sizing a column measures its rows; a thousand-atom phase is measured on its first rows.
    table->horizontalHeader()->setResizeContentsPrecision(50);
    table->setItemDelegate(new CentredCheckDelegate(table));
    theme::styled(table, [] { return panel::table_style(); });
    // itemChanged is also emitted when code sets an item, not just when the user edits one. The
    // fill methods therefore block the table's signals; without that, filling a table would be
    // taken for edits.
    connect(table, &QTableWidget::itemChanged, this, [this, table](QTableWidgetItem* item) { _changed(table, item); });
    return table;
}

// Reads the atoms again from lines_ and brings the tables up to date, either whole or row by row.
// Row i of every table is atoms_[i], so the tables must be filled from the same reading.
void AtomsDialog::refill()
{
    // Cleared first: atoms_ is about to match lines_ again, and a queued shot of _schedule_refill
    // that comes later finds the flag down and does nothing.
    refill_pending_ = false;
    const QList<atoms::Atom> before = atoms_;
    atoms_ = phase_atoms(lines_, phase_number_).value_or(QList<atoms::Atom>());
    // After a single value or code the lines keep their places: only the rows whose atom
    // lines differ are built again, so a tick in a large phase stays quick.
    QList<int> rows;
    // With a different number of atoms, the old and new rows can't be compared by index. This test
    // also guards before[i] and spans_[i] in the loop, which are read while `whole` is still
    // false.
    bool whole = first_fill_ || before.size() != atoms_.size() || spans_.size() != atoms_.size();
    QList<QStringList> spans;
    spans.reserve(atoms_.size());
    for (int i = 0; i < atoms_.size(); ++i) {
        spans.append(lines_.mid(atoms_[i].values_line, atoms_[i].end_line - atoms_[i].values_line + 1));
        // An atom that moved or changed its length forces a full fill, since the line number
        // stored in column 0 would be out of date. Switching on the betas of one atom can do this
        // to every atom after it. Rows gathered before this point are then ignored.
        if (!whole && (before[i].values_line != atoms_[i].values_line || before[i].end_line != atoms_[i].end_line))
            whole = true;
        // A touched row is rebuilt even when its lines are the same, because the cell may still
        // show a text or a tick that was not written.
        if (!whole && (spans.last() != spans_[i] || touched_rows_.contains(i)))
            rows.append(i);
    }
    // Kept after a full fill as well, since the next refill compares against it.
    spans_ = spans;
    touched_rows_.clear();
    for (QTableWidget* table : {position_table, aniso_table, moment_table})
        if (table) {
            if (whole)
                _fill(table, columns_of(table));
            else
                for (int row : rows)
                    _fill_row(table, columns_of(table), row);
        }
    // Columns are fitted to their contents once; later refills leave the widths alone, including
    // those the user has set.
    if (first_fill_) {
        first_fill_ = false;
        for (QTableWidget* table : {position_table, aniso_table, moment_table})
            if (table)
                table->resizeColumnsToContents();
    }
}

// Rebuilds every row from atoms_. Signals are blocked so that the new items don't reach _changed,
// and updates are off so that the table is painted once, not for each cell.
void AtomsDialog::_fill(QTableWidget* table, const QList<Column>& columns)
{
    const QSignalBlocker blocker(table);
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(int(atoms_.size()));
    for (int row = 0; row < atoms_.size(); ++row)
        _fill_row(table, columns, row);
    table->setUpdatesEnabled(true);
}

void AtomsDialog::_fill_row(QTableWidget* table, const QList<Column>& columns, int row)
{
    // Needed here too, because refill calls this method directly for single rows. Inside _fill the
    // blockers nest: this one restores the blocked state it found and does not unblock the table
    // early.
    const QSignalBlocker blocker(table);
    const QColor dim = theme::color(QStringLiteral("panel.text_dim")).qcolor();
    const atoms::Atom& atom = atoms_[row];
    const bool is_position = table == position_table;
    // In the two block tables a row is enabled just when the atom has that block. An atom without
    // betas keeps its row there, greyed out, so the row numbers stay equal across the tables.
    const bool row_enabled = is_position                ? atom.supported
                             : table == aniso_table     ? atom.supported && atom.aniso.has_value()
                                                        : atom.supported && atom.moment.has_value();
    for (int c = 0; c < columns.size(); ++c) {
        const Column& column = columns[c];
        auto* item = new QTableWidgetItem;
        if (c == 0)
            item->setData(ROLE_LINE, atom.values_line);
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        if (row_enabled)
            flags |= Qt::ItemIsEnabled;
        switch (column.cell) {
        // Enabled even where the atom lacks the block, so the name stays readable as the label of
        // a greyed row.
        case Cell::name:
            item->setText(atom.name);
            flags |= Qt::ItemIsEnabled;
            break;
        case Cell::value: {
            const bool pending = column.kind == QLatin1String("aniso") && pending_aniso(atom);
            // An atom waiting for its conversion shows "(pending)" in the beta cells; one that
            // simply has no betas shows empty cells.
            item->setText(field_text(atom, column).value_or(pending ? QStringLiteral("(pending)") : QString()));
            if (is_position) {
                // Every cell of the position table takes typing; an unsupported atom's edit writes nothing.
                flags |= Qt::ItemIsEnabled | Qt::ItemIsEditable;
                if (!atom.supported) {
                    item->setToolTip(atom.reason);
                    item->setForeground(dim);
                }
            } else if (row_enabled) {
                flags |= Qt::ItemIsEditable;
            }
            break;
        }
        case Cell::code: {
            const QString code = field_text(atom, column).value_or(QString());
            // A missing block reads as an empty code. In a row that is not enabled the box stays
            // unticked whatever the code says, and without ItemIsEnabled the user can't toggle it.
            item->setCheckState(row_enabled && atoms::is_refining(QStringView(code)) ? Qt::Checked : Qt::Unchecked);
            flags |= Qt::ItemIsUserCheckable;
            break;
        }
        case Cell::anisotropic: {
            // The box follows the flag as well as the betas: an atom with N_t -2 and no betas yet
            // is ticked here while its beta cells say "(pending)".
            const bool on = atom.aniso.has_value() || (atom.n_t && (*atom.n_t == 2 || *atom.n_t == -2 || *atom.n_t == 3 || *atom.n_t == -3));
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            if (pending_aniso(atom))
                item->setToolTip(QStringLiteral("Flagged for Tessorak's own Biso-to-beta conversion (N_t=%1) - values appear "
                                                "here the next time it runs.")
                                     .arg(*atom.n_t));
            flags |= Qt::ItemIsUserCheckable;
            break;
        }
        case Cell::magnetic:
            item->setCheckState(atom.moment ? Qt::Checked : Qt::Unchecked);
            flags |= Qt::ItemIsUserCheckable;
            break;
        case Cell::spherical:
            item->setCheckState(atom.moment && atom.moment->spherical ? Qt::Checked : Qt::Unchecked);
            flags |= Qt::ItemIsUserCheckable;
            break;
        }
        item->setFlags(flags);
        // The table takes ownership of the item and deletes the one it replaces. That is why
        // _changed, which runs while the old item is still in use, must not fill rows itself.
        table->setItem(row, c, item);
    }
}

// Finds the atom whose values stand on that line of lines_ as it is now, or nothing when no atom
// starts there or the phase can't be read.
std::optional<atoms::Atom> AtomsDialog::_atom_at_line(int values_line) const
{
    // The tables show a reading of the copy as it stands unless a change waits for its refill.
    if (!refill_pending_)
        return atom_at_line(atoms_, values_line);
    // Between an edit and its refill atoms_ is older than lines_, and an atom taken from it could
    // carry outdated positions into a writer.
    const std::optional<QList<atoms::Atom>> fresh = phase_atoms(lines_, phase_number_);
    return fresh ? atom_at_line(*fresh, values_line) : std::nullopt;
}

// Several changes before control returns to the event loop share one refill. touched_rows_
// collects their rows meanwhile.
void AtomsDialog::_schedule_refill()
{
    // The table that signalled still holds the item; it is rebuilt once control is back in the loop.
    if (refill_pending_)
        return;
    refill_pending_ = true;
    // With `this` as the context the shot is dropped if the dialog is destroyed first. The flag is
    // tested again because a direct refill, from a button for example, may have done the work
    // already.
    QTimer::singleShot(0, this, [this] {
        if (refill_pending_)
            refill();
    });
}

// Takes one edited cell through to lines_: finds the atom by the line number in column 0, checks
// the input, has the matching writer build new lines, and queues a refill. Each refusal leaves
// `updated` equal to lines_, so the refill puts the old content back.
void AtomsDialog::_changed(QTableWidget* table, QTableWidgetItem* item)
{
    const QList<Column>& columns = columns_of(table);
    const int c = item->column();
    const QTableWidgetItem* first = table->item(item->row(), 0);
    if (c < 0 || c >= columns.size() || !first)
        return;
    const Column& column = columns[c];
    const std::optional<atoms::Atom> found = _atom_at_line(first->data(ROLE_LINE).toInt());
    refused->hide();
    // The row the user touched is shown again from the file even when nothing was written
    // (a refused text, a box of an unsupported atom).
    touched_rows_.append(item->row());
    QStringList updated = lines_;
    if (found && found->supported) {
        const atoms::Atom& atom = *found;
        // Has a meaning for the tick-box cells alone; the text cases don't read it.
        const bool ticked = item->checkState() == Qt::Checked;
        switch (column.cell) {
        case Cell::name:
            break;
        case Cell::value: {
            const QString text = item->text().trimmed();
            // An atom line holds one token per field: an empty text, one with a blank or a
            // glued negative value would shift every column after it and lose the atom.
            if (!atoms::is_single_token(text)) {
                refused->setText(QStringLiteral("'%1' can't go into an atom line - a field takes one number or word, without "
                                                "blanks; the old value is kept.")
                                     .arg(item->text()));
                refused->show();
                break;
            }
            // Past the name and the type every field is a number the program reads; a typo
            // such as "0.13,85" would stop it on this line.
            const bool word = column.kind == QStringLiteral("atom")
                && (column.field == QStringLiteral("name") || column.field == QStringLiteral("typ"));
            // The text is checked as a number but written as typed, so its digits and format reach
            // the file unchanged.
            if (!word && !core::text::parse_number(text)) {
                refused->setText(QStringLiteral("'%1' is not a number - %2 of atom %3 keeps its old value.")
                                     .arg(text, column.header, atom.name));
                refused->show();
                break;
            }
            updated = write_column_field(lines_, atom, column, text);
            break;
        }
        case Cell::code: {
            const std::optional<QString> code = field_text(atom, column);
            // A tick that agrees with the code writes nothing. A field that is already refined
            // thus keeps its code and does not get a fresh number.
            if (!code || ticked == atoms::is_refining(QStringView(*code)))
                break;
            QString text = QStringLiteral("0.00");
            if (ticked) {
                try {
                    // The number is looked up in the lines as they stand, so each tick gets the
                    // next one free at that moment. If no code can be made for it, the break in
                    // the handler leaves the switch with nothing written.
                    text = core::codes::fresh_code(atoms::next_free_number(lines_));
                } catch (const core::FormatError& refusal) {
                    refused->setText(QStringLiteral("This field is not refined: %1.").arg(refusal.message()));
                    refused->show();
                    break;
                }
            }
            updated = write_column_field(lines_, atom, column, text);
            break;
        }
        case Cell::anisotropic:
            updated = atoms::set_anisotropic(lines_, phase_number_, atom, ticked);
            break;
        case Cell::magnetic:
            // Passes on the moment's present spherical setting, or false when the atom has no
            // moment yet, so that the Magnetic box does not change the notation by itself.
            updated = atoms::set_moment(lines_, phase_number_, atom, ticked, atom.moment && atom.moment->spherical);
            break;
        case Cell::spherical:
            // Without a moment there is no notation to change; the refill then sets the box back.
            if (atom.moment)
                updated = atoms::set_moment(lines_, phase_number_, atom, true, ticked);
            break;
        }
    }
    lines_ = updated;
    _schedule_refill();
}

// Refines or fixes all codes of the phase's supported atoms. It plans every change first and
// writes them together at the end, so a failure on the way leaves lines_ untouched.
void AtomsDialog::_set_all(bool refine)
{
    const std::optional<QList<atoms::Atom>> fresh = phase_atoms(lines_, phase_number_);
    if (!fresh)
        return;
    // Asked once and then counted up by hand: the planned codes are not in lines_ yet, so asking
    // again would return the same number. With 7 free, the first three unrefined fields get the
    // codes for 7, 8 and 9.
    qint64 n = atoms::next_free_number(lines_);
    QList<atoms::FieldUpdate> updates;
    const auto plan = [&](const atoms::Columns& columns, const QString& field, const QString& code) {
        // Fields already in the wanted state are left out: refining all keeps the codes that
        // exist, and fixing all rewrites just the refined ones.
        if (atoms::is_refining(QStringView(code)) == refine)
            return;
        updates.append({columns, field, refine ? core::codes::fresh_code(n) : QStringLiteral("0.00")});
        if (refine)
            ++n;
    };
    try {
    for (const atoms::Atom& atom : *fresh) {
        if (!atom.supported)
            continue;
        for (const QString& field : POSITION_CODES)
            plan(atom.columns, field, atom_value(atom, field));
        // Blocks the atom does not have are passed over; neither button adds betas or a moment.
        if (atom.aniso)
            for (const QString& field : BETA_CODES)
                plan(atom.aniso->columns, field, aniso_value(*atom.aniso, field));
        // Must follow the same choice as the columns of the moment table, or C4 to C9 of a
        // basis-function phase would be missed.
        if (atom.moment)
            for (const QString& field : basis_functions_ ? BASIS_CODES : MOMENT_CODES)
                plan(atom.moment->columns, field, moment_value(*atom.moment, field));
    }
    } catch (const core::FormatError& refusal) {
        // Thrown by fresh_code while the plan is still being made, so the updates gathered up to
        // then are dropped with the list.
        refused->setText(QStringLiteral("Nothing was refined: %1.").arg(refusal.message()));
        refused->show();
        return;
    }
    // The planned columns come from a reading of these same lines, so lines_ must not change
    // between that reading and this call.
    lines_ = atoms::write_fields(lines_, updates);
    refill();
}

// Adds an atom through the writer and opens its row for typing. When the writer refuses with a
// FormatError, lines_ keeps its value and nothing is shown.
void AtomsDialog::add_atom()
{
    try {
        lines_ = atoms::add_atom(lines_, phase_number_);
    } catch (const core::FormatError&) {
        return;
    }
    // Runs at once and is not queued, because edit_row below needs the new row to exist. This is
    // possible since the call comes from a button and not from an item of a table.
    refill();
    // The new atom is the phase's last: its name is what the user types next.
    tabs->setCurrentIndex(0);
    position_table->edit_row(position_table->rowCount() - 1);
}

// Removes the atom of the position table's current row, whichever tab is in front. Without a
// current row the index is -1 and nothing happens.
void AtomsDialog::remove_atom()
{
    const int row = position_table->currentRow();
    if (row < 0 || row >= atoms_.size())
        return;
    // The row gives the line and the line gives the atom, read afresh if an edit is still waiting
    // for its refill, so the writer gets positions that fit lines_.
    const std::optional<atoms::Atom> atom = _atom_at_line(atoms_[row].values_line);
    if (!atom)
        return;
    lines_ = atoms::remove_atom(lines_, phase_number_, *atom);
    refill();
}

} // namespace edit_orvel::ui
