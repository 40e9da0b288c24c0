// Small pieces the dialogs share: titles, coloured labels, the OK/Cancel box and the number check on OK.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

namespace edit_orvel::ui::dialog_kit {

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
