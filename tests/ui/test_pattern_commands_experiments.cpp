// Experiments of a file (weights, order, copies, removal), global commands, the data file,
// copying phases between files, the radiation and the two conversions.
#include "pattern_command_fixture.h"

#include "core/multipattern.h"
#include "core/text.h"
#include "ui/dialogs/pattern_dialogs.h"
#include "ui/panels/tree_actions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace edit_orvel::ui {
namespace test_pattern_commands_experiments {
namespace {

using test_support::PatternCommandTest;
using test_support::testdata_bytes;

// Returned by value, so a test can replace bytes in its own copy, as single_crystal_file() does,
// without changing what the next caller gets. The file holds one experiment in the classic layout
// and two phases, and several expected counts below depend on that.
QByteArray classic()
{
    return testdata_bytes(QStringLiteral("instrument/classic_cw7.qcf"));
}

QByteArray three()
{
    return testdata_bytes(QStringLiteral("multipattern/multi_three.qcf"));
}

// The callback works on the open dialog and leaves valid text behind. What it leaves, 1, 1 and 2,
// is what edit_pattern_weights() writes, so the refused entries in between must not reach the
// file.
TEST_F(PatternCommandTest, WeightsShowTheirSharesAndAreNormalisedWhenWritten)
{
    ASSERT_TRUE(open(QStringLiteral("three.qcf"), three()));
    QStringList totals;
    QString refused;
    on_next_dialog<WeightsDialog>([&](WeightsDialog& d) {
        ASSERT_EQ(d.fields.size(), 3);
        EXPECT_EQ(d.fields[0]->text(), "0.500");
        // Shares are each weight divided by the sum: 1 + 1 + 2 = 4, which gives 25%, 25% and 50%
        // in the label before anything is accepted.
        d.fields[0]->setText("1");
        d.fields[1]->setText("1");
        d.fields[2]->setText("2");
        totals << d.total_label->text();
        // Text that isn't a number empties the total label instead of leaving the old sum
        // standing. Accepting then fails, and the error quotes the offending text.
        d.fields[2]->setText("abc");
        totals << d.total_label->text();
        d.accept();
        refused = d.error_label->text();
        EXPECT_NE(d.result(), QDialog::Accepted);
        // Each of these is a number, but -1 + 0 + 1 = 0, and a zero sum can't be divided into
        // shares. The label therefore shows a reason in place of a total.
        d.fields[0]->setText("-1");
        d.fields[1]->setText("0");
        d.fields[2]->setText("1");
        totals << d.total_label->text();
        // The spaces around the 2 are deliberate: they must be tolerated on input and must not
        // show up in the written weight.
        d.fields[2]->setText(" 2 ");
        d.fields[0]->setText("1");
        d.fields[1]->setText("1");
    });
    window->edit_pattern_weights(key());
    EXPECT_EQ(totals, (QStringList{"Sum 4.000 - shares: 25%, 25%, 50%", "", "They must add up to more than zero."}));
    EXPECT_EQ(refused, "Every weight must be a number - 'abc' isn't.");
    EXPECT_EQ(status(), "Pattern weights set to 0.250 0.250 0.500");
    expect_single_undo();
}

// Each case asks for something its file cannot do. The command must answer in the status bar and
// leave the text as it was.
TEST_F(PatternCommandTest, SoftRefusalsOfTheExperimentCommandsAreStatusMessages)
{
    struct Case {
        const char* name;
        QByteArray file;
        // The key is passed in when the case runs, because it belongs to a file that is opened
        // inside the loop, after this table has been built.
        std::function<void(test_support::TestWindow&, const QString&)> run;
        QString message;
    };
    const QList<Case> cases = {
        {"weights_of_one_experiment", classic(), [](auto& w, const QString& k) { w.edit_pattern_weights(k); },
         "Weights only mean something with more than one experiment"},
        {"reorder_a_classic_file", classic(), [](auto& w, const QString& k) { w.reorder_experiment(k, 1, 2); },
         "Could not move the experiment: this file has only one experiment to order"},
        {"remove_the_last_experiment", classic(), [](auto& w, const QString& k) { w.remove_experiment(k, 1); },
         "Could not remove the experiment: a refinement needs at least one experiment"},
        {"toggle_without_contributions", classic(),
         [](auto& w, const QString& k) { w.toggle_contribution(k, 1, 1, false); },
         "Could not change that: this file states no phase contributions, or the phase has no pattern to copy "
         "starting values from"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter goes up before use, so the names run from case1.qcf to case4.qcf and no case
        // reuses the file name of an earlier one.
        ASSERT_TRUE(open(QStringLiteral("case%1.qcf").arg(++n), c.file));
        c.run(*window, key());
        EXPECT_EQ(status(), c.message);
        expect_untouched();
    }
}

TEST_F(PatternCommandTest, ExperimentsAreMovedDuplicatedAndRemovedAsOneUndoStepEach)
{
    ASSERT_TRUE(open(QStringLiteral("three.qcf"), three()));
    // A position past the end is limited to the number of experiments. With three of them, 9
    // becomes 3, so experiment 3 stays where it is and the message reports position 3, not 9.
    window->reorder_experiment(key(), 3, 9);
    EXPECT_EQ(status(), "Moved experiment 3 to position 3 - everything written per pattern moved with it");
    window->reorder_experiment(key(), 3, 1);
    EXPECT_EQ(status(), "Moved experiment 3 to position 1 - everything written per pattern moved with it");
    // The whole text is compared with a stored result, since the order becomes 3, 1, 2 and a value
    // per pattern left in the old order would not show in the status message.
    EXPECT_EQ(core::text::split_lines(text()), core::text::split_lines(QString::fromUtf8(
                                                   testdata_bytes("multipattern/multi_three-moved-3-to-1.qcf"))));
    expect_single_undo();

    window->duplicate_experiment(key(), 2);
    EXPECT_EQ(status(), "Duplicated experiment 2");
    expect_single_undo();
    window->remove_experiment(key(), 2);
    EXPECT_EQ(status(), "Removed experiment 2 - the ones after it moved down a number. Undo restores it");
    expect_single_undo();

    ASSERT_TRUE(open(QStringLiteral("one.qcf"), classic()));
    // The classic layout has room for one experiment, so duplicating also rewrites the header.
    // Both changes must come back with one undo.
    window->duplicate_experiment(key(), 1);
    EXPECT_EQ(status(), "Duplicated experiment 1 - the file's header was rewritten in the multi-pattern layout, which is "
                        "the only one that can hold more than one");
    expect_single_undo();
}

TEST_F(PatternCommandTest, AnExperimentCopiedIntoAClassicFileSaysTheLayoutChanged)
{
    ASSERT_TRUE(open(QStringLiteral("three.qcf"), three()));
    // key() follows the file opened last, so the source's key has to be kept before the target is
    // opened.
    const QString source = key();
    ASSERT_TRUE(open(QStringLiteral("target.qcf"), classic()));
    window->copy_experiment_between_files(source, 2, key());
    EXPECT_EQ(status(), "Copied experiment 2 into target.qcf - the file was rewritten in the multi-pattern layout, which "
                        "is the only one that holds more than one - the template is unchanged, and its data file name "
                        "is the first thing to correct");
    // The message alone would not prove the rewrite, so the layout is also recognised from the
    // text itself.
    EXPECT_TRUE(core::multipattern::is_multi_pattern_layout(core::text::split_lines(text())));
    expect_single_undo();
    // The source has three experiments, so number 7 does not exist. Just the start of the message
    // is compared, which leaves the wording of the reason free.
    window->copy_experiment_between_files(source, 7, key());
    EXPECT_TRUE(status().startsWith("Could not copy the experiment: ")) << status().toStdString();
}

TEST_F(PatternCommandTest, ADroppedPhaseTakesTheTargetsInstrumentFields)
{
    // The new values have the same width as the old ones, so the columns stay aligned. The search
    // text must match the file's spacing exactly, because replace() changes nothing when it finds
    // no match.
    QByteArray other = classic();
    // The source's first phase carries asymmetry values of its own.
    other.replace("  0.00000  0.00000  0.03000  0.01000  0.00000  0.00000", "  0.00000  0.00000  0.09000  0.07000  0.00000  0.00000");
    ASSERT_TRUE(open(QStringLiteral("source.qcf"), other));
    const QString source = key();
    const QString source_text = text();
    ASSERT_TRUE(open(QStringLiteral("target.qcf"), classic()));
    // Phases are counted from 0 in this call but from 1 in the message, so 0 is reported as phase
    // 1. Experiments, in the calls above, are counted from 1 in both.
    window->copy_phase_between_files(source, 0, key(), 5);
    EXPECT_EQ(status(), "Copied phase 1 into target.qcf - the original file is unchanged; using this pattern's existing "
                        "instrument parameters");
    // 0.09000 was put into the source alone, so finding it here would mean that the phase had
    // brought its own asymmetry along.
    EXPECT_FALSE(text().contains("0.09000"));
    EXPECT_EQ(text().count("!  Data for PHASE number:"), 3);
    // text() now shows the target, so the source is read through its own editor to prove that
    // copying did not alter it.
    EXPECT_EQ(window->editor_for_key(source)->file_text(), source_text);
    expect_single_undo();
}

TEST_F(PatternCommandTest, TheDataFileIsNamedByBaseNameBesideTheControlFileAndByPathElsewhere)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    const QString beside = file(QStringLiteral("fresh.dat"), "10 1\n");
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    const QString away = file(QStringLiteral("elsewhere/far.dat"), "10 1\n");
    // The answer is queued before the command runs, because the command asks for the file and uses
    // the reply within the same call.
    prompter->chosen_files.push_back({beside});
    window->set_data_file_for(key(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, "Data file for pattern 1");
    // The filter lists the extensions of every format the pattern dock reads.
    const QString filter = prompter->file_requests.first().filter;
    // The space after *.xy matters: without it the check would also be met by *.xys or *.xye, and
    // a missing *.xy would go unnoticed.
    for (const char* pattern : {"*.dat", "*.int", "*.xy ", "*.xys", "*.xye", "*.gss", "*.gsa", "*.fxye"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern << " in " << filter.toStdString();
    EXPECT_EQ(status(), "Pattern 1 will be refined against fresh.dat");
    EXPECT_TRUE(text().contains("DAT-file: fresh.dat")) << lines()[1].toStdString();
    expect_single_undo();
    prompter->chosen_files.push_back({away});
    window->set_data_file_for(key(), 1);
    EXPECT_EQ(status(), "Pattern 1 will be refined against " + away);
    expect_single_undo();
}

TEST_F(PatternCommandTest, GlobalCommandsAreWrittenFromTheirCombos)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    on_next_dialog<GlobalCommandsDialog>([&](GlobalCommandsDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Edit global commands - Pattern 1 - Constant wavelength");
        // value() gives a null pointer for a name that isn't there, so this stops the callback
        // before the next lines use it.
        ASSERT_TRUE(d.combos.contains("Cells"));
        EXPECT_EQ(d.combos.value("Cells")->currentText(), "(not set)");
        d.combos.value("Cells")->setCurrentText("FIX");
    });
    window->edit_global_commands(key(), 1);
    EXPECT_EQ(status(), "Updated global commands for pattern 1");
    // A whole line has to match, with the chosen value first and the command's name after it.
    EXPECT_TRUE(lines().contains("FIX Cells")) << text().toStdString();
    expect_single_undo();
}

// The classic file with Cry 1: a single-crystal file with no wavelength on record.
QByteArray single_crystal_file()
{
    // Just the next-to-last number of the row goes from 0 to 1. The width is unchanged, so the
    // other columns keep their places.
    QByteArray bytes = classic();
    bytes.replace("   0   7   2   6   1   0   0   0   0   0   0   0   0   0   0   0",
                  "   0   7   2   6   1   0   0   0   0   0   0   0   0   0   1   0");
    return bytes;
}

TEST_F(PatternCommandTest, ARadiationNeedingAWavelengthAsksForItAndCancelWritesNothing)
{
    ASSERT_TRUE(open(QStringLiteral("sx.qcf"), single_crystal_file()));
    // The current Job again: nothing, not even a message.
    on_next_dialog<ExperimentTypeDialog>([](ExperimentTypeDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Change radiation - pattern 1");
        EXPECT_EQ(d.selected_job(), 0);
        // The note says what the window does and where the other kinds are made, by the
        // names the pattern's own menu gives them.
        QStringList notes;
        // The texts of all labels are joined, so the note is found wherever the dialog places it.
        for (const QLabel* label : d.findChildren<QLabel*>())
            notes << label->text();
        const QString note = notes.join(QLatin1Char('\n'));
        EXPECT_FALSE(note.contains("not implemented")) << note.toStdString();
        QStringList menu;
        // The titles come from the function that supplies the menu entries. Renaming an entry
        // without updating the note, or the reverse, makes one of the two checks below fail.
        for (const TreeMenuEntry& entry : node_actions(u"instrument"))
            menu << entry.title;
        for (const char* name : {"Convert to TOF...", "Convert to single crystal..."}) {
            EXPECT_TRUE(note.contains(QLatin1String(name))) << note.toStdString();
            EXPECT_TRUE(menu.contains(QLatin1String(name)));
        }
    });
    // Opening the file may leave a message of its own, so silence is tested as no change from this
    // text.
    const QString ready = status();
    window->change_radiation(key(), 1);
    EXPECT_EQ(status(), ready);
    expect_untouched();

    // Cancelling comes first because it must leave the file untouched, which lets the second round
    // start from the same open file.
    for (bool give : {false, true}) {
        SCOPED_TRACE(give);
        // One handler serves both dialogs, since change_radiation() shows the wavelength dialog
        // after the type has been accepted. The cast tells which one is open, and the dialog's
        // result is returned as its answer.
        prompter->on_exec = [give](QDialog& dialog) {
            if (auto* type = dynamic_cast<ExperimentTypeDialog*>(&dialog)) {
                type->jobs->setCurrentRow(2);   // X-ray (pattern calculation)
                type->accept();
            } else if (auto* ask = dynamic_cast<WavelengthDialog*>(&dialog)) {
                // OK is off until a wavelength has been entered, so an X-ray pattern can't be
                // accepted here without one.
                EXPECT_FALSE(ask->buttons->button(QDialogButtonBox::Ok)->isEnabled());
                ask->spin->setValue(1.5);
                EXPECT_TRUE(ask->buttons->button(QDialogButtonBox::Ok)->isEnabled());
                give ? ask->accept() : ask->reject();
            }
            return dialog.result();
        };
        window->change_radiation(key(), 1);
        // The new type was already accepted in the first dialog, but cancelling the second must
        // discard it too.
        if (!give) {
            expect_untouched();
            continue;
        }
        EXPECT_EQ(status(), "Pattern 1 is now X-ray (pattern calculation)");
        EXPECT_TRUE(text().contains("1.5")) << text().right(200).toStdString();
        expect_single_undo();
    }
}

TEST_F(PatternCommandTest, ConversionsAskFirstAndNoChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(test_support::TestWindow&, const QString&)> run;
        QString title;
        QString done;
    };
    const QList<Case> cases = {
        {"time_of_flight", [](auto& w, const QString& k) { w.convert_to_tof(k, 1); }, "Convert to TOF",
         "Pattern 1 is now time-of-flight"},
        {"single_crystal", [](auto& w, const QString& k) { w.convert_to_single_crystal(k, 1); },
         "Convert to single crystal", "Pattern 1 is now single crystal"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(QStringLiteral("conv%1.qcf").arg(++n), classic()));
        // The messages of the previous case are dropped, because the title check below expects
        // exactly one.
        prompter->messages.clear();
        prompter->buttons.push_back(QMessageBox::No);
        c.run(*window, key());
        ASSERT_EQ(message_titles(), QStringList{c.title});
        // With No as the default button, pressing Enter without reading the question changes
        // nothing.
        EXPECT_EQ(prompter->messages.first().default_button, QMessageBox::No);
        EXPECT_TRUE(prompter->messages.first().text.endsWith(
            "This can be undone with Ctrl+Z, but there is no \"convert back\" action yet. Continue?"));
        expect_untouched();
        // The same command runs again on the file that No left alone, so the answer is the sole
        // difference between the two outcomes.
        prompter->buttons.push_back(QMessageBox::Yes);
        c.run(*window, key());
        EXPECT_EQ(status(), c.done);
        expect_single_undo();
    }
}

} // namespace
} // namespace test_pattern_commands_experiments
} // namespace edit_orvel::ui
