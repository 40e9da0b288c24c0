// Standalone start of the editor: the application identity, one main window, the files given.
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/process_memory.h"
#include "ui/widgets/panel_kit.h"

#include <QApplication>
#include <QStringList>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace edit_orvel::app {

// The Windows application user model ID, so that the taskbar groups and dresses the window as ours.
inline constexpr wchar_t APP_ID[] = L"Tessorak.Editor";

// Sets the process's taskbar identity on Windows; elsewhere, and on any failure, nothing.
void claim_the_taskbar_button()
{
#ifdef Q_OS_WIN
    // Looked up at run time: the call is missing from very old shells, and a failure here
    // must never stop the start.
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (HMODULE shell = LoadLibraryW(L"shell32.dll")) {
        if (auto set_id = reinterpret_cast<SetId>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")))
            set_id(APP_ID);
    }
#endif
}

int main(int argc, char** argv)
{
    ui::share_one_allocator_pool();
    claim_the_taskbar_button();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Edit Orvel - Tessorak QCF Editor"));
    QApplication::setOrganizationName(QStringLiteral("Tessorak"));
    // The toolkit has taken its own options out of the list; the rest are files, in order.
    // The first is read while the window is built.
    const QStringList arguments = QApplication::arguments();
    std::optional<ui::FileReadAhead> first;
    if (arguments.size() > 1)
        first.emplace(arguments[1]);
    ui::MainWindow::prepare_first_window();
    QApplication::setWindowIcon(ui::icons::app_icon());

    ui::MainWindow window;
    // Its first size fits a small screen, title bar and all.
    ui::panel::fit_into_screen(&window);
    // Shown before the files are opened, so that each editor has its width when its text
    // comes in: a width that changes afterwards lays out every line of a large file again.
    window.show();
    // One that cannot be read shows its warning without ending the start.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        window.open_path(arguments[i], i == 1 && first ? first->take(arguments[i]) : std::nullopt);
    return QApplication::exec();
}

} // namespace edit_orvel::app

int main(int argc, char** argv)
{
    return edit_orvel::app::main(argc, argv);
}
