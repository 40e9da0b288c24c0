// The instrumental-parameter editor, the installation's resolution-file picker and the
// dialog that writes a resolution file from a refinement.
#pragma once

#include "core/instrument_parameters.h"
#include "core/irf_catalogue.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace edit_orvel::ui {

// Groups (by weight, in the kind's order) dealt into at most two columns, heaviest first,
// each into the column with the smallest total so far (the leftmost among equals); each
// column lists its group indices in the kind's order.
QList<QList<int>> _pack_into_columns(const QList<int>& weights, int column_count = 2);

class InstrumentParametersDialog : public ThemedDialog {
    Q_OBJECT
public:
    InstrumentParametersDialog(const QStringList& lines, const core::instrument_parameters::ProfileKind& kind,
                               int pattern, int phase, const QString& pattern_label = QString(),
                               QWidget* parent = nullptr);

    // Field name -> trimmed number text; empty until OK passed.
    QMap<QString, QString> result_values() const { return values_; }
    // Field name -> ticked, for every field with a Refine box, in the kind's order.
    QList<QPair<QString, bool>> result_free() const;

    QMap<QString, QLineEdit*> edits;
    QMap<QString, QCheckBox*> refine_boxes;
    QList<QWidget*> cards;
    QLabel* none_note = nullptr;
    QLabel* error_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    void show_error(const QString& message);

    QStringList order_;   // the shown fields in the kind's order
    QMap<QString, QString> values_;
};

class IrfLibraryDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit IrfLibraryDialog(const QList<core::irf_catalogue::CatalogueEntry>& entries,
                              const QString& folder = QString(), QWidget* parent = nullptr);
    // The current usable entry, or nothing.
    std::optional<core::irf_catalogue::CatalogueEntry> selected_entry() const;

    QTreeWidget* tree = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* load_button = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The narrowest a cut File or Kind column gets, in pixels.
    static constexpr int MIN_COLUMN = 80;
    // File and Kind at the widths that suit the view's width now.
    void _fit_columns();

    QList<core::irf_catalogue::CatalogueEntry> entries_;
};

class SaveIrfDialog : public ThemedDialog {
    Q_OBJECT
public:
    SaveIrfDialog(const QStringList& lines, int pattern = 1, const QString& source_name = QString(),
                  QWidget* parent = nullptr);

    const core::instrument_parameters::ProfileKind* selected_kind() const;
    int selected_phase() const;
    QString suggested_filename() const;
    // The text as it would be saved, or "" when it cannot be written.
    QString text() const { return text_; }

    QComboBox* format = nullptr;
    QComboBox* phase = nullptr;
    QLineEdit* description = nullptr;
    QPlainTextEdit* preview = nullptr;
    QLabel* problem = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* save_button = nullptr;

private:
    void _rebuild();

    QStringList lines_;
    int pattern_ = 1;
    QString source_name_;
    QList<const core::instrument_parameters::ProfileKind*> kinds_;
    QString text_;
};

} // namespace edit_orvel::ui
