// The "Edit atoms" dialog: one phase's atom table, edited live on a private copy of the file's lines.
#pragma once

#include "core/atoms.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/widgets/editor_table.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace edit_orvel::ui {

class AtomsDialog : public ThemedDialog {
    Q_OBJECT
public:
    AtomsDialog(const QStringList& lines, int phase_number, const QString& phase_title, QWidget* parent = nullptr);

    // The private copy with every edit made so far; read after OK.
    const QStringList& result_lines() const { return lines_; }

    // What one column of a table shows.
    enum class Cell { name, value, code, anisotropic, magnetic, spherical };
    struct Column {
        QString header;
        QString kind;   // "atom", "aniso" or "moment"
        QString field;  // the Atom, Anisotropy or Moment field (a codeword field for Cell::code)
        Cell cell = Cell::value;
    };
    const QList<Column>& columns_of(const QTableWidget* table) const;

    // Re-reads the atoms of the private copy and rebuilds every table.
    void refill();
    void refine_all() { _set_all(true); }
    void fix_all() { _set_all(false); }
    void add_atom();
    void remove_atom();

    QLabel* note = nullptr;
    QTabWidget* tabs = nullptr;
    EditorTable* position_table = nullptr;
    EditorTable* aniso_table = nullptr;   // Jbt 0, 10, -10
    EditorTable* moment_table = nullptr;  // Jbt 1, -1, 10, -10
    QLabel* refused = nullptr;             // a typed text an atom line cannot take
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* refine_all_button = nullptr;
    QPushButton* fix_all_button = nullptr;

private:
    EditorTable* _table(const QList<Column>& columns);
    void _fill(QTableWidget* table, const QList<Column>& columns);
    void _fill_row(QTableWidget* table, const QList<Column>& columns, int row);
    void _changed(QTableWidget* table, QTableWidgetItem* item);
    void _set_all(bool refine);
    std::optional<core::atoms::Atom> _atom_at_line(int values_line) const;
    void _schedule_refill();

    QStringList lines_;
    int phase_number_ = 1;
    std::optional<int> jbt_;
    bool optional_aniso_ = false;
    bool has_moments_ = false;
    bool optional_moment_ = false;
    // Jbt 1 or -1 with Isy -2: the moment lines hold basis-function coefficients C1 to C9.
    bool basis_functions_ = false;
    QList<core::atoms::Atom> atoms_;
    QList<QStringList> spans_;  // each atom's lines as the tables show them
    QList<int> touched_rows_;   // rows to show again at the next refill
    QList<Column> position_columns_, aniso_columns_, moment_columns_;
    bool refill_pending_ = false;
    bool first_fill_ = true;
};

} // namespace edit_orvel::ui
