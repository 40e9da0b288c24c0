// The main window's watch over open files: change notices, the reload question and reloading.
#include "ui/main_window.h"

#include "core/text.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>

namespace edit_orvel::ui {

namespace {

// The digest of what the file holds now, or nothing when it cannot be read.
std::optional<QByteArray> digest_on_disk(const QString& absolute)
{
    QFile file(absolute);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content_digest(bytes);
}

} // namespace

bool MainWindow::_may_save_over(QcfEditor* editor, const QString& absolute)
{
    const QString name = QFileInfo(absolute).fileName();
    // From a run's start until its window is answered the refinement program owns the file:
    // a save now would be overwritten by its result, or, after the run, overwrite the result
    // that Accept then archives.
    if (_held_files.contains(absolute)) {
        _status(QStringLiteral("%1 was not saved: a refinement holds the file until its window is answered. Your edits stay in the tab.")
                    .arg(name),
                10000);
        return false;
    }
    // Another program (or another editor) wrote the file since this tab read or saved it, and
    // the tab kept its own text: its save would put that work out of sight for good.
    if (!editor || editor->disk_digest.isEmpty() || editor->absolute_path() != absolute)
        return true;
    const std::optional<QByteArray> now = digest_on_disk(absolute);
    if (!now || *now == editor->disk_digest)
        return true;
    const QMessageBox::StandardButton answer = _prompter->question(
        this, QStringLiteral("File changed on disk"),
        QStringLiteral("%1 changed on disk since this tab loaded or saved it; overwrite it?\n\n"
                       "No keeps both: the file as the other program left it, and your text unsaved in the tab.")
            .arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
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
    for (QcfEditor* editor : _editors_on(absolute))
        if (editor != exclude)
            return; // another tab still needs the watch
    if (file_watcher->files().contains(absolute))
        file_watcher->removePath(absolute);
    // A file that is not watched is not waited for either (a run that starts now writes
    // it while nobody looks).
    _missing_files.remove(absolute);
}

QList<QcfEditor*> MainWindow::_editors_on(const QString& absolute) const
{
    return _documents.on_file(absolute);
}

void MainWindow::_hold_outside_changes(const QString& absolute)
{
    ++_held_files[absolute];
}

void MainWindow::_release_outside_changes(const QString& absolute, QcfEditor* answered, bool left_by_this_window)
{
    const auto held = _held_files.find(absolute);
    if (held == _held_files.end())
        return;
    if (--*held > 0)
        return;
    _held_files.erase(held);
    if (_editors_on(absolute).isEmpty())
        return;
    if (!QFileInfo::exists(absolute)) {
        _wait_for_missing_file(absolute);
        return;
    }
    // What the run left on disk is this window's own doing: a tab that does not hold it
    // takes it as a write of another tab, never as a refinement made outside the editor.
    if (const std::optional<QByteArray> now = left_by_this_window ? digest_on_disk(absolute) : std::nullopt) {
        _own_writes.insert(absolute, *now);
        if (answered && answered->absolute_path() == absolute)
            answered->offered_digest = *now;
    }
    _on_file_changed_on_disk(absolute);
}

void MainWindow::_on_file_changed_on_disk(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (_editors_on(absolute).isEmpty())
        return; // its last tab has closed since
    if (!QFileInfo::exists(absolute)) {
        // Editors and the refinement program often delete a file and write it anew. The
        // watcher has dropped it by now, so wait for it to come back instead of losing the
        // watch for good; a file still missing at the next look was deleted.
        _wait_for_missing_file(absolute);
        return;
    }
    _watch(absolute); // the watcher drops a file that was replaced or removed
    // A run of this window is writing it: the run's end looks at the file once.
    if (_held_files.contains(absolute))
        return;

    // What the file holds is compared with what each tab was read from or last saved, on
    // every notice: a file put back as it once was is as much a change as any other.
    const std::optional<QByteArray> now = digest_on_disk(absolute);
    // The window's own last write counts only while the disk still holds it.
    const auto own = _own_writes.constFind(absolute);
    const bool by_this_window = now && own != _own_writes.constEnd() && *own == *now;
    if (own != _own_writes.constEnd() && !by_this_window)
        _own_writes.erase(own);

    // The questions below run their own event loops, in which tabs can close or move, so
    // the tabs are gathered first.
    QList<QPointer<QcfEditor>> editors;
    for (QcfEditor* editor : _editors_on(absolute))
        editors << QPointer<QcfEditor>(editor);
    for (const QPointer<QcfEditor>& editor : editors) {
        QTabWidget* view = _owning_tabs(editor);
        if (!view || !editor->path() || editor->absolute_path() != absolute)
            continue;
        if (editor->is_taking_in()) {
            // Its text is still coming in: the file is looked at again once it is whole.
            connect(editor, &QcfEditor::taken_in, this, [this, absolute] {
                QTimer::singleShot(0, this, [this, absolute] { _on_file_changed_on_disk(absolute); });
            }, Qt::SingleShotConnection);
            continue;
        }
        _file_is_back(editor);
        // The tab holds what the disk holds (its own save), or was asked about it already.
        if (now && (*now == editor->disk_digest || *now == editor->offered_digest))
            continue;
        if (by_this_window) {
            // Written by another tab of this window: never a refinement to offer, and never
            // a reason to write this tab's older text back.
            editor->offered_digest = *now;
            _take_write_of_another_tab(editor);
        } else if (is_qcf_path(editor->path())) {
            _handle_external_change(editor, *editor->path(), EXTERNAL_CHANGE_RETRIES);
        } else {
            if (now)
                editor->offered_digest = *now;
            _on_non_qcf_file_changed(editor, view, view->indexOf(editor));
        }
    }
}

void MainWindow::_take_write_of_another_tab(QcfEditor* editor)
{
    QTabWidget* view = _owning_tabs(editor);
    if (!view || !editor->path())
        return;
    // A clean tab follows the file without a word; one holding edits is asked, and keeps
    // them unless told otherwise.
    if (!editor->document()->isModified())
        _reload_from_disk(editor, *editor->path(), false);
    else
        _prompt_reload(editor, view, view->indexOf(editor), *editor->path());
}

void MainWindow::_wait_for_missing_file(const QString& absolute)
{
    if (_editors_on(absolute).isEmpty())
        return;
    _missing_files.insert(absolute);
    if (!_missing_file_timer) {
        _missing_file_timer = new QTimer(this);
        _missing_file_timer->setInterval(MISSING_FILE_POLL_MS);
        connect(_missing_file_timer, &QTimer::timeout, this, &MainWindow::_look_for_missing_files);
    }
    if (!_missing_file_timer->isActive())
        _missing_file_timer->start();
}

void MainWindow::_look_for_missing_files()
{
    const QSet<QString> missing = _missing_files;
    for (const QString& absolute : missing) {
        if (_editors_on(absolute).isEmpty()) {
            _missing_files.remove(absolute); // its last tab has closed
        } else if (QFileInfo::exists(absolute)) {
            // Back again, and most likely with new content: watch it and treat it as changed.
            _missing_files.remove(absolute);
            _on_file_changed_on_disk(absolute);
        } else if (!_held_files.contains(absolute)) {
            // Still gone a look later: deleted, not rewritten. (A run's file may be away
            // for a while; the run's end looks at it.)
            _mark_file_gone(absolute);
        }
    }
    if (_missing_files.isEmpty() && _missing_file_timer)
        _missing_file_timer->stop();
}

bool MainWindow::_is_gone(const QcfEditor* editor) const
{
    return editor && _gone_tabs.contains(editor->serial());
}

void MainWindow::_mark_file_gone(const QString& absolute)
{
    bool newly = false;
    for (QcfEditor* editor : _editors_on(absolute)) {
        if (_is_gone(editor))
            continue;
        newly = true;
        _gone_tabs.insert(editor->serial(), GoneTab{editor->document()->isModified(), editor->text_revision()});
        // The tab now holds the only copy of the text: it is unsaved work, which closing the
        // tab or the window asks about.
        editor->document()->setModified(true);
        _on_modification_changed(editor);
    }
    if (!newly)
        return;
    _update_path_status();
    // A rename or a move looks the same from here as a deletion: the file is not at its path.
    _status(QStringLiteral("%1 is no longer at %2: another program deleted, renamed or moved it. Its text is only in its tab now: "
                           "save it to keep it.")
                .arg(QFileInfo(absolute).fileName(), QDir::toNativeSeparators(QFileInfo(absolute).absolutePath())),
            0);
}

void MainWindow::_file_is_back(QcfEditor* editor)
{
    const auto gone = _gone_tabs.constFind(editor->serial());
    if (gone == _gone_tabs.constEnd())
        return;
    const GoneTab was = *gone;
    _gone_tabs.erase(gone);
    if (!was.was_modified && editor->text_revision() == was.revision)
        editor->document()->setModified(false);
    _on_modification_changed(editor);
    if (editor == current_editor())
        _update_path_status();
}

void MainWindow::_on_non_qcf_file_changed(QcfEditor* editor, QTabWidget* view, int index)
{
    if (!editor || !view)
        return;
    if (view->currentIndex() == index && view->widget(index) == editor && editor->path())
        _prompt_reload(editor, view, index, *editor->path());
    else
        _pending_external_reload.insert(editor); // a set: however many notices, one question
}

void MainWindow::_activate_pending_reload(QTabWidget* view, int index)
{
    if (!view || index < 0)
        return;
    auto* editor = qobject_cast<QcfEditor*>(view->widget(index));
    if (!editor || !_pending_external_reload.remove(editor) || !editor->path())
        return;
    _prompt_reload(editor, view, index, *editor->path());
}

void MainWindow::_prompt_reload(QcfEditor* editor, QTabWidget* view, int index, const QString& path)
{
    // The index goes unused: the tab is looked up again when its turn comes, it may have moved.
    if (!editor || editor == _asking_reload)
        return; // its question is on screen now, and reloading will read the newest file
    for (const PendingQuestion& queued : _reload_questions)
        if (queued.editor == editor)
            return;
    _reload_questions.append(PendingQuestion{QPointer<QcfEditor>(editor), path});
    // The questions are asked one at a time from the event loop, never inside another
    // question's own loop: a program rewriting a file ten times while a question is open
    // adds no second box for it.
    if (!_reload_questions_scheduled) {
        _reload_questions_scheduled = true;
        QTimer::singleShot(0, this, &MainWindow::_ask_queued_reload_questions);
    }
}

void MainWindow::_ask_queued_reload_questions()
{
    _reload_questions_scheduled = false;
    if (_asking_reload_questions)
        return; // the loop below, further up the stack, takes the new ones too
    _asking_reload_questions = true;
    while (!_reload_questions.isEmpty()) {
        const PendingQuestion next = _reload_questions.takeFirst();
        if (!next.editor)
            continue;
        _asking_reload = next.editor;
        _ask_reload(next.editor, next.path);
        _asking_reload = nullptr;
    }
    _asking_reload_questions = false;
}

void MainWindow::_ask_reload(QcfEditor* editor, const QString& path)
{
    QTabWidget* view = _owning_tabs(editor);
    // Saved under another name in the meantime: the question is about a file it no longer has.
    if (!view || editor->path() != path || !editor->absolute_path())
        return;
    if (!QFileInfo::exists(*editor->absolute_path()))
        return;
    view->setCurrentWidget(editor);

    // A tab holding unsaved edits keeps them on Enter, and so does a tab whose file another
    // program emptied: reloading can be undone, but the default answer never puts anyone's
    // work out of sight.
    const bool modified = editor->document()->isModified();
    const bool emptied = QFileInfo(*editor->absolute_path()).size() == 0 && !editor->document()->isEmpty();
    QString text = QStringLiteral("%1 has been changed by another program.").arg(QFileInfo(path).fileName());
    if (modified)
        text += QStringLiteral("\n\nThis tab has unsaved changes, which reloading will discard.");
    if (emptied)
        text += QStringLiteral("\n\nThe file is empty now: reloading empties the tab.");
    text += QStringLiteral("\n\nReload it from disk?");
    QPointer<QcfEditor> weak(editor);
    const QMessageBox::StandardButton answer = _prompter->question(this, QStringLiteral("File changed on disk"), text,
                                                                   QMessageBox::Yes | QMessageBox::No,
                                                                   modified || emptied ? QMessageBox::No : QMessageBox::Yes);
    if (answer == QMessageBox::Yes && weak && _owning_tabs(weak))
        _reload_from_disk(weak, path);
}

void MainWindow::_reload_from_disk(QcfEditor* editor, const QString& path, bool say_so)
{
    if (!editor)
        return;
    const QString absolute = (editor->path() == path && editor->absolute_path()) ? *editor->absolute_path() : QFileInfo(path).absoluteFilePath();
    QElapsedTimer reloading;
    reloading.start();
    QString error;
    std::optional<DiskDocument> decoded = read_document(absolute, &error);
    if (!decoded) {
        _prompter->warning(this, QStringLiteral("Could not reload file"), QStringLiteral("%1:\n%2").arg(path, error));
        return;
    }
    // The file as it is now: another program may have written it another way.
    editor->file_format = decoded->format;
    editor->disk_digest = decoded->digest;
    editor->offered_digest.clear();
    _gone_tabs.remove(editor->serial());
    const std::optional<QString> text = std::move(decoded->text);

    const int caret = editor->textCursor().position();
    // Nothing is lost to a reload, of a clean tab as of one holding edits: it is one undo
    // step, and Undo brings the text back, marked modified, since the file no longer holds it.
    editor->replace_lines(core::text::split_lines(*text));
    editor->document()->setModified(false);
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(std::min(caret, int(text->size())));
    editor->setTextCursor(cursor);
    _pending_external_reload.remove(editor);
    _update_tab_title(editor);

    _refresh_tree();
    if (editor == current_editor())
        _refresh_history_panel();
    if (say_so)
        _status(QStringLiteral("Reloaded %1 from disk").arg(QFileInfo(path).fileName()), 4000);
    // As after an open, a long reload's repaint waits for the loop to turn.
    if (reloading.nsecsElapsed() > PAINT_AFTER_A_TURN_NS)
        _paint_after_a_turn();
}

} // namespace edit_orvel::ui
