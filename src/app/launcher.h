// The entry by which a host Qt application runs the editor inside its own process.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace edit_orvel::ui {
class MainWindow;
}

namespace edit_orvel::launcher {

// The one editor window of the process, shown, raised and activated, with each path open
// in a tab (a file already open is only brought to the front). Relative paths are taken
// against `workdir` when it is given. The window closes when `parent` is destroyed; it is
// never made the window's Qt parent. Throws std::runtime_error without an application object.
ui::MainWindow* launch_editor(QWidget* parent = nullptr, const QStringList& paths = {}, const QString& workdir = {});

} // namespace edit_orvel::launcher
