// The main window's file commands: open and save dialogs, writing and the recent files.
#include "ui/main_window.h"

#include "core/file_write.h"
#include "core/text.h"

#include "ui/background_pool.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <future>
#include <QCoreApplication>
#include <QPointer>

namespace edit_orvel::ui {

void MainWindow::open_dialog()
{
    QString start;
    if (QcfEditor* editor = current_editor(); editor && editor->absolute_path())
        start = QFileInfo(*editor->absolute_path()).absolutePath();
    const QStringList chosen = _prompter->open_files(this, QStringLiteral("Open file"), start,
                                                     QStringLiteral("Tessorak files (*.qcf *.cif *.mcif);;All files (*)"));
    if (chosen.isEmpty())
        return;
    // What is typed next goes into the file just opened, not to the tab bar: into a file still
    // coming in once it is whole, if it is the current tab still.
    auto left = std::make_shared<qsizetype>(chosen.size());
    open_chosen_files(chosen, [this, left](QcfEditor* last) {
        if (--*left > 0)
            return;
        if (last && last->is_taking_in()) {
            const QPointer<QcfEditor> coming(last);
            connect(last, &QcfEditor::taken_in, this, [this, coming] {
                if (coming && coming == current_editor())
                    coming->setFocus(Qt::OtherFocusReason);
            }, Qt::SingleShotConnection);
        } else if (QcfEditor* editor = current_editor()) {
            editor->setFocus(Qt::OtherFocusReason);
        }
    });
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
    const QStringList chosen = _prompter->open_files(this, QStringLiteral("Edit results"), start, filter);
    open_chosen_files(chosen);
}

namespace {
// A file this large is read and decoded on a pool thread: a few milliseconds of reading.
constexpr qint64 READ_ASIDE_BYTES = 1024 * 1024;
} // namespace

void MainWindow::open_chosen_files(QStringList paths, std::function<void(QcfEditor*)> opened)
{
    while (!paths.isEmpty()) {
        const QString path = paths.takeFirst();
        const QFileInfo info(path);
        if (info.size() < READ_ASIDE_BYTES) {
            QcfEditor* editor = _open_in_slices(path, std::nullopt);
            if (opened)
                opened(editor);
            continue;
        }
        _status(QStringLiteral("Opening %1\u2026").arg(info.fileName()), 0);
        const QPointer<MainWindow> self(this);
        QThreadPool::globalInstance()->start([self, path, absolute = info.absoluteFilePath(), paths, opened] {
            auto read = std::make_shared<std::optional<DiskDocument>>(read_document(absolute, nullptr));
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, path, paths, opened, read] {
                if (!self)
                    return;
                // A file that could not be read is read again by the open, which says why.
                QcfEditor* editor = self->_open_in_slices(path, std::move(*read));
                // Taken in at once: the open is over.
                if (!editor || !editor->is_taking_in())
                    if (self->statusBar()->currentMessage() == QStringLiteral("Opening %1\u2026").arg(QFileInfo(path).fileName()))
                        self->statusBar()->clearMessage();
                if (opened)
                    opened(editor);
                self->open_chosen_files(paths, opened);
            }, Qt::QueuedConnection);
        });
        return;
    }
}

QcfEditor* MainWindow::_open_in_slices(const QString& path, std::optional<DiskDocument> read)
{
    const bool outer = std::exchange(_opening_in_slices, true);
    QcfEditor* editor = open_path(path, std::move(read));
    _opening_in_slices = outer;
    return editor;
}

bool MainWindow::_take_in_slices(QcfEditor* editor, QString& text)
{
    _opening_in_slices = false; // for this file only, not for one opened from inside its open
    const QString path = editor->path().value_or(QString());
    const QString absolute = editor->absolute_path().value_or(QString());
    // The guard reads the lines on the thread that analyses them, and leaves its answer here
    // for the end of the open.
    auto guarding = std::make_shared<std::optional<IrfGuardResult>>();
    QcfEditor::LinesWork guard;
    if (is_qcf_path(path))
        guard = [guarding, check = irf_guard, absolute](const QStringList& lines) {
            *guarding = check ? check(lines, absolute) : no_irf_resets(lines, absolute);
        };
    const QPointer<QcfEditor> opening(editor);
    const bool sliced = editor->take_in_slices(text, std::move(guard), [this, opening, guarding](std::exception_ptr failure) {
        if (opening)
            _opened_in_slices(opening, *guarding, failure);
    });
    if (!sliced)
        return false;
    editor->document()->setModified(false);
    _update_tab_title(editor);
    // The docks show no document while the file comes in.
    if (QTabWidget* view = _owning_tabs(editor))
        _on_current_tab_changed(view, view->indexOf(editor));
    _add_recent_file(absolute);
    _watch(absolute);
    const QString name = QFileInfo(path).fileName();
    const auto say = [this, name](int percent) {
        _status(QStringLiteral("Opening %1\u2026 %2%").arg(name).arg(percent), 0);
    };
    say(editor->taken_in_percent());
    connect(editor, &QcfEditor::taking_in_progress, this, say);
    _paint_after_a_turn();
    return true;
}

void MainWindow::_opened_in_slices(QcfEditor* editor, const std::optional<IrfGuardResult>& guarding,
                                   std::exception_ptr failure)
{
    QTabWidget* view = _owning_tabs(editor);
    if (!view)
        return; // closed while it came in
    const QString name = QFileInfo(editor->path().value_or(QString())).fileName();
    // What was just read is what the disk holds: the tab is clean.
    editor->document()->setModified(false);
    _update_tab_title(editor);
    QString note;
    bool guarded = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qWarning("the check of the file's Irf flags failed: %s", e.what());
        } catch (...) {
            qWarning("the check of the file's Irf flags failed");
        }
    } else if (guarding && !guarding->resets.isEmpty()) {
        note = _take_irf_resets(editor, *guarding);
        guarded = true;
    }
    const int index = view->indexOf(editor);
    if (view == _active_tabs && view->currentIndex() == index)
        _on_current_tab_changed(view, index);
    else
        _refresh_tree();
    if (!_say_how_it_opened(editor, note, guarded)
        && statusBar()->currentMessage().startsWith(QStringLiteral("Opening %1").arg(name)))
        statusBar()->clearMessage();
    _paint_after_a_turn();
}

bool MainWindow::_say_how_it_opened(QcfEditor* editor, const QString& note, bool guarded)
{
    if (guarded) {
        editor->document()->setModified(true);
        _update_tab_title(editor);
    }
    // A file that is not UTF-8, or whose lines end in more than one way, says so.
    const QString format_note = core::document_file::format_note(editor->file_format);
    const QString said = note.isEmpty() ? format_note : format_note.isEmpty() ? note : note + QStringLiteral("  ") + format_note;
    if (!said.isEmpty())
        _status(said, 8000);
    return !said.isEmpty();
}

QString MainWindow::_take_irf_resets(QcfEditor* editor, const IrfGuardResult& result)
{
    editor->setPlainText(core::text::join_lines(result.lines));
    const auto [phases, count] = reset_phase_list(result.resets);
    return count == 1
               ? QStringLiteral("Phase %1's own Irf was reset to 0 on open: its CODFILn.hkl isn't in this folder").arg(phases)
               : QStringLiteral("Phases %1's own Irf were reset to 0 on open: their CODFILn.hkl files aren't in this folder")
                     .arg(phases);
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
    const QString chosen = _prompter->save_file(this, QStringLiteral("Save as"), proposed, QStringLiteral("Tessorak QCF (*.qcf);;All files (*)"));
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
    if (!_writing_over_result && !_may_save_over(editor, absolute))
        return false;

    // Written in the encoding, line ending and byte-order mark it was read with, so that a
    // save changes only the lines the user changed.
    namespace df = core::document_file;
    const QString text = editor->file_text();
    df::Format format = editor->file_format;
    // The tab's text as the file now reads, when saving as UTF-8 changed how it reads.
    std::optional<QString> as_utf8;
    std::optional<QByteArray> encoded = df::encode(text, format);
    if (!encoded) {
        // Writing it as Latin-1 would turn those characters into "?": ask, and never guess.
        const QMessageBox::StandardButton answer = _prompter->question(
            this, QStringLiteral("Save as UTF-8"),
            QStringLiteral("%1 was read as Latin-1, which cannot hold every character now in it.\n\n"
                           "Save it as UTF-8 instead?")
                .arg(base_title(editor)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
        format.encoding = df::Encoding::Utf8;
        format.bom = false;
        // Read as Latin-1 for one byte that is not UTF-8, the file may hold UTF-8 letters,
        // each read as two or three Latin-1 characters: they are written as the letters
        // they are, and only the bytes that were never UTF-8 are converted.
        QString letters = df::utf8_where_valid(text);
        df::put_stand_ins(letters, format);
        encoded = df::encode(letters, format);
        if (letters != text)
            as_utf8 = std::move(letters);
    }
    const QByteArray bytes = *encoded;
    if (old_absolute)
        _unwatch(*old_absolute, editor);

    // A full disk, a crash or a lost folder never leaves half a control file behind: the
    // file holds the new text whole or the old one, and a failure says why.
    try {
        core::file_write::replace_file(absolute, bytes);
    } catch (const core::file_write::WriteError& e) {
        if (old_absolute)
            _watch(*old_absolute);
        _prompter->warning(this, QStringLiteral("Could not save file"), QStringLiteral("%1:\n%2").arg(path, e.message()));
        return false;
    }
    // Known as the window's own, so that the notice this write may raise (another tab on
    // the same file keeps the watch) is no outside change for any tab: the writing tab holds
    // it, and every other tab on the file takes it as a write of another tab.
    const QByteArray digest = content_digest(bytes);
    _own_writes.insert(absolute, digest);
    editor->disk_digest = digest;
    editor->offered_digest.clear();
    // The file is there again, and holds this tab's text.
    _gone_tabs.remove(editor->serial());

    // The tab shows what the file holds now, the letters in place of their bytes; Undo
    // brings the old reading back.
    if (as_utf8)
        editor->replace_lines(core::text::split_lines(*as_utf8));
    editor->set_path(path, absolute);
    // Every line now ends alike.
    format.mixed_line_endings = false;
    editor->file_format = format;
    editor->document()->setModified(false);
    _update_tab_title(editor);
    if (QTabWidget* view = _owning_tabs(editor))
        view->setTabToolTip(view->indexOf(editor), path);
    // The rename put a new file in place; a watch kept for another tab still follows the
    // old one, so it is set up again on the new file.
    if (file_watcher->files().contains(absolute))
        file_watcher->removePath(absolute);
    _watch(absolute);
    // The other tabs on this file hear of the write from the event loop, not inside the
    // save: a run that saves before it starts holds the file first, and a close that saves
    // goes on undisturbed. The watcher may drop the notice of a file renamed into place.
    bool shared = false;
    for (QcfEditor* other : _editors_on(absolute))
        shared = shared || other != editor;
    if (shared)
        QTimer::singleShot(0, this, [this, absolute] { _on_file_changed_on_disk(absolute); });
    _refresh_tree();
    if (editor == current_editor()) {
        _refresh_history_panel();
        _update_path_status();
    }
    _status(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(absolute)), 4000);
    return true;
}

bool MainWindow::_write_over_result(QcfEditor* editor, const QString& path)
{
    const bool outer = _writing_over_result;
    _writing_over_result = true;
    const bool written = _write(editor, path);
    _writing_over_result = outer;
    return written;
}

namespace {
// About a thousand lines of a control file: below it, a thread costs more than it saves.
constexpr qsizetype DIGEST_BESIDE_BYTES = 64 * 1024;
} // namespace

QByteArray content_digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

std::optional<DiskDocument> read_document(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // The digest of a large file is taken beside its decoding, on a thread of its own.
    if (bytes.size() >= DIGEST_BESIDE_BYTES) {
        std::future<QByteArray> digest = std::async(std::launch::async, [&bytes] { return content_digest(bytes); });
        core::document_file::Decoded decoded = core::document_file::decode(bytes);
        return DiskDocument{std::move(decoded), digest.get()};
    }
    return DiskDocument{core::document_file::decode(bytes), content_digest(bytes)};
}

FileReadAhead::FileReadAhead(const QString& path) : path_(path)
{
    // The absolute form now, as opening takes it: the working folder is the start's.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    reading_ = std::async(std::launch::async, [absolute] { return read_document(absolute, nullptr); });
}

FileReadAhead::~FileReadAhead()
{
    if (reading_.valid())
        reading_.wait();
}

std::optional<DiskDocument> FileReadAhead::take(const QString& path)
{
    if (path != path_ || !reading_.valid())
        return std::nullopt;
    return reading_.get();
}

std::optional<QString> read_document_file(const QString& path, QString* error)
{
    std::optional<DiskDocument> decoded = read_document(path, error);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->text);
}

namespace {

// Writes what the window's settings hold to their file on a pool thread. The values are in
// the process's one copy of the file at once, for every reader; only the write and its flush
// to disk (milliseconds on a busy disk) leave the interface thread, which would otherwise make
// them just when the file it opened is first painted.
void write_settings_aside(QSettings* settings)
{
    // The write the setting of a value asked for is made here instead.
    QCoreApplication::removePostedEvents(settings, QEvent::UpdateRequest);
    const QString name = settings->fileName();
    const QSettings::Format format = settings->format();
    ui::run_in_background([name, format, target = QPointer<QSettings>(settings)] {
        QSettings(name, format).sync();
        // Back on the interface thread: the window's settings find the file written (a look
        // at its date) and write again as usual the next time a value is set.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target] {
            if (target)
                target->sync();
        }, Qt::QueuedConnection);
    });
}

} // namespace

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
    // The menu reads the list first: once the write has begun, the settings wait for it.
    _rebuild_recent_menu();
    write_settings_aside(settings);
}

void MainWindow::_clear_recent_files()
{
    settings->setValue(QStringLiteral("recent/files"), QStringList());
    _rebuild_recent_menu();
    write_settings_aside(settings);
}

void MainWindow::_rebuild_recent_menu()
{
    if (!recent_menu)
        return;
    recent_menu->clear();
    const QStringList paths = _recent_files();
    if (paths.isEmpty()) {
        recent_menu->addAction(QStringLiteral("(No recent files)"))->setEnabled(false);
        return;
    }
    for (const QString& path : paths) {
        // An "&" in a name is shown as it is, not taken for the entry's letter.
        QAction* action = recent_menu->addAction(QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setStatusTip(path);
        // Queued: opening rebuilds this very menu, which must not happen inside the
        // entry's own trigger.
        connect(action, &QAction::triggered, this, [this, path] { open_chosen_files({path}); }, Qt::QueuedConnection);
    }
    recent_menu->addSeparator();
    QAction* clear = recent_menu->addAction(QStringLiteral("Clear Recent Files"));
    connect(clear, &QAction::triggered, this, &MainWindow::_clear_recent_files, Qt::QueuedConnection);
}

} // namespace edit_orvel::ui
