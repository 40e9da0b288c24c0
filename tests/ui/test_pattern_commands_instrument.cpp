// The instrumental-parameter dialog, resolution files applied from anywhere or from the
// installation's catalogue, and resolution files written into the personal library.
#include "pattern_command_fixture.h"

#include "core/instrument_qcf.h"
#include "core/irf_catalogue.h"
#include "core/irf_library.h"
#include "ui/dialogs/instrument_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <QSettings>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace edit_orvel::ui {
namespace test_pattern_commands_instrument {
namespace {

using test_support::PatternCommandTest;
using test_support::testdata_bytes;

// A file with one pattern and two phases. Tests below replace whole rows of it or look up a line
// by its number, so its spacing and line order are part of what they rely on.
QByteArray classic_instrument_file()
{
    return testdata_bytes(QStringLiteral("instrument/classic_cw7.qcf"));
}

// Groups are placed from heaviest to lightest, each into the column with the smallest sum so far.
// Inside a column the indexes are then listed in rising order, whatever order they were placed in.
TEST(InstrumentColumns, HeaviestGroupsGoFirstIntoTheLightestColumnAndKeepTheKindsOrder)
{
    struct Case {
        const char* name;
        QList<int> weights;
        QList<QList<int>> columns;
    };
    // For 10, 3, 8: group 0 goes left, group 2 (8) into the empty right column, and group 1 (3)
    // joins it because 8 is less than 10, giving {1, 2}. With three equal weights the third finds
    // both columns at 2 and takes the left one. A column that receives nothing is left out, so one
    // group gives one column.
    const QList<Case> cases = {
        {"wavelength_range_zero_shift", {10, 3, 8}, {{0}, {1, 2}}},
        {"one_group", {4}, {{0}}},
        {"equal_weights_leftmost_first", {2, 2, 2}, {{0, 2}, {1}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_pack_into_columns(c.weights, 2), c.columns) << c.name;
}

TEST_F(PatternCommandTest, InstrumentValuesAreCheckedThenWrittenWithTheirRefineBoxes)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    QString refused;
    on_next_dialog<InstrumentParametersDialog>([&](InstrumentParametersDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Edit instrument parameters - Pattern 1");
        // These two checks guard the lookups that follow, since value() on a missing name would
        // give a null pointer.
        ASSERT_TRUE(d.edits.contains("Lambda1"));
        ASSERT_TRUE(d.refine_boxes.contains("Zero"));
        EXPECT_TRUE(d.refine_boxes.value("Zero")->isChecked());     // code 21.00
        EXPECT_FALSE(d.refine_boxes.value("SyCos")->isChecked());   // code 0.00
        // A decimal comma must be refused rather than read as 1 or 15. The error names both the
        // text and the field, and the dialog does not become accepted.
        d.edits.value("Lambda1")->setText("1,5");
        d.accept();
        refused = d.error_label->text();
        EXPECT_NE(d.result(), QDialog::Accepted);
        // Surrounding spaces are accepted, and this valid value replaces the refused one before
        // the callback ends.
        d.edits.value("Lambda1")->setText(" 1.54100 ");
        // A code is ten times the parameter number plus its multiplier, so the new parameter 8
        // with multiplier 1 is written as 81.00.
        d.refine_boxes.value("SyCos")->setChecked(true);
    });
    window->edit_instrument_parameters(key(), 1);
    EXPECT_EQ(refused, "Every value must be a number - '1,5' (Lambda1) isn't.");
    EXPECT_EQ(status(), "Updated instrument parameters for pattern 1");
    // Lines are counted from 0, so this is the tenth line of the file, the one that starts with
    // the wavelengths.
    const QString row = lines()[9];
    EXPECT_TRUE(row.startsWith("  1.54100 1.544390  0.50000")) << row.toStdString();
    // Zero keeps the parameter it refines; SyCos takes a fresh one (8, above 71.00's 7).
    EXPECT_TRUE(text().contains("  0.04100   21.00  0.00000   81.00")) << text().toStdString();
    expect_single_undo();
}

TEST_F(PatternCommandTest, APatternWhoseProfileFunctionIsNotKnownIsToldSo)
{
    // The next-to-last number of the row goes from 7 to 5, a profile function for which the editor
    // has no matching set of fields. The command must explain this in a message box instead of
    // opening its dialog.
    QByteArray npr5 = classic_instrument_file();
    npr5.replace("   1   0   0 0.0 0.0 1.0   0   0   0   0   0     611.6934   0   7   0",
                 "   1   0   0 0.0 0.0 1.0   0   0   0   0   0     611.6934   0   5   0");
    ASSERT_TRUE(open(QStringLiteral("npr5.qcf"), npr5));
    window->edit_instrument_parameters(key(), 1);
    EXPECT_EQ(message_titles(), QStringList{"Instrument parameters not recognised"});
    EXPECT_EQ(prompter->messages.first().text,
              "Pattern 1's own profile function (Npr) wasn't found, or doesn't match a resolution-function kind this "
              "editor knows about.");
    expect_untouched();
}

TEST_F(PatternCommandTest, AResolutionFileIsAppliedWithAReportOfEveryFieldItTouched)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    const QString irf = file(QStringLiteral("si.irf"), testdata_bytes(QStringLiteral("instrument/si.irf")));
    // The reply is queued first, because load_irf_for() asks for a file and applies it in one
    // call.
    prompter->chosen_files.push_back({irf});
    window->load_irf_for(key(), 1);
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, "Load an .irf file");
    EXPECT_EQ(prompter->file_requests.first().filter, "Instrumental resolution files (*.irf)");
    // The start, a middle part and the end of the report are checked separately, so the exact list
    // of fields in between is not fixed here.
    EXPECT_TRUE(status().startsWith("Pattern 1: instrument parameters set from si.irf - ")) << status().toStdString();
    EXPECT_TRUE(status().contains(" set to 0 (additive, across 2 phases); ")) << status().toStdString();
    EXPECT_TRUE(status().endsWith(" set from the file.")) << status().toStdString();
    // The pattern also records which file it was given, with the path in Qt's cleaned form.
    EXPECT_TRUE(text().contains(QDir::cleanPath(irf)));
    expect_single_undo();

    // apply_irf_path() takes the path directly and asks for no file. A file that can't be read is
    // reported in the status bar, while a pattern that doesn't exist gets a message box, so the
    // box from the next call is the only one in the list.
    window->apply_irf_path(key(), dir.filePath("absent.irf"), 1);
    EXPECT_TRUE(status().startsWith("Could not read " + dir.filePath("absent.irf") + ": ")) << status().toStdString();
    window->apply_irf_path(key(), irf, 2);   // a classic file has no pattern 2
    EXPECT_EQ(message_titles(), QStringList{"Could not load this .irf"});
    expect_untouched();
}

TEST_F(PatternCommandTest, TheCatalogueOffersUsableEntriesOnlyAndAppliesTheChosenOne)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    // This call has to come before the setting is written below, because it tests the answer given
    // when no folder is known.
    window->choose_irf_from_library(key(), 1);   // no installation folder known
    ASSERT_EQ(message_titles(), QStringList{"No .irf library found"});
    EXPECT_EQ(prompter->messages.first().text,
              "No IRF_Files folder was found in a Tessorak installation.\n\nSet the Tessorak folder from the QCF menu, "
              "or use \"Load an .irf file...\" to pick one from anywhere.");

    QDir().mkpath(dir.filePath(QStringLiteral("suite/IRF_Files/Lab")));
    file(QStringLiteral("suite/IRF_Files/Lab/si.irf"), testdata_bytes(QStringLiteral("instrument/si.irf")));
    // This file is readable but holds no parameters that could be applied. It must still be
    // listed, greyed out, so the user can see that it was found.
    file(QStringLiteral("suite/IRF_Files/Lab/table.irf"), "a tabulated table\n 1 2 3\n");
    // The folder is set while the window is already open, and the next call must pick it up
    // without a restart.
    window->settings->setValue(QStringLiteral("tessorak/root"), dir.filePath(QStringLiteral("suite")));
    QStringList rows;
    // Starts as true so that the check after the command fails if the callback stops before it
    // reaches the button.
    bool table_loadable = true;
    on_next_dialog<IrfLibraryDialog>([&](IrfLibraryDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Choose from the .irf library");
        QTreeWidgetItem* lab = d.tree->topLevelItem(0);
        ASSERT_NE(lab, nullptr);
        // The names are copied out here because the dialog is not available after the command
        // returns. The suffix records in the same string whether an entry can be chosen.
        for (int i = 0; i < lab->childCount(); ++i)
            rows << lab->child(i)->text(0) + (lab->child(i)->isDisabled() ? "(disabled)" : "");
        EXPECT_FALSE(d.load_button->isEnabled());
        d.tree->setCurrentItem(lab->child(1));
        table_loadable = d.load_button->isEnabled();
        // The last selection decides what is loaded, so the usable file is selected after the
        // table.
        d.tree->setCurrentItem(lab->child(0));
        EXPECT_TRUE(d.load_button->isEnabled());
        EXPECT_EQ(d.load_button->text(), "Load this one");
    });
    // The message from the first call would otherwise make the check for an empty list fail.
    prompter->messages.clear();
    window->choose_irf_from_library(key(), 1);
    EXPECT_TRUE(prompter->messages.isEmpty()) << message_titles().join(", ").toStdString();
    EXPECT_EQ(rows, (QStringList{"si.irf", "table.irf(disabled)"}));
    EXPECT_FALSE(table_loadable);
    EXPECT_TRUE(status().startsWith("Pattern 1: instrument parameters set from si.irf")) << status().toStdString();
    expect_single_undo();
}

// Points the personal library at a folder inside the test's own directory, so that saving a
// resolution file does not write into the library of whoever runs the tests.
class SaveIrfTest : public PatternCommandTest {
protected:
    void SetUp() override
    {
        PatternCommandTest::SetUp();
        // If the variable was not set, this is empty and TearDown() puts back an empty value,
        // which the XDG rules treat the same as unset.
        old_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    }
    void TearDown() override
    {
        // TearDown() also runs after a failed assertion, so later tests get the old value back
        // even when this one stops halfway.
        qputenv("XDG_DATA_HOME", old_data_home);
        PatternCommandTest::TearDown();
    }
    // Builds a new library object from the path on each call, so a test sees what the command
    // stored on disk and not what the window holds in memory. It must be called while the variable
    // is redirected.
    core::irf_library::IrfLibrary library() const
    {
        return core::irf_library::IrfLibrary(
            core::irf_library::default_library_path(core::irf_library::current_environment()));
    }
    QByteArray old_data_home;
};

TEST_F(SaveIrfTest, TheWrittenFileIsAddedToThePersonalLibrary)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    QString preview;
    on_next_dialog<SaveIrfDialog>([&](SaveIrfDialog& d) {
        EXPECT_EQ(d.suggested_filename(), "cor.irf");
        EXPECT_TRUE(d.phase->isEnabled());   // two phases
        d.description->setText(QStringLiteral("Si standard"));
        // Taken after the description is set, because the description is part of the first line.
        // The file on disk must later equal this text exactly.
        preview = d.preview->toPlainText();
    });
    const QString target = dir.filePath(QStringLiteral("out/cor.irf"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    prompter->chosen_files.push_back({target});
    window->save_irf_from(key(), 1);
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, "Save the .irf");
    // The proposal is a full path, the folder of the open file plus the suggested name. The test
    // then answers with a different folder to show that the choice is respected.
    EXPECT_EQ(prompter->file_requests.first().directory, dir.filePath("cor.irf"));
    EXPECT_TRUE(preview.startsWith("! Si standard ireso"));
    EXPECT_EQ(QString::fromLatin1(test_support::read_file(target)), preview);
    EXPECT_EQ(status(), "Wrote cor.irf and added to your library as 'cor'");
    const auto lib = library();
    ASSERT_EQ(lib.entries.size(), 1);
    EXPECT_EQ(lib.entries.first().notes, "Written from cor.qcf");
    // Writing a resolution file reads the open document but must not edit it.
    expect_untouched();
}

TEST_F(SaveIrfTest, ADescriptionLatin1CannotHoldLeavesTheOldFileAndTheLibraryAlone)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    // The target already exists with known contents, so a save that emptied it before failing
    // would be noticed.
    const QString target = file(QStringLiteral("old.irf"), "old contents\n");
    // Latin-1 ends at U+00FF, so the dash U+2013 has no byte in it and the description can't be
    // stored.
    on_next_dialog<SaveIrfDialog>([&](SaveIrfDialog& d) { d.description->setText(QStringLiteral("Si \u2013 2024")); });
    prompter->chosen_files.push_back({target});
    window->save_irf_from(key(), 1);
    EXPECT_EQ(message_titles(), QStringList{"Could not write the .irf"});
    EXPECT_EQ(test_support::read_file(target), "old contents\n");
    EXPECT_TRUE(library().entries.isEmpty());
}

TEST_F(SaveIrfTest, APatternWithAResolutionFileInForceIsNotWrittenOut)
{
    QByteArray with_res = classic_instrument_file();
    // The twelfth number of the row goes from 0 to 1, which marks the pattern as using a
    // resolution file.
    with_res.replace("   0   7   2   6   1   0   0   0   0   0   0   0", "   0   7   2   6   1   0   0   0   0   0   0   1");
    ASSERT_TRUE(open(QStringLiteral("res.qcf"), with_res));
    window->save_irf_from(key(), 1);
    EXPECT_EQ(message_titles(), QStringList{"This pattern already has an .irf"});
    // The refusal comes before the question where to save, so no file name is asked for.
    EXPECT_TRUE(prompter->file_requests.isEmpty());
}

TEST(SaveIrfDialogs, AFileWithoutItsRangeRowNamesTheMissingColumnsAndCannotBeSaved)
{
    QStringList lines = QString::fromLatin1(testdata_bytes(QStringLiteral("instrument/classic_cw7.qcf"))).split('\n');
    // indexOf() with an expression needs the whole line to match, hence the trailing .* after the
    // heading's first word.
    const qsizetype range = lines.indexOf(QRegularExpression("^!NCY .*"));
    ASSERT_GE(range, 0);
    // Removes two lines, the heading and the row of values below it. The check above matters here,
    // because a heading that isn't found gives -1.
    lines.remove(range, 2);
    SaveIrfDialog d(lines, 1, QString());
    EXPECT_EQ(d.suggested_filename(), "resolution.irf");
    EXPECT_EQ(d.problem->text(), "This .qcf has no Thmin, Step, Thmax column, so a " +
                                     d.selected_kind()->label + " file cannot be written from it.");
    EXPECT_FALSE(d.save_button->isEnabled());
    // Besides the disabled button, the dialog offers no partial text that could be written by
    // another route.
    EXPECT_TRUE(d.text().isEmpty());
}


// Detector banks, each with its own calibration and angle; bank 1 gives the whole D2TOF row,
// the others only Dtt1 and Dtt2.
QByteArray instrument_banks(int count)
{
    // Writes a title line and then one block for each bank, headed by its number. Bank numbers
    // start at 1 while the rows start at 0, and count must not exceed the three rows.
    QByteArray out = "Two detector banks and more\n";
    const char* const rows[] = {
        "NPROF 9\nTOFRG   1750.0000   5.0000  19995.0000\nD2TOF   20773.01   -1.083   0.0   -4.2\nTWOTH   152.827\n",
        "NPROF 9\nTOFRG   1000.0000   2.0000   9000.0000\nD2TOF   1041.14   -0.846\nTWOTH   27.081\n",
        "NPROF 9\nTOFRG   1200.0000   3.0000   9500.0000\nD2TOF   3333.33   -0.333\nTWOTH   63.5\n",
    };
    for (int b = 0; b < count; ++b)
        out += "! ----------------------------------------------------  Bank " + QByteArray::number(b + 1) + "\n" + rows[b];
    return out;
}

// Runs the same two-pattern file against two and three banks. With equal counts each pattern takes
// the bank of its own number; otherwise the user is asked. In each case the other pattern must
// keep its values.
TEST_F(PatternCommandTest, EachPatternOfATimeOfFlightFileTakesItsBankOrTheOneTheUserChooses)
{
    namespace iq = core::instrument_qcf;
    // Two time-of-flight patterns made with the window's own commands, each given a Zero and
    // a Dtt_1overd of its own that no bank after bank 1 gives.
    ASSERT_TRUE(open(QStringLiteral("made.qcf"), classic_instrument_file()));
    // Answers the confirmation that convert_to_tof() shows; without a Yes the pattern would stay
    // as it is.
    prompter->buttons.push_back(QMessageBox::Yes);
    window->convert_to_tof(key(), 1);
    ASSERT_EQ(status(), "Pattern 1 is now time-of-flight");
    window->duplicate_experiment(key(), 1);
    QStringList made = editor->file_lines();
    // Looked up in pattern 2, which proves that the copy is time-of-flight as well. The same kind
    // then serves to write and read both patterns.
    const auto* tof = iq::current_kind(made, 2, 0);
    ASSERT_NE(tof, nullptr);
    ASSERT_EQ(tof->key, "TOF9");
    // Pattern 1 gets Zero -1.5 and Dtt_1overd 1.25, pattern 2 gets -2.5 and 2.25. Values that
    // differ show whether a field was kept, overwritten or taken from the wrong pattern.
    for (int pattern : {1, 2})
        made = iq::write_fields(made, *tof, {{"Zero", QString::number(-pattern - 0.5)}, {"Dtt_1overd", QString::number(pattern + 0.25)}},
                                pattern, 0);
    const QByteArray two_patterns = made.join(QLatin1Char('\n')).toUtf8();
    // Reads the editor's lines at each call, so the same lambda gives the values before and after
    // a command.
    auto values = [&](int pattern) { return iq::read_fields(editor->file_lines(), *tof, pattern, 0); };

    struct Case {
        const char* name;
        int banks;
        int pattern;
        std::optional<QVariant> answer;  // to "Choose a bank"; none asked when the counts agree
        const char* dtt1;
        const char* dtt2;
        const char* twoth;
        const char* zero;
        const char* dtt_1overd;
        const char* status_tail;
    };
    // Bank 1 has all four D2TOF values, so it replaces pattern 1's -1.5 and 1.25 with -4.2 and
    // 0.0. Banks 2 and 3 give two, so pattern 2 keeps its own -2.5 and 2.25.
    const Case cases[] = {
        {"pattern 1 takes bank 1", 2, 1, std::nullopt, "20773.01", "-1.083", "152.827", "-4.2", "0.0",
         "(bank 1); not used: bank 2."},
        {"pattern 2 takes bank 2", 2, 2, std::nullopt, "1041.14", "-0.846", "27.081", "-2.5", "2.25",
         "(bank 2); not used: bank 1."},
        {"three banks, the user picks bank 3", 3, 2, QVariant(QStringLiteral("Bank 3")), "3333.33", "-0.333", "63.5",
         "-2.5", "2.25", "(bank 3); not used: banks 1, 2."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(QStringLiteral("tof%1.qcf").arg(++n), two_patterns));
        const QString irf = file(QStringLiteral("banks%1.irf").arg(c.banks), instrument_banks(c.banks));
        prompter->input_requests.clear();
        // An answer is queued just for the case that is asked; an unused one would stay in the
        // queue and answer a later question.
        if (c.answer)
            prompter->inputs.push_back(c.answer);
        // 3 minus the pattern number gives the other one of the two: 1 becomes 2 and 2 becomes 1.
        const iq::FieldValues other_before = values(3 - c.pattern);
        window->apply_irf_path(key(), irf, c.pattern);

        if (c.answer) {
            ASSERT_EQ(prompter->input_requests.size(), 1);
            const InputRequest& asked = prompter->input_requests.first();
            EXPECT_EQ(asked.title, "Choose a bank");
            EXPECT_EQ(asked.label, QStringLiteral("banks%1.irf holds %1 banks and this file 2 patterns. Which bank describes pattern %2?")
                                       .arg(c.banks)
                                       .arg(c.pattern));
            EXPECT_EQ(asked.items, (QStringList{"Bank 1", "Bank 2", "Bank 3"}));
            // The preselected entry counts from 0, so pattern 2 starts on index 1, Bank 2. The
            // test picks Bank 3 to show that the answer wins over this suggestion.
            EXPECT_EQ(asked.current, c.pattern - 1);
        } else {
            EXPECT_TRUE(prompter->input_requests.isEmpty());
        }
        EXPECT_TRUE(status().startsWith(QStringLiteral("Pattern %1: instrument parameters set from banks%2.irf - ").arg(c.pattern).arg(c.banks)))
            << status().toStdString();
        EXPECT_TRUE(status().endsWith(QString::fromLatin1(c.status_tail))) << status().toStdString();
        const iq::FieldValues v = values(c.pattern);
        EXPECT_EQ(v.value("Dtt1"), c.dtt1);
        EXPECT_EQ(v.value("Dtt2"), c.dtt2);
        EXPECT_EQ(v.value("2ThetaBank"), c.twoth);
        // Compared as numbers, because a value that was kept and one that was just written may
        // differ in their trailing zeros.
        EXPECT_EQ(v.value("Zero").toDouble(), QString::fromLatin1(c.zero).toDouble());
        EXPECT_EQ(v.value("Dtt_1overd").toDouble(), QString::fromLatin1(c.dtt_1overd).toDouble());
        EXPECT_EQ(values(3 - c.pattern), other_before);
        expect_single_undo();
    }

    // Cancelling the choice, or an answer that names no bank, leaves the file as it was.
    for (const std::optional<QVariant>& answer : {std::optional<QVariant>(), std::optional<QVariant>(QStringLiteral("Bank 9"))}) {
        // The counter runs on from the three cases above, so these files are tof4.qcf and
        // tof5.qcf.
        ASSERT_TRUE(open(QStringLiteral("tof%1.qcf").arg(++n), two_patterns));
        prompter->inputs.push_back(answer);
        // Three banks against two patterns force the question. An empty answer stands for Cancel,
        // and Bank 9 is not among the three offered.
        window->apply_irf_path(key(), file(QStringLiteral("banks3.irf"), instrument_banks(3)), 1);
        expect_untouched();
    }
}

} // namespace
} // namespace test_pattern_commands_instrument
} // namespace edit_orvel::ui
