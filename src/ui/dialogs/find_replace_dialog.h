// The one non-modal Find and Replace window of the main window.
#pragma once

#include "core/find_replace.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextCursor;

namespace edit_orvel::ui {

class QcfEditor;

// Searches and replaces in whichever editor is current when a button is pressed; Replace
// All is one undo step. Closing only hides it, keeping its texts and options.
class FindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    using EditorSource = std::function<QcfEditor*()>;

    FindReplaceDialog(QWidget* parent, EditorSource current_editor);

    // Selects the next match (the previous one when `backward`), wrapping around the end of
    // the document; answers whether one was found.
    bool find_next(bool backward = false);
    // Replaces the selection when it is a match, then finds the next one.
    void replace_one();
    // Replaces every match in the document, or in the selection, as one undo step.
    void replace_all(bool in_selection = false);

    core::find_replace::SearchOptions options() const;
    QString status() const;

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

private:
    // The next match from `from` in the editor's document, or a null cursor.
    QTextCursor search(QcfEditor* editor, const QTextCursor& from, bool backward) const;
    // False, with the error in the status line, for an invalid expression.
    bool expression_ok();
    void set_status(const QString& text);

    EditorSource current_editor_;
    QLabel* status_ = nullptr;
};

} // namespace edit_orvel::ui
