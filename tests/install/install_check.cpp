// Placed beside an installed editor, checks that every resource the program reads at run
// time resolves under the installation's data folder and is usable there.
#include "core/hints.h"
#include "core/resources.h"
#include "core/templates.h"
#include "tools/conversion_lib.h"
#include "ui/icons.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

namespace resources = edit_orvel::core::resources;

// Gathers failed checks in a list instead of stopping at the first, so that one run reports them
// all, and returns 0 only when the list is empty. The data folder is compared first, then single
// resources are located in it, loaded through the editor's own functions, and finally used by a
// real main window that opens the files named as arguments. The expected folder is worked out from
// the executable's own place, so the program has to be run from the installation's program folder.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList failures;
    auto check = [&](bool ok, const QString& what) {
        if (!ok)
            failures.append(what);
    };

    // Run from /opt/e/bin this gives /opt/e/share/edit_orvel; cleanPath removes the "..", without
    // which the text comparison below would fail.
    const QString expected = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/edit_orvel")));
    const QString data = resources::installed_data_folder();
    check(data == expected, QStringLiteral("installed data folder is '%1', expected '%2'").arg(data, expected));

    const QStringList needed = {
        QStringLiteral("templates/index.json"),
        QStringLiteral("resources/hints/ts-hints.txt"),
        QStringLiteral("resources/icons/app-32.png"),
        QStringLiteral("resources/icons/toolbar"),
        QStringLiteral("resources/tools/edit_orvel_conv.dll"),
    };
    for (const QString& relative : needed) {
        const QString path = resources::resource_path(relative);
        // The added slash keeps a neighbour such as share/edit_orvel2 from passing as inside the
        // folder.
        check(path.startsWith(expected + QLatin1Char('/')), QStringLiteral("%1 resolves outside the installation: %2").arg(relative, path));
        check(QFileInfo::exists(path), QStringLiteral("%1 is missing at %2").arg(relative, path));
    }
    // Looked up directly under the expected folder, so a copy found elsewhere by resource_path
    // cannot matter.
    for (const QString& relative : QStringList{QStringLiteral("resources/icons/src"), QStringLiteral("resources/icons/render_icons.sh")})
        check(!QFileInfo::exists(QDir(expected).filePath(relative)), QStringLiteral("%1 should not be installed").arg(relative));

    check(edit_orvel::core::hints::load().size() > 0, QStringLiteral("no keyword hints were read"));
    check(!edit_orvel::core::templates::load_index().isEmpty(), QStringLiteral("the template catalogue is empty"));
    check(edit_orvel::tools::conversion_lib::available(), QStringLiteral("the conversion library is not available"));
    check(!edit_orvel::ui::icons::app_icon().isNull(), QStringLiteral("the application icon was not drawn"));

    // The window itself starts on the installed resources and opens a file.
    edit_orvel::ui::MainWindow window;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        check(window.open_path(args[i]) != nullptr, QStringLiteral("could not open %1").arg(args[i]));
    window.show();
    // quit() has no effect before exec() runs, so it is left to a timer that fires once the event
    // loop has started.
    QTimer::singleShot(0, &app, [&] { QApplication::quit(); });
    QApplication::exec();

    for (const QString& f : failures)
        out << "FAILED: " << f << '\n';
    if (failures.isEmpty())
        out << "installed resources: ok\n";
    return failures.isEmpty() ? 0 : 1;
}
