// The main window's answers to a refinement result: accept it into the tab and the history,
// or write the tab's own text back over it.
#include "ui/main_window.h"

#include "core/history.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QFileInfo>

namespace edit_orvel::ui {

void MainWindow::_accept_refinement(QcfEditor* editor, const QString& path)
{
    if (!editor)
        return;
    const QString name = QFileInfo(path).fileName();
    // A failed reload shows its own warning and leaves the tab's text; the result on disk is
    // archived all the same.
    _reload_from_disk(editor, path);
    // Watched before archiving: an archive that fails must not leave the file unwatched, or
    // the next outside change would go unnoticed.
    _watch(path);
    try {
        const core::history::Entry entry = core::history::archive(path);
        if (editor == current_editor())
            _refresh_history_panel();
        _status(QStringLiteral("Archived refinement state %1 of %2").arg(entry.number).arg(name), 4000);
    } catch (const core::history::ArchiveError& error) {
        _prompter->warning(this, QStringLiteral("Could not archive refinement state"), QStringLiteral("%1:\n%2").arg(name, error.message()));
    }
}

void MainWindow::_discard_refinement(QcfEditor* editor, const QString& path)
{
    if (!editor)
        return;
    // _write watches the path again; its own warning box is all a failure shows.
    if (_write_over_result(editor, path))
        _status(QStringLiteral("Discarded refinement result for %1").arg(QFileInfo(path).fileName()), 4000);
}

} // namespace edit_orvel::ui
