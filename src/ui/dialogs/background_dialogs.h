// The table editors of a pattern's background (points or coefficients), its kind, and its
// excluded regions. They never write to an editor: the command reads their results.
#pragma once

#include "core/background.h"
#include "core/excluded_regions.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/widgets/editor_table.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace edit_orvel::ui {

// A cell's text for a value: a whole number with `whole_decimals` decimals, any other with
// six decimals and its trailing zeros removed; empty for nothing.
QString table_number_text(std::optional<double> value, int whole_decimals);
// "%g"-like text with up to six significant digits, trailing zeros removed (3, 120.5).
QString general_number_text(double value);

// What the background-points and the excluded-regions editors share: a table of rows whose
// first two cells hold values, each row remembering what it was read from, the Add and
// "Remove selected" buttons under it and an error line above OK and Cancel.
class ValueTableDialog : public ThemedDialog {
    Q_OBJECT
public:
    using ThemedDialog::ThemedDialog;

    // Removes every selected row, or the current one, with what it was read from.
    void remove_selected();

    QLabel* note = nullptr;
    EditorTable* table = nullptr;
    QPushButton* add_button = nullptr;      // none where rows cannot be added
    QPushButton* remove_button = nullptr;   // likewise
    QLabel* error_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    // What a row was read from: its values as read and the texts they were shown with, so
    // that an untouched cell gives back the file's value and not its rounded display.
    struct Shown {
        double value = 0.0;
        QString text;
    };
    struct RowOrigin {
        std::optional<double> code;
        Shown first;
        Shown second;
    };
    // The value of cell (row, column 0 or 1): the one read when its text is as shown, else
    // the number typed (0 for text that is none).
    double _cell_value(int row, int column) const;

    QList<RowOrigin> origins_;   // one per table row, moved with its row
};

class BackgroundDialog : public ValueTableDialog {
    Q_OBJECT
public:
    BackgroundDialog(const QStringList& lines, const core::background::Block& block, int pattern = 1,
                     QWidget* parent = nullptr);

    bool is_points() const { return is_points_; }
    // One point per row in table order (line -1, the codeword the row was read with).
    QList<core::background::Point> result_points() const;
    // One (value, code) pair per row; the codes are the file's.
    QList<core::background::Coefficient> result_coefficients() const;
    // Whether each row's Refine box is ticked, in table order.
    QList<bool> result_refined() const;

    // Adds a point 0, 0 and opens its Position cell for typing.
    void add_point();
    // The row is marked when its box is ticked and its position lies in an excluded region.
    bool row_is_marked(int row) const;

    void accept() override;

private:
    void _append_row(const RowOrigin& origin, bool refined, const QString& first_text, const QString& second_text);
    QCheckBox* _box(int row) const;
    int _row_of_box(const QCheckBox* box) const;
    void _mark_row(int row);

    QStringList lines_;
    core::background::Block block_;
    int pattern_ = 1;
    bool is_points_ = true;
    QList<core::excluded_regions::Region> regions_;
    QList<core::background::Coefficient> coefficients_;
};

class BackgroundTypeDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit BackgroundTypeDialog(const QStringList& lines, int pattern = 1, QWidget* parent = nullptr);

    // The Nba of the chosen kind (2 for the points kind), or nothing.
    std::optional<int> selected_nba() const;
    int result_point_count() const;

    QLabel* current_label = nullptr;
    QListWidget* kinds = nullptr;
    QSpinBox* point_count = nullptr;
    QLabel* explanation = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void _update();

    QStringList lines_;
    int pattern_ = 1;
    std::optional<int> declared_type_;
};

class ExcludedRegionsDialog : public ValueTableDialog {
    Q_OBJECT
public:
    explicit ExcludedRegionsDialog(const QStringList& lines, int pattern = 1, QWidget* parent = nullptr);

    // Adds a row 0.00, 0.00 and opens its Low cell for typing.
    void start_new();
    // One region per row in table order (line -1).
    QList<core::excluded_regions::Region> result_regions() const;

    void accept() override;

private:
    QStringList lines_;
    int pattern_ = 1;
};

} // namespace edit_orvel::ui
