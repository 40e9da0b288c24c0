// The one non-modal Find and Replace window of the main window.
#pragma once

#include "ui/dialogs/dialog_kit.h"
#include "ui/document_find.h"

#include <QByteArray>
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace edit_orvel::ui {

// Gathers the find and replace texts and options and reports what the user asked for; the
// main window does the searching in the editor current at that moment and reports back
// here. Closing only hides it, keeping its texts, options and place on the screen.
class FindReplaceDialog : public ThemedDialog {
    Q_OBJECT
public:
    explicit FindReplaceDialog(QWidget* parent = nullptr);

    // The texts and options as they stand.
    document_find::FindRequest request() const;
    core::find_replace::SearchOptions options() const;
    // Shows the status line's text (empty clears it).
    void report(const QString& status);
    QString status() const;
    // Shows the window where it was last closed, raised and active.
    void present();

    QLineEdit* find_edit = nullptr;
    QLineEdit* replace_edit = nullptr;
    QCheckBox* match_case_box = nullptr;
    QCheckBox* whole_word_box = nullptr;
    QCheckBox* regex_box = nullptr;
    QPushButton* find_next_button = nullptr;
    QPushButton* find_previous_button = nullptr;
    QPushButton* replace_button = nullptr;
    QPushButton* replace_all_button = nullptr;
    QPushButton* replace_in_selection_button = nullptr;
    QPushButton* close_button = nullptr;

Q_SIGNALS:
    void find_requested(bool backward);
    void replace_requested();
    void replace_all_requested(bool in_selection);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* status_label_ = nullptr;
    QByteArray closed_geometry_; // where it stood when last hidden
};

} // namespace edit_orvel::ui
