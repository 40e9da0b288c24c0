// The read-only window of what the refinement program's ".out" and ".sum" files say about
// the last refinement of a control file.
#pragma once

#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QTabWidget;
class QTableWidget;

namespace edit_orvel::ui {

class RefinementSummaryDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit RefinementSummaryDialog(QWidget* parent = nullptr, const std::optional<QString>& qcf_path = std::nullopt);

    // Points the window at a control file (or at none) and reads its output files afresh.
    void set_qcf_path(const std::optional<QString>& qcf_path);
    const std::optional<QString>& qcf_path() const { return qcf_path_; }

    // The first selected rectangle of a table: cells joined by tabs, rows by line feeds.
    static QString selection_text(const QTableWidget* table);

    QTabWidget* tabs = nullptr;
    QTableWidget* parameters_table = nullptr;
    QTableWidget* background_table = nullptr;
    QTableWidget* bragg_table = nullptr;
    QLabel* parameters_note = nullptr;
    QLabel* background_note = nullptr;
    QLabel* bragg_note = nullptr;
    QDialogButtonBox* buttons = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* _add_tab(const QString& title, const QStringList& columns, QLabel** note);
    void _fill_out(const QString& out_path);
    void _fill_sum(const QString& sum_path);
    void _set_bragg_columns(bool powder, bool integrated, bool mixed);

    std::optional<QString> qcf_path_;
};

} // namespace edit_orvel::ui
