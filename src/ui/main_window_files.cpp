// The main window's file commands: open and save dialogs, writing, watching and recent files.
#include "ui/main_window.h"

#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSaveFile>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>

namespace edit_orvel::ui {

void MainWindow::open_dialog()
{
    QString start;
    if (QcfEditor* editor = current_editor(); editor && editor->absolute_path())
        start = QFileInfo(*editor->absolute_path()).absolutePath();
    const QStringList chosen = prompter_->open_files(this, QStringLiteral("Open file"), start,
                                                     QStringLiteral("Tessorak files (*.qcf *.cif *.mcif);;All files (*)"));
    for (const QString& path : chosen)
        open_path(path);
}

void MainWindow::edit_results_dialog()
{
    QString start;
    QString filter = QStringLiteral("All files (*)");
    if (QcfEditor* editor = current_editor(); editor && editor->absolute_path()) {
        const QFileInfo info(*editor->absolute_path());
        start = info.absolutePath();
        const QString stem = info.completeBaseName();
        // Every file whose name begins with the job's name: its outputs.
        QString pattern = stem;
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        pattern.replace(blanks, QStringLiteral("*"));
        filter = QStringLiteral("Results of %1 (%2*.*);;All files (*)").arg(stem, pattern);
    }
    const QStringList chosen = prompter_->open_files(this, QStringLiteral("Edit results"), start, filter);
    for (const QString& path : chosen)
        open_path(path);
}

bool MainWindow::save_current()
{
    QcfEditor* editor = current_editor();
    if (!editor)
        return false;
    if (!editor->path() || editor->path()->isEmpty())
        return save_current_as();
    return _write(editor, *editor->path());
}

bool MainWindow::save_current_as()
{
    QcfEditor* editor = current_editor();
    if (!editor)
        return false;
    const QString proposed = editor->path().value_or(QStringLiteral("untitled.qcf"));
    const QString chosen = prompter_->save_file(this, QStringLiteral("Save as"), proposed, QStringLiteral("Tessorak QCF (*.qcf);;All files (*)"));
    if (chosen.isEmpty())
        return false;
    return _write(editor, chosen);
}

bool MainWindow::_write(QcfEditor* editor, const QString& path)
{
    if (!editor)
        return false;
    const std::optional<QString> old_absolute = editor->absolute_path();
    // The tab's own path keeps the absolute form it was given when it was opened, even
    // if the working folder has changed since.
    const QString absolute = (editor->path() == path && old_absolute) ? *old_absolute : QFileInfo(path).absoluteFilePath();
    if (old_absolute)
        _unwatch(*old_absolute, editor);

    QString text = editor->toPlainText();
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    // Written beside the file and renamed over it, so that a full disk or a crash never
    // leaves half a control file behind.
    QSaveFile file(absolute);
    file.setDirectWriteFallback(true);
    const QByteArray bytes = text.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString error = file.errorString();
        file.cancelWriting();
        if (old_absolute)
            _watch(*old_absolute);
        prompter_->warning(this, QStringLiteral("Could not save file"), QStringLiteral("%1:\n%2").arg(path, error));
        return false;
    }

    editor->set_path(path, absolute);
    editor->document()->setModified(false);
    _update_tab_title(editor);
    if (QTabWidget* view = _owning_tabs(editor))
        view->setTabToolTip(view->indexOf(editor), path);
    _watch(absolute);
    _refresh_tree();
    if (editor == current_editor()) {
        _refresh_history_panel();
        _update_path_status();
    }
    _status(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(absolute)), 4000);
    return true;
}

void MainWindow::_watch(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!file_watcher->files().contains(absolute))
        file_watcher->addPath(absolute);
}

void MainWindow::_unwatch(const QString& path, QcfEditor* exclude)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (QTabWidget* view : _all_tab_widgets()) {
        for (int i = 0; i < view->count(); ++i) {
            auto* editor = qobject_cast<QcfEditor*>(view->widget(i));
            if (editor && editor != exclude && editor->absolute_path() == absolute)
                return; // another tab still needs the watch
        }
    }
    if (file_watcher->files().contains(absolute))
        file_watcher->removePath(absolute);
}

void MainWindow::_on_file_changed_on_disk(const QString& path)
{
    // Re-arm first: the watcher drops a file that was replaced by a rename. The questions
    // and the outside-refinement hand-over for a changed file build on this slot.
    if (QFileInfo::exists(path))
        _watch(path);
}

QStringList MainWindow::_recent_files() const
{
    const QVariant stored = settings->value(QStringLiteral("recent/files"));
    if (stored.typeId() == QMetaType::QString) {
        const QString one = stored.toString();
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    return stored.toStringList();
}

void MainWindow::_add_recent_file(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = _recent_files();
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > MAX_RECENT_FILES)
        list.removeLast();
    settings->setValue(QStringLiteral("recent/files"), list);
}

void MainWindow::_clear_recent_files()
{
    settings->setValue(QStringLiteral("recent/files"), QStringList());
}

} // namespace edit_orvel::ui
