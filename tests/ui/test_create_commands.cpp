// The Create menu's conversions and the installation folder, through the main window.
#include "tools/conversion_lib.h"
#include "ui/dialogs/qcf_creation_dialog.h"
#include "ui/panels/structure_tree.h"
#include "ui/widgets/panel_kit.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace edit_orvel::ui {
namespace test_create_commands {
namespace {

// Adds nothing of its own to WindowTest. It gives the tests below a suite name apart from the
// parameterised one, while window, prompter, dir and the helpers come from the shared fixture.
class CreateCommandTest : public test_support::WindowTest {};

TEST_F(CreateCommandTest, LocateConfirmsOnlyAFolderThatHoldsTheProgramsItself)
{
    // A converter on PATH must not make a wrong folder look right.
    QDir().mkpath(dir.filePath("path_bin"));
    file("path_bin/cif2qcf", "#!/bin/sh\n");
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", dir.filePath("path_bin").toLocal8Bit() + ":" + old_path);
    QDir().mkpath(dir.filePath("wrong"));
    // Each entry of chosen_files is the whole answer to one file prompt, so it is a list even when
    // it holds a single path.
    prompter->chosen_files.push_back({dir.filePath("wrong")});
    window->locate_tessorak();
    // Put back before the first assertion: a failing ASSERT leaves the test at once, and the
    // changed PATH would then stay in force for the tests that run after it in this process.
    qputenv("PATH", old_path);
    ASSERT_EQ(message_titles(), QStringList{"No Tessorak programs found"});
    EXPECT_EQ(prompter->messages.first().text,
              QStringLiteral("That folder was saved, but none of the expected programs were found inside it.\n\nLooked for: tsk9, cif2qcf, mcif2qcf"));
    // The folder is kept although nothing was found in it, as the message says. The warning does
    // not undo the choice.
    EXPECT_EQ(window->tessorak_roots(), QStringList{dir.filePath("wrong")});

    QDir().mkpath(dir.filePath("suite/bin"));
    // The program lies in bin while the folder chosen is its parent, so the search has to look
    // below the chosen folder.
    file("suite/bin/mcif2qcf", "#!/bin/sh\n");
    prompter->chosen_files.push_back({dir.filePath("suite")});
    window->locate_tessorak();
    EXPECT_EQ(status(), QStringLiteral("Tessorak folder set. Found: mcif2qcf"));
    window->locate_tessorak(); // cancelled
    // The second choice replaced the first rather than joining it, and the cancelled prompt, for
    // which no answer was queued, left it as it was.
    EXPECT_EQ(window->tessorak_roots(), QStringList{dir.filePath("suite")});
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold just letters, digits and underscores.
struct LocateCase {
    const char* name;
    QList<const char*> programs; // placed in the chosen folder
    const char* status;          // empty when the warning box is shown instead
};

// WindowTest is already a gtest fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second testing::Test base.
class LocateInstallation : public test_support::WindowTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateInstallation, SaysWhichProgramsTheFolderHolds)
{
    // Made outside the loop so that the row without programs still chooses a folder that exists.
    QDir().mkpath(dir.filePath("suite/bin"));
    for (const char* program : GetParam().programs)
        file(QStringLiteral("suite/bin/%1").arg(QString::fromLatin1(program)), "#!/bin/sh\n");
    prompter->chosen_files.push_back({dir.filePath("suite")});
    window->locate_tessorak();
    EXPECT_EQ(window->tessorak_roots(), QStringList{dir.filePath("suite")});
    if (QByteArray(GetParam().status).isEmpty()) {
        EXPECT_EQ(message_titles(), QStringList{"No Tessorak programs found"});
    } else {
        EXPECT_TRUE(prompter->messages.isEmpty()) << message_titles().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(status(), QString::fromLatin1(GetParam().status));
    }
}

// The rows fix when the remark about converters appears: tsk9 alone gets it, tsk9 with cif2qcf
// does not, so one converter of the two is enough. Two converters without tsk9 draw no remark
// about the missing tsk9.
INSTANTIATE_TEST_SUITE_P(
    Folders, LocateInstallation,
    ::testing::Values(LocateCase{"refinement_program_only", {"tsk9"}, "Tessorak folder set. Found: tsk9 (no converter programs: cif2qcf, mcif2qcf)"},
                      LocateCase{"refinement_program_and_a_converter", {"tsk9", "cif2qcf"}, "Tessorak folder set. Found: tsk9, cif2qcf"},
                      LocateCase{"converters_only", {"cif2qcf", "mcif2qcf"}, "Tessorak folder set. Found: cif2qcf, mcif2qcf"},
                      LocateCase{"nothing", {}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CreateCommandTest, ThreeCifFilesAreConvertedAndOpened)
{
    QStringList inputs;
    for (const char* name : {"Si.cif", "CeO2.cif", "Al2O3.cif"}) {
        const QString target = dir.filePath(QString::fromLatin1(name));
        // Copied into the test's folder because each .qcf is written beside its CIF, which would
        // otherwise put output among the test data. QFile::copy does not overwrite, so a target
        // already there fails here.
        ASSERT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/") + QString::fromLatin1(name), target));
        inputs << target;
    }
    // All three paths go in as one answer, matching the single file request checked below.
    prompter->chosen_files.push_back(inputs);
    QString title;
    // Called with the dialog in place of a user working in it. The number returned stands for the
    // dialog's result, and Accepted here leads on to the opening of the converted files.
    prompter->on_exec = [&](QDialog& dialog) {
        auto& batch = dynamic_cast<QcfCreationDialog&>(dialog);
        title = batch.windowTitle();
        // qWaitFor keeps the event loop turning while the batch runs. It is an EXPECT because an
        // ASSERT returns nothing, which does not compile in a lambda that returns int.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !batch.running(); }, 10000));
        return int(QDialog::Accepted);
    };
    const int before = window->tabs->count();
    window->run_conversion(QStringLiteral("cif2qcf"));
    EXPECT_EQ(title, QStringLiteral("Creating .qcf files from CIF"));
    // Stops the test here if no prompt came, since first() on an empty list is not allowed.
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, QStringLiteral("From CIF"));
    EXPECT_EQ(prompter->file_requests.first().filter, QStringLiteral("Crystallographic Information File (*.cif);;All files (*)"));
    EXPECT_EQ(window->tabs->count(), before + 3);
    EXPECT_EQ(status(), QStringLiteral("3 of 3 converted, 3 opened"));
    EXPECT_TRUE(QFile::exists(dir.filePath("Si.qcf")));
}

// A CIF converted as single crystal opens as a single-crystal file: its phase carries the
// crystal parameters of the pattern, not a powder profile.
TEST_F(CreateCommandTest, ASingleCrystalConversionOpensWithTheCrystalParametersOfItsPattern)
{
    const QString input = dir.filePath(QStringLiteral("Al2O3.cif"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/Al2O3.cif"), input));
    prompter->chosen_files.push_back({input});
    prompter->on_exec = [&](QDialog& dialog) {
        auto& batch = dynamic_cast<QcfCreationDialog&>(dialog);
        // The batch starts by itself with the options it opened with. That run must end before the
        // box is ticked and the conversion asked for again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !batch.running(); }, 10000));
        batch.single_crystal_box->setChecked(true);
        QTest::mouseClick(batch.convert_again_button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !batch.running(); }, 10000));
        EXPECT_TRUE(batch.options()->single_crystal);
        return int(QDialog::Accepted);
    };
    window->run_conversion(QStringLiteral("cif2qcf"));
    // Converted twice but opened once: the second run gives no second tab.
    ASSERT_EQ(window->tabs->count(), 1);

    // Every node of the tree as "kind: text", once the file is read.
    const auto nodes = [&] {
        QStringList seen;
        // A std::function rather than auto, because the lambda calls itself by name to go down
        // through the children.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            seen << node_data(item).kind.value_or(QString()) + QStringLiteral(": ") + item->text(0);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        QTreeWidget* tree = window->structure_tree->tree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
        return seen;
    };
    const QString crystal = QStringLiteral("single_crystal_parameters: Pattern 1 crystal parameters");
    // The tree is read anew at each poll, as it may fill after the tab has opened. The match is on
    // a whole "kind: text" entry, not on part of one.
    EXPECT_TRUE(wait_for([&] { return nodes().contains(crystal); }, 5000)) << nodes().join(QStringLiteral(" | ")).toStdString();
    // Has meaning only after the wait above: a tree still empty would pass this loop without a
    // single check.
    for (const QString& node : nodes())
        EXPECT_FALSE(node.startsWith(QStringLiteral("profile_parameters"))) << node.toStdString();
}

TEST_F(CreateCommandTest, ClosingTheWindowMidRunReportsEveryFileItWrote)
{
    QStringList inputs;
    for (const char* name : {"Si.cif", "CeO2.cif", "Al2O3.cif"})
        for (int copy = 1; copy <= 2; ++copy) {
            // The number keeps the two copies of each file apart, as 1_Si.cif and 2_Si.cif, which
            // makes six inputs with six different outputs.
            const QString target = dir.filePath(QStringLiteral("%1_%2").arg(copy).arg(QString::fromLatin1(name)));
            ASSERT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/") + QString::fromLatin1(name), target));
            inputs << target;
        }
    prompter->chosen_files.push_back(inputs);
    // No count of files can equal -1, so the comparison below fails if the dialog never came up.
    int created = -1;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& batch = dynamic_cast<QcfCreationDialog&>(dialog);
        // Shown first because QDialog turns a close into a rejection only while it is visible.
        batch.show();
        batch.close(); // the close box while the first file converts
        // Read straight after close() with no wait, so the count must already be final when
        // close() returns.
        created = batch.created();
        return batch.result();
    };
    window->run_conversion(QStringLiteral("cif2qcf"));
    // How many files get done depends on the machine's speed, so the test counts the outputs on
    // disk instead of expecting a fixed number. For 1_Si.cif it looks for 1_Si.qcf in the same
    // folder.
    int written = 0;
    for (const QString& input : inputs)
        if (QFile::exists(QFileInfo(input).absolutePath() + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QStringLiteral(".qcf")))
            ++written;
    // Whatever was in flight when the window closed is on disk and counted, nothing more.
    EXPECT_EQ(created, written);
    EXPECT_EQ(status(), QStringLiteral("%1 of 6 converted").arg(written));
}

// A magnetic CIF the bundled library cannot convert: the row fails with a reason that says
// so, nothing reads as a success, and there is nothing to open.
TEST_F(CreateCommandTest, AMagneticCifTheBundledLibraryCannotConvertFailsAndOpensNothing)
{
    const QString input = file(QStringLiteral("Fe2O3.mcif"),
                               "data_Fe2O3\n"
                               "_cell_length_a 5.035\n_cell_length_b 5.035\n_cell_length_c 13.747\n"
                               "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 120\n"
                               "_space_group_magn.number_BNS 15.89\n_space_group_magn.name_BNS \"C2'/c'\"\n"
                               "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                               "_atom_site_fract_z\nFe1 Fe 0 0 0.3553\nO1 O 0.3059 0 0.25\n"
                               "loop_\n_atom_site_moment.label\n_atom_site_moment.crystalaxis_x\n"
                               "_atom_site_moment.crystalaxis_y\n_atom_site_moment.crystalaxis_z\nFe1 4.9 0 0\n");
    prompter->chosen_files.push_back({input});
    // Starts as the opposite of what is expected, so a dialog that never ran cannot pass. The
    // empty colour and chip list do the same for their checks.
    bool open_enabled = true;
    QString finished_colour;
    QStringList chips;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& batch = dynamic_cast<QcfCreationDialog&>(dialog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !batch.running(); }, 10000));
        EXPECT_EQ(batch.rows[0]->state(), QStringLiteral("failed"));
        EXPECT_TRUE(batch.rows[0]->reason.contains(QStringLiteral("magnetic CIF files are not converted by the conversion library "
                                                                  "built with the editor")))
            << batch.rows[0]->reason.toStdString();
        // Where the suite's own library goes is said in the message itself: an installed
        // editor has no README beside it.
        EXPECT_TRUE(batch.rows[0]->reason.contains(QDir::toNativeSeparators(tools::conversion_lib::library_path())))
            << batch.rows[0]->reason.toStdString();
        EXPECT_FALSE(batch.rows[0]->reason.contains(QStringLiteral("README"))) << batch.rows[0]->reason.toStdString();
        // The word is "Finished" even though the one file failed, so the colour has to tell the
        // outcome.
        EXPECT_EQ(batch.status_card->value->text(), QStringLiteral("Finished"));
        finished_colour = batch.status_card->value->styleSheet();
        open_enabled = batch.open_button->isEnabled();
        for (const panel::Chip* chip : batch.outcome_chips())
            chips << chip->text();
        // Accepted although nothing was converted, so the checks on tabs and status cover a
        // confirmed dialog with no file to open.
        return int(QDialog::Accepted);
    };
    window->run_conversion(QStringLiteral("mcif2qcf"));
    EXPECT_FALSE(open_enabled);
    // The colours are looked for as text in the style sheet. This check and the next can both hold
    // only while the theme gives the two names different values.
    EXPECT_FALSE(finished_colour.contains(theme::color(QStringLiteral("panel.ok")).value())) << finished_colour.toStdString();
    EXPECT_TRUE(finished_colour.contains(theme::color(QStringLiteral("panel.bad")).value())) << finished_colour.toStdString();
    ASSERT_FALSE(chips.isEmpty());
    EXPECT_EQ(chips.first(), QStringLiteral("0 of 1 file converted"));
    EXPECT_EQ(window->tabs->count(), 0);
    EXPECT_EQ(status(), QStringLiteral("0 of 1 converted"));
    // A failed conversion must leave no output behind, not even a partial file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Fe2O3.qcf"))));
}

} // namespace
} // namespace test_create_commands
} // namespace edit_orvel::ui
