// The refinement summary window: what it shows of the ".out" and ".sum" files beside a
// control file, its notes, its copy key, and how the main window opens it and keeps it on
// the active tab.
#include "ui/dialogs/refinement_summary_dialog.h"
#include "scan_data.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/widgets/panel_kit.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace test_refinement_summary {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using test_support::read_file;

namespace {

QByteArray summary_fixture(const char* name)
{
    return read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/") + QString::fromLatin1(name));
}

QList<QStringList> rows_of(const QTableWidget* table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
        rows << cells;
    }
    return rows;
}

class Summary : public test_support::WindowTest {
protected:
    // "x.qcf" with the fixture's ".out" and ".sum" beside it, as chosen.
    QString control(bool with_out, bool with_sum, const QString& stem = QStringLiteral("x"))
    {
        if (with_out)
            file(stem + QStringLiteral(".out"), summary_fixture("ceo2.out"));
        if (with_sum)
            file(stem + QStringLiteral(".sum"), summary_fixture("ceo2.sum"));
        return file(stem + QStringLiteral(".qcf"), "COMM x\n");
    }
    RefinementSummaryDialog* summary() const { return window->findChild<RefinementSummaryDialog*>(); }
};

TEST_F(Summary, ShowsEveryTableAsTheOutputFilesSayIt)
{
    window->open_path(control(true, true));
    window->_show_refinement_summary();
    RefinementSummaryDialog* dialog = summary();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Refinement summary \u2014 x.qcf"));
    EXPECT_EQ(dialog->tabs->tabText(2), QStringLiteral("R-Factors && Weights"));

    // Non-background rows in file order, suffixes taken off the names, unreadable values as
    // a dash, a zero esd as the value alone.
    const QList<QStringList> parameters{
        {"3", "Scale", "1", "2", "0.1212(9)"},
        {"1", "Biso_O", "1", "", "1.123(12)"},
        {"2", "Zero", "", "", "\u2014"},
        {"4", "Cell_A", "1", "", "5.4113"},
    };
    EXPECT_EQ(rows_of(dialog->parameters_table), parameters);
    // Background points by pattern, then point number, whatever the file's order.
    const QList<QStringList> points{{"5", "1", "3", "1230(20)"}, {"7", "1", "12", "100.0(13)"}};
    EXPECT_EQ(rows_of(dialog->background_table), points);
    // A phase block without its Bragg line still gives a row.
    const QList<QStringList> bragg{
        {"1", "1  CeO2 (cubic, a=5.41)", "3.2100", "2.0700", "158.453(12)", "100.0(13)", "688", "1.0000"},
        {"1", "2  Si", "\u2014", "\u2014", "\u2014", "\u2014", "112", "1.0000"},
    };
    EXPECT_EQ(rows_of(dialog->bragg_table), bragg);
    for (QLabel* note : {dialog->parameters_note, dialog->background_note, dialog->bragg_note})
        EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
    // Values in a fixed-pitch font, right-aligned; names as the table's own.
    EXPECT_EQ(dialog->parameters_table->item(0, 4)->font().family(), panel::fixed_font().family());
    EXPECT_EQ(dialog->parameters_table->item(0, 4)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(dialog->parameters_table->item(0, 1)->textAlignment(), 0);
}

QStringList headers_of(const QTableWidget* table)
{
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    return headers;
}

// A single-crystal refinement's ".sum": the R-factors tab shows its figures under their own
// columns, the magnetic one's mixed R-factor too, and a powder file's columns come back.
TEST_F(Summary, ShowsASingleCrystalsIntegratedIntensityFigures)
{
    file(QStringLiteral("crystal.sum"), summary_fixture("crystal.sum"));
    file(QStringLiteral("magnetic.sum"), summary_fixture("crystal_magnetic.sum"));
    const QString crystal = file(QStringLiteral("crystal.qcf"), "COMM crystal\n");
    const QString magnetic = file(QStringLiteral("magnetic.qcf"), "COMM magnetic\n");
    const QString powder = control(true, true);
    window->open_path(crystal);
    window->_show_refinement_summary();
    RefinementSummaryDialog* dialog = summary();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->bragg_note->isHidden());
    EXPECT_EQ(headers_of(dialog->bragg_table), (QStringList{"Pattern", "Phase", "Rf-factor", "RF2", "RF2w", "Chi2(Intens)"}));
    EXPECT_EQ(rows_of(dialog->bragg_table), (QList<QStringList>{{"1", "1", "5.8080", "4.7000", "6.8840", "3.4110"}}));

    window->open_path(magnetic);
    EXPECT_EQ(headers_of(dialog->bragg_table),
              (QStringList{"Pattern", "Phase", "Rf-factor", "RF2", "RF2w", "Chi2(Intens)", "RF2 Mag+Nuc"}));
    EXPECT_EQ(rows_of(dialog->bragg_table), (QList<QStringList>{{"1", "1", "7.6500", "9.1200", "11.30", "12.70", "8.4000"}}));

    window->open_path(powder);
    EXPECT_EQ(headers_of(dialog->bragg_table).size(), 8);
    EXPECT_EQ(dialog->bragg_table->rowCount(), 2);
}

struct NoteCase {
    const char* name;
    bool with_out;
    bool with_sum;
    QByteArray out; // replaces the fixture's ".out" when given
    QStringList notes; // Parameters, Background points, R-Factors
};

class SummaryNotes : public Summary, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(SummaryNotes, SayWhatIsMissing)
{
    const NoteCase& c = GetParam();
    const QString path = control(c.with_out, c.with_sum);
    if (!c.out.isEmpty())
        file(QStringLiteral("x.out"), c.out);
    RefinementSummaryDialog dialog(nullptr, path);
    const QStringList notes{dialog.parameters_note->text(), dialog.background_note->text(), dialog.bragg_note->text()};
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(dialog.parameters_note->isHidden(), c.notes[0].isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SummaryNotes,
    ::testing::Values(
        NoteCase{"no_sum", true, false, {}, {"", "", "No x.sum found next to this file - refine it first."}},
        NoteCase{"no_out",
                 false,
                 true,
                 {},
                 {"No x.out found next to this file - refine it first.", "No x.out found next to this file - refine it first.", ""}},
        // A header, its dash line, then other text: no table at all.
        NoteCase{"table_without_rows",
                 true,
                 true,
                 " => SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS:\n ------\n => Something else\n",
                 {"No refined parameters found.", "No background points were refined.", ""}},
        NoteCase{"only_background",
                 true,
                 true,
                 " => SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS:\n"
                 " -> Parameter number    1 :  Bck_0_pat1   12.5( +/- 0.3 )\n",
                 {"No refined parameters found.", "", ""}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Summary, AnOutputFileThatCannotBeReadIsSaidSo)
{
    const QString path = control(false, true);
    // A folder where the ".out" should be: it exists, but no file can be read from it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("x.out")));
    RefinementSummaryDialog dialog(nullptr, path);
    EXPECT_EQ(dialog.parameters_note->text(), QStringLiteral("Could not read x.out."));
    EXPECT_EQ(dialog.parameters_table->rowCount(), 0);
    EXPECT_EQ(dialog.bragg_table->rowCount(), 2);
}

TEST_F(Summary, CopiesTheSelectedRectangleAsTabbedLines)
{
    RefinementSummaryDialog dialog(nullptr, control(true, true));
    QTableWidget* table = dialog.parameters_table;
    table->setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 3), true);
    dialog.show();
    table->setFocus();
    QTest::keySequence(table, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Biso_O\t1\t\nZero\t\t"));
}

TEST_F(Summary, TheCommandAsksForASavedFileWithOutput)
{
    window->new_file();
    window->_show_refinement_summary();
    EXPECT_EQ(status(), QStringLiteral("Save this file first"));
    window->open_path(control(false, false));
    window->_show_refinement_summary();
    EXPECT_EQ(status(), QStringLiteral("No .out/.sum output found next to this file yet - refine it first"));
    EXPECT_EQ(summary(), nullptr);
    // Either file is enough.
    window->open_path(control(false, true, QStringLiteral("y")));
    window->_show_refinement_summary();
    ASSERT_NE(summary(), nullptr);
    EXPECT_TRUE(summary()->isVisible());
}

TEST_F(Summary, FollowsTheActiveTabOnlyWhileShown)
{
    const QString x = control(true, true);
    QcfEditor* unsaved = window->new_file();
    QcfEditor* with_output = window->open_path(x);
    window->_show_refinement_summary();
    RefinementSummaryDialog* dialog = summary();
    ASSERT_NE(dialog, nullptr);

    window->tabs->setCurrentWidget(unsaved);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Refinement summary"));
    EXPECT_EQ(dialog->parameters_table->rowCount(), 0);
    EXPECT_EQ(dialog->bragg_note->text(), QStringLiteral("No .qcf file is open."));
    window->tabs->setCurrentWidget(with_output);
    EXPECT_EQ(dialog->parameters_table->rowCount(), 4);

    // Closed, it is only hidden: it keeps pointing where it was and reads nothing.
    dialog->buttons->buttons().first()->click();
    EXPECT_FALSE(dialog->isVisible());
    window->tabs->setCurrentWidget(unsaved);
    EXPECT_EQ(dialog->qcf_path(), x);
    // Opened again after a new refinement: the same window, with the new results.
    file(QStringLiteral("x.out"), QByteArray(" => SYMBOLIC NAMES AND FINAL VALUES AND SIGMA OF REFINED PARAMETERS:\n"
                                             " -> Parameter number    1 :  Scale_ph1_pat1   0.5( +/- 0.01 )\n"));
    window->tabs->setCurrentWidget(with_output);
    window->_show_refinement_summary();
    EXPECT_EQ(summary(), dialog);
    EXPECT_EQ(rows_of(dialog->parameters_table), (QList<QStringList>{{"1", "Scale", "1", "1", "0.500(10)"}}));
}

// After a run of the stand-in refinement program, the window reads what it wrote.
TEST_F(Summary, ShowsWhatTheProgramWroteAfterARun)
{
    QTemporaryDir install;
    ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QFile::link(QStringLiteral(EDIT_ORVEL_TSK9), QDir(install.path()).filePath(QStringLiteral("bin/tsk9"))));
    window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
    const QString qcf = file(QStringLiteral("x.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf")));
    file(QStringLiteral("x.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
    window->open_path(qcf);
    window->refine_current();
    ASSERT_NE(window->refinement_window(), nullptr);
    ASSERT_TRUE(wait_for([&] { return window->refinement_window()->finished(); }, 20000));

    window->_show_refinement_summary();
    RefinementSummaryDialog* dialog = summary();
    ASSERT_NE(dialog, nullptr);
    const QList<QStringList> parameters = rows_of(dialog->parameters_table);
    ASSERT_EQ(parameters.size(), 1);
    EXPECT_EQ(parameters[0].mid(0, 4), (QStringList{"1", "Scale", "1", "1"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\.01\\d{3}\\(9\\)$")).match(parameters[0][4]).hasMatch()) << parameters[0][4].toStdString();
    // The seven declared parameters: the scale and six background points.
    const QList<QStringList> points = rows_of(dialog->background_table);
    ASSERT_EQ(points.size(), 6);
    EXPECT_EQ(points.first(), (QStringList{"2", "1", "1", "199.0(13)"}));
    EXPECT_EQ(points.last(), (QStringList{"7", "1", "6", "194.0(13)"}));
    const QList<QStringList> bragg = rows_of(dialog->bragg_table);
    ASSERT_EQ(bragg.size(), 1);
    EXPECT_EQ(bragg[0][0], QStringLiteral("1"));
    EXPECT_EQ(bragg[0].mid(4), (QStringList{"151.000(12)", "100.0(5)", "612", "1.0000"}));
}

} // namespace

} // namespace test_refinement_summary
