// The pattern dock's own commands: the settings window, and picking background points and
// excluded regions on the curve the dock shows.
#include "ui/main_window.h"

#include "core/background.h"
#include "core/excluded_regions.h"
#include "core/text.h"
#include "ui/dialogs/background_points_dialog.h"
#include "ui/dialogs/excluded_regions_plot_dialog.h"
#include "ui/dialogs/prf_settings_dialog.h"
#include "ui/panels/prf_panel.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"

namespace edit_orvel::ui {

namespace background = core::background;
namespace excluded = core::excluded_regions;

// Opens the plot settings and turns what the user picks on the displayed curve into background
// points or excluded regions of the file. Both picking commands need an open editor, the pattern
// dock and observed data in its plot, and stop early without them. They take the pattern number
// from the dock, let a dialog work on the observed curve, convert its result to the core's own
// records and write these as an edit of the tab.
void MainWindow::open_prf_settings()
{
    if (!prf_panel)
        return;
    auto* dialog = new PrfSettingsDialog(prf_panel->plot(), this);
    // The window is shown without waiting for it, so this method returns while it is still open;
    // the attribute frees it when the user closes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::edit_background_points()
{
    if (!current_editor() || !prf_panel)
        return;
    const auto xy = prf_panel->plot()->observed_xy();
    if (!xy) {
        _status(QStringLiteral("No pattern shown to determine a background for"), 4000);
        return;
    }
    // Read before the dialog opens and captured by value, so the title, the edit and the message
    // all name the same pattern.
    const int pattern = prf_panel->current_pattern();
    BackgroundPointsDialog dialog(xy->first, xy->second, QStringLiteral("Pattern %1").arg(pattern), this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    const auto picked = dialog.result_points();
    apply_core_edit(
        QStringLiteral("Background not set"),
        [pattern, &picked](const QStringList& lines) {
            // The type and the number of points are written first, and the block is then searched
            // for in the changed lines. A block found in the old lines could point to the wrong
            // place once this call has altered them.
            const QStringList changed =
                background::change_type(lines, pattern, 2, int(picked.size()));
            QList<background::Point> points;
            for (const auto& [position, height] : picked)
                points.append({-1, position, height, 0.0});
            // The first block of kind "points" takes the picked list, and the loop ends there.
            for (const background::Block& block : background::blocks_for(changed, pattern))
                if (block.kind == QLatin1String("points"))
                    return background::set_points(changed, block, points);
            return changed;
        },
        QStringLiteral("Set %1 background points for pattern %2").arg(picked.size()).arg(pattern));
}

// Starts the dialog with the regions the file already has for this pattern, so what comes back is
// the full new set and not just additions.
void MainWindow::edit_excluded_regions_graphically()
{
    QcfEditor* editor = current_editor();
    if (!editor || !prf_panel)
        return;
    const auto xy = prf_panel->plot()->observed_xy();
    if (!xy) {
        _status(QStringLiteral("No pattern shown to define excluded regions for"), 4000);
        return;
    }
    const int pattern = prf_panel->current_pattern();
    QList<ExcludedRegionsPlotDialog::Region> regions;
    const QStringList lines = core::text::split_lines(editor->file_text());
    for (const excluded::Region& r : excluded::read(lines, pattern))
        regions.append({r.low, r.high});
    // The key outlives the editor pointer, which must not be used after the dialog until the
    // lookup has confirmed the tab.
    const QString key = document_key(editor);
    ExcludedRegionsPlotDialog dialog(xy->first, xy->second, regions, QStringLiteral("Pattern %1").arg(pattern), this);
    if (prompter().exec(dialog) != QDialog::Accepted)
        return;
    // The tab may have closed while the window was open.
    editor = editor_for_key(key);
    if (!editor)
        return;
    QList<excluded::Region> picked;
    for (const auto& [low, high] : dialog.result_regions())
        picked.append({-1, low, high});
    // The full list goes to the writer even when it is empty, as after the user removed the last
    // region. The lines the regions were read from go along as read_at_open.
    _apply_core_edit_to(
        editor, QStringLiteral("Excluded regions not set"),
        [pattern, &picked](const QStringList& now) { return excluded::write(now, pattern, picked); },
        CoreEditReport{.done_message = QStringLiteral("Set %1 excluded region%2 for pattern %3")
                                           .arg(picked.size())
                                           .arg(core::text::plural(picked.size()))
                                           .arg(pattern),
                       .read_at_open = lines});
}

} // namespace edit_orvel::ui
