// The before/after comparison of a control file that the refinement program rewrote outside
// the editor, and the window that offers it to accept or discard.
#pragma once

#include "core/statistics.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <optional>

class QGridLayout;
class QPushButton;
class QShowEvent;

namespace edit_orvel::ui {

// The grid of one comparison; it keeps the rows it was built from.
class ComparisonWidget : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonWidget(QList<core::statistics::ComparisonRow> rows, QWidget* parent = nullptr);

    const QList<core::statistics::ComparisonRow>& rows() const { return rows_; }
    QGridLayout* grid = nullptr;

private:
    QList<core::statistics::ComparisonRow> rows_;
};

// "—" for nothing; no decimals from 100, two from 10, four below.
QString comparison_value_text(std::optional<double> value);

// (widget, improved), improved as compare() answers it.
QPair<ComparisonWidget*, std::optional<bool>> build_comparison_widget(const QString& filename, const core::statistics::Statistics& before,
                                                                      const core::statistics::Statistics& after,
                                                                      bool unsaved_changes = false);

// Modal; accepted means Accept. Discard is the default when the result is no better.
class RefinementResultDialog : public ThemedDialog {
    Q_OBJECT
public:
    RefinementResultDialog(const QString& filename, const core::statistics::Statistics& before, const core::statistics::Statistics& after,
                           QWidget* parent = nullptr, bool unsaved_changes = false);

    ComparisonWidget* comparison = nullptr;
    std::optional<bool> improved;
    QPushButton* accept_button = nullptr;
    QPushButton* discard_button = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* _default_button() const;
};

} // namespace edit_orvel::ui
