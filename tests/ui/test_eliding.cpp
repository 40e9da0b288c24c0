// Labels shortened to their room: the end that tells tabs and tree rows apart stays in sight.
#include "window_fixture.h"

#include "ui/panels/structure_tree.h"
#include "ui/widgets/elide.h"
#include "ui/widgets/tab_bar.h"

#include <QFile>
#include <QFontMetrics>
#include <QTest>
#include <QTreeWidget>

namespace test_eliding {

using namespace edit_orvel::ui;
using namespace edit_orvel::ui::test_support;

namespace {

// The single character U+2026, not three dots. The tests look for it in shortened text and add its
// width when they work out a room, so text shortened with any other sign fails them.
const QString ELLIPSIS(QChar(0x2026));

TEST(KeptTail, IsTheUnsavedMarkAndThePatternReferenceAtTheEnd)
{
    struct C {
        const char* label;
        const char* tail;
    };
    // Trailing spaces count as part of the tail, and a digit inside a name does not start one:
    // "run2.qcf*" keeps only its mark. A label with nothing to keep gives an empty tail.
    const C cases[] = {
        {"quartz.qcf", ""},
        {"quartz.qcf*", "*"},
        {"run2.qcf*", "*"},
        {"Background for Pattern# 3", "for Pattern# 3"},
        {"Background  for Pattern#  3  ", "for Pattern#  3  "},
        {"Instrument -> Patt#: 12*", "-> Patt#: 12*"},
        {"Excluded regions pattern 4", "pattern 4"},
        {"Scale 10", "10"},
        {"Phase 2: Quartz", ""},
    };
    for (const C& c : cases) {
        const QString label = QString::fromUtf8(c.label);
        // The tail comes back as a length counted from the end, so "Scale 10" gives 2 and right(2)
        // is "10", while 0 gives an empty string.
        EXPECT_EQ(label.right(elide::kept_tail(label)), QString::fromUtf8(c.tail)) << c.label;
    }
}

TEST(KeepingTail, ShortensTheMiddleAndKeepsTheTailWhole)
{
    const QFontMetrics fm(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString five = QStringLiteral("Background coefficients for Pattern# 5");
    const qsizetype tail = elide::kept_tail(five);
    struct C {
        const char* name;
        int width;
        QString expected_end;
    };
    const QString tail_text = five.right(tail);
    // The rooms are measured with the same metrics that do the shortening, so they hold for
    // whichever font is found. The last room is narrower than the tail itself, so the tail is cut
    // too, and only its last three characters are asked for, though "ern# 5" was measured.
    const C cases[] = {
        {"room for all", fm.horizontalAdvance(five) + 4, five},
        {"room for the tail and some", fm.horizontalAdvance(tail_text) + fm.horizontalAdvance("Backg") +
                                           fm.horizontalAdvance(ELLIPSIS),
         "for Pattern# 5"},
        {"room for less than the tail", fm.horizontalAdvance(ELLIPSIS + "ern# 5"), "# 5"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = elide::keeping_tail(five, fm, c.width, tail);
        EXPECT_LE(fm.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.expected_end)) << shown.toStdString();
        // A label that fits comes back unchanged and has no ellipsis to look for.
        if (shown != five) {
            EXPECT_TRUE(shown.contains(ELLIPSIS)) << shown.toStdString();
        }
    }
    // Without a tail the label gives way in its middle: its start and end stay.
    const QString name = QStringLiteral("a_rather_long_refinement_of_quartz_at_room_temperature.qcf");
    const QString shown = elide::keeping_tail(name, fm, fm.horizontalAdvance(name) / 2, 0);
    EXPECT_TRUE(shown.startsWith("a_r") && shown.endsWith(".qcf") && shown.contains(ELLIPSIS)) << shown.toStdString();
}

class Eliding : public WindowTest {};

TEST_F(Eliding, UnsavedTabsKeepTheirMarkAndNoTabIsCutAtTheEdge)
{
    window->resize(900, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QList<QcfEditor*> editors;
    // The names differ only just after "a_" and end alike, so a tab has to give up its middle to
    // show both the start of its name and the mark.
    for (const char* name : {"a_first_refinement_of_quartz_at_room_temperature.qcf",
                             "a_second_refinement_of_quartz_at_room_temperature.qcf",
                             "a_third_refinement_of_quartz_at_room_temperature.qcf"})
        editors << window->open_path(file(QString::fromLatin1(name), "Quartz\n"));
    for (QcfEditor* e : editors)
        e->document()->setModified(true);
    auto* bar = qobject_cast<ItalicTabBar*>(window->tabs->tabBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(wait_for([&] { return bar->tabRect(2).right() < bar->width(); }));
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(i);
        const QString shown = bar->shown_text(i);
        EXPECT_TRUE(shown.startsWith("a_") && shown.endsWith("qcf*") && shown.contains(ELLIPSIS)) << shown.toStdString();
        EXPECT_GE(bar->tabRect(i).left(), 0);
        // QRect::right() is the last pixel inside the rectangle, so in a bar 900 wide a tab may
        // reach 899 at most.
        EXPECT_LE(bar->tabRect(i).right(), bar->width() - 1);
    }
    // Saved, a tab shows its name without the mark, still shortened in the middle.
    editors[1]->document()->setModified(false);
    // With the mark still there the text would end in "qcf*" and fail the second check.
    EXPECT_TRUE(bar->shown_text(1).startsWith("a_s") && bar->shown_text(1).endsWith("qcf")) << bar->shown_text(1).toStdString();
}

} // namespace

namespace {

TEST_F(Eliding, TheFivePatternsOfAFiveBankFileReadApartInANarrowTree)
{
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QFile fixture(QStringLiteral(EDIT_ORVEL_TESTDATA "/ui/five_banks.qcf"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QcfEditor* editor = window->open_path(file("a_long_name_for_five_banks_of_one_run.qcf", fixture.readAll()));
    ASSERT_NE(editor, nullptr);
    editor->document()->setModified(true);

    QTreeWidget* tree = window->structure_tree->tree;
    tree->setFixedWidth(230);
    // The width matters as much as the row: the room for each label is taken from the tree's laid
    // out rectangles, which must already be those of the narrow tree.
    ASSERT_TRUE(wait_for([&] { return tree->topLevelItemCount() == 1 && tree->width() == 230; }));
    auto* delegate = qobject_cast<elide::TailKeepingDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Builds the option a view would hand its delegate, then asks for the text instead of painting
    // it. The rectangle comes from visualRect, so deeper rows get less room for their indentation;
    // a row under a collapsed parent would have an empty one.
    const auto shown = [&](QTreeWidgetItem* item) {
        const QModelIndex index = tree->indexFromItem(item);
        QStyleOptionViewItem option;
        option.initFrom(tree->viewport());
        option.widget = tree;
        option.font = item->font(0);
        option.rect = tree->visualRect(index);
        return delegate->shown_text(option, index);
    };

    QTreeWidgetItem* root = tree->topLevelItem(0);
    const QString document = shown(root);
    EXPECT_TRUE(document.endsWith("*") && document.contains(ELLIPSIS)) << document.toStdString();
    // Each bank is a pattern node, and each owns its background rows.
    QTreeWidgetItem* experiments = root->child(0);
    ASSERT_EQ(experiments->text(0), QStringLiteral("Experiments (5)"));
    ASSERT_EQ(experiments->childCount(), 5);
    QSet<QString> rows;
    for (int k = 0; k < 5; ++k) {
        QTreeWidgetItem* pattern = experiments->child(k);
        const QString row = shown(pattern);
        SCOPED_TRACE(row.toStdString());
        EXPECT_TRUE(row.startsWith(QStringLiteral("Pattern %1").arg(k + 1)));
        rows.insert(row);
        ASSERT_EQ(pattern->childCount(), 2);
        EXPECT_TRUE(pattern->child(1)->text(0).startsWith(QStringLiteral("Background points")));
        // The banks' background points start four lines apart: 2, 6, 10, 14 and 18.
        EXPECT_EQ(node_data(pattern->child(1)).first_line, 2 + 4 * k);
    }
    // Rows shortened to the same text would fall together in the set and leave fewer than five.
    EXPECT_EQ(rows.size(), 5);
}

} // namespace

} // namespace test_eliding
