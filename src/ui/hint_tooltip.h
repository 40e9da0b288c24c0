// Keyword definitions as tooltips of the structured dialogs' fields.
#pragma once

#include "core/hints.h"

#include <QString>
#include <optional>

class QLabel;
class QWidget;

namespace edit_orvel::ui::hint_tooltip {

// The dialogs' copy of the keyword dictionary, loaded on first use and kept.
const core::hints::Hints& hints();
// The definition of a keyword in any letter case, or nothing.
std::optional<QString> definition_for(const QString& name);
// Sets the widget's tooltip to the keyword's definition when it has a non-empty one, and
// otherwise leaves the tooltip it had. Returns the widget.
QWidget* apply(QWidget* widget, const QString& name);
// A label reading the name, with its definition as tooltip.
QLabel* label(const QString& name, QWidget* parent = nullptr);

} // namespace edit_orvel::ui::hint_tooltip
