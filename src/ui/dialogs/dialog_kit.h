// Small pieces the dialogs share: the base every dialog is built on, titles, coloured labels,
// the OK/Cancel box and the number check on OK.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QWidget;

namespace edit_orvel::ui {

// The base of every dialog of the editor. From its construction on it wears the view palette
// and the kit's rules for what it holds (check boxes, the boxes in item views, headers), and
// it follows theme changes: no dialog can be built outside the theme, whatever its author
// remembers to call. It changes nothing outside itself (the editor may be a guest in another
// program).
class ThemedDialog : public QDialog {
    Q_OBJECT
public:
    explicit ThemedDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ThemedDialog() override;

protected:
    // The palette is given again to what was built after the constructor, before it is
    // first drawn.
    bool event(QEvent* event) override;

private:
    bool shown_ = false;
};

} // namespace edit_orvel::ui

namespace edit_orvel::ui::dialog_kit {

// Dresses a dialog that is not a ThemedDialog (the prompter's message boxes) as one is.
void dress(QDialog* dialog);

// "Base - title", or the base alone for an empty title.
QString window_title(const QString& base, const QString& title);
// A word-wrapped label in a theme role's colour, re-dressed on theme changes.
QLabel* coloured_label(const QString& text, const QString& role, bool bold = false, QWidget* parent = nullptr);
QLabel* coloured_label(const QString& text, const QString& role, QWidget* parent);
// The dialog's OK and Cancel, in the panel kit's dress, accepting and rejecting it.
QDialogButtonBox* ok_cancel(QDialog* dialog);
// The refusal shown when a field's text is not a number.
QString not_a_number_message(const QString& text);

} // namespace edit_orvel::ui::dialog_kit
