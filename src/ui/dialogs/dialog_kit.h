// Small pieces the phase dialogs share: titles, coloured labels and the number check on OK.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace edit_orvel::ui::dialog_kit {

// "Base - title", or the base alone for an empty title.
QString window_title(const QString& base, const QString& title);
// A word-wrapped label in a theme role's colour, re-dressed on theme changes.
QLabel* coloured_label(const QString& text, const QString& role, bool bold = false, QWidget* parent = nullptr);
// The refusal shown when a field's text is not a number.
QString not_a_number_message(const QString& text);

} // namespace edit_orvel::ui::dialog_kit
