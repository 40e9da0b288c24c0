// Commands of the Create and QCF menus whose features are still to come; each says so.
#include "ui/main_window.h"

#include "tools/conversions.h"

namespace edit_orvel::ui {

const QList<ShippedConversion>& shipped_conversions()
{
    static const QList<ShippedConversion> conversions = [] {
        QList<ShippedConversion> out;
        for (const tools::conversions::Conversion& conversion : tools::conversions::CONVERSIONS())
            out.append({conversion.key, conversion.title, conversion.description});
        return out;
    }();
    return conversions;
}

void MainWindow::combine_multiphase()
{
    _not_implemented(QStringLiteral("Combine into multi-phase..."));
}

void MainWindow::combine_into_multi_pattern()
{
    _not_implemented(QStringLiteral("Combine into multi-pattern..."));
}

void MainWindow::_edit_restraints_of_current()
{
    _not_implemented(QStringLiteral("Linear restraints..."));
}

void MainWindow::_edit_box_limits_of_current()
{
    _not_implemented(QStringLiteral("Box limits..."));
}

} // namespace edit_orvel::ui
