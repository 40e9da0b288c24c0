// New control files from CIF files and from templates, and the installation folder.
#include "ui/dialogs/convert_dialog.h"
#include "ui/dialogs/qcf_creation_dialog.h"
#include "ui/dialogs/template_dialog.h"
#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

#include "core/text.h"
#include "tools/conversions.h"
#include "tools/runner.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>

namespace edit_orvel::ui {

namespace conversions = tools::conversions;
namespace runner = tools::runner;

namespace {

// Written by locate_tessorak and read back by tessorak_roots; changing the key would leave a
// folder that is already saved unread.
const QString ROOT_KEY = QStringLiteral("tessorak/root");

} // namespace

// Gives no entry or one. An unset key reads back as an empty string and yields an empty list, so
// callers never receive an empty path as a root.
QStringList MainWindow::tessorak_roots() const
{
    const QString root = settings->value(ROOT_KEY).toString();
    return root.isEmpty() ? QStringList() : QStringList{root};
}

// Saves the chosen folder first and inspects it afterwards, so each of the three messages below
// reports on a folder that is already stored, even when nothing was found in it.
void MainWindow::locate_tessorak()
{
    FileRequest request;
    request.mode = FileRequest::Mode::folder;
    request.title = QStringLiteral("Select your Tessorak installation folder");
    request.directory = settings->value(ROOT_KEY).toString();
    // Leaving here on a cancelled choice, before setValue, keeps the folder saved earlier.
    const QStringList chosen = _prompter->files(this, request);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return;
    const QString folder = chosen.first();
    settings->setValue(ROOT_KEY, folder);

    // Only the chosen folder counts: a program found in the usual places or on PATH would
    // confirm a folder that holds none of them.
    // The refinement program counts too: a folder that holds only it is a sound choice for
    // running, and must not be reported as holding nothing.
    const QString refiner = QStringLiteral("tsk9");
    const bool has_refiner = runner::find_tool_in(refiner, folder).has_value();
    QStringList found;
    // Holds converter programs only; the refiner is tracked by has_refiner and is never listed
    // here.
    QStringList missing;
    QStringList looked_for{runner::executable_name(refiner)};
    for (const conversions::Conversion& conversion : conversions::CONVERSIONS()) {
        looked_for << runner::executable_name(conversion.executable);
        if (runner::find_tool_in(conversion.executable, folder))
            found << conversion.executable;
        else
            missing << conversion.executable;
    }
    // With found empty, missing names the executable of every conversion, so the message can list
    // them all.
    if (has_refiner && found.isEmpty()) {
        _status(QStringLiteral("Tessorak folder set. Found: %1 (no converter programs: %2)").arg(refiner, missing.join(QStringLiteral(", "))),
                6000);
        return;
    }
    // Tested before the refiner is prepended, so found still means converters alone. The
    // refiner-only case has already returned, hence falling past this block means that neither
    // kind was found.
    if (!found.isEmpty()) {
        if (has_refiner)
            found.prepend(refiner);
        _status(QStringLiteral("Tessorak folder set. Found: ") + found.join(QStringLiteral(", ")), 6000);
        return;
    }
    _prompter->warning(this, QStringLiteral("No Tessorak programs found"),
                       QStringLiteral("That folder was saved, but none of the expected programs were found inside it.\n\nLooked for: ")
                           + looked_for.join(QStringLiteral(", ")));
}

// Takes one of two routes: a conversion without a converter function goes through
// ConvertToQcfDialog, which also gets the saved roots; one with a converter asks for input files
// and runs them through QcfCreationDialog. An unknown key does nothing.
void MainWindow::run_conversion(const QString& conversion_key)
{
    const std::optional<conversions::Conversion> found = conversions::by_key(conversion_key);
    if (!found)
        return;
    const conversions::Conversion conversion = *found;
    if (!conversion.converter) {
        ConvertToQcfDialog dialog(conversion, this, tessorak_roots(), _prompter.get());
        // open_path runs as the last part of the condition, so the message appears only when the
        // dialog was accepted, produced a path and that file opened.
        if (_prompter->exec(dialog) == QDialog::Accepted && dialog.produced_path && open_path(*dialog.produced_path))
            _status(QStringLiteral("Converted into %1").arg(*dialog.produced_path), 6000);
        return;
    }
    // Checked before the file prompt, so nobody picks inputs for a conversion that cannot run.
    if (!conversion.available()) {
        _prompter->warning(this, QStringLiteral("Conversion not available"),
                           QStringLiteral("The conversion library is missing.\n\nIt is built with the program: build the "
                                          "target edit_orvel_conv (see README.md, \"The conversion library\"), which puts "
                                          "%1 into resources/tools.")
                               .arg(tools::conversion_lib::LIBRARY_NAME));
        return;
    }

    // Stays empty when there is no current editor or its document has no path yet.
    QString start;
    if (QcfEditor* editor = current_editor(); editor && editor->absolute_path())
        start = QFileInfo(*editor->absolute_path()).absolutePath();
    const QStringList paths = _prompter->open_files(this, core::text::without_trailing_dots(conversion.title), start,
                                                    conversion.input_filter + QStringLiteral(";;All files (*)"));
    if (paths.isEmpty())
        return;

    // A title "From CIF" would become "Creating .qcf files from CIF"; one without "From " passes
    // through unchanged.
    QString title = conversion.title;
    title.replace(QStringLiteral("From "), QStringLiteral("Creating .qcf files from "));
    // Left empty unless the conversion has a combined converter. The lambdas here and below hold
    // their own copy of the conversion.
    QcfCreationDialog::CombinedConverter combined;
    if (conversion.combined_converter)
        combined = [conversion](const QStringList& inputs, const QString& output,
                                const std::optional<tools::conversion_lib::ConvertOptions>& options) {
            return conversion.convert_combined(inputs, output, options);
        };
    QcfCreationDialog dialog(
        core::text::without_trailing_dots(title), paths,
        [conversion](const QString& input, const std::optional<tools::conversion_lib::ConvertOptions>& options) {
            return conversion.convert_one(input, options);
        },
        this, conversion.job_options, combined);

    OutputGuards guards;
    // Looks through every tab widget, not just the active one. An editor without a path never
    // matches, because an empty optional is unequal to any string.
    guards.open_with_changes = [this](const QString& path) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        for (QTabWidget* view : _all_tab_widgets())
            for (int i = 0; i < view->count(); ++i)
                if (auto* editor = qobject_cast<QcfEditor*>(view->widget(i));
                    editor && editor->absolute_path() == absolute && editor->document()->isModified())
                    return true;
        return false;
    };
    // Holds the dialog by reference, which works because the dialog is a local that lives until
    // this function ends.
    guards.confirm_overwrite = [this, &dialog](const QStringList& existing) {
        QStringList names;
        for (const QString& path : existing)
            names << QDir::toNativeSeparators(path);
        const int n = int(existing.size());
        // One file reads "This file already exists ... Write over it?", three read "3 files
        // already exist ... Write over them?". The single arg call fills all four places at once,
        // so a "%1" inside a file name is not taken for a placeholder.
        const QString text = QStringLiteral("%1 already exist%2 and would be written over:\n\n%3\n\nWrite over %4?")
                                 .arg(n == 1 ? QStringLiteral("This file") : QStringLiteral("%1 files").arg(n),
                                      n == 1 ? QStringLiteral("s") : QString(), names.join(QLatin1Char('\n')),
                                      n == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        // start() is called before exec shows the dialog, so a question asked that early needs the
        // main window as its parent.
        QWidget* parent = dialog.isVisible() ? static_cast<QWidget*>(&dialog) : static_cast<QWidget*>(this);
        // Only an explicit Yes allows the overwrite; No is the default button.
        return _prompter->question(parent, QStringLiteral("Write over existing files?"), text,
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };
    // Must come before start(), so the guards are in place when the work begins.
    dialog.set_output_guards(guards);

    dialog.start();
    const int answer = _prompter->exec(dialog);
    int opened = 0;
    if (answer == QDialog::Accepted)
        for (const QString& path : dialog.paths_to_open())
            if (open_path(path))
                ++opened;
    // Shown after a rejected dialog too. With four inputs, three created and two opened it reads
    // "3 of 4 converted, 2 opened"; with none opened the last part is dropped.
    _status(QStringLiteral("%1 of %2 converted%3")
                .arg(dialog.created())
                .arg(paths.size())
                .arg(opened > 0 ? QStringLiteral(", %1 opened").arg(opened) : QString()),
            6000);
}

// Reads the template's text before making a tab, so a cancelled dialog or a failed read leaves no
// empty document behind.
void MainWindow::new_from_template()
{
    const QList<core::templates::TemplateEntry> entries = core::templates::load_index();
    if (entries.isEmpty()) {
        _prompter->warning(this, QStringLiteral("No templates available"),
                           QStringLiteral("The template catalogue is missing or unreadable. It is generated from an "
                                          "installation's examples folder by a separate build step."));
        return;
    }
    TemplateDialog dialog(entries, this);
    if (_prompter->exec(dialog) != QDialog::Accepted)
        return;
    const std::optional<core::templates::TemplateEntry> entry = dialog.selected_template();
    if (!entry)
        return;
    QString text;
    try {
        text = core::templates::read_template(*entry);
    } catch (const core::FormatError& e) {
        _prompter->warning(this, QStringLiteral("Could not read the template"), e.message());
        return;
    }
    QcfEditor* editor = new_file(true);
    editor->setPlainText(text);
    // setPlainText leaves the document marked unmodified, so the flag is set after it; otherwise
    // the unsaved text would count as having no changes.
    editor->document()->setModified(true);
    // The title goes first because _refresh_tree takes each document's name from its tab text.
    _update_tab_title(editor);
    _refresh_tree();
    _status(QStringLiteral("Started from template '%1' - not saved anywhere yet, and its data file name is the first thing to correct.")
                .arg(entry->title.isEmpty() ? entry->name : entry->title),
            12000);
}

} // namespace edit_orvel::ui
