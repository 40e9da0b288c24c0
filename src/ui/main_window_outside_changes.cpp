// A control file changed on disk: re-read until the rewrite is complete, then ask about it.
#include "ui/main_window.h"

#include "core/structure.h"
#include "core/text.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>

namespace edit_orvel::ui {

void MainWindow::_handle_external_change(QcfEditor* editor, const QString& path, int retries_left)
{
    QTabWidget* view = _owning_tabs(editor);
    if (!view || editor->path() != path || !editor->absolute_path())
        return;
    // A re-read is already due and will see this change as well; a burst of notices while
    // the refinement program writes costs one chain of re-reads, not one per notice.
    if (_rereading.contains(editor->serial()))
        return;
    const QString absolute = *editor->absolute_path();
    if (!QFileInfo::exists(absolute))
        return;

    QString error;
    const std::optional<QString> text = read_document_file(absolute, &error);
    if (!text) {
        view->setCurrentWidget(editor);
        _prompter->warning(this, QStringLiteral("Could not read changed file"), QStringLiteral("%1:\n%2").arg(path, error));
        return;
    }

    // The notice can come while the program is still writing: fewer phases than the file
    // declares means the rest is still to come. A file without any phase header is never
    // held back.
    const QStringList lines = core::text::split_lines(*text);
    const std::optional<int> declared = core::structure::declared_phase_count(lines);
    const qsizetype present = core::structure::phase_sections(lines).size();
    const bool incomplete = declared && *declared > 0 && present > 0 && present < *declared;
    if (incomplete && retries_left > 0) {
        const quint64 serial = editor->serial();
        _rereading.insert(serial);
        QPointer<QcfEditor> weak(editor);
        QTimer::singleShot(EXTERNAL_CHANGE_RETRY_MS, this, [this, weak, serial, path, retries_left] {
            _rereading.remove(serial);
            if (weak)
                _handle_external_change(weak, path, retries_left - 1);
        });
        return;
    }

    // Until the outside-refinement comparison exists, every changed control file gets the
    // plain question, statistics or not.
    _prompt_reload(editor, view, view->indexOf(editor), path);
}

} // namespace edit_orvel::ui
