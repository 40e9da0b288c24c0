// The template picker over a small catalogue, and the command that starts a tab from it.
#include "core/templates.h"
#include "ui/dialogs/template_dialog.h"
#include "ui/qcf_editor.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace edit_orvel::ui {
namespace test_template_dialog {
namespace {

using core::templates::TemplateEntry;

// Checks the picker first as a dialog of its own, over three handmade entries, and then through
// the window command that opens it. Ticking boxes and typing in the search both narrow one list,
// and from that list follow the count label, the number on each box, the details line and whether
// the use button is enabled. The command tests read the installed index instead, and a callback
// stands in for the user while the dialog is executed. The final test shows the picker for real,
// because its widths mean nothing before layout.
QList<TemplateEntry> catalogue()
{
    // The counts below follow from these tags: X-ray and Magnetic are on two entries each, but
    // only hematite has both. Hematite also lacks a title and the last two texts, which exercises
    // the fallbacks.
    return {
        {"ceo2", "a.qcf", "CeO2 X-ray", {"X-ray", "Powder", "Rietveld (structural model)"}, "1 pattern", "Main examples"},
        {"hematite", "b.qcf", "", {"X-ray", "Magnetic", "Powder"}, "", ""},
        {"mno", "sub/c.qcf", "MnO neutron", {"Neutron (constant wavelength)", "Magnetic"}, "1 phase", "Test set"},
    };
}

// The key is the plain label, while the text shown adds two spaces and a count. An unknown label
// yields a null pointer that is followed at once, so pass only labels that have a box.
QString box_text(TemplateDialog& d, const QString& label)
{
    return d.facet_boxes.value(label)->text();
}

TEST(TemplateDialog, StartsWithEveryEntryAndTheFirstCurrent)
{
    TemplateDialog d(catalogue());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("New .qcf from a template"));
    EXPECT_EQ(d.count_label->text(), QStringLiteral("3 of 3 templates"));
    ASSERT_EQ(d.list->count(), 3);
    EXPECT_EQ(d.selected_template()->name, QStringLiteral("ceo2"));
    EXPECT_TRUE(d.use_button->isEnabled());
    EXPECT_EQ(d.use_button->text(), QStringLiteral("Use as template"));
    EXPECT_EQ(d.detail->text(), QStringLiteral("a.qcf \u2014 X-ray, Powder, Rietveld (structural model)"));
    EXPECT_EQ(d.list->item(0)->toolTip(), QStringLiteral("a.qcf\nX-ray, Powder, Rietveld (structural model)"));
    EXPECT_EQ(box_text(d, "Magnetic"), QStringLiteral("Magnetic  (2)"));
    EXPECT_EQ(box_text(d, "Main examples"), QStringLiteral("Main examples  (1)"));
    // No entry has this tag, yet its box exists: the boxes come from a fixed vocabulary and not
    // from the entries at hand.
    EXPECT_FALSE(d.facet_boxes.value("Simulated annealing")->isEnabled());
}

TEST(TemplateDialog, ItemTextsLeaveOutEmptyPartsAndFallBackToTheName)
{
    // Hematite shows its name twice, once in place of the missing title and once in its usual spot
    // on the second line. No separator dots remain around the empty parts.
    const struct {
        TemplateEntry entry;
        const char* text;
    } cases[] = {
        {catalogue()[0], "CeO2 X-ray\n      1 pattern \u00B7 ceo2 \u00B7 Main examples"},
        {catalogue()[1], "hematite\n      hematite"},
        {catalogue()[2], "MnO neutron\n      1 phase \u00B7 mno \u00B7 Test set"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(template_item_text(c.entry), QString::fromUtf8(c.text)) << c.text;
}

TEST(TemplateDialog, TicksNarrowAndEveryBoxCountsWhatItWouldLeave)
{
    TemplateDialog d(catalogue());
    d.facet_boxes.value("X-ray")->setChecked(true);
    EXPECT_EQ(d.count_label->text(), QStringLiteral("2 of 3 templates"));
    EXPECT_EQ(box_text(d, "X-ray"), QStringLiteral("X-ray  (2)"));
    // The number tells how many entries would be left if this box were ticked too: ceo2 and
    // hematite remain, and only hematite is magnetic.
    EXPECT_EQ(box_text(d, "Magnetic"), QStringLiteral("Magnetic  (1)"));
    EXPECT_EQ(box_text(d, "Neutron (constant wavelength)"), QStringLiteral("Neutron (constant wavelength)  (0)"));
    EXPECT_FALSE(d.facet_boxes.value("Neutron (constant wavelength)")->isEnabled());
    // The dialog is never shown here, so isVisible would be false for every box. isHidden tells
    // whether this one was hidden explicitly.
    EXPECT_FALSE(d.facet_boxes.value("Neutron (constant wavelength)")->isHidden());

    d.facet_boxes.value("Magnetic")->setChecked(true);
    ASSERT_EQ(d.list->count(), 1);
    EXPECT_EQ(d.selected_template()->name, QStringLiteral("hematite"));
    // Listed in the vocabulary's order, whatever order they were ticked in.
    EXPECT_EQ(d.selected_facets(), (QStringList{"X-ray", "Magnetic"}));
    // Only ceo2 has this tag, and the Magnetic tick has already removed it.
    EXPECT_EQ(box_text(d, "Rietveld (structural model)"), QStringLiteral("Rietveld (structural model)  (0)"));
    // A ticked box can always be unticked.
    EXPECT_TRUE(d.facet_boxes.value("X-ray")->isEnabled());
    EXPECT_TRUE(d.facet_boxes.value("Magnetic")->isEnabled());
}

TEST(TemplateDialog, SearchThatMatchesNothingEmptiesTheChoice)
{
    TemplateDialog d(catalogue());
    d.search->setText(QStringLiteral("mno"));
    EXPECT_EQ(d.count_label->text(), QStringLiteral("1 of 3 templates"));
    // The search counts as well: only mno matches, and it is not an X-ray entry, so that box drops
    // to zero.
    EXPECT_EQ(box_text(d, "X-ray"), QStringLiteral("X-ray  (0)"));
    d.search->setText(QStringLiteral("no such compound"));
    EXPECT_EQ(d.list->count(), 0);
    // With an empty list there is no current row, so the selection is an empty optional. Check it
    // before dereferencing.
    EXPECT_EQ(d.selected_template(), std::nullopt);
    EXPECT_FALSE(d.use_button->isEnabled());
    EXPECT_TRUE(d.detail->text().isEmpty());
}

class TemplateCommandTest : public test_support::WindowTest {};

TEST_F(TemplateCommandTest, AcceptingOpensAnUntitledModifiedTabWithTheTemplateText)
{
    const QList<TemplateEntry> entries = core::templates::load_index();
    ASSERT_FALSE(entries.isEmpty());
    const QString index = core::templates::index_path();
    QFile index_file(index);
    ASSERT_TRUE(index_file.open(QIODevice::ReadOnly));
    // Kept to compare with at the end, since starting from a template must not alter the installed
    // catalogue.
    const QByteArray index_before = index_file.readAll();
    index_file.close();

    std::optional<TemplateEntry> chosen;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<TemplateDialog&>(dialog);
        // Picks the last row because the first is current from the start, so the test would
        // otherwise pass without the choice being honoured. With a single entry the two are the
        // same.
        picker.list->setCurrentRow(picker.list->count() - 1);
        // Copied out of the dialog, as the comparisons are made after the command has returned.
        chosen = picker.selected_template();
        return int(QDialog::Accepted);
    };
    const int tabs_before = window->tabs->count();
    window->new_from_template();
    ASSERT_TRUE(chosen);
    ASSERT_EQ(window->tabs->count(), tabs_before + 1);
    QcfEditor* editor = window->current_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), core::templates::read_template(*chosen));
    EXPECT_FALSE(editor->path().has_value() && !editor->path()->isEmpty());
    EXPECT_TRUE(editor->document()->isModified());
    // The template text is the starting point of the document, so Undo must not be able to take it
    // away and leave an empty tab.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
    EXPECT_EQ(window->tabs->tabText(window->tabs->currentIndex()), QStringLiteral("untitled*"));
    EXPECT_EQ(status(), QStringLiteral("Started from template '%1' - not saved anywhere yet, and its data file name is the first "
                                       "thing to correct.")
                            .arg(chosen->title.isEmpty() ? chosen->name : chosen->title));
    QFile after(index);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), index_before);
}

TEST_F(TemplateCommandTest, CancellingCreatesNothing)
{
    const int tabs_before = window->tabs->count();
    window->new_from_template(); // the scripted prompter rejects every dialog
    EXPECT_EQ(window->tabs->count(), tabs_before);
}

// At its opening size the catalogue's picker shows its facet column and every entry whole.
TEST(TemplateDialog, OpensWithTheFacetsAndEveryEntryWhole)
{
    QList<TemplateEntry> entries = catalogue();
    // The long title and long tags put the widths to the test, which the three short entries would
    // not do.
    entries.append({"long", "e.qcf", "YMnO3 - joint refinement of a neutron powder pattern and single-crystal intensities",
                    {"Neutron (constant wavelength)", "Single crystal / integrated intensities"},
                    "2 patterns \u00B7 1 phase \u00B7 Constant wavelength/Single crystal", "Main examples"});
    TemplateDialog d(entries);
    d.show();
    // Sizes and scroll bars settle only once the window is on screen, so measuring earlier would
    // give meaningless widths.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QCoreApplication::processEvents();
    auto* facets = d.findChild<QScrollArea*>();
    ASSERT_NE(facets, nullptr);
    QTRY_VERIFY(d.list->viewport()->width() > 0);
    EXPECT_FALSE(facets->horizontalScrollBar()->isVisible()) << facets->widget()->width() << " in " << facets->viewport()->width();
    EXPECT_FALSE(d.list->horizontalScrollBar()->isVisible());
    // The column hint is the width the widest entry asks for, so a viewport at least that wide
    // cuts nothing off.
    EXPECT_GE(d.list->viewport()->width(), d.list->sizeHintForColumn(0));
}

} // namespace
} // namespace test_template_dialog
} // namespace edit_orvel::ui
