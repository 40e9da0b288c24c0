// Keyword definitions as tooltips of the structured dialogs' fields.
#include "ui/hint_tooltip.h"

#include <QLabel>

namespace edit_orvel::ui::hint_tooltip {

// Looks keyword definitions up in one dictionary, loaded by the first lookup and shared by the
// later ones, and puts them on widgets as tooltips.
const core::hints::Hints& hints()
{
    static const core::hints::Hints dictionary = core::hints::load();
    return dictionary;
}

std::optional<QString> definition_for(const QString& name)
{
    return hints().get(name);
}

QWidget* apply(QWidget* widget, const QString& name)
{
    // A null widget is handed back before the lookup, so it does not trigger the load.
    if (!widget)
        return widget;
    const std::optional<QString> definition = definition_for(name);
    if (definition && !definition->trimmed().isEmpty())
        widget->setToolTip(*definition);
    return widget;
}

QLabel* label(const QString& name, QWidget* parent)
{
    auto* l = new QLabel(name, parent);
    apply(l, name);
    return l;
}

} // namespace edit_orvel::ui::hint_tooltip
