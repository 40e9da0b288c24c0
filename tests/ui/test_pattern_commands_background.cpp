// The background and excluded-region commands driven through their dialogs.
#include "pattern_command_fixture.h"

#include "core/background.h"
#include "core/text.h"
#include "ui/dialogs/background_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>

namespace edit_orvel::ui {
namespace test_pattern_commands_background {
namespace {

using test_support::PatternCommandTest;
namespace bg = core::background;

// Returns the starting text for every test here: six background points, Nba 6 and one excluded
// region from 0 to 10. The helpers and tests edit it by matching exact strings, spaces included,
// so realigning a column in the data file would make their replacements miss.
QByteArray classic()
{
    return test_support::testdata_bytes(QStringLiteral("instrument/classic_cw7.qcf"));
}

// The classic file with its point table replaced by `rows` under the points header.
QByteArray with_points(const QByteArray& rows, int nba)
{
    // The cut runs from the first point up to the line before the excluded regions, so the points
    // header stays. The new rows must end in a newline, or the following comment line would join
    // the last point.
    QByteArray text = classic();
    const int start = text.indexOf("        10.0000       210.5000");
    const int end = text.indexOf("!\n! Excluded regions");
    text.replace(start, end - start, rows);
    // Nba is set from the argument, not counted from the rows, which lets a test declare 5 above a
    // table of 3. A width of 1 adds no padding, so only a single-digit nba keeps the flag line's
    // columns.
    text.replace("   0   7   2   6   1", QByteArray("   0   7   2   ") + QByteArray::number(nba).rightJustified(1) + "   1");
    return text;
}

// Swaps the point table for six coefficients, with the first refined under code 11.00 and the
// others at 0.00. Here the cut starts at the points header itself, because the polynomial block
// brings its own header line.
QByteArray with_polynomial()
{
    QByteArray text = classic();
    const int start = text.indexOf("!2Theta/TOF/E(Kev)");
    const int end = text.indexOf("!\n! Excluded regions");
    text.replace(start, end - start,
                 "!   Background coefficients/codes  for Pattern#  1  (Polynomial of 6th degree)\n"
                 "     120.000       2.000       0.000       0.000       0.000       0.000\n"
                 "       11.00       0.00       0.00       0.00       0.00       0.00\n");
    // Nba goes from 6 to 0 so that the flag agrees with the polynomial block just inserted.
    text.replace("   0   7   2   6   1", "   0   7   2   0   1");
    return text;
}

// Finds the tick box nested in the widget that fills column 2. The row is looked up at the time of
// the call, so fetch the box again after rows have been removed.
QCheckBox* refine_box(QTableWidget* table, int row)
{
    return table->cellWidget(row, 2)->findChild<QCheckBox*>();
}

// Falls back to -99 when no Nba can be read, so a missing flag fails the comparison instead of
// passing for one of the expected counts.
int declared_nba(const QString& text)
{
    return bg::declared_type(core::text::split_lines(text)).value_or(-99);
}

TEST_F(PatternCommandTest, RemovingAPointKeepsEveryOtherRowAndItsCodewordAsOneUndoStep)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    QString title;
    // The handler has to be registered before the command that opens the dialog. It never accepts
    // the dialog itself, yet an update is expected below, so the acceptance comes from
    // on_next_dialog once the handler returns.
    on_next_dialog<BackgroundDialog>([&](BackgroundDialog& d) {
        title = d.windowTitle();
        ASSERT_EQ(d.table->rowCount(), 6);
        EXPECT_EQ(d.table->item(0, 1)->text(), "210.5");
        EXPECT_EQ(d.table->item(1, 0)->text(), "30.0000");
        // Starts from an empty selection so that row 2 is the only one removed.
        d.table->clearSelection();
        // Rows count from zero, so this is the third point, whose height 175.0000 must be gone
        // from the text afterwards.
        d.table->setCurrentCell(2, 0);
        d.remove_selected();
    });
    window->edit_background(key(), 1, QStringLiteral("background"));
    EXPECT_EQ(title, "Edit background points - pattern 1");
    EXPECT_EQ(status(), "Updated the background for pattern 1");
    EXPECT_EQ(declared_nba(text()), 5);
    EXPECT_TRUE(text().contains("        10.0000       210.5000         11.00\n"));   // untouched row kept verbatim
    EXPECT_FALSE(text().contains("175.0000"));
    // Guards the file's final newline, which is easy to lose when text is split into lines and
    // joined again.
    EXPECT_TRUE(text().endsWith("\n"));
    expect_single_undo();
}

TEST_F(PatternCommandTest, AnUntouchedTableWritesNothingEvenWhereItsDisplayRoundsTheFile)
{
    // 12.3456789 shows as 12.345679 and 1.2E-07 as 0: pressing OK must not write those.
    QByteArray text_bytes = classic();
    // Both replacement numbers fill the same 15 characters as the ones they replace, so the
    // columns stay aligned and only the values differ.
    text_bytes.replace("       210.5000         11.00", "     12.3456789         11.00");
    text_bytes.replace("        30.0000       190.0000", "        30.0000        1.2E-07");
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), text_bytes));
    on_next_dialog<BackgroundDialog>([&](BackgroundDialog& d) {
        EXPECT_EQ(d.table->item(0, 1)->text(), "12.345679");
        EXPECT_EQ(d.table->item(1, 1)->text(), "0");
    });
    window->edit_background(key(), 1, QStringLiteral("background"));
    expect_untouched();
}

TEST_F(PatternCommandTest, BadTableInputIsShownAndNothingIsWritten)
{
    struct Case {
        const char* name;
        // Puts the open dialog into a state that accept must refuse with the message beside it.
        std::function<void(BackgroundDialog&)> spoil;
        QString message;
    };
    const QList<Case> cases = {
        {"text_in_a_height", [](BackgroundDialog& d) { d.table->item(1, 1)->setText("abc"); },
         "Every value must be a number - 'abc' on row 2 isn't."},
        {"one_point_left",
         [](BackgroundDialog& d) {
             // Clearing all six rows and adding one leaves a table of one point, just under the
             // minimum of two.
             d.table->selectAll();
             d.remove_selected();
             d.add_point();
         },
         "A point table needs at least two points - Nba counts them, and Nba=1 already means 'read the background "
         "from a file'."},
    };
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    // All cases share one open document. That works because each refusal must leave the text
    // untouched, which is checked at the end of every pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        bool accepted = true;
        // Accepting inside the handler lets the error and the result be read while the dialog
        // still exists. The false argument turns off the usual acceptance afterwards, since this
        // dialog is meant to stay refused.
        on_next_dialog<BackgroundDialog>([&](BackgroundDialog& d) {
            c.spoil(d);
            d.accept();
            // isVisibleTo asks whether the label would show if the dialog did, so the check also
            // holds when the dialog is never put on screen. A hidden label counts as no message,
            // even if it holds old text.
            shown = d.error_label->isVisibleTo(&d) ? d.error_label->text() : QString();
            accepted = d.result() == QDialog::Accepted;
        }, false);
        window->edit_background(key(), 1, QStringLiteral("background"));
        EXPECT_EQ(shown, c.message);
        EXPECT_FALSE(accepted);
        expect_untouched();
    }
}

TEST_F(PatternCommandTest, ARefinedPointInsideAnExcludedRegionIsMarkedWhereverItsRowMoves)
{
    // Adds a second region from 45 to 55, so the point at 50 falls inside it and the point at 30
    // stays outside both. The dialog is built directly from these lines, without a window or
    // document.
    const QStringList lines = core::text::split_lines(QString::fromLatin1(with_points(
        "        10.0000       210.5000         11.00\n"
        "        30.0000       190.0000          0.00\n"
        "        50.0000       175.0000          0.00\n",
        3)).replace("        0.00       10.00\n", "        0.00       10.00\n       45.00       55.00\n"));
    const bg::Block block = bg::blocks_for(lines, 1).first();
    BackgroundDialog d(lines, block, 1);
    EXPECT_TRUE(d.note->text().contains("marked red"));
    EXPECT_TRUE(d.row_is_marked(0));   // 10 is inside [0, 10], both ends count
    // The point at 50 is inside 45 to 55, but its code is 0.00. Being in a region is not enough: a
    // row is marked only while it is also refined.
    EXPECT_FALSE(d.row_is_marked(2));
    refine_box(d.table, 2)->setChecked(true);
    EXPECT_TRUE(d.row_is_marked(2));
    EXPECT_FALSE(d.table->item(2, 0)->toolTip().isEmpty());
    // Removing the point at 30 moves the point at 50 from row 2 to row 1. Its tick box must then
    // mark row 1, so a handler that remembered the old row number would fail the checks below.
    d.table->clearSelection();
    d.table->setCurrentCell(1, 0);
    d.remove_selected();
    QCheckBox* moved = refine_box(d.table, 1);
    moved->setChecked(false);
    EXPECT_TRUE(d.table->item(1, 0)->toolTip().isEmpty());
    moved->setChecked(true);
    EXPECT_FALSE(d.table->item(1, 0)->toolTip().isEmpty());
    // The points at 10 and 50 remain, both refined and both inside a region, and the dialog still
    // returns them as refined.
    EXPECT_EQ(d.result_refined(), (QList<bool>{true, true}));   // marked, never blocked
}

TEST_F(PatternCommandTest, TickingAZeroCoefficientTakesAFreshParameterAndRaisesTheCount)
{
    ASSERT_TRUE(open(QStringLiteral("poly.qcf"), with_polynomial()));
    on_next_dialog<BackgroundDialog>([&](BackgroundDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Edit background coefficients - pattern 1");
        EXPECT_TRUE(d.note->text().startsWith("Nba = 0: Polynomial of 6th degree."));
        // The add button is not created for a coefficient block, so code that touches it must
        // allow for a null pointer.
        EXPECT_EQ(d.add_button, nullptr);
        EXPECT_EQ(d.table->item(0, 1)->text(), "120.0000");
        // Row 1 is the coefficient 2.000 with code 0.00. Ticking it must give it a parameter of
        // its own instead of sharing the 11.00 of the first.
        refine_box(d.table, 1)->setChecked(true);
    });
    window->edit_background(key(), 1, QStringLiteral("background_coefficients"));
    // The largest parameter in use is 7 (codeword 71.00): the tick takes 8.
    EXPECT_TRUE(text().contains("       11.00      81.00       0.00")) << text().toStdString();
    // The count of refined parameters in the file has to rise along with the new codeword, to 8.
    EXPECT_TRUE(text().contains("      8    !Number of refined parameters"));
    expect_single_undo();
}

TEST_F(PatternCommandTest, ChangingTheKindStartsOnTheFirstKindAndReportsTheNewOne)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    on_next_dialog<BackgroundTypeDialog>([&](BackgroundTypeDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Change background type - pattern 1");
        EXPECT_EQ(d.current_label->text(), "This pattern uses <b>Linear interpolation between 6 points</b> (Nba = 6).");
        // The list opens on its first kind even though the pattern currently uses linear
        // interpolation, which is the last entry.
        EXPECT_EQ(d.kinds->currentItem()->text(), "Polynomial - 6 coefficients");
        // A point count has meaning only for the kind made of points, so the field stays disabled
        // until that kind is chosen.
        EXPECT_FALSE(d.point_count->isEnabled());
        EXPECT_TRUE(d.explanation->text().contains("seeded with a least-squares fit"));
        d.kinds->setCurrentRow(d.kinds->count() - 1);
        EXPECT_EQ(d.kinds->currentItem()->text(), "Linear interpolation between points");
        EXPECT_TRUE(d.point_count->isEnabled());
        // Changing the count must refresh the explanation at once, while the dialog is open.
        d.point_count->setValue(20);
        EXPECT_TRUE(d.explanation->text().contains("a table of 20 points"));
    });
    window->change_background_type(key(), 1);
    EXPECT_EQ(status(), "Pattern 1 now uses Linear interpolation between 20 points - fill in the values from the tree");
    EXPECT_EQ(declared_nba(text()), 20);
    expect_single_undo();
}

TEST_F(PatternCommandTest, ImportedPointsReplaceTheTableUnsortedOrAreRefusedWithTheReason)
{
    struct Case {
        const char* name;
        QByteArray file;
        QString message;      // the status, or empty when a box answers
        QString box;          // the box's title
    };
    // A data file's own layout: the range, then ten intensities a line and no positions.
    QByteArray stepped = "  10.000   0.020  25.980\n";
    // Writes 80 lines of ten values, 800 in all, which matches the header: from 10.000 to 25.980
    // in steps of 0.020 is 799 steps, or 800 positions.
    for (int row = 0; row < 80; ++row) {
        for (int k = 0; k < 10; ++k)
            stepped += QByteArray::number(1500 - 3 * row + k) + "  ";
        stepped += "\n";
    }
    // In the header_above_pairs case the line of three numbers must not count as a point, so three
    // points are imported, not four. Intensities without positions are refused, whether ten or one
    // to a line.
    const QList<Case> cases = {
        {"start_step_end_header_above_ten_intensities_a_line", stepped, {}, "No background points in that file"},
        {"start_step_end_header_above_pairs", "10.0 0.5 20.0\n10.0 100\n15.0 90\n20.0 80\n",
         "Imported 3 background points from bg.bac", {}},
        {"positions_not_in_order", "20 80\n10 100\n30 70\n",
         "Imported 3 background points from bg.bac - warning: their positions are not in order", {}},
        {"one_intensity_a_line", "100\n90\n80\n", {}, "No background points in that file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the file under a new name, cor1.qcf and onwards, so an import from an
        // earlier case cannot carry over.
        ASSERT_TRUE(open(QStringLiteral("cor%1.qcf").arg(++n), classic()));
        // Drops the boxes of earlier cases, so the first message read below belongs to this one.
        prompter->messages.clear();
        prompter->chosen_files.push_back({file(QStringLiteral("bg.bac"), c.file)});
        window->import_background_points(key(), 1);
        ASSERT_FALSE(prompter->file_requests.isEmpty());
        EXPECT_EQ(prompter->file_requests.last().title, "Background points for pattern 1");
        if (c.box.isEmpty()) {
            EXPECT_EQ(status(), c.message);
            EXPECT_EQ(declared_nba(text()), 3);
            expect_single_undo();
        } else {
            EXPECT_EQ(message_titles(), QStringList{c.box});
            ASSERT_FALSE(prompter->messages.isEmpty());
            EXPECT_TRUE(prompter->messages.first().text.startsWith("bg.bac has no rows of position and intensity"));
            expect_untouched();
        }
    }
    // The order is kept as it came.
    ASSERT_TRUE(open(QStringLiteral("cor_order.qcf"), classic()));
    prompter->chosen_files.push_back({file(QStringLiteral("bg.bac"), "20 80\n10 100\n")});
    window->import_background_points(key(), 1);
    const QList<bg::Point> points = bg::read_points(lines(), bg::blocks_for(lines(), 1).first());
    ASSERT_EQ(points.size(), 2);
    // The file lists 20 before 10, so a first position of 20 shows that the import did not sort.
    EXPECT_EQ(points[0].position, 20.0);
}

TEST_F(PatternCommandTest, RefineAndFixAllReportWhatTheyChangedAndRefuseWhenNothingWould)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    const QString points = QStringLiteral("background");
    // The point at 10 lies in the excluded region [0, 10] and is already refined.
    window->set_background_codes(key(), 1, points, true);
    EXPECT_EQ(status(), "Refining 5 background codes for pattern 1");
    expect_single_undo();
    // Called twice on purpose: the first call makes sure every code is set, whatever state the
    // undo check left, and the second then finds nothing to change.
    window->set_background_codes(key(), 1, points, true);
    window->set_background_codes(key(), 1, points, true);
    EXPECT_EQ(status(), "Every background code for pattern 1 is already set");

    // Fixing counts differently from refining: it reports all the codes in the block, not just
    // those that changed.
    window->set_background_codes(key(), 1, points, false);
    EXPECT_EQ(status(), "Fixed 6 background codes for pattern 1");
    const QString fixed = text();
    // Codes that are all 0.00 already: still counted as fixed, the text unchanged and no
    // further undo step.
    window->set_background_codes(key(), 1, points, false);
    EXPECT_EQ(status(), "Fixed 6 background codes for pattern 1");
    EXPECT_EQ(text(), fixed);

    ASSERT_TRUE(open(QStringLiteral("zeros.qcf"), with_points("        10.0000       210.5000         0.00\n"
                                                              "        30.0000       190.0000         0.00\n"
                                                              "        50.0000       175.0000         0.00\n",
                                                              3)));
    window->set_background_codes(key(), 1, points, false);
    EXPECT_EQ(status(), "Fixed 3 background codes for pattern 1");

    // These rows hold a position and a height but no code column, so there is nothing to fix and
    // the command must refuse without writing.
    ASSERT_TRUE(open(QStringLiteral("bare.qcf"), with_points("        10.0000       210.5000\n        30.0000       190.0000\n", 2)));
    window->set_background_codes(key(), 1, points, false);
    EXPECT_EQ(status(), "This background has no refinement codes to change");
    expect_untouched();
    // The name picks the kind of block to change. This pattern has a point table, so asking for
    // coefficients finds no block.
    window->set_background_codes(key(), 1, QStringLiteral("background_coefficients"), true);
    EXPECT_EQ(status(), "This pattern has no background block to change");
}

TEST_F(PatternCommandTest, UpdateNbaCountsTheTableAndLeavesItAlone)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), with_points("        10.0000       210.5000         0.00\n"
                                                            "        30.0000       190.0000         0.00\n"
                                                            "        50.0000       175.0000         0.00\n",
                                                            5)));
    // The file declares 5 above three rows, and the count is corrected to the rows, never the rows
    // to the count.
    window->update_background_count(key(), 1);
    EXPECT_EQ(status(), "Nba for pattern 1 is now 3");
    EXPECT_EQ(declared_nba(text()), 3);
    expect_single_undo();
}

TEST_F(PatternCommandTest, ExcludedRegionsAreCheckedRowByRowAndWrittenWithTheirCount)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    QString shown;
    // The true passed to edit_excluded_regions below makes the dialog open with an extra blank
    // row, already current and ready for typing.
    on_next_dialog<ExcludedRegionsDialog>([&](ExcludedRegionsDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Excluded regions - pattern 1");
        ASSERT_EQ(d.table->rowCount(), 2);   // the one read, and the one start_new added
        EXPECT_EQ(d.table->item(0, 1)->text(), "10.00");
        EXPECT_EQ(d.table->currentRow(), 1);
        // Low 5 above High 3 must be refused. The second row is still blank at this point, yet the
        // message names row 1, the first one in error.
        d.table->item(0, 0)->setText("5");
        d.table->item(0, 1)->setText("3");
        d.accept();
        shown = d.error_label->text();
        EXPECT_NE(d.result(), QDialog::Accepted);
        // The dialog survived the refusal, so the same rows can be corrected and accepted when the
        // handler returns.
        d.table->item(0, 1)->setText("5");   // Low equal to High is a region
        d.table->item(1, 0)->setText("100");
        d.table->item(1, 1)->setText("120.5");
    });
    window->edit_excluded_regions(key(), 1, true);
    EXPECT_EQ(shown, "Row 1: Low (5) is above High (3).");
    EXPECT_EQ(status(), "Updated the excluded regions for pattern 1");
    // The declared count and the rows actually read are checked separately, since either could be
    // written without the other.
    EXPECT_EQ(core::excluded_regions::declared_count(core::text::split_lines(text())), 2);
    EXPECT_EQ(core::excluded_regions::read(core::text::split_lines(text())).size(), 2);
    expect_single_undo();
}

TEST_F(PatternCommandTest, UpdateNexAlwaysWritesAndReports)
{
    QByteArray three = classic();
    // Adds two region rows without touching the declared count, so the command has to find all
    // three by reading the rows.
    three.replace("        0.00       10.00\n", "        0.00       10.00\n       40.00       42.00\n       60.00       61.00\n");
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), three));
    window->update_excluded_count(key(), 1);
    EXPECT_EQ(status(), "Nex for pattern 1 is now 3");
    expect_single_undo();
    // By the second of these calls the count is already 3, and the command must still report it
    // instead of claiming there is nothing to do.
    window->update_excluded_count(key(), 1);
    window->update_excluded_count(key(), 1);
    EXPECT_EQ(status(), "Nex for pattern 1 is now 3");
}

TEST_F(PatternCommandTest, CancellingAnyBackgroundDialogLeavesTheText)
{
    ASSERT_TRUE(open(QStringLiteral("cor.qcf"), classic()));
    // Stays in place for all the dialogs below. It edits the first cell before rejecting, so there
    // is a real change for the cancel to throw away.
    prompter->on_exec = [](QDialog& d) {
        // The same handler also serves the type dialog, which offers a list of kinds, so a missing
        // table must be tolerated.
        if (auto* table = d.findChild<QTableWidget*>())
            if (table->rowCount() > 0 && table->item(0, 0))
                table->item(0, 0)->setText("1");
        return int(QDialog::Rejected);
    };
    window->edit_background(key(), 1, QStringLiteral("background"));
    window->change_background_type(key(), 1);
    window->edit_excluded_regions(key(), 1, true);
    expect_untouched();
    // A key that matches no open document must do nothing, leaving the open one as it was.
    window->edit_background(QStringLiteral("no such document"), 1, QStringLiteral("background"));
    expect_untouched();
}

} // namespace
} // namespace test_pattern_commands_background
} // namespace edit_orvel::ui
