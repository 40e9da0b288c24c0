// The profile parameters dialog: its pages and live switches, the number check, and the
// write-back with fresh codes, the profile function and the strain model.
#include "window_fixture.h"

#include "core/instrument_qcf.h"
#include "core/profile_parameters.h"
#include "core/single_crystal.h"
#include "core/text.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/dialogs/profile_write_back.h"

#include <QCheckBox>
#include <functional>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>
#include <QTabWidget>

namespace test_profile_parameters_dialog {

using namespace edit_orvel;
using namespace edit_orvel::ui;
namespace pparams = edit_orvel::core::profile_parameters;

namespace {

// Reads a file below the test data directory and returns its lines. `EDIT_ORVEL_TESTDATA` must be
// a string literal, since it is joined to "/" at compile time. A file that does not open is
// recorded as a failure and the reading goes on, because the fatal ASSERT macros cannot be used in
// a function that returns a value.
QStringList fixture(const char* relative)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + QString::fromLatin1(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative;
    return core::text::split_lines(QString::fromUtf8(f.readAll()));
}

// Ceria: Npr 5, Strain-Model 0, Scale refined as parameter 14, U as 7.
const QStringList CERIA = fixture("phase/two_phases.qcf");

int index_of(const QStringList& lines, const QString& marker, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(marker))
            return i;
    return -1;
}

// The first lines of the first phase's profile block: header, values and codes of the scale row.
int scale_header(const QStringList& lines)
{
    // The two spaces after the exclamation mark are part of the match. With the header at line h,
    // the values stand at h + 1 and the codes at h + 2, which is what the offsets 1 and 2 in the
    // tests mean.
    return index_of(lines, QStringLiteral("!  Scale"));
}

// Splits on runs of spaces: the empty parts are dropped, so a column's index depends on its order
// in the row and not on how wide the padding is. "  1.0   0.5" gives "1.0" at 0 and "0.5" at 1.
QStringList tokens(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// CERIA with one token of the scale row's values (1) or codes (2) line replaced.
QStringList with_scale_token(int offset, int token, const QString& text)
{
    // Works on a copy, so that `CERIA` stays as read for the other tests. Tokens count from 0:
    // offset 1 with token 6 replaces the seventh value, offset 2 with token 2 the third code.
    QStringList lines = CERIA;
    const int row = scale_header(lines) + offset;
    QStringList t = tokens(lines[row]);
    t[token] = text;
    // The row is joined again with three spaces between tokens, so the order of the columns is
    // kept but their alignment under the header is not.
    lines[row] = QStringLiteral("  ") + t.join(QStringLiteral("   "));
    return lines;
}

// Tells whether a field's value box can be edited. An unknown name records a failure and gives
// false, so a caller's `EXPECT_FALSE` cannot pass unnoticed on a misspelt field. In Qt a box
// inside a disabled parent counts as disabled too.
bool enabled(const ProfileParametersDialog& dialog, const char* name)
{
    const auto* edit = dialog.field(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit && edit->value->isEnabled();
}

// Reads a field's text whether or not it is greyed. An unknown name records a failure and gives an
// empty string instead of dereferencing null.
QString text_of(const ProfileParametersDialog& dialog, const char* name)
{
    const auto* edit = dialog.field(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit ? edit->value->text() : QString();
}

// Picks an entry by the number stored with it, not by its label or position. Setting the index
// emits the combo's change signal at once, so directly connected switches have run when this
// returns. A failed ASSERT leaves this helper only; the calling test continues.
void choose(QComboBox* combo, int data)
{
    ASSERT_NE(combo, nullptr);
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << data;
    combo->setCurrentIndex(index);
}

TEST(ProfileDialog, TheProfileFunctionEnablesExactlyItsShapeFieldsWithoutTouchingText)
{
    // Phase and pattern are counted from 1 here. The last argument is the part of the window title
    // that follows "Edit profile parameters - ".
    ProfileParametersDialog dialog(CERIA, 1, 1, QStringLiteral("Pattern 1 profile parameters"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit profile parameters - Pattern 1 profile parameters"));
    EXPECT_EQ(dialog.start_from, nullptr);
    // The doubled ampersand is Qt's escape in a tab label: a single one would mark a shortcut
    // letter, and `tabText` returns the escaped form.
    EXPECT_EQ(dialog.tabs->tabText(0), QStringLiteral("Scale && Strain"));
    EXPECT_EQ(dialog.tabs->tabText(2), QStringLiteral("Profile shape"));
    ASSERT_NE(dialog.npr_combo, nullptr);
    EXPECT_EQ(dialog.npr_combo->currentData().toInt(), 5);
    for (const char* on : {"Shape1", "U", "V", "W", "X", "GauSiz", "LorSiz"})
        EXPECT_TRUE(enabled(dialog, on)) << on;
    for (const char* off : {"Y", "S_L", "D_L"})
        EXPECT_FALSE(enabled(dialog, off)) << off;
    EXPECT_EQ(text_of(dialog, "S_L"), QStringLiteral("0.00000"));

    // Going from 5 to 7 swaps the sets: Y, S_L and D_L open and Shape1 closes, while U is open
    // under both. The texts compared below show that a switch of function greys a field without
    // clearing it, unlike a switch of strain model.
    choose(dialog.npr_combo, 7);
    for (const char* on : {"Y", "S_L", "D_L", "U"})
        EXPECT_TRUE(enabled(dialog, on)) << on;
    EXPECT_FALSE(enabled(dialog, "Shape1"));
    EXPECT_EQ(text_of(dialog, "Shape1"), QStringLiteral("0.0000"));
    EXPECT_EQ(text_of(dialog, "U"), QStringLiteral("0.010000"));
}

TEST(ProfileDialog, ACannedStrainModelEnablesItsFirstFieldsAndZeroesTheOthers)
{
    // Token 6 of the values row is the strain model, so the dialog opens on model 6, under which
    // all three Str fields can be edited.
    const QStringList lines = with_scale_token(1, 6, QStringLiteral("6"));
    ProfileParametersDialog dialog(lines, 1, 1, QString());
    ASSERT_NE(dialog.strain_combo, nullptr);
    EXPECT_EQ(dialog.strain_combo->currentData().toInt(), 6);
    // Str3 gets a value other than zero and a ticked box first; otherwise the reset checked below
    // could not be told from the state at opening.
    dialog.field(QStringLiteral("Str3"))->value->setText(QStringLiteral("0.5"));
    dialog.field(QStringLiteral("Str3"))->refine->setChecked(true);
    for (const char* on : {"Str1", "Str2", "Str3"})
        EXPECT_TRUE(enabled(dialog, on)) << on;

    choose(dialog.strain_combo, 1);
    EXPECT_TRUE(enabled(dialog, "Str1"));
    EXPECT_FALSE(enabled(dialog, "Str3"));
    EXPECT_EQ(text_of(dialog, "Str3"), QStringLiteral("0.00000"));
    EXPECT_FALSE(dialog.field(QStringLiteral("Str3"))->refine->isChecked());

    // Returning to model 6 opens Str3 again but does not bring 0.5 back: the zero written on
    // leaving the model is final.
    choose(dialog.strain_combo, 6);
    EXPECT_TRUE(enabled(dialog, "Str3"));
    EXPECT_EQ(text_of(dialog, "Str3"), QStringLiteral("0.00000"));
}

TEST(ProfileDialog, TheFamilyBoxOffersLaueClassesWithAGridPerSubRow)
{
    ProfileParametersDialog dialog(CERIA, 1, 1, QString());
    ASSERT_NE(dialog.family_box, nullptr);
    EXPECT_TRUE(dialog.family_box->isEnabled());
    // Ticking the box refills the strain combo with Laue classes and selects the first shown here,
    // triclinic, whose grid has 15 coefficients, all starting at zero.
    dialog.family_box->setChecked(true);
    ASSERT_NE(dialog.strain_combo, nullptr);
    EXPECT_EQ(dialog.strain_combo->currentText(), QStringLiteral("-1 (triclinic)"));
    EXPECT_EQ(dialog.strain_group.size(), 15);
    for (const auto& [name, edit] : dialog.strain_group)
        EXPECT_EQ(edit.value->text(), QStringLiteral("0.00000")) << name.toStdString();

    // Laue classes are looked up by their label; the ASSERT stops the test before an index of -1
    // would clear the combo's selection.
    const int cubic = dialog.strain_combo->findText(QStringLiteral("m3m (cubic)"));
    ASSERT_GE(cubic, 0);
    dialog.strain_combo->setCurrentIndex(cubic);
    QStringList names;
    for (const auto& [name, edit] : dialog.strain_group)
        names << name;
    // The comparison includes the order. S_400 before S_220 is not alphabetical, so the group has
    // to keep the order of the grid; a container sorted by name would fail here.
    EXPECT_EQ(names, (QStringList{"S_400", "S_220"}));

    // Unticking the box goes back to the numbered models at 0, under which none of the three Str
    // fields is open.
    dialog.family_box->setChecked(false);
    EXPECT_EQ(dialog.strain_combo->currentData().toInt(), 0);
    for (const char* off : {"Str1", "Str2", "Str3"})
        EXPECT_FALSE(enabled(dialog, off)) << off;
}

TEST(ProfileDialog, OkRefusesANumberThatIsNotOneAndLetsAnUnchangedGreyedFieldPass)
{
    ProfileParametersDialog dialog(CERIA, 1, 1, QString());
    dialog.field(QStringLiteral("Bov"))->value->setText(QStringLiteral("abc"));
    // `accept` is called without the dialog having been shown. `result` therefore starts at 0,
    // which equals Rejected, and the error label is checked with `isHidden`, since `isVisible` is
    // false for a child of a window that is not on screen.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.error->isHidden());
    EXPECT_EQ(dialog.error->text(), QStringLiteral("Every value must be a number - 'abc' isn't."));

    // A greyed value the file wrote in a form the number rule does not know cannot be
    // corrected on this page; it is written back as it was and does not block OK.
    QStringList odd = CERIA;
    // The values of the size row stand one line below the header that begins with U.
    const int size_values = index_of(odd, QStringLiteral("!       U")) + 1;
    // The replacement is as wide as the original: 1.0D-03 is one character shorter than 0.000000
    // and is followed by four spaces instead of three, so the columns after it stay where they
    // were.
    odd[size_values].replace(QStringLiteral("   0.000000   0.000000   0.000000    0"),
                             QStringLiteral("   1.0D-03    0.000000   0.000000    0"));
    ProfileParametersDialog greyed(odd, 1, 1, QString());
    // `replace` does nothing, silently, when its pattern is absent. These two checks make sure
    // that the odd number did reach Y and that Y is greyed, before OK is tried.
    EXPECT_FALSE(enabled(greyed, "Y"));
    EXPECT_EQ(text_of(greyed, "Y"), QStringLiteral("1.0D-03"));
    greyed.accept();
    EXPECT_EQ(greyed.result(), QDialog::Accepted);
}

TEST(ProfileDialog, APhaseWithPowderAndSingleCrystalBlocksSwitchesPages)
{
    const QStringList lines = fixture("multipattern/multi_sc.qcf");
    // With no pattern given and blocks for two patterns, the dialog offers the choice in
    // `start_from` and opens on the first, the powder page.
    ProfileParametersDialog dialog(lines, 1, std::nullopt, QString());
    ASSERT_NE(dialog.start_from, nullptr);
    EXPECT_EQ(dialog.start_from->count(), 2);
    EXPECT_EQ(dialog.start_from->itemText(1), QStringLiteral("Pattern 2"));
    EXPECT_FALSE(dialog.result_is_single_crystal());

    // Changing the entry replaces the page at once. `field` answers for the current page only, as
    // the null Sc1 at the end shows, so fields are looked up again after a switch and no pointer
    // is kept across it.
    dialog.start_from->setCurrentIndex(1);
    EXPECT_TRUE(dialog.result_is_single_crystal());
    EXPECT_EQ(dialog.tabs->tabText(2), QStringLiteral("Extinction"));
    EXPECT_TRUE(dialog.orientation_card->isHidden());
    EXPECT_EQ(dialog.orientation_note->text(), QStringLiteral("Not applicable to single-crystal phases."));
    EXPECT_EQ(dialog.strain_note->text(), QStringLiteral("Single-crystal phases have no profile Strain group - only the scale "
                                                         "factors above and the extinction parameters on the Extinction tab apply."));
    EXPECT_EQ(text_of(dialog, "Sc1"), QStringLiteral("2.5000"));
    EXPECT_TRUE(enabled(dialog, "Ext1"));
    EXPECT_FALSE(enabled(dialog, "Ext2"));
    // Ext1 is open from the start; Ext6 is checked after model 4 has been chosen, so the
    // extinction model drives its fields as the strain model does on the powder page.
    choose(dialog.ext_model_combo, 4);
    EXPECT_TRUE(enabled(dialog, "Ext6"));

    dialog.start_from->setCurrentIndex(0);
    EXPECT_EQ(dialog.tabs->tabText(2), QStringLiteral("Profile shape"));
    EXPECT_FALSE(dialog.orientation_card->isHidden());
    EXPECT_EQ(dialog.field(QStringLiteral("Sc1")), nullptr);
}

// --- write-back ------------------------------------------------------------------------------

TEST(ProfileWriteBack, OnlyABoxTheUserChangedChangesItsCode)
{
    // Scale and Bov share parameter 14 on purpose; U refines parameter 7; the fixed codes are
    // written with three decimals; the next free number is 15.
    const QStringList lines = with_scale_token(2, 2, QStringLiteral("141.00"));
    // One user action and the codes expected after it. `act` runs between opening the dialog and
    // writing back.
    struct Case {
        const char* name;
        std::function<void(ProfileParametersDialog&)> act;
        QStringList scale_codes;  // Scale, Shape1, Bov
        QString u_code;
    };
    // Looks the box up by name on the given dialog. There is no null check, so the name must exist
    // on the current page.
    auto box = [](ProfileParametersDialog& d, const char* name) { return d.field(QString::fromLatin1(name))->refine; };
    // A code is ten times the parameter number plus the multiplier: a fresh parameter 15 with
    // multiplier 1 gives 10 * 15 + 1 = 151.00. An unticked Bov becomes 0.00, with the two decimals
    // of its old 141.00, and Scale keeps 141.00000 although it shares that parameter.
    const Case cases[] = {
        {"plain OK", [](ProfileParametersDialog&) {}, {"141.00000", "0.000", "141.00"}, "71.000"},
        {"newly ticked", [&](ProfileParametersDialog& d) { box(d, "Shape1")->setChecked(true); },
         {"141.00000", "151.00", "141.00"}, "71.000"},
        {"newly unticked", [&](ProfileParametersDialog& d) { box(d, "Bov")->setChecked(false); },
         {"141.00000", "0.000", "0.00"}, "71.000"},
        {"unticked and ticked again", [&](ProfileParametersDialog& d) {
             // The box ends as it began, so U is expected to keep 71.000. Handing out a number at
             // the moment of ticking would give it a fresh 151.00 instead.
             box(d, "U")->setChecked(false);
             box(d, "U")->setChecked(true);
         },
         {"141.00000", "0.000", "141.00"}, "71.000"},
    };
    for (const Case& c : cases) {
        // Names the running case in any failure below, as the same checks serve all four.
        SCOPED_TRACE(c.name);
        ProfileParametersDialog dialog(lines, 1, 1, QString());
        // The unticking case means something only if code 141.00 has opened Bov's box ticked.
        ASSERT_TRUE(box(dialog, "Bov")->isChecked());
        c.act(dialog);
        // The edited lines come back as a new list; `lines` stays as the reference for the
        // comparisons and as the input of the next case.
        const QStringList out = write_profile_parameters(lines, 1, dialog);
        EXPECT_EQ(tokens(out[scale_header(out) + 2]).mid(0, 3), c.scale_codes);
        EXPECT_EQ(tokens(out[index_of(out, QStringLiteral("!       U")) + 2])[0], c.u_code);
        // Nothing else moved: the same number of lines and the same values.
        EXPECT_EQ(out.size(), lines.size());
        // The whole row is compared as text, so a change in its spacing would fail as well.
        EXPECT_EQ(out[scale_header(out) + 1], lines[scale_header(lines) + 1]);
    }
    // Two boxes ticked in one OK take consecutive fresh numbers in page order.
    ProfileParametersDialog both(lines, 1, 1, QString());
    // 15 is the first free number, so Shape1 on the scale row takes 151.00 and V on the later size
    // row takes 16, written 161.00.
    box(both, "Shape1")->setChecked(true);
    box(both, "V")->setChecked(true);
    const QStringList out = write_profile_parameters(lines, 1, both);
    EXPECT_EQ(tokens(out[scale_header(out) + 2])[1], QStringLiteral("151.00"));
    EXPECT_EQ(tokens(out[index_of(out, QStringLiteral("!       U")) + 2])[1], QStringLiteral("161.00"));
    // A plain OK gives back the very lines it was given.
    ProfileParametersDialog plain(lines, 1, 1, QString());
    // Equality of the complete lists covers headers, comments and spacing, which the token checks
    // above do not see.
    EXPECT_EQ(write_profile_parameters(lines, 1, plain), lines);
}

TEST(ProfileWriteBack, NprSevenAndAStrainModelBringTheirColumnsAndLorentzianLine)
{
    ProfileParametersDialog dialog(CERIA, 1, 1, QString());
    choose(dialog.npr_combo, 7);
    choose(dialog.strain_combo, 3);
    const QStringList out = write_profile_parameters(CERIA, 1, dialog);
    // Blocks hold line positions, and the write-back can add lines, so they are searched for again
    // in the output rather than carried over from the input.
    const pparams::ProfileBlock block = pparams::find_blocks(out, 1).first();
    // Stops the test here if the row is absent, since the next line dereferences it.
    ASSERT_TRUE(block.orientation_row);
    EXPECT_TRUE(block.orientation_row->fields(out).contains(QStringLiteral("S_L")));
    ASSERT_TRUE(block.lorentzian_strain);
    EXPECT_EQ(block.lorentzian_strain->value(out), QStringLiteral("0.00000"));
    EXPECT_EQ(pparams::phase_npr(out, block.scale_row), 7);
    EXPECT_EQ(pparams::current_strain_model(out, block.scale_row), 3);

    // Back to Npr 5 with model 3: the line goes again.
    ProfileParametersDialog back(out, 1, 1, QString());
    // The model is still 3, so the change of function alone has to take the Lorentzian line and
    // the S_L column away.
    choose(back.npr_combo, 5);
    const QStringList again = write_profile_parameters(out, 1, back);
    EXPECT_FALSE(pparams::find_blocks(again, 1).first().lorentzian_strain);
    EXPECT_FALSE(pparams::find_blocks(again, 1).first().orientation_row->fields(again).contains(QStringLiteral("S_L")));
}

TEST(ProfileWriteBack, AnUnchangedOkKeepsALorentzianLineTheModelDoesNotAskFor)
{
    // Builds the starting file through the dialog itself: Npr 7 with model 3 is the pair that
    // brings the Lorentzian line, as the test before this one checks.
    ProfileParametersDialog first(CERIA, 1, 1, QString());
    choose(first.npr_combo, 7);
    choose(first.strain_combo, 3);
    QStringList lines = write_profile_parameters(CERIA, 1, first);
    // The model set back to 0 by hand, the Lorentzian line left in the file.
    const pparams::ProfileBlock block = pparams::find_blocks(lines, 1).first();
    // Matches the 3 by the seven spaces before it. The ASSERT that follows confirms that the
    // model's column was the one changed.
    lines[block.scale_row.values_line].replace(QStringLiteral("       3"), QStringLiteral("       0"));
    ASSERT_EQ(pparams::current_strain_model(lines, block.scale_row), 0);
    ProfileParametersDialog dialog(lines, 1, 1, QString());
    // No box or combo is touched, so the line must survive even though the model is now 0: removal
    // belongs to a change made in the dialog, not to a tidying of the file on OK.
    const QStringList out = write_profile_parameters(lines, 1, dialog);
    EXPECT_TRUE(pparams::find_blocks(out, 1).first().lorentzian_strain);
}

TEST(ProfileWriteBack, ALaueClassGainsItsRowsWithTheTypedValuesAndStrOne)
{
    ProfileParametersDialog dialog(CERIA, 1, 1, QString());
    dialog.family_box->setChecked(true);
    const int tetragonal = dialog.strain_combo->findText(QStringLiteral("4/m (tetragonal)"));
    ASSERT_GE(tetragonal, 0);
    // The class comes before the values, because choosing it builds the grid in which S_400 and
    // S_220 are looked up.
    dialog.strain_combo->setCurrentIndex(tetragonal);
    dialog.field(QStringLiteral("S_400"))->value->setText(QStringLiteral("0.125"));
    dialog.field(QStringLiteral("S_220"))->value->setText(QStringLiteral("-0.25"));
    const QStringList out = write_profile_parameters(CERIA, 1, dialog);
    const pparams::ProfileBlock block = pparams::find_blocks(out, 1).first();
    // Choosing a Laue class also sets the phase's Str flag to 1, while Str1 on the scale row stays
    // at zero: the typed coefficients go to the new rows.
    EXPECT_EQ(pparams::phase_str_flag(out, block.scale_row), 1);
    ASSERT_TRUE(block.laue_strain);
    EXPECT_EQ(block.laue_strain->fields(out).value(QStringLiteral("S_400")), QStringLiteral("0.125"));
    EXPECT_EQ(block.laue_strain->fields(out).value(QStringLiteral("S_220")), QStringLiteral("-0.25"));
    EXPECT_EQ(block.scale_row.fields(out).value(QStringLiteral("Str1")), QStringLiteral("0.00000"));
}

TEST(ProfileWriteBack, ASingleCrystalPageWritesTheModelFirstThenScalesAndExtinctions)
{
    const QStringList lines = fixture("multipattern/multi_sc.qcf");
    // Pattern 2 is named outright, so the dialog opens on the crystal page without a choice in
    // `start_from`.
    ProfileParametersDialog dialog(lines, 1, 2, QString());
    ASSERT_TRUE(dialog.result_is_single_crystal());
    // Model 4 opens Ext6, so it is chosen before that field is filled and ticked.
    choose(dialog.ext_model_combo, 4);
    dialog.field(QStringLiteral("Ext6"))->value->setText(QStringLiteral("0.6"));
    dialog.field(QStringLiteral("Ext6"))->refine->setChecked(true);
    const QStringList out = write_profile_parameters(lines, 1, dialog);
    const core::single_crystal::SingleCrystalBlock block = core::single_crystal::find_blocks(out, 1).first();
    EXPECT_EQ(block.extinction_model(out), QStringLiteral("4"));
    // The lists count from 0, so index 5 is Ext6.
    EXPECT_EQ(block.extinctions(out)[5], QStringLiteral("0.6"));
    // Sc1 was refined and its box left alone: it keeps its code; Ext6, newly ticked, takes
    // the first fresh number.
    const int next = pparams::next_free_number(lines);
    // The block as it was before the edit supplies the code that Sc1 must keep. The free number
    // above is likewise taken from `lines`, because in `out` it is already in use.
    const core::single_crystal::SingleCrystalBlock before = core::single_crystal::find_blocks(lines, 1).first();
    EXPECT_EQ(block.scale_codes(out)[0], before.scale_codes(lines)[0]);
    EXPECT_EQ(block.extinction_codes(out)[5], QStringLiteral("%1.00").arg(10 * next + 1));
}

// --- the command --------------------------------------------------------------------------------

class ProfileCommand : public test_support::WindowTest {};

TEST_F(ProfileCommand, OkIsOneUndoStepAndAPhaseWithoutBlocksIsRefused)
{
    window->irf_guard = no_irf_resets;
    QcfEditor* editor = window->open_path(file(QStringLiteral("ceria.qcf"), CERIA.join(QLatin1Char('\n')).toUtf8()));
    const QString key = MainWindow::document_key(editor);
    // Runs in place of the modal loop: the lambda acts as the user, and what it returns counts as
    // the result of the dialog.
    prompter->on_exec = [](QDialog& dialog) {
        // A cast to a reference throws if some other dialog was opened, which fails the test
        // instead of going on with a null pointer.
        auto& profile = dynamic_cast<ProfileParametersDialog&>(dialog);
        // The tree's node names the pattern; the window names the phase as well.
        EXPECT_EQ(profile.windowTitle(), QStringLiteral("Edit profile parameters - CeO2 - Pattern 1 profile parameters"));
        profile.field(QStringLiteral("Bov"))->value->setText(QStringLiteral("0.5"));
        profile.accept();
        return dialog.result();
    };
    // The command counts phases from 0 and patterns from 1, so 0 and 1 here are reported as "phase
    // 1, pattern 1".
    window->edit_phase_profile(key, 0, 1, QStringLiteral("Pattern 1 profile parameters"));
    EXPECT_EQ(status(), QStringLiteral("Updated profile parameters for phase 1, pattern 1"));
    const QStringList now = core::text::split_lines(editor->file_text());
    EXPECT_EQ(tokens(now[scale_header(now) + 1])[2], QStringLiteral("0.5"));
    // A single undo has to restore the complete text; a write-back split into several edits would
    // leave part of it changed.
    editor->undo();
    EXPECT_EQ(core::text::split_lines(editor->file_text()), CERIA);

    prompter->on_exec = [](QDialog&) { return int(QDialog::Rejected); };
    window->edit_phase_profile(key, 0, 1, QString());
    EXPECT_EQ(core::text::split_lines(editor->file_text()), CERIA);

    bool opened = false;
    prompter->on_exec = [&opened](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    // Index 7 has no phase behind it. The flag shows that the refusal comes before a dialog opens,
    // not after one is cancelled.
    window->edit_phase_profile(key, 7, 1, QString());
    EXPECT_FALSE(opened);
    EXPECT_EQ(status(), QStringLiteral("This phase has no profile parameters to edit"));
}

TEST_F(ProfileCommand, APlainOkLeavesTheFileAsItWas)
{
    // Linked codes, a multiplier other than 1 and fixed codes with their own decimals all
    // stand as the file holds them when the user only looks and presses OK.
    QStringList linked = with_scale_token(2, 2, QStringLiteral("141.00"));
    // 70.500 is parameter 7 with multiplier 0.5, as 10 * 7 + 0.5. Rebuilding the code from the
    // ticked box alone would turn it into 71.000.
    linked[index_of(linked, QStringLiteral("!       U")) + 2].replace(QStringLiteral("71.000"), QStringLiteral("70.500"));
    struct Case {
        const char* name;
        QStringList lines;
        int pattern;
    };
    const Case cases[] = {
        {"powder page", linked, 1},
        {"single-crystal page", fixture("multipattern/multi_sc.qcf"), 2},
    };
    window->irf_guard = no_irf_resets;
    prompter->on_exec = [](QDialog& dialog) {
        dialog.accept();
        return dialog.result();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name with underscores for spaces serves as the file name, such as
        // powder_page.qcf, so the two cases do not share a file.
        QcfEditor* editor = window->open_path(
            file(QStringLiteral("%1.qcf").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))),
                 c.lines.join(QLatin1Char('\n')).toUtf8()));
        window->edit_phase_profile(MainWindow::document_key(editor), 0, c.pattern, QString());
        EXPECT_EQ(status(), QStringLiteral("Nothing to change"));
        EXPECT_EQ(core::text::split_lines(editor->file_text()), c.lines);
        // Equal text is not enough: replacing the text with itself would still mark the document
        // as modified.
        EXPECT_FALSE(editor->document()->isModified());
    }
}

// A single crystal's scale and extinction are reached from its tree node: a double-click or
// the node's menu opens the profile dialog on that pattern, whose OK writes them.
TEST_F(ProfileCommand, TheCrystalNodeOpensItsPatternsScaleAndExtinction)
{
    const QStringList lines = fixture("multipattern/multi_sc.qcf");
    window->irf_guard = no_irf_resets;
    QcfEditor* editor = window->open_path(file(QStringLiteral("joint.qcf"), lines.join(QLatin1Char('\n')).toUtf8()));
    // Searches the tree depth first and returns the first node with that label, or null. It is
    // called anew for each use, because items can be replaced when the tree is rebuilt after an
    // edit and a kept pointer would then dangle.
    const auto crystal_node = [&]() -> QTreeWidgetItem* {
        // Held in a `std::function` so that the lambda has a name it can call itself by; it
        // captures that name by reference and is used only while the variable lives.
        std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
            if (item->text(0) == QLatin1String("Pattern 2 crystal parameters"))
                return item;
            for (int i = 0; i < item->childCount(); ++i)
                if (QTreeWidgetItem* found = walk(item->child(i)))
                    return found;
            return nullptr;
        };
        QTreeWidget* tree = window->structure_tree->tree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* found = walk(tree->topLevelItem(i)))
                return found;
        return nullptr;
    };
    // The node need not be there as soon as the file is open, so the test waits up to five seconds
    // for it.
    ASSERT_TRUE(wait_for([&] { return crystal_node() != nullptr; }, 5000));

    // The caller owns the menu that is returned; the unique pointer deletes it at the end or when
    // it is reset below.
    std::unique_ptr<QMenu> menu(window->structure_tree->build_menu(crystal_node(), nullptr));
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("----") : action->text());
    EXPECT_EQ(titles, (QStringList{"Show only this", "----", "Edit scale and extinction..."}));

    QString title;
    bool crystal_page = false;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& profile = dynamic_cast<ProfileParametersDialog&>(dialog);
        title = profile.windowTitle();
        // Starts as false and is set from inside the dialog, so the later check also fails if no
        // dialog opened at all.
        crystal_page = profile.result_is_single_crystal() && profile.result_pattern() == 2;
        profile.field(QStringLiteral("Sc1"))->value->setText(QStringLiteral("2.75"));
        profile.field(QStringLiteral("Ext1"))->value->setText(QStringLiteral("0.125"));
        profile.accept();
        return dialog.result();
    };
    // The tree's own double-click (its mouse handling is driven in the tree's tests).
    Q_EMIT window->structure_tree->tree->itemDoubleClicked(crystal_node(), 0);
    EXPECT_TRUE(crystal_page);
    EXPECT_TRUE(title.contains(QStringLiteral("Pattern 2 crystal parameters"))) << title.toStdString();
    EXPECT_EQ(status(), QStringLiteral("Updated profile parameters for phase 1, pattern 2"));
    const QStringList now = core::text::split_lines(editor->file_text());
    const core::single_crystal::SingleCrystalBlock block = core::single_crystal::find_blocks(now, 1).first();
    EXPECT_EQ(block.scales(now)[0], QStringLiteral("2.75"));
    EXPECT_EQ(block.extinctions(now)[0], QStringLiteral("0.125"));
    // Only the two values changed.
    int changed = 0;
    // Adds 1 for each line that differs. The scale and the extinction values stand on separate
    // lines, so two changed values count as 2.
    for (int i = 0; i < lines.size(); ++i)
        changed += now[i] != lines[i];
    EXPECT_EQ(changed, 2);

    // The menu's entry opens the same page.
    editor->undo();
    // Cleared so that the check below depends on the menu's dialog and not on the double-click
    // before it.
    crystal_page = false;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& profile = dynamic_cast<ProfileParametersDialog&>(dialog);
        crystal_page = profile.result_is_single_crystal() && profile.result_pattern() == 2;
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(wait_for([&] { return crystal_node() != nullptr; }, 5000));
    // Built again for the current node, since the undo may have replaced the item the first menu
    // was made for. The edit entry is the last action, as the titles above establish.
    menu.reset(window->structure_tree->build_menu(crystal_node(), nullptr));
    menu->actions().last()->trigger();
    EXPECT_TRUE(crystal_page);
    EXPECT_EQ(core::text::split_lines(editor->file_text()), lines);
}

// Sigma-1 of a phase's time-of-flight block for a pattern, found by the phase.
QString sigma1_of(const QStringList& lines, int pattern, int phase_number)
{
    namespace iq = core::instrument_qcf;
    // A phase that sits a pattern out has no block there, so its number is first turned into a
    // position among the blocks that exist: once phase 1 has left pattern 2, phase 2 owns the
    // first block. The bracketed texts returned on failure convert to 0 as numbers and so cannot
    // match an expected Sigma-1.
    const std::optional<int> position = iq::block_position_of_phase(lines, pattern, phase_number);
    if (!position)
        return QStringLiteral("(no block)");
    const auto* kind = iq::current_kind(lines, pattern, *position);
    return kind ? iq::read_fields(lines, *kind, pattern, *position).value(QStringLiteral("Sigma-1")) : QStringLiteral("(no kind)");
}

TEST_F(ProfileCommand, EachPhaseEditsItsOwnBlockWhenAnEarlierPhaseSitsAPatternOut)
{
    // Two time-of-flight patterns and three phases, made with the window's own commands;
    // phases 2 and 3 are told apart by their pattern-2 Sigma-1, then phase 1 stops refining
    // against pattern 2 and loses its block there.
    window->irf_guard = no_irf_resets;
    QcfEditor* editor = window->open_path(file(QStringLiteral("two_tof.qcf"), fixture("instrument/classic_cw7.qcf").join(QLatin1Char('\n')).toUtf8()));
    const QString key = MainWindow::document_key(editor);
    // The answer is queued before the command, which asks for confirmation while it runs.
    prompter->buttons.push_back(QMessageBox::Yes);
    window->convert_to_tof(key, 1);
    ASSERT_EQ(status(), QStringLiteral("Pattern 1 is now time-of-flight")) << (prompter->messages.isEmpty() ? status() : prompter->messages.last().text).toStdString();
    // Copies the converted pattern, so that both patterns are time-of-flight; the loop then copies
    // the first phase until there are three.
    window->duplicate_experiment(key, 1);
    while (core::instrument_qcf::phase_count_for(editor->file_lines(), 1) < 3)
        window->duplicate_phase(key, 0);
    ASSERT_EQ(core::instrument_qcf::phase_count_for(editor->file_lines(), 2), 3);

    QString shown;
    // Makes a dialog action that notes the Sigma-1 shown, then types a new one. The inner lambda
    // copies `value`, a parameter that is gone when it runs, and refers to `shown`, which outlives
    // it.
    auto set_sigma1 = [&](const char* value) {
        return [&shown, value](QDialog& dialog) {
            auto& profile = dynamic_cast<ProfileParametersDialog&>(dialog);
            shown = text_of(profile, "Sigma-1");
            profile.field(QStringLiteral("Sigma-1"))->value->setText(QString::fromLatin1(value));
            profile.accept();
            return dialog.result();
        };
    };
    prompter->on_exec = set_sigma1("61.676");
    window->edit_phase_profile(key, 1, 2, QString());
    prompter->on_exec = set_sigma1("99.999");
    window->edit_phase_profile(key, 2, 2, QString());
    ASSERT_EQ(sigma1_of(editor->file_lines(), 2, 2).toDouble(), 61.676);
    ASSERT_EQ(sigma1_of(editor->file_lines(), 2, 3).toDouble(), 99.999);

    // Here the phase is given by its number, 1, not by the index that `edit_phase_profile` takes.
    // Pattern 2 is left with the blocks of phases 2 and 3.
    window->toggle_contribution(key, 1, 2, false);
    const QStringList sat_out = editor->file_lines();
    ASSERT_EQ(core::instrument_qcf::phase_count_for(sat_out, 2), 2);

    // Phase 2's dialog shows phase 2's own values, and OK writes phase 2's block alone.
    prompter->on_exec = set_sigma1("12.5");
    window->edit_phase_profile(key, 1, 2, QString());
    // Taking the second block for phase 2 would show 99.999, the value of phase 3, so the two
    // distinct numbers reveal a mix-up of phase number and block position.
    EXPECT_EQ(shown.toDouble(), 61.676);
    EXPECT_EQ(status(), QStringLiteral("Updated profile parameters for phase 2, pattern 2"));
    const QStringList after = editor->file_lines();
    EXPECT_EQ(sigma1_of(after, 2, 2).toDouble(), 12.5);
    EXPECT_EQ(sigma1_of(after, 2, 3).toDouble(), 99.999);
    // Pattern 1 still has all three phases; its blocks must not change when pattern 2 is edited.
    EXPECT_EQ(sigma1_of(after, 1, 2), sigma1_of(sat_out, 1, 2));
    EXPECT_EQ(sigma1_of(after, 1, 3), sigma1_of(sat_out, 1, 3));

    // Phase 3's dialog likewise shows its own block.
    prompter->on_exec = [&shown](QDialog& dialog) {
        shown = text_of(dynamic_cast<ProfileParametersDialog&>(dialog), "Sigma-1");
        return int(QDialog::Rejected);
    };
    window->edit_phase_profile(key, 2, 2, QString());
    EXPECT_EQ(shown.toDouble(), 99.999);
    // Cancelling leaves the lines as they were after phase 2's edit.
    EXPECT_EQ(editor->file_lines(), after);
}

} // namespace

} // namespace test_profile_parameters_dialog
