// Every dialog family of the editor, made as its command makes it.
#include "dialog_families.h"

#include "core/background.h"
#include "core/global_commands.h"
#include "core/instrument_qcf.h"
#include "core/irf_catalogue.h"
#include "core/patterns.h"
#include "core/refine_console.h"
#include "core/statistics.h"
#include "core/templates.h"
#include "core/text.h"
#include "synthetic_pattern.h"
#include "ui/dialogs/atoms_dialog.h"
#include "ui/dialogs/background_dialogs.h"
#include "ui/dialogs/background_points_dialog.h"
#include "ui/dialogs/cell_dialog.h"
#include "ui/dialogs/check_result_dialog.h"
#include "ui/dialogs/combine_dialogs.h"
#include "ui/dialogs/commands_dialog.h"
#include "ui/dialogs/find_replace_dialog.h"
#include "ui/dialogs/import_structure_dialog.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/pattern_dialogs.h"
#include "ui/dialogs/prf_settings_dialog.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/dialogs/qcf_creation_dialog.h"
#include "ui/dialogs/refine_thresholds_dialog.h"
#include "ui/dialogs/refinement_result_dialog.h"
#include "ui/dialogs/refinement_strategy_dialog.h"
#include "ui/dialogs/refinement_summary_dialog.h"
#include "ui/dialogs/sequential_dialog.h"
#include "ui/dialogs/template_dialog.h"
#include "ui/widgets/pattern_plot.h"
#include "ui_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace edit_orvel::ui::test_support {

namespace core = edit_orvel::core;

namespace {

// Reads the whole file as UTF-8 and splits it into lines. EXPECT_TRUE records a failure naming the
// path but does not stop the function, so a file that cannot be opened still gives a result, split
// from empty text, and the test carries on to whatever uses it.
QStringList lines_of(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return core::text::split_lines(QString::fromUtf8(f.readAll()));
}

// The templates folder is reached as a sibling of the test data folder. EDIT_ORVEL_TESTDATA has to
// be a string literal macro, because the path is joined by literal concatenation at compile time;
// only the name is added at run time, read as Latin-1.
QStringList template_lines(const char* name)
{
    return lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/") + QString::fromLatin1(name));
}

QStringList testdata_lines(const char* name)
{
    return lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + QString::fromLatin1(name));
}

// Sets just the chi2 and the complete flag and leaves the other fields as the struct initialises
// them, which is enough to make a before and after pair for the "result" family.
core::statistics::Statistics statistics_of(double chi2)
{
    core::statistics::Statistics s;
    s.global_chi2 = chi2;
    s.complete = true;
    return s;
}

} // namespace

// Pairs each name with a factory that builds the dialog when called with a parent. The input files
// are read and the run files written at once, but no dialog exists until its factory runs. The
// factories hold dir and plot by reference, so both must outlive the returned list. Each factory
// returns a plain pointer from new, and nothing here deletes it.
QList<DialogFamily> dialog_families(const QTemporaryDir& dir, std::unique_ptr<PrfPlot>& plot)
{
    // These four line lists are shared by the factories below. They are read on every call, so a
    // missing file fails the test even if the family that needs it is never opened.
    const QStringList xray = template_lines("xray_cw_rietveld.qcf");
    const QStringList joint = template_lines("joint_xray_neutron.qcf");
    const QStringList classic = testdata_lines("instrument/classic_cw7.qcf");
    const QStringList phases = testdata_lines("phase/two_phases.qcf");
    // run.qcf holds the same lines as xray, so "strategy", which takes both the path and the
    // lines, sees a file and a text that agree.
    const QString qcf = write_file(dir, QStringLiteral("run.qcf"), core::text::join_lines(xray).toUtf8());
    write_file(dir, QStringLiteral("run1.dat"), "10 20\n");
    write_file(dir, QStringLiteral("run2.dat"), "10 20\n");
    const QString cif = QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/CeO2.cif");
    const core::prf::PatternData record = edit_orvel::bench::synthetic_powder();
    // The [=] capture copies the lists, paths and record that a lambda uses, so they stay valid
    // after this function returns. "background points" takes first() of the blocks found in
    // classic, so that text must hold at least one block for the same index 1.
    return QList<DialogFamily>{
        {"background points", [=, &dir, &plot](QWidget* p) { return new BackgroundDialog(classic, core::background::blocks_for(classic, 1).first(), 1, p); }},
        {"background type", [=, &dir, &plot](QWidget* p) { return new BackgroundTypeDialog(xray, 1, p); }},
        {"excluded regions", [=, &dir, &plot](QWidget* p) { return new ExcludedRegionsDialog(classic, 1, p); }},
        {"instrument", [=, &dir, &plot](QWidget* p) {
             // The result of current_kind is dereferenced unchecked, so classic must describe an
             // instrument for the indices 1 and 0, the same pair that is handed to the dialog.
             return new InstrumentParametersDialog(classic, *core::instrument_qcf::current_kind(classic, 1, 0), 1, 0, QString(), p);
         }},
        {"irf library", [=, &dir, &plot](QWidget* p) {
             // The folder must exist before the copy, since QFile::copy creates no directories,
             // and the copy must come before read_folder. Calling the factory again is harmless:
             // mkpath accepts an existing folder and QFile::copy does not overwrite, so the first
             // si.irf stays.
             QDir(dir.path()).mkpath(QStringLiteral("IRF_Files/Lab"));
             QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/instrument/si.irf"), dir.filePath(QStringLiteral("IRF_Files/Lab/si.irf")));
             return new IrfLibraryDialog(core::irf_catalogue::read_folder(dir.filePath(QStringLiteral("IRF_Files"))),
                                         dir.filePath(QStringLiteral("IRF_Files")), p);
         }},
        {"save irf", [=, &dir, &plot](QWidget* p) { return new SaveIrfDialog(xray, 1, QStringLiteral("run.qcf"), p); }},
        {"radiation", [=, &dir, &plot](QWidget* p) { return new ExperimentTypeDialog(xray, 1, p); }},
        {"wavelength", [=, &dir, &plot](QWidget* p) { return new WavelengthDialog(QStringLiteral("A wavelength is needed."), p); }},
        {"global commands", [=, &dir, &plot](QWidget* p) {
             // find_block is dereferenced unchecked, so xray must contain a block for index 1.
             return new GlobalCommandsDialog(xray, 1, core::global_commands::find_block(xray, 1)->instrument_type, QString(), p);
         }},
        {"weights", [=, &dir, &plot](QWidget* p) { return new WeightsDialog(joint, core::patterns::find_patterns(joint), p); }},
        {"cell", [=, &dir, &plot](QWidget* p) { return new CellDialog(phases, 1, QStringLiteral("Phase 1"), p); }},
        {"atoms", [=, &dir, &plot](QWidget* p) { return new AtomsDialog(phases, 1, QStringLiteral("Phase 1"), p); }},
        {"commands", [=, &dir, &plot](QWidget* p) { return new CommandsDialog(phases, 1, QStringLiteral("Phase 1"), p); }},
        {"profile", [=, &dir, &plot](QWidget* p) { return new ProfileParametersDialog(phases, 1, 1, QStringLiteral("Pattern 1 profile parameters"), p); }},
        {"include structure", [=, &dir, &plot](QWidget* p) {
             auto* d = new ImportStructureDialog(phases, 1, QStringLiteral("Phase 1"), p);
             // The CIF is loaded before the dialog is returned, so the caller gets it after the
             // file step rather than freshly opened.
             d->read_file(cif);
             return d;
         }},
        {"template picker", [=, &dir, &plot](QWidget* p) {
             // The entries are built in memory with differing tags, details and groups, one of
             // them in a subfolder; the .qcf names are not written to dir here.
             const QList<core::templates::TemplateEntry> entries = {
                 {"ceo2", "a.qcf", "CeO2 X-ray", {"X-ray", "Powder", "Rietveld (structural model)"}, "1 pattern", "Main examples"},
                 {"mno", "sub/c.qcf", "MnO neutron", {"Neutron (constant wavelength)", "Magnetic"}, "1 phase", "Test set"},
             };
             return new TemplateDialog(entries, p);
         }},
        {"cif conversion", [=, &dir, &plot](QWidget* p) {
             return new QcfCreationDialog(
                 QStringLiteral("Creating .qcf files from CIF"), {cif, QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/Si.cif")},
                 [](const QString&, const std::optional<edit_orvel::tools::conversions::ConvertOptions>&) {
                     // Stands in for the converter: it ignores its arguments and returns a default
                     // Result, so this callback converts nothing.
                     return edit_orvel::tools::conversions::Result{};
                 },
                 p, true);
         }},
        {"combine patterns", [=, &dir, &plot](QWidget* p) {
             return new CombineMultiPatternDialog({{"a", "a.qcf", false}, {"b", "b.qcf", false}}, p);
         }},
        {"combine phases", [=, &dir, &plot](QWidget* p) {
             // Each of the two files lists a single phase at index 0, so the indices repeat across
             // files and only the file tells the phases apart.
             return new CombineMultiPhaseDialog({{"a", "a.qcf", {{0, "CeO2"}}}, {"b", "b.qcf", {{0, "Si"}}}}, p);
         }},
        {"find", [=, &dir, &plot](QWidget* p) { return new FindReplaceDialog(p); }},
        {"thresholds", [=, &dir, &plot](QWidget* p) {
             return new RefineThresholdsDialog({{QStringLiteral("chi2"), {2.0, 5.0}}}, p);
         }},
        {"summary", [=, &dir, &plot](QWidget* p) {
             // Both outputs are copied under the base name of the mix.qcf path passed below, and
             // before the constructor runs. mix.qcf itself is not created here.
             QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/ceo2.out"), dir.filePath(QStringLiteral("mix.out")));
             QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/ceo2.sum"), dir.filePath(QStringLiteral("mix.sum")));
             return new RefinementSummaryDialog(p, dir.filePath(QStringLiteral("mix.qcf")));
         }},
        {"result", [=, &dir, &plot](QWidget* p) { return new RefinementResultDialog(QStringLiteral("run.qcf"), statistics_of(3.0), statistics_of(2.0), p); }},
        {"check", [=, &dir, &plot](QWidget* p) {
             // The outcome is filled by hand to match the console text given with it, so no
             // program is run.
             core::refine_console::RunOutcome outcome;
             outcome.normal_end = true;
             return new CheckResultDialog(QStringLiteral("run.qcf"), outcome, QStringLiteral(" => Normal end\n"), p);
         }},
        {"strategy", [=, &dir, &plot](QWidget* p) { return new RefinementStrategyDialog(qcf, xray, nullptr, p); }},
        {"sequential", [=, &dir, &plot](QWidget* p) { return new SequentialRefinementDialog(qcf, p); }},
        {"points on the plot", [=, &dir, &plot](QWidget* p) { return new BackgroundPointsDialog(record.two_theta, record.yobs, QStringLiteral("Pattern 1"), p); }},
        {"pattern settings", [=, &dir, &plot](QWidget* p) {
             // The caller's unique_ptr owns the plot, while the dialog gets only a raw pointer, so
             // the plot must outlive the dialog. Calling this factory again destroys the earlier
             // plot, and a dialog made with it must not be used after that.
             plot = std::make_unique<PrfPlot>();
             plot->show_data(record, QStringLiteral("powder"));
             return new PrfSettingsDialog(plot.get(), p);
         }},
    };
}

} // namespace edit_orvel::ui::test_support
