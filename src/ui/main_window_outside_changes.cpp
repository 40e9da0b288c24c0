// A control file changed on disk: re-read until the rewrite is complete, then offer a
// refinement made outside the editor as a result, or ask the plain reload question.
#include "ui/main_window.h"

#include "core/statistics.h"
#include "core/text.h"
#include "ui/dialogs/refinement_result_dialog.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>

namespace edit_orvel::ui {

namespace {

// The figures the refinement program stamps, without the completeness of the read.
bool same_statistics(const core::statistics::Statistics& before, const core::statistics::Statistics& after)
{
    return before.global_chi2 == after.global_chi2 && before.phases == after.phases;
}

} // namespace

std::optional<QPair<QTabWidget*, int>> MainWindow::_tab_index_for(QcfEditor* editor, const QString& path) const
{
    if (!editor)
        return std::nullopt;
    QTabWidget* view = _owning_tabs(editor);
    if (!view || editor->path() != path || !editor->absolute_path())
        return std::nullopt;
    const int index = view->indexOf(editor);
    if (index < 0)
        return std::nullopt;
    return qMakePair(view, index);
}

void MainWindow::_handle_external_change(QcfEditor* editor, const QString& path, int retries_left)
{
    namespace statistics = core::statistics;
    const std::optional<QPair<QTabWidget*, int>> tab = _tab_index_for(editor, path);
    if (!tab)
        return;
    // A re-read is already due, or the result of this file is on screen: either sees this
    // change as well (Accept reads the file anew). A burst of notices while the refinement
    // program writes costs one chain of re-reads and one question, not one per notice.
    if (_rereading.contains(editor->serial()))
        return;
    QTabWidget* view = tab->first;
    const QString absolute = *editor->absolute_path();
    if (!QFileInfo::exists(absolute))
        return;

    QString error;
    const std::optional<DiskDocument> read = read_document(absolute, &error);
    if (!read) {
        view->setCurrentWidget(editor);
        _prompter->warning(this, QStringLiteral("Could not read changed file"), QStringLiteral("%1:\n%2").arg(path, error));
        return;
    }
    // The file holds what the tab was read from or last saved (a rewrite that ended where
    // it began), or what this tab was already offered: nothing to offer or ask.
    if (read->digest == editor->disk_digest || read->digest == editor->offered_digest)
        return;
    const std::optional<QString> text = read->text;

    // The notice can come while the program is still writing: fewer phases than the file
    // declares means the rest is still to come, and so does an empty file (a program that
    // rewrites in place truncates it first). After the last retry the file is taken as it
    // is (the comparison then says it may be mid-write).
    const QStringList lines = core::text::split_lines(*text);
    const bool emptied = text->trimmed().isEmpty();
    if ((emptied || !statistics::is_complete(lines)) && retries_left > 0) {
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

    // This reading of the file is what the tab is now offered (or found to hold already):
    // later notices of the same bytes ask nothing again.
    editor->offered_digest = read->digest;
    // The tab holds this text already: a later notice of a write that was accepted (the
    // program writes in several pieces, each one a notice). Nothing to offer or ask.
    if (lines == core::text::split_lines(editor->toPlainText()))
        return;

    const statistics::Statistics after = statistics::read(lines);
    const statistics::Statistics before = statistics::read(core::text::split_lines(editor->toPlainText()));
    // Statistics the same as the tab's are no sign of a refinement: another program (or the
    // user in another editor) changed the file, and the result window, whose default for an
    // unchanged Chi2 is Discard, would write the tab's text over that change on Enter. Nor
    // are figures this tab has seen before: another editor wrote back a state both knew (its
    // Discard of a run's result), and offering it as a result would have the two editors
    // write their texts over each other in turn.
    const bool known = editor->knows_statistics(after);
    editor->note_known_statistics(before);
    editor->note_known_statistics(after);
    if (after.is_empty() || before.is_empty() || same_statistics(before, after) || known) {
        _prompt_reload(editor, view, tab->second, path);
        return;
    }

    view->setCurrentWidget(editor);
    const quint64 serial = editor->serial();
    QPointer<QcfEditor> weak(editor);
    int answer = QDialog::Rejected;
    {
        RefinementResultDialog dialog(QFileInfo(path).fileName(), before, after, this, editor->document()->isModified());
        _rereading.insert(serial);
        answer = _prompter->exec(dialog);
        _rereading.remove(serial);
    }
    // The tab may have closed while the question was open.
    if (!weak || !_tab_index_for(weak, path))
        return;
    if (answer == QDialog::Accepted)
        _accept_refinement(weak, path);
    else
        _discard_refinement(weak, path);
}

} // namespace edit_orvel::ui
