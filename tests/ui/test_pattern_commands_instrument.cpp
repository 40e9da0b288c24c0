// The instrumental-parameter dialog, resolution files applied from anywhere or from the
// installation's catalogue, and resolution files written into the personal library.
#include "pattern_command_fixture.h"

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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace edit_orvel::ui {
namespace test_pattern_commands_instrument {
namespace {

using test_support::PatternCommandTest;
using test_support::testdata_bytes;

QByteArray classic_instrument_file()
{
    return testdata_bytes(QStringLiteral("instrument/classic_cw7.qcf"));
}

TEST(InstrumentColumns, HeaviestGroupsGoFirstIntoTheLightestColumnAndKeepTheKindsOrder)
{
    struct Case {
        const char* name;
        QList<int> weights;
        QList<QList<int>> columns;
    };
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
        ASSERT_TRUE(d.edits.contains("Lambda1"));
        ASSERT_TRUE(d.refine_boxes.contains("Zero"));
        EXPECT_TRUE(d.refine_boxes.value("Zero")->isChecked());     // code 21.00
        EXPECT_FALSE(d.refine_boxes.value("SyCos")->isChecked());   // code 0.00
        d.edits.value("Lambda1")->setText("1,5");
        d.accept();
        refused = d.error_label->text();
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.edits.value("Lambda1")->setText(" 1.54100 ");
        d.refine_boxes.value("SyCos")->setChecked(true);
    });
    window->edit_instrument_parameters(key(), 1);
    EXPECT_EQ(refused, "Every value must be a number - '1,5' (Lambda1) isn't.");
    EXPECT_EQ(status(), "Updated instrument parameters for pattern 1");
    const QString row = lines()[9];
    EXPECT_TRUE(row.startsWith("  1.54100 1.544390  0.50000")) << row.toStdString();
    // Zero keeps the parameter it refines; SyCos takes a fresh one (8, above 71.00's 7).
    EXPECT_TRUE(text().contains("  0.04100   21.00  0.00000   81.00")) << text().toStdString();
    expect_single_undo();
}

TEST_F(PatternCommandTest, APatternWhoseProfileFunctionIsNotKnownIsToldSo)
{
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
    prompter->chosen_files.push_back({irf});
    window->load_irf_for(key(), 1);
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, "Load an .irf file");
    EXPECT_EQ(prompter->file_requests.first().filter, "Instrumental resolution files (*.irf)");
    EXPECT_TRUE(status().startsWith("Pattern 1: instrument parameters set from si.irf - ")) << status().toStdString();
    EXPECT_TRUE(status().contains(" set to 0 (additive, across 2 phases); ")) << status().toStdString();
    EXPECT_TRUE(status().endsWith(" set from the file.")) << status().toStdString();
    EXPECT_TRUE(text().contains(QDir::cleanPath(irf)));
    expect_single_undo();

    window->apply_irf_path(key(), dir.filePath("absent.irf"), 1);
    EXPECT_TRUE(status().startsWith("Could not read " + dir.filePath("absent.irf") + ": ")) << status().toStdString();
    window->apply_irf_path(key(), irf, 2);   // a classic file has no pattern 2
    EXPECT_EQ(message_titles(), QStringList{"Could not load this .irf"});
    expect_untouched();
}

TEST_F(PatternCommandTest, TheCatalogueOffersUsableEntriesOnlyAndAppliesTheChosenOne)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    window->choose_irf_from_library(key(), 1);   // no installation folder known
    ASSERT_EQ(message_titles(), QStringList{"No .irf library found"});
    EXPECT_EQ(prompter->messages.first().text,
              "No IRF_Files folder was found in a Tessorak installation.\n\nSet the Tessorak folder from the QCF menu, "
              "or use \"Load an .irf file...\" to pick one from anywhere.");

    QDir().mkpath(dir.filePath(QStringLiteral("suite/IRF_Files/Lab")));
    file(QStringLiteral("suite/IRF_Files/Lab/si.irf"), testdata_bytes(QStringLiteral("instrument/si.irf")));
    file(QStringLiteral("suite/IRF_Files/Lab/table.irf"), "a tabulated table\n 1 2 3\n");
    window->settings->setValue(QStringLiteral("tessorak/root"), dir.filePath(QStringLiteral("suite")));
    QStringList rows;
    bool table_loadable = true;
    on_next_dialog<IrfLibraryDialog>([&](IrfLibraryDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Choose from the .irf library");
        QTreeWidgetItem* lab = d.tree->topLevelItem(0);
        ASSERT_NE(lab, nullptr);
        for (int i = 0; i < lab->childCount(); ++i)
            rows << lab->child(i)->text(0) + (lab->child(i)->isDisabled() ? "(disabled)" : "");
        EXPECT_FALSE(d.load_button->isEnabled());
        d.tree->setCurrentItem(lab->child(1));
        table_loadable = d.load_button->isEnabled();
        d.tree->setCurrentItem(lab->child(0));
        EXPECT_TRUE(d.load_button->isEnabled());
        EXPECT_EQ(d.load_button->text(), "Load this one");
    });
    prompter->messages.clear();
    window->choose_irf_from_library(key(), 1);
    EXPECT_TRUE(prompter->messages.isEmpty()) << message_titles().join(", ").toStdString();
    EXPECT_EQ(rows, (QStringList{"si.irf", "table.irf(disabled)"}));
    EXPECT_FALSE(table_loadable);
    EXPECT_TRUE(status().startsWith("Pattern 1: instrument parameters set from si.irf")) << status().toStdString();
    expect_single_undo();
}

class SaveIrfTest : public PatternCommandTest {
protected:
    void SetUp() override
    {
        PatternCommandTest::SetUp();
        old_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", old_data_home);
        PatternCommandTest::TearDown();
    }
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
        preview = d.preview->toPlainText();
    });
    const QString target = dir.filePath(QStringLiteral("out/cor.irf"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    prompter->chosen_files.push_back({target});
    window->save_irf_from(key(), 1);
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, "Save the .irf");
    EXPECT_EQ(prompter->file_requests.first().directory, dir.filePath("cor.irf"));
    EXPECT_TRUE(preview.startsWith("! Si standard ireso"));
    EXPECT_EQ(QString::fromLatin1(test_support::read_file(target)), preview);
    EXPECT_EQ(status(), "Wrote cor.irf and added to your library as 'cor'");
    const auto lib = library();
    ASSERT_EQ(lib.entries.size(), 1);
    EXPECT_EQ(lib.entries.first().notes, "Written from cor.qcf");
    expect_untouched();
}

TEST_F(SaveIrfTest, ADescriptionLatin1CannotHoldLeavesTheOldFileAndTheLibraryAlone)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic_instrument_file()));
    const QString target = file(QStringLiteral("old.irf"), "old contents\n");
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
    with_res.replace("   0   7   2   6   1   0   0   0   0   0   0   0", "   0   7   2   6   1   0   0   0   0   0   0   1");
    ASSERT_TRUE(open(QStringLiteral("res.qcf"), with_res));
    window->save_irf_from(key(), 1);
    EXPECT_EQ(message_titles(), QStringList{"This pattern already has an .irf"});
    EXPECT_TRUE(prompter->file_requests.isEmpty());
}

TEST(SaveIrfDialogs, AFileWithoutItsRangeRowNamesTheMissingColumnsAndCannotBeSaved)
{
    QStringList lines = QString::fromLatin1(testdata_bytes(QStringLiteral("instrument/classic_cw7.qcf"))).split('\n');
    const qsizetype range = lines.indexOf(QRegularExpression("^!NCY .*"));
    ASSERT_GE(range, 0);
    lines.remove(range, 2);
    SaveIrfDialog d(lines, 1, QString());
    EXPECT_EQ(d.suggested_filename(), "resolution.irf");
    EXPECT_EQ(d.problem->text(), "This .qcf has no Thmin, Step, Thmax column, so a " +
                                     d.selected_kind()->label + " file cannot be written from it.");
    EXPECT_FALSE(d.save_button->isEnabled());
    EXPECT_TRUE(d.text().isEmpty());
}

} // namespace
} // namespace test_pattern_commands_instrument
} // namespace edit_orvel::ui
