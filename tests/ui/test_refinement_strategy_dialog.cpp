// The staged-refinement editor: its tree of refinable parameters, the steps and their
// picks, what it hands back, the window's "Strategy" command, and a staged run through the
// stand-in refinement program that checks every step's codes on disk.
#include "ui/dialogs/refinement_strategy_dialog.h"
#include "scan_data.h"

#include "core/box_limits.h"
#include "core/history.h"
#include "core/links.h"
#include "core/refinement_strategy.h"
#include "core/restraints.h"
#include "core/text.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/widgets/panel_kit.h"
#include "standin_run_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace test_refinement_strategy_dialog {

using namespace edit_orvel;
using namespace edit_orvel::ui;
namespace rs = edit_orvel::core::refinement_strategy;
using test_support::read_file;

namespace {

QStringList fixture(const QString& name)
{
    return core::text::split_lines(QString::fromUtf8(read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + name)));
}

QStringList ceria()
{
    return fixture(QStringLiteral("results/ceo2.qcf"));
}

// The leaf's branches and name joined by "/", e.g. "Phase 1/Atoms/Ce/Biso".
QString path_of(const RefinementStrategyDialog& dialog, int group)
{
    QStringList parts;
    for (QModelIndex i = dialog.leaf_index(group); i.isValid(); i = i.parent())
        parts.prepend(i.data().toString());
    return parts.join(QLatin1Char('/'));
}

int group_at(const RefinementStrategyDialog& dialog, const QString& path)
{
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (path_of(dialog, g) == path)
            return g;
    ADD_FAILURE() << "no leaf " << path.toStdString();
    return -1;
}

QStringList labels(const RefinementStrategyDialog& dialog, const QList<int>& groups)
{
    QStringList out;
    for (int g : groups)
        out << dialog.display_label(g);
    return out;
}

bool enabled(const RefinementStrategyDialog& dialog, int group)
{
    return dialog.tree->model()->flags(dialog.leaf_index(group)).testFlag(Qt::ItemIsEnabled);
}

QString state_cell(const RefinementStrategyDialog& dialog, int group, int role = Qt::DisplayRole)
{
    return dialog.leaf_index(group).siblingAtColumn(1).data(role).toString();
}

// The code tokens of every group's members, in the dialog's group order.
QStringList codes_of(const QStringList& lines, const RefinementStrategyDialog& dialog, const QList<int>& groups, int shift = 0)
{
    QStringList out;
    for (int g : groups) {
        QStringList member_codes;
        for (const core::links::LinkedParameter& m : dialog.groups()[g].members)
            member_codes << core::text::token_at(lines[m.line + (m.line >= 1 ? shift : 0)], m.column).toString();
        out << member_codes.join(QLatin1Char('/'));
    }
    return out;
}

const QString ZERO = QStringLiteral("Background & global (Pattern 1)/Zero");
const QString BISO_CE = QStringLiteral("Phase 1/Atoms/Ce/Biso");
const QString BISO_O = QStringLiteral("Phase 1/Atoms/O/Biso");
const QString SCALE = QStringLiteral("Phase 1/Profile (Pattern 1)/Scale");
const QString CELL_A = QStringLiteral("Phase 1/Profile (Pattern 1)/a");
const QString U = QStringLiteral("Phase 1/Profile (Pattern 1)/U");

// --- The tree ---------------------------------------------------------------------------

struct LeafCase {
    const char* name;
    const char* fixture;
    const char* path;
    const char* label; // in the flat lists
    const char* state;
};

class StrategyTree : public ::testing::TestWithParam<LeafCase> {};

TEST_P(StrategyTree, PlacesEachGroupUnderItsBranches)
{
    const LeafCase& c = GetParam();
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), fixture(QString::fromLatin1(c.fixture)), nullptr);
    const int g = group_at(dialog, QString::fromUtf8(c.path));
    ASSERT_GE(g, 0);
    EXPECT_EQ(dialog.display_label(g), QString::fromUtf8(c.label));
    EXPECT_EQ(dialog.state_text(g), QString::fromUtf8(c.state));
    EXPECT_TRUE(enabled(dialog, g));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StrategyTree,
    ::testing::Values(LeafCase{"atom_field", "results/ceo2.qcf", "Phase 1/Atoms/Ce/Biso", "Biso (Ce) (1)", "Parameter 2"},
                      LeafCase{"fixed_atom_field", "results/ceo2.qcf", "Phase 1/Atoms/O/X", "X (O) (1)", "Fixed"},
                      LeafCase{"linked_cell", "results/ceo2.qcf", "Phase 1/Profile (Pattern 1)/a", "a (1)", "Parameter 7 - 3 tied together"},
                      LeafCase{"instrument", "results/ceo2.qcf", "Background & global (Pattern 1)/Zero", "Zero", "Parameter 1"},
                      // Unnamed background coefficients are numbered within their branch.
                      LeafCase{"unnamed_background", "results/two_patterns.qcf", "Background & global (Pattern 1)/Background 2",
                               "Background 2", "Parameter 2"},
                      LeafCase{"second_phase", "results/two_patterns.qcf", "Phase 2/Profile (Pattern 1)/Scale", "Scale (2)", "Parameter 5"},
                      LeafCase{"global_without_pattern", "results/two_patterns.qcf", "Background & global/Zero", "Zero", "Parameter 3"},
                      // Points of a background table are named by their number in it.
                      LeafCase{"first_background_point", "results/ceo2.qcf", "Background & global (Pattern 1)/Background 1",
                               "Background 1", "Fixed"},
                      LeafCase{"last_background_point", "results/ceo2.qcf", "Background & global (Pattern 1)/Background 4",
                               "Background 4", "Fixed"}),
    [](const auto& row) { return std::string(row.param.name); });

// Atoms under a two-line header whose first line has single blanks: an isotropic atom's own
// codes sit under its atom by the first line's names, an atom labelled "01" keeps its name,
// and the code under a flag column is no leaf at all.
TEST(StrategyTreeOrder, AtomsUnderATwoLineHeaderAreNamedByTheirOwnLine)
{
    QStringList lines = ceria();
    const qsizetype header = lines.indexOf(
        QStringLiteral("!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes"));
    ASSERT_GE(header, 0);
    lines[header] = QStringLiteral("!Atom Typ X Y Z Biso Occ In Fin N_t Spc /Codes");
    lines.insert(header + 1, QStringLiteral("!    beta11    beta22    beta33    beta12    beta13    beta23    /Codes"));
    lines[header + 2] = QStringLiteral("Pb     PB     0.00000  0.00000  0.00000  0.31000  0.02083   0   0   0    0");
    lines[header + 3] = QStringLiteral("                 0.00     0.00     0.00    21.00     0.00      0.00");
    lines[header + 4] = QStringLiteral("01     O      0.25000  0.25000  0.25000  0.52000  0.04167   0   0   0    0");
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), lines, nullptr);
    QStringList paths;
    for (int g = 0; g < dialog.groups().size(); ++g)
        paths << path_of(dialog, g);
    for (const char* wanted : {"Phase 1/Atoms/Pb/X", "Phase 1/Atoms/Pb/Biso", "Phase 1/Atoms/Pb/Occ", "Phase 1/Atoms/01/Biso"})
        EXPECT_TRUE(paths.contains(QLatin1String(wanted))) << wanted << "\n" << paths.join(QLatin1Char('\n')).toStdString();
    for (const QString& path : paths) {
        EXPECT_FALSE(path.contains(QLatin1String("/Atoms/")) && path.contains(QLatin1String("beta"))) << path.toStdString();
        EXPECT_FALSE(path.endsWith(QLatin1String("/Pb")) || path.endsWith(QLatin1String("/01"))) << path.toStdString();
    }
    EXPECT_EQ(dialog.display_label(group_at(dialog, QStringLiteral("Phase 1/Atoms/01/Biso"))), QStringLiteral("Biso (01) (1)"));
}

TEST(StrategyTreeOrder, BranchesComeInTheOrderOfTheirFirstLeaf)
{
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), fixture(QStringLiteral("results/two_patterns.qcf")), nullptr);
    const QAbstractItemModel* model = dialog.tree->model();
    QStringList top;
    for (int r = 0; r < model->rowCount(); ++r)
        top << model->index(r, 0).data().toString();
    // Sorted by phase (none first), then pattern (none first).
    EXPECT_EQ(top, (QStringList{"Background & global", "Background & global (Pattern 1)", "Phase 1", "Phase 2"}));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Parameter"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("State"));
    EXPECT_TRUE(dialog.tree->isExpanded(model->index(2, 0)));
}

TEST(StrategyTreeOrder, MultiPatternLabelsCarryPhaseAndPattern)
{
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), fixture(QStringLiteral("multipattern/multi_three.qcf")), nullptr);
    QStringList profile_two;
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (path_of(dialog, g).startsWith(QLatin1String("Phase 1/Profile (Pattern 2)/")))
            profile_two << dialog.display_label(g);
    ASSERT_FALSE(profile_two.isEmpty());
    EXPECT_TRUE(profile_two.first().endsWith(QLatin1String(" (1:2)"))) << profile_two.first().toStdString();
    // Each pattern's background under a branch of its own.
    // and, having no phase, named by its pattern in the flat lists.
    QStringList background_two;
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (path_of(dialog, g).startsWith(QLatin1String("Background & global (Pattern 2)/")))
            background_two << dialog.display_label(g);
    ASSERT_FALSE(background_two.isEmpty());
    ASSERT_GE(background_two.size(), 3);
    EXPECT_EQ(background_two.mid(0, 3), (QStringList{"Background 1 (Pattern 2)", "Background 2 (Pattern 2)", "Background 3 (Pattern 2)"}));
}

TEST(StrategyTreeOrder, TwentyOneBackgroundPointsCanBeToldApart)
{
    // A points table of 21 rows, as a finely set background has.
    QStringList lines = ceria();
    const int header = int(lines.indexOf(QRegularExpression(QStringLiteral("!2Theta.*Background.*"))));
    ASSERT_GE(header, 0);
    QStringList rows;
    for (int i = 0; i < 21; ++i)
        rows << QStringLiteral("%1%2          0.00").arg(20.0 + 6.5 * i, 15, 'f', 4).arg(200.0 - i, 15, 'f', 4);
    int end = header + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1Char('!')))
        lines.removeAt(end);
    for (int i = 0; i < rows.size(); ++i)
        lines.insert(header + 1 + i, rows[i]);

    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), lines, nullptr);
    QStringList leaves;
    QSet<QString> names;
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (path_of(dialog, g).startsWith(QLatin1String("Background & global (Pattern 1)/Background"))) {
            leaves << path_of(dialog, g).section(QLatin1Char('/'), 1);
            names.insert(dialog.display_label(g));
        }
    ASSERT_EQ(leaves.size(), 21);
    EXPECT_EQ(names.size(), 21);
    EXPECT_EQ(leaves.first(), QStringLiteral("Background 1"));
    EXPECT_EQ(leaves[6], QStringLiteral("Background 7"));
    EXPECT_EQ(leaves.last(), QStringLiteral("Background 21"));
}

TEST(StrategyTreeOrder, AGroupTheProgramNeverRefinesCannotBePicked)
{
    // Profile matching with a constant scale: the phase's Jbt set to 2.
    QStringList lines = ceria();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("!Nat Dis Ang")))
            lines[i + 1] = QStringLiteral("   2   0   0 0.0 0.0 1.0   2   0   0   0   0       0.00000   0   7   0");
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), lines, nullptr);
    const int scale = group_at(dialog, SCALE);
    EXPECT_EQ(dialog.state_text(scale), QStringLiteral("Not refinable"));
    EXPECT_TRUE(state_cell(dialog, scale, Qt::ToolTipRole).contains(QLatin1String("scale factor is held constant")));
    EXPECT_FALSE(enabled(dialog, scale));
    dialog.add_groups({scale});
    EXPECT_TRUE(dialog.steps()[0].added.isEmpty());
    EXPECT_EQ(dialog.result_strategy().step_count(), 0);
}

// --- Steps and picks -------------------------------------------------------------------

TEST(StrategySteps, PicksAddRemoveAndComeBackInTheirFirstPlace)
{
    const QStringList lines = ceria();
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), lines, nullptr);
    const int zero = group_at(dialog, ZERO), scale = group_at(dialog, SCALE), cell = group_at(dialog, CELL_A),
              biso = group_at(dialog, BISO_CE);

    dialog.add_groups({zero, scale});
    EXPECT_EQ(dialog.state_text(zero), QStringLiteral("Step 1"));
    EXPECT_FALSE(enabled(dialog, zero));
    EXPECT_EQ(labels(dialog, dialog.active_order()), (QStringList{"Zero", "Scale (1)"}));

    dialog.new_step();
    EXPECT_EQ(dialog.selected_step(), 1);
    dialog.add_groups({cell, scale}); // Scale is active already: nothing happens to it
    dialog.remove_groups({zero});
    EXPECT_EQ(dialog.steps()[1].added, QList<int>{cell});
    EXPECT_EQ(dialog.steps()[1].removed, QList<int>{zero});
    EXPECT_EQ(labels(dialog, dialog.active_order()), (QStringList{"Scale (1)", "a (1)"}));
    EXPECT_EQ(dialog.step_text(1), QStringLiteral("Step 2 - a (1); removes Zero"));
    // Fixed again from step 2: pickable, with its own description.
    EXPECT_TRUE(enabled(dialog, zero));
    EXPECT_EQ(dialog.state_text(zero), QStringLiteral("Parameter 1"));
    // Groups the step did not add itself are drawn dim in its list; its own are not.
    const QAbstractItemModel* active = dialog.active_list->model();
    EXPECT_TRUE(active->index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(active->index(1, 0).data(Qt::ForegroundRole).isValid());

    // Adding back what this step removes undoes the removal; removing what it added undoes
    // the addition.
    dialog.add_groups({zero});
    EXPECT_TRUE(dialog.steps()[1].removed.isEmpty());
    EXPECT_TRUE(dialog.steps()[1].added == QList<int>{cell});
    dialog.remove_groups({zero, cell});
    EXPECT_EQ(dialog.steps()[1].removed, QList<int>{zero});
    EXPECT_TRUE(dialog.steps()[1].added.isEmpty());
    dialog.add_groups({cell});

    // Picked at step 2 first and then at step 1 too: from step 2 its state names step 2.
    dialog.add_groups({biso});
    dialog.select_step(0);
    dialog.add_groups({biso});
    EXPECT_EQ(dialog.state_text(biso), QStringLiteral("Step 1"));
    dialog.select_step(1);
    EXPECT_EQ(dialog.state_text(biso), QStringLiteral("Step 2"));

    dialog.new_step();
    dialog.add_groups({zero});
    // Back at step 3, in its first place; the numbering has no gap.
    EXPECT_EQ(labels(dialog, dialog.active_order()), (QStringList{"Zero", "Scale (1)", "Biso (Ce) (1)", "a (1)"}));
    dialog.new_step(); // empty: dropped from the result

    const rs::Strategy strategy = dialog.result_strategy();
    ASSERT_EQ(strategy.step_count(), 3);
    EXPECT_EQ(strategy.all_slots.size(), dialog.groups().size());
    const QList<int> watched{zero, scale, biso, cell, group_at(dialog, BISO_O)};
    const QList<QStringList> expected{
        {"11.00", "21.00000", "31.00", "0.00/0.00/0.00", "0.00"},
        {"0.00", "11.00000", "21.00", "31.00000/31.00000/31.00000", "0.00"},
        {"11.00", "21.00000", "31.00", "41.00000/41.00000/41.00000", "0.00"},
    };
    const QList<int> counts{3, 3, 4};
    for (int step = 0; step < 3; ++step) {
        const QStringList written = rs::apply_step(lines, strategy, step);
        EXPECT_EQ(codes_of(written, dialog, watched), expected[step]) << "step " << step + 1;
        EXPECT_EQ(core::links::declared_parameter_count(written), counts[step]) << "step " << step + 1;
    }
}

TEST(StrategySteps, StepButtonsKeepOneStepAtLeast)
{
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), ceria(), nullptr);
    EXPECT_FALSE(dialog.remove_step_button->isEnabled());
    dialog.add_groups({group_at(dialog, ZERO)});
    dialog.new_step_button->click();
    dialog.new_step_button->click();
    EXPECT_EQ(dialog.steps().size(), 3);
    EXPECT_TRUE(dialog.remove_step_button->isEnabled());
    dialog.select_step(0);
    dialog.remove_step_button->click();
    EXPECT_EQ(dialog.steps().size(), 2);
    EXPECT_TRUE(dialog.steps()[0].added.isEmpty());
    EXPECT_EQ(dialog.steps_list->model()->index(0, 0).data().toString(), QStringLiteral("Step 1"));
    dialog.clear_button->click();
    EXPECT_EQ(dialog.steps().size(), 1);
    EXPECT_EQ(dialog.selected_step(), 0);
    EXPECT_FALSE(dialog.remove_step_button->isEnabled());
}

TEST(StrategySteps, AStepOfManyPicksIsListedInPart)
{
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), ceria(), nullptr);
    QList<int> all;
    for (int g = 0; g < dialog.groups().size(); ++g)
        all << g;
    dialog.add_groups(all);
    const QString whole = dialog.step_text(0);
    ASSERT_GT(whole.size(), 420);
    EXPECT_TRUE(whole.endsWith(QLatin1String(", Asy4 (1)")));
    const QString shown = dialog.steps_list->model()->index(0, 0).data().toString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
    EXPECT_LT(shown.size(), whole.size());
}

TEST(StrategySteps, TheButtonsActOnWhatIsSelected)
{
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), ceria(), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int zero = group_at(dialog, ZERO), u = group_at(dialog, U), scale = group_at(dialog, SCALE);
    QItemSelectionModel* selection = dialog.tree->selectionModel();
    // Two leaves and a branch: the branch carries no group and is ignored.
    selection->select(dialog.leaf_index(zero), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(dialog.leaf_index(u), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(dialog.leaf_index(u).parent(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.add_button->click();
    EXPECT_EQ(dialog.steps()[0].added, (QList<int>{zero, u}));

    // A double click on a leaf adds it.
    const QModelIndex leaf = dialog.leaf_index(scale);
    dialog.tree->scrollTo(leaf);
    QApplication::processEvents();
    const QRect rect = dialog.tree->visualRect(leaf);
    ASSERT_TRUE(dialog.tree->viewport()->rect().contains(rect.center())) << rect.x() << "," << rect.y();
    const QPoint at = rect.center();
    QTest::mouseClick(dialog.tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dialog.tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(dialog.steps()[0].added, (QList<int>{zero, u, scale}));

    dialog.active_list->selectionModel()->select(dialog.active_list->model()->index(1, 0), QItemSelectionModel::Select);
    dialog.remove_button->click();
    EXPECT_EQ(dialog.steps()[0].added, (QList<int>{zero, scale}));

    // Choosing a row of the steps list selects that step.
    dialog.new_step_button->click();
    dialog.steps_list->setCurrentIndex(dialog.steps_list->model()->index(0, 0));
    EXPECT_EQ(dialog.selected_step(), 0);
    EXPECT_EQ(dialog.step_text(0), QStringLiteral("Step 1 - Zero, Scale (1)"));
}

// --- Opening with a strategy -----------------------------------------------------------

rs::Strategy picked(const QStringList& lines, const QList<QList<QString>>& steps)
{
    RefinementStrategyDialog dialog(QStringLiteral("x.qcf"), lines, nullptr);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (i > 0)
            dialog.new_step();
        QList<int> groups;
        for (const QString& path : steps[i])
            groups << group_at(dialog, path);
        dialog.add_groups(groups);
    }
    return dialog.result_strategy();
}

TEST(StrategyReopen, PicksComeBackByPositionAndTheLastStepIsSelected)
{
    const QStringList lines = ceria();
    const rs::Strategy strategy = picked(lines, {{ZERO}, {}, {BISO_O, SCALE}});
    ASSERT_EQ(strategy.step_count(), 2);
    RefinementStrategyDialog again(QStringLiteral("x.qcf"), lines, &strategy);
    ASSERT_EQ(again.steps().size(), 2);
    EXPECT_EQ(again.selected_step(), 1);
    EXPECT_EQ(labels(again, again.steps()[1].added), (QStringList{"Biso (O) (1)", "Scale (1)"}));
    EXPECT_EQ(again.result_strategy(), strategy);
}

TEST(StrategyReopen, FollowsPositionsWhenLinesMoved)
{
    const QStringList lines = ceria();
    const rs::Strategy strategy = picked(lines, {{ZERO}, {BISO_O}});

    // Two lines added above the atoms: Biso (O)'s old position is now Biso (Ce)'s; Zero,
    // above them, keeps its place.
    QStringList edited = lines;
    const qsizetype space_group = edited.indexOf(QStringLiteral("F m -3 m                 <--Space group symbol"));
    ASSERT_GT(space_group, 0);
    edited.insert(space_group, QStringLiteral("! two lines"));
    edited.insert(space_group, QStringLiteral("! of notes"));
    RefinementStrategyDialog after_edit(QStringLiteral("x.qcf"), edited, &strategy);
    ASSERT_EQ(after_edit.steps().size(), 2);
    EXPECT_EQ(labels(after_edit, after_edit.steps()[0].added), QStringList{"Zero"});
    EXPECT_EQ(labels(after_edit, after_edit.steps()[1].added), QStringList{"Biso (Ce) (1)"});

    // One line under the title: no pick lands on a code any more, and no step is left.

    QStringList above_all = lines;
    above_all.insert(1, QStringLiteral("! a note under the title"));
    RefinementStrategyDialog after_note(QStringLiteral("x.qcf"), above_all, &strategy);
    EXPECT_EQ(after_note.steps().size(), 1);
    EXPECT_TRUE(after_note.steps()[0].added.isEmpty());

    // The program's own global Chi2 line under the title moves everything, and the picks
    // follow it.
    QStringList stamped = lines;
    stamped.insert(1, QStringLiteral("! Current global Chi2 (Bragg contrib.) =       4.12"));
    RefinementStrategyDialog after_run(QStringLiteral("x.qcf"), stamped, &strategy);
    ASSERT_EQ(after_run.steps().size(), 2);
    EXPECT_EQ(labels(after_run, after_run.steps()[0].added), QStringList{"Zero"});
    EXPECT_EQ(labels(after_run, after_run.steps()[1].added), QStringList{"Biso (O) (1)"});
}

// --- The window's command --------------------------------------------------------------

class StrategyCommand : public test_support::WindowTest {
protected:
    bool marked() const { return window->toolbar->widgetForAction(window->strategy_action)->property("hasStrategy").toBool(); }
};

TEST_F(StrategyCommand, StoresTheDialogsStrategyOnTheTab)
{
    QcfEditor* editor = window->open_path(file(QStringLiteral("x.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
    QString title;
    prompter->on_exec = [&](QDialog& d) {
        auto& dialog = dynamic_cast<RefinementStrategyDialog&>(d);
        title = dialog.windowTitle();
        dialog.add_groups({group_at(dialog, SCALE)});
        dialog.new_step();
        dialog.new_step();
        dialog.add_groups({group_at(dialog, ZERO)});
        return int(QDialog::Accepted);
    };
    window->edit_refinement_strategy();
    EXPECT_EQ(title, QStringLiteral("Refinement strategy - %1").arg(*editor->path()));
    ASSERT_TRUE(editor->refinement_strategy);
    EXPECT_EQ(editor->refinement_strategy->step_count(), 2);
    EXPECT_TRUE(marked());

    // Cancel changes nothing; a dialog left with no picks clears the strategy.
    const auto before = editor->refinement_strategy;
    prompter->on_exec = [](QDialog& d) {
        dynamic_cast<RefinementStrategyDialog&>(d).clear_all();
        return int(QDialog::Rejected);
    };
    window->edit_refinement_strategy();
    EXPECT_EQ(editor->refinement_strategy, before);
    int shown_steps = 0;
    prompter->on_exec = [&](QDialog& d) {
        auto& dialog = dynamic_cast<RefinementStrategyDialog&>(d);
        shown_steps = int(dialog.steps().size());
        dialog.clear_all();
        return int(QDialog::Accepted);
    };
    window->edit_refinement_strategy();
    EXPECT_EQ(shown_steps, 2);
    EXPECT_FALSE(editor->refinement_strategy);
    EXPECT_FALSE(marked());
}

TEST_F(StrategyCommand, AnUnsavedTabIsNamedSoAndNoTabDoesNothing)
{
    bool opened = false;
    prompter->on_exec = [&](QDialog&) {
        opened = true;
        return int(QDialog::Rejected);
    };
    window->edit_refinement_strategy();
    EXPECT_FALSE(opened);
    window->new_file();
    QString title;
    prompter->on_exec = [&](QDialog& d) {
        title = d.windowTitle();
        return int(QDialog::Rejected);
    };
    window->edit_refinement_strategy();
    EXPECT_EQ(title, QStringLiteral("Refinement strategy - (unsaved)"));
}

// --- A staged run through the stand-in -------------------------------------------------

class StagedRun : public test_support::StandInRunTest {
protected:
    void SetUp() override
    {
        StandInRunTest::SetUp();
        // Slow enough that each step's file can be read while the program runs on it.
        scenario("slow", {{"TSK9_CYCLE_MS", "120"}});
    }
};

TEST_F(StagedRun, RunsEveryStepInOrderWithItsOwnCodes)
{
    const QString qcf = file(QStringLiteral("x.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf")));
    file(QStringLiteral("x.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
    QcfEditor* editor = window->open_path(qcf);
    const QStringList original = core::text::split_lines(editor->file_text());
    QList<int> watched;
    std::optional<RefinementStrategyDialog> reader;
    reader.emplace(QStringLiteral("x.qcf"), original, nullptr);
    for (const QString& path : {ZERO, SCALE, CELL_A, BISO_CE, U})
        watched << group_at(*reader, path);

    prompter->on_exec = [&](QDialog& d) {
        auto& dialog = dynamic_cast<RefinementStrategyDialog&>(d);
        dialog.add_groups({group_at(dialog, SCALE), group_at(dialog, ZERO)});
        dialog.new_step();
        dialog.add_groups({group_at(dialog, CELL_A)});
        dialog.new_step();
        dialog.remove_groups({group_at(dialog, ZERO)});
        dialog.add_groups({group_at(dialog, BISO_CE)});
        return int(QDialog::Accepted);
    };
    window->edit_refinement_strategy();
    ASSERT_TRUE(editor->refinement_strategy);

    // Zero, Scale, a, Biso (Ce), U; the file never had a global Chi2 line, so the program
    // adds one under the title after the first step and every code moves down a line.
    const QList<QStringList> expected{
        {"21.00", "11.00000", "0.00/0.00/0.00", "0.00", "0.00"},
        {"21.00", "11.00000", "31.00000/31.00000/31.00000", "0.00", "0.00"},
        {"0.00", "11.00000", "21.00000/21.00000/21.00000", "31.00", "0.00"},
    };
    const QList<int> counts{2, 3, 3};
    auto disk = [&] { return core::text::split_lines(QString::fromUtf8(read_file(qcf))); };

    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    for (int step = 0; step < 3; ++step) {
        const QString progress = QStringLiteral("%1 / 3").arg(step + 1);
        ASSERT_TRUE(wait_for([&] { return panel->step_card->value->text() == progress || panel->finished(); }, 20000)) << step;
        ASSERT_EQ(panel->step_card->value->text(), progress) << "the run ended before step " << step + 1;
        const QStringList lines = disk();
        EXPECT_EQ(codes_of(lines, *reader, watched, step == 0 ? 0 : 1), expected[step]) << "step " << step + 1;
        EXPECT_EQ(core::links::declared_parameter_count(lines), counts[step]) << "step " << step + 1;
    }
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 20000));
    EXPECT_TRUE(panel->accept_button->isEnabled());
    const QStringList final_lines = disk();
    EXPECT_TRUE(final_lines[1].startsWith(QLatin1String("! Current global Chi2")));
    EXPECT_EQ(codes_of(final_lines, *reader, watched, 1), expected[2]);
    // The values below the codes are the program's, never the strategy's.
    EXPECT_EQ(final_lines.size(), original.size() + 1);

    // The strategy is the tab's until it is edited away or the tab closes: the next Run
    // Tessorak is staged again, and the Strategy button keeps saying so.
    panel->accept_button->click();
    ASSERT_TRUE(wait_for([&] { return !editor->document()->isModified() && editor->file_text() == QString::fromUtf8(read_file(qcf)); }));
    ASSERT_TRUE(editor->refinement_strategy);
    EXPECT_TRUE(window->toolbar->widgetForAction(window->strategy_action)->property("hasStrategy").toBool());
}

// What each box limit (by its name) and restraint (by its identifier) holds: the label,
// section and phase of the first code carrying each number it names.
QMap<QString, QString> constrained(const QStringList& lines)
{
    const QList<core::links::LinkGroup> groups = core::links::find_link_groups(lines);
    auto named = [&](int number) {
        for (const core::links::LinkGroup& g : groups)
            if (g.number == number)
                return QStringLiteral("%1 / %2 / %3").arg(g.members.first().label, g.members.first().section).arg(g.members.first().phase.value_or(0));
        return QStringLiteral("(nothing)");
    };
    QMap<QString, QString> out;
    for (const core::box_limits::BoxLimit& limit : core::box_limits::read(lines))
        out.insert(limit.name, named(limit.number));
    for (const core::restraints::Restraint& r : core::restraints::read(lines)) {
        QStringList terms;
        for (const core::restraints::Term& t : r.terms)
            terms << named(t.parameter);
        out.insert(r.identifier, terms.join(QStringLiteral(" + ")));
    }
    return out;
}

// The dialog's group whose first code is written `code`.
int group_coded(const RefinementStrategyDialog& dialog, const char* code)
{
    for (int g = 0; g < dialog.groups().size(); ++g)
        if (dialog.groups()[g].members.first().code_text == QLatin1String(code))
            return g;
    ADD_FAILURE() << "no group coded " << code;
    return 0;
}

struct LimitedCase {
    const char* name;
    QList<QList<const char*>> steps; // each step's picks by their codes, in picking order
    QStringList kept;                // the limits and restraints the result holds
    int limits;
    int restraints;
};

class StagedLimits : public StagedRun, public ::testing::WithParamInterface<LimitedCase> {};

// Box limits on the Al occupancy, the zero and the Fe scale, and a restraint on the two
// occupancies of a two-phase file: a strategy picked through the dialog out of file order
// runs step by step, and after Accept every limit and restraint left holds the parameter
// it held before, with Nre and NLI counting them.
TEST_P(StagedLimits, HoldTheirParametersThroughEveryStepAndAccept)
{
    const LimitedCase& c = GetParam();
    scenario("converge");
    const QString qcf = file(QStringLiteral("mix.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/constraints/two_phases_limited.qcf")));
    file(QStringLiteral("mix.dat"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.dat")));
    QcfEditor* editor = window->open_path(qcf);
    const QStringList original = core::text::split_lines(editor->file_text());
    const QMap<QString, QString> before = constrained(original);
    ASSERT_EQ(before.size(), 4);
    prompter->on_exec = [&](QDialog& d) {
        auto& dialog = dynamic_cast<RefinementStrategyDialog&>(d);
        for (qsizetype s = 0; s < c.steps.size(); ++s) {
            if (s > 0)
                dialog.new_step();
            for (const char* code : c.steps[s])
                dialog.add_groups({group_coded(dialog, code)});
        }
        return int(QDialog::Accepted);
    };
    window->edit_refinement_strategy();
    ASSERT_TRUE(editor->refinement_strategy);
    ASSERT_EQ(editor->refinement_strategy->step_count(), c.steps.size());

    RefinementProgressPanel* panel = start();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(wait_for([&] { return panel->finished(); }, 30000));
    ASSERT_TRUE(panel->accept_button->isEnabled()) << panel->transcript().toStdString();
    panel->accept_button->click();
    ASSERT_TRUE(wait_for([&] { return !editor->document()->isModified() && editor->file_text() == QString::fromUtf8(read_file(qcf)); }));

    const QStringList after = core::text::split_lines(editor->file_text());
    const QMap<QString, QString> now = constrained(after);
    EXPECT_EQ(now.keys(), c.kept);
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        EXPECT_EQ(it.value(), before.value(it.key())) << it.key().toStdString();
    EXPECT_EQ(core::box_limits::declared_count(after), c.limits);
    EXPECT_EQ(core::restraints::declared_count(after), c.restraints);
    EXPECT_FALSE(core::box_limits::count_mismatch(after));
    EXPECT_FALSE(core::restraints::count_mismatch(after));
    EXPECT_FALSE(core::links::count_mismatch(after));
    // The tree finds nothing amiss in the accepted file.
    EXPECT_TRUE(core::links::check_numbering(after).isEmpty()) << core::links::check_numbering(after).join(QLatin1Char(' ')).toStdString();
    // What the history keeps is what the tab holds.
    const QList<core::history::Entry> entries = core::history::entries(qcf);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(read_file(entries[0].path), read_file(qcf));
}

INSTANTIATE_TEST_SUITE_P(
    Picks, StagedLimits,
    ::testing::Values(
        // Fe scale and a background coefficient, then zero and Al Biso, then the two
        // occupancies, Fe before Al; the Al scale and the second coefficient never.
        LimitedCase{"OccupanciesLast", {{"51.00000", "11.00"}, {"31.00", "61.00"}, {"81.00", "71.00"}},
                    {"OCC", "Occ_Al", "Scale_Fe", "Zero"}, 3, 1},
        // One step of two groups, neither limited: every row is left out, the counts say 0.
        LimitedCase{"OneStepOnUnlimitedGroups", {{"21.00", "41.00000"}}, {}, 0, 0},
        // The occupancies only, one of each phase: the limit and the restraint on them stay.
        LimitedCase{"OccupanciesAlone", {{"71.00", "81.00"}}, {"OCC", "Occ_Al"}, 1, 1}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_refinement_strategy_dialog
