// Commands of the Create and QCF menus whose features are still to come; each says so.
#include "ui/main_window.h"

namespace edit_orvel::ui {

const QList<ShippedConversion>& shipped_conversions()
{
    static const QList<ShippedConversion> conversions = {
        {QStringLiteral("cif2qcf"), QStringLiteral("From CIF..."),
         QStringLiteral("Builds a starting .qcf refinement file from a crystal structure in CIF format.")},
        {QStringLiteral("mcif2qcf"), QStringLiteral("From mCIF (magnetic)..."),
         QStringLiteral("Builds a starting .qcf refinement file from a magnetic structure in mCIF format.")},
    };
    return conversions;
}

void MainWindow::run_conversion(const QString& conversion_key)
{
    for (const ShippedConversion& conversion : shipped_conversions())
        if (conversion.key == conversion_key)
            _not_implemented(conversion.title);
}

void MainWindow::new_from_template()
{
    _not_implemented(QStringLiteral("New QCF from template..."));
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

void MainWindow::locate_tessorak()
{
    _not_implemented(QStringLiteral("Locate Tessorak installation..."));
}

} // namespace edit_orvel::ui
