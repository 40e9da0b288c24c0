// The check result window: a banner in the run's own verdict and the transcript, caret at the end.
#include "ui/dialogs/check_result_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace edit_orvel::ui {

// Shows the outcome of a run as a coloured banner above the transcript it printed. The verdict
// rests on outcome.normal_end alone, which picks both the wording and the colour; the transcript
// is displayed but not searched. All the work is done in this constructor, and the one button
// closes the dialog.
CheckResultDialog::CheckResultDialog(const QString& filename, const core::refine_console::RunOutcome& outcome, const QString& transcript,
                                     QWidget* parent)
    : ThemedDialog(parent)
{
    setWindowTitle(QStringLiteral("Check this file — %1").arg(filename));
    resize(panel::opening_size(640, 480));
    auto* layout = new QVBoxLayout(this);
    const bool ok = outcome.normal_end;
    banner = new QLabel(ok ? QStringLiteral("Tessorak ran this file to completion (“Normal end” or “END Date”).")
                           : QStringLiteral("Tessorak did NOT finish normally - see the transcript below for what it printed."),
                        this);
    banner->setWordWrap(true);
    // The colour is looked up inside the function, each time it runs. ok is captured by value so
    // that the function can outlive this constructor.
    theme::styled(banner, [ok] {
        return QStringLiteral("font-weight:600; color:%1;").arg(theme::color(ok ? QStringLiteral("panel.ok") : QStringLiteral("panel.bad")).value());
    });
    layout->addWidget(banner);
    transcript_view = new QPlainTextEdit(this);
    transcript_view->setReadOnly(true);
    transcript_view->setFont(panel::fixed_font());
    transcript_view->setPlainText(transcript);
    // Setting the text leaves the caret at the start, so it is moved afterwards to bring the last
    // lines into view, where the run ended.
    transcript_view->moveCursor(QTextCursor::End);
    layout->addWidget(transcript_view, 1);
    auto* buttons = new QDialogButtonBox(this);
    // The accept role makes Close emit accepted, which is the signal connected below.
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    panel::style_button_box(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    theme::apply_view_palette(this);
}

} // namespace edit_orvel::ui
