// The converter-program window: one input, the program's output, the file it produced.
#include "ui/dialogs/convert_dialog.h"

#include "core/text.h"
#include "ui/prompter.h"
#include "ui/widgets/panel_kit.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>


namespace edit_orvel::ui {

namespace runner = tools::runner;

// Runs an external converter on a worker thread and decides from the files on disk whether it
// produced a result. The window checks the input, notes the state of the expected output, then
// starts a ConverterRun holding its own copies of the program path and options. The thread reports
// once through done(), which is queued back to _finished() on the interface thread. There the
// earlier stamp is compared with the file as it is now, and the dialog either accepts with
// produced_path set or stays open with a message.
ConverterRun::ConverterRun(QString program, runner::RunOptions options)
    : program_(std::move(program)), options_(std::move(options))
{
}

void ConverterRun::run()
{
    // Captured, with the runner's time-out bounding the whole run: a converter that hangs
    // ends by it even when no window waits for it any more.
    try {
        // Standard output comes first and standard error after it, so the log does not show how
        // the two were interleaved in time.
        const runner::ToolResult result = runner::run_tool(program_, options_);
        Q_EMIT done(result.returncode, result.stdout_text + result.stderr_text, result.output_files, QString());
    } catch (const runner::RunnerError& e) {
        // No exception may leave run(), as that would terminate the whole process. The error text
        // marks the failure: _finished() tests it first, so this -1 is not shown as an exit code.
        Q_EMIT done(-1, QString(), {}, e.message());
    } catch (const std::exception& e) {
        Q_EMIT done(-1, QString(), {}, QString::fromUtf8(e.what()));
    }
}

ConvertToQcfDialog::ConvertToQcfDialog(tools::conversions::Conversion conversion, QWidget* parent, QStringList extra_roots,
                                       Prompter* prompter)
    : ThemedDialog(parent), conversion_(std::move(conversion)), extra_roots_(std::move(extra_roots)), _prompter(prompter)
{
    setWindowTitle(QStringLiteral("Convert ") + core::text::without_trailing_dots(conversion_.title));
    resize(panel::opening_size(720, 480));
    auto* layout = new QVBoxLayout(this);
    if (!conversion_.description.isEmpty()) {
        auto* description = new QLabel(conversion_.description, this);
        description->setWordWrap(true);
        layout->addWidget(description);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Input file:"), this));
    input = new QLineEdit(this);
    row->addWidget(input, 1);
    browse_button = panel::flat_button(QStringLiteral("Browse..."), std::nullopt, std::nullopt, this);
    row->addWidget(browse_button);
    layout->addLayout(row);
    status = new QLabel(this);
    status->setWordWrap(true);
    layout->addWidget(status);
    layout->addWidget(new QLabel(QStringLiteral("Output from Tessorak:"), this));
    log = new QPlainTextEdit(this);
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(log, 1);
    auto* buttons = new QDialogButtonBox(this);
    // The action role keeps the button box from closing the dialog on a click; only a produced
    // file accepts it, in _finished().
    convert_button = buttons->addButton(QStringLiteral("Convert"), QDialogButtonBox::ActionRole);
    close_button = buttons->addButton(QDialogButtonBox::Close);
    panel::style_button_box(buttons);
    layout->addWidget(buttons);

    connect(convert_button, &QPushButton::clicked, this, [this] { convert(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse_button, &QPushButton::clicked, this, [this] {
        const QString filter = conversion_.input_filter + QStringLiteral(";;All files (*)");
        const QString chosen = _prompter ? _prompter->open_file(this, QStringLiteral("Select input file"), input->text(), filter)
                                         : DialogPrompter().open_file(this, QStringLiteral("Select input file"), input->text(), filter);
        if (!chosen.isEmpty())
            input->setText(chosen);
    });
    // Comes last because it writes to the status label and the Convert button, which must exist by
    // then.
    look_up();
}

// The thread object has no parent, so it is not destroyed with the window while still running.
// Only connections to this window are cut; the one from finished to the run's own deleteLater
// stays and frees it.
ConvertToQcfDialog::~ConvertToQcfDialog()
{
    // A run still going is left to finish and delete itself; it never holds the window.
    if (run_)
        disconnect(run_, nullptr, this, nullptr);
}

std::optional<QString> ConvertToQcfDialog::look_up()
{
    const std::optional<QString> program = runner::find_tool(conversion_.executable, extra_roots_);
    if (program) {
        status->setText(QStringLiteral("Using: %1").arg(*program));
        convert_button->setEnabled(true);
    } else {
        status->setText(QStringLiteral("Could not find '%1' on this computer.\nSet your Tessorak installation folder from QCF > "
                                       "Locate Tessorak installation..., or make sure Tessorak is installed.")
                            .arg(runner::executable_name(conversion_.executable)));
        convert_button->setEnabled(false);
    }
    return program;
}

void ConvertToQcfDialog::convert()
{
    // The disabled button alone does not ensure a single run: convert() is public, and look_up()
    // can enable the button again during one.
    if (run_)
        return;
    const std::optional<QString> program = look_up();
    if (!program)
        return;
    const QString path = input->text().trimmed();
    if (path.isEmpty()) {
        status->setText(QStringLiteral("Choose an input file first."));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        status->setText(QStringLiteral("That file doesn't exist: %1").arg(path));
        return;
    }
    // Made absolute because the program starts in the input's own folder: a relative "data/a.txt"
    // would be sought there as "data/data/a.txt". It is kept in a member since the input field can
    // be edited before _finished() needs the path.
    running_input_ = QFileInfo(path).absoluteFilePath();
    const QFileInfo expected(conversion_.expected_output(running_input_));
    // Must be taken before the thread starts, or the run's own output could be mistaken for an
    // older file.
    expected_before_ = Stamp{expected.exists(), expected.size(), expected.exists() ? expected.lastModified().toMSecsSinceEpoch() : 0};
    convert_button->setEnabled(false);
    status->setText(QStringLiteral("Running..."));
    log->clear();

    runner::RunOptions options;
    options.args = conversion_.build_args(running_input_);
    options.stdin_text = conversion_.build_stdin(running_input_);
    options.cwd = QFileInfo(running_input_).absolutePath();
    auto* run = new ConverterRun(*program, options);
    run_ = run;
    // The signal is emitted on the worker thread, while _finished() touches widgets and so must
    // run on the interface thread. Both connections are made before start(), so even a very short
    // run is not missed.
    connect(run, &ConverterRun::done, this, &ConvertToQcfDialog::_finished, Qt::QueuedConnection);
    connect(run, &QThread::finished, run, &QObject::deleteLater);
    run->start();
}

void ConvertToQcfDialog::_finished(int returncode, const QString& output, const QStringList& output_files, const QString& error)
{
    // The thread may not have quite ended yet, as done() is emitted from inside run(). Clearing
    // the pointer already allows another conversion, and the old object still deletes itself.
    run_.clear();
    convert_button->setEnabled(true);
    if (!error.isEmpty()) {
        status->setText(QStringLiteral("Could not run the conversion: %1").arg(error));
        return;
    }
    const QString text = output.trimmed();
    log->setPlainText(text.isEmpty() ? QStringLiteral("(the program produced no output)") : text);

    // The expected file counts only when this run wrote it: one left from before is no result.
    std::optional<QString> produced;
    const QFileInfo expected(conversion_.expected_output(running_input_));
    // A file of 2000 bytes before and after the run counts if its modification time moved, and is
    // passed over if both are unchanged. One that did not exist before counts whatever its size.
    if (expected.exists()
        && (!expected_before_.exists || expected.size() != expected_before_.size
            || expected.lastModified().toMSecsSinceEpoch() != expected_before_.modified))
        produced = expected.absoluteFilePath();
    // With the expected file absent or untouched, the first .qcf in the runner's list is taken, in
    // any letter case.
    if (!produced)
        for (const QString& file : output_files)
            if (file.endsWith(QLatin1String(".qcf"), Qt::CaseInsensitive)) {
                produced = file;
                break;
            }
    // A produced file decides the outcome whatever the exit code; the code only selects the
    // message when none was found.
    if (produced) {
        // Set before accept(), so that whoever reacts to the acceptance can already read the path.
        produced_path = produced;
        status->setText(QStringLiteral("Created: %1").arg(*produced));
        accept();
        return;
    }
    status->setText(returncode == 0 ? QStringLiteral("The program finished, but no .qcf file was found. Check its output above.")
                                    : QStringLiteral("The conversion failed (exit code %1). See the output above.").arg(returncode));
}

} // namespace edit_orvel::ui
