// The two pickers that join open control files: into one multi-pattern file, or phases into one target.
#pragma once

#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace edit_orvel::ui {

// An open control file offered for a joint refinement.
struct MultiPatternEntry {
    QString key;
    QString title;
    bool multi_pattern = false; // already in the multi-pattern layout: not offered
};

// An open control file and its phases: (0-based position among its phase sections, title).
struct MultiPhaseEntry {
    QString key;
    QString title;
    QList<QPair<int, QString>> phases;
};

// What the multi-phase picker answers: the target and the (source key, phase position)
// pairs to copy into it, in list order.
struct MultiPhaseSelection {
    QString target;
    QList<QPair<QString, int>> phases;
};

class CombineMultiPatternDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit CombineMultiPatternDialog(const QList<MultiPatternEntry>& documents, QWidget* parent = nullptr);

    // The checked keys in list order (tab order); nothing before an accepted OK.
    std::optional<QStringList> result_document_keys() const { return result_; }

    QListWidget* list = nullptr;
    QLabel* error_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void _ok();
    std::optional<QStringList> result_;
};

class CombineMultiPhaseDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit CombineMultiPhaseDialog(const QList<MultiPhaseEntry>& documents, QWidget* parent = nullptr);

    std::optional<MultiPhaseSelection> result_selection() const { return result_; }

    QComboBox* target_combo = nullptr;
    QListWidget* list = nullptr;
    QLabel* error_label = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void _rebuild_phases();
    void _ok();
    QList<MultiPhaseEntry> documents_;
    std::optional<MultiPhaseSelection> result_;
};

} // namespace edit_orvel::ui
