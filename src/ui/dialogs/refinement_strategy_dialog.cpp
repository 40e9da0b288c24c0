// The staged-refinement editor: a tree of every refinable parameter with its state at the
// selected step, the list of steps and what is active in the selected one.
#include "ui/dialogs/refinement_strategy_dialog.h"

#include "core/background.h"
#include "core/templates.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace edit_orvel::ui {

namespace links = core::links;
namespace rs = core::refinement_strategy;

namespace {

// Presents a staged refinement as group indices that are picked into or removed from numbered
// steps. The dialog first reads the lines into sorted groups, names them, then builds three views
// whose models hold no pick state and read the dialog's own fields. Edits change the step lists
// and end in _refresh(), which replays the steps up to the selected one before the views redraw. A
// given strategy is matched to groups by line and token, and result_strategy() turns the indices
// back into groups. The step list must hold at least one step before anything is selected or
// refreshed.
const QString EXPLANATION = QStringLiteral(
    "Pick which parameters refine at each step - each step's own view shows everything active by then, including what "
    "earlier steps already picked. Remove one from a step to fix it again from that step onward. A parameter never "
    "picked at all stays fixed for the whole run.");

// The theme is asked on each call instead of a colour being kept, so every draw uses the colour
// the theme gives at that moment.
QColor dim_colour()
{
    return theme::color(QStringLiteral("panel.text_dim")).qcolor();
}

qint64 position_key(int line, int token)
{
    return (qint64(line) << 32) | quint32(token);
}

// "field(atom)", with blanks allowed inside the parentheses and after them.
constexpr qsizetype SHOWN_STEP_TEXT = 400;

// The first part is greedy, so the last pair of parentheses is taken as the atom: "x(Fe1)" gives
// "x" and "Fe1", and "a(b)(c)" gives "a(b)" and "c". Either part may come out blank, which is why
// the callers also test the trimmed captures.
const QRegularExpression ATOM_FIELD_RE(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));

} // namespace

namespace strategy_views {

// The refinable groups under their phase, atom and section branches; the State column is
// read from the dialog whenever it is drawn, so a refresh only announces the change.
class GroupTreeModel : public QAbstractItemModel {
public:
    // Builds the whole tree once. Branches are looked up by parent node and name together, so an
    // "Atoms" branch under Phase 1 stays apart from the one under Phase 2, while groups that share
    // a path share its nodes. Each group then gets its own leaf with an empty stored name, because
    // data() takes leaf names from the dialog.
    GroupTreeModel(RefinementStrategyDialog* dialog, const QList<QStringList>& paths) : QAbstractItemModel(dialog), d_(dialog)
    {
        // The invisible root has to be node 0: index() and rowCount() fall back to it for an
        // invalid parent, and add_node() reads the parent's entry.
        nodes_.push_back(Node{});
        leaf_of_group_.resize(size_t(paths.size()), -1);
        QHash<QPair<int, QString>, int> branches;
        for (qsizetype g = 0; g < paths.size(); ++g) {
            int parent = 0;
            for (const QString& name : paths[g]) {
                const auto key = qMakePair(parent, name);
                auto found = branches.constFind(key);
                if (found == branches.constEnd()) {
                    found = branches.insert(key, add_node(parent, name, -1));
                }
                parent = *found;
            }
            leaf_of_group_[size_t(g)] = add_node(parent, QString(), int(g));
        }
    }

    // The internal id of an index is its position in nodes_, which is how the other methods get
    // from an index back to its node. A row or column out of range gives an invalid index.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        const int p = parent.isValid() ? int(parent.internalId()) : 0;
        if (row < 0 || column < 0 || column > 1 || row >= nodes_[size_t(p)].children.size())
            return {};
        return createIndex(row, column, quintptr(nodes_[size_t(p)].children[row]));
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        // A parent of 0 is the root, which has no index of its own, so top-level branches answer
        // with an invalid parent, as does the root's own -1.
        const int p = nodes_[size_t(child.internalId())].parent;
        if (p <= 0)
            return {};
        return createIndex(nodes_[size_t(p)].row, 0, quintptr(p));
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // By Qt's convention only column 0 has children; without this test the State cells would
        // seem to carry the same subtree again.
        if (parent.column() > 0)
            return 0;
        return int(nodes_[size_t(parent.isValid() ? parent.internalId() : 0)].children.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Parameter") : QStringLiteral("State");
    }

    // Branches show just their name. For a leaf, the name and state are fetched from the dialog at
    // each call, so the dialog's per-group lists must already be filled when a view is attached.
    // The tooltip gives the reason a group is held fixed, if there is one.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const Node& node = nodes_[size_t(index.internalId())];
        if (node.group < 0)
            return index.column() == 0 && role == Qt::DisplayRole ? QVariant(node.name) : QVariant();
        const int g = node.group;
        if (index.column() == 0)
            return role == Qt::DisplayRole ? QVariant(d_->leaf_names_[g]) : QVariant();
        switch (role) {
        case Qt::DisplayRole:
            return d_->state_text(g);
        case Qt::ToolTipRole:
            return d_->reasons_[g] ? QVariant(*d_->reasons_[g]) : QVariant();
        case Qt::ForegroundRole:
            // Besides leaves that cannot be picked now, those whose group's number tests false are
            // dimmed too, although they can still be selected.
            if (!enabled(g) || !d_->groups_[g].number)
                return dim_colour();
            return {};
        default:
            return {};
        }
    }

    // A held or already active leaf loses all its flags, so it cannot be selected for adding.
    // Branches remain selectable, and _chosen_in_tree() drops them because they have no group.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const int g = nodes_[size_t(index.internalId())].group;
        if (g >= 0 && !enabled(g))
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // Gives -1 for a branch as well as for an invalid index, so callers need a single test for "no
    // group here".
    int group_of(const QModelIndex& index) const
    {
        return index.isValid() ? nodes_[size_t(index.internalId())].group : -1;
    }
    QModelIndex leaf_index(int group) const
    {
        const int n = leaf_of_group_[size_t(group)];
        return createIndex(nodes_[size_t(n)].row, 0, quintptr(n));
    }

    // Every leaf's state may have changed: each branch's rows are announced anew.
    void states_changed()
    {
        for (size_t n = 0; n < nodes_.size(); ++n) {
            const Node& node = nodes_[n];
            // The child test also covers a root with no groups under it, where index(0, 0) would
            // be invalid.
            if (node.group >= 0 || node.children.isEmpty())
                continue;
            const QModelIndex parent = n == 0 ? QModelIndex() : createIndex(node.row, 0, quintptr(n));
            Q_EMIT dataChanged(index(0, 0, parent), index(int(node.children.size()) - 1, 1, parent));
        }
    }

private:
    // group is -1 for branches and the root, and the group's index for leaves. row is the node's
    // place among its parent's children, stored so that parent() need not search for it.
    struct Node {
        QString name;
        int group = -1;
        int parent = -1;
        int row = 0;
        QList<int> children;
    };

    // The parent must already be in nodes_. The row is the parent's child count before the new
    // node joins, so the first child gets row 0 and the third gets row 2.
    int add_node(int parent, const QString& name, int group)
    {
        const int id = int(nodes_.size());
        Node node;
        node.name = name;
        node.group = group;
        node.parent = parent;
        node.row = int(nodes_[size_t(parent)].children.size());
        nodes_.push_back(node);
        // The parent is looked up again by position, since push_back may have moved the vector's
        // contents and a reference taken before it would dangle.
        nodes_[size_t(parent)].children << id;
        return id;
    }

    // A leaf can be picked only when no reason holds it fixed and it is not yet active at the
    // selected step.
    bool enabled(int g) const { return !d_->reasons_[g] && !d_->is_active(g); }

    RefinementStrategyDialog* d_;
    // Indices handed to the view hold positions in this vector, so nodes must not be reordered or
    // erased while the model is in use.
    std::vector<Node> nodes_;
    // Maps a group index to its leaf's node, the reverse of Node::group.
    std::vector<int> leaf_of_group_;
};

// Rows are the dialog's steps in order, row 0 being "Step 1". Nothing is cached here, so after
// steps_ changes the dialog must call reset() for the view to see the new row count.
class StepListModel : public QAbstractListModel {
public:
    explicit StepListModel(RefinementStrategyDialog* dialog) : QAbstractListModel(dialog), d_(dialog) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(d_->steps_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        // A step of thousands of picks is far wider than any list; the view gets the part
        // it can show, which keeps drawing it cheap.
        const QString text = d_->_step_text(index.row(), SHOWN_STEP_TEXT);
        // _step_text() stops only once the text has passed the limit, so a length above 400 means
        // there is something to cut. The view then gets 400 characters and an ellipsis, while a
        // text of exactly 400 is shown whole.
        return text.size() > SHOWN_STEP_TEXT ? text.left(SHOWN_STEP_TEXT) + QChar(0x2026) : text;
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    RefinementStrategyDialog* d_;
};

// Lists the groups active at the selected step in the dialog's active_order_. Those carried over
// from earlier steps are dimmed, and those picked in this step keep the normal colour.
class ActiveListModel : public QAbstractListModel {
public:
    explicit ActiveListModel(RefinementStrategyDialog* dialog) : QAbstractListModel(dialog), d_(dialog) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(d_->active_order_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int g = d_->active_order_[index.row()];
        if (role == Qt::DisplayRole)
            return d_->labels_[g];
        if (role == Qt::ForegroundRole && !d_->added_here_[size_t(g)])
            return dim_colour();
        return {};
    }
    // A row outside the list gives -1, which remove_groups() ignores.
    int group_at(int row) const { return d_->active_order_.value(row, -1); }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    RefinementStrategyDialog* d_;
};

} // namespace strategy_views

// The order matters: groups and names come first because the models read them as soon as they are
// attached, the widgets come before the strategy, and _refresh() comes last because it needs the
// models, the step list and at least one step.
RefinementStrategyDialog::RefinementStrategyDialog(const QString& path, const QStringList& lines, const rs::Strategy* strategy,
                                                   QWidget* parent)
    : ThemedDialog(parent)
{
    setObjectName(QStringLiteral("refinement_strategy"));
    setModal(true);
    setWindowTitle(QStringLiteral("Refinement strategy - %1").arg(path));
    resize(panel::opening_size(880, 560));
    theme::styled(this, [] {
        return QStringLiteral("QDialog#refinement_strategy { background:%1; }").arg(theme::color(QStringLiteral("panel.background")).value());
    });

    _read_groups(lines);
    _name_groups();
    // Every group's branches, from the top of the tree down to the leaf's parent.
    QList<QStringList> paths;
    {
        for (int g = 0; g < groups_.size(); ++g) {
            const links::LinkedParameter& first = groups_[g].members.first();
            // The first member alone decides where a linked group sits. A phase 1 label "x(Fe1)"
            // outside a profile section goes to Phase 1, Atoms, Fe1; a label without an atom goes
            // to "Cell & other"; a group with no phase goes to the background branch. A pattern
            // number that is absent or 0 is left out of the branch name.
            QStringList path_of;
            const QString label = first.label.trimmed();
            if (first.phase) {
                path_of << QStringLiteral("Phase %1").arg(*first.phase);
                const bool profile = first.section.contains(QLatin1String("profile"), Qt::CaseInsensitive);
                const auto atom = ATOM_FIELD_RE.match(label);
                if (profile)
                    path_of << (first.pattern.value_or(0) != 0 ? QStringLiteral("Profile (Pattern %1)").arg(*first.pattern)
                                                                : QStringLiteral("Profile"));
                else if (atom.hasMatch() && !atom.captured(1).trimmed().isEmpty() && !atom.captured(2).trimmed().isEmpty())
                    path_of << QStringLiteral("Atoms") << atom.captured(2).trimmed();
                else
                    path_of << QStringLiteral("Cell & other");
            } else {
                path_of << (first.pattern.value_or(0) != 0 ? QStringLiteral("Background & global (Pattern %1)").arg(*first.pattern)
                                                            : QStringLiteral("Background & global"));
            }
            paths << path_of;
        }
    }
    // Every point of a background table carries the same label; its number in its table is
    // what tells twenty rows apart (and what the table editor shows beside it).
    QSet<int> point_numbered;
    {
        QHash<int, int> point_of_line;
        for (const core::background::Block& block : core::background::find_blocks(lines))
            if (block.kind == QLatin1String("points"))
                for (int i = 0; i < block.rows.size(); ++i)
                    point_of_line.insert(block.rows[i], i + 1);
        for (int g = 0; g < groups_.size(); ++g) {
            const links::LinkedParameter& first = groups_[g].members.first();
            const auto point = point_of_line.constFind(first.line);
            // Only labelled groups without a phase take a point number; the unlabelled ones are
            // numbered by the next loop.
            if (first.phase || first.label.trimmed().isEmpty() || point == point_of_line.cend())
                continue;
            // The second point of a table labelled "Bkg" becomes "Bkg 2".
            leaf_names_[g] = QStringLiteral("%1 %2").arg(first.label.trimmed()).arg(*point);
            point_numbered.insert(g);
        }
    }
    // Unnamed leaves are numbered within their branch; then the flat lists' names.
    {
        QHash<QString, int> counts;
        for (int g = 0; g < groups_.size(); ++g) {
            if (!groups_[g].members.first().label.trimmed().isEmpty())
                continue;
            // The path is joined with a control character, so two different paths are not confused
            // through ordinary separators inside their names.
            const QString branch = paths[g].join(QChar(0x1f));
            // Counting follows the sorted group order, so the numbers in a branch rise with the
            // position in the file.
            const int n = ++counts[branch];
            leaf_names_[g] = QStringLiteral("%1 %2")
                                 .arg(paths[g].first().startsWith(QLatin1String("Background")) ? QStringLiteral("Background")
                                                                                                : QStringLiteral("Parameter"))
                                 .arg(n);
        }
        for (int g = 0; g < groups_.size(); ++g) {
            const links::LinkedParameter& first = groups_[g].members.first();
            // The flat lists have no branches around a name, so they use the full label "x(Fe1)"
            // where the tree shows just "x". Numbered leaves keep their number here as well.
            QString name = first.label.trimmed().isEmpty() || point_numbered.contains(g) ? leaf_names_[g] : first.label;
            if (name.isEmpty())
                name = QStringLiteral("?");
            // With several patterns, phase 2 of pattern 1 is marked " (2:1)"; otherwise it is
            // marked " (2)". A group without a phase gets " (Pattern 1)", and only when there are
            // several patterns to tell apart.
            if (first.phase && multi_pattern_ && first.pattern.value_or(0) != 0)
                name += QStringLiteral(" (%1:%2)").arg(*first.phase).arg(*first.pattern);
            else if (first.phase)
                name += QStringLiteral(" (%1)").arg(*first.phase);
            else if (multi_pattern_ && first.pattern.value_or(0) != 0)
                name += QStringLiteral(" (Pattern %1)").arg(*first.pattern);
            labels_[g] = name;
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(dialog_kit::coloured_label(EXPLANATION, QStringLiteral("panel.text_dim"), false, this));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);

    QFrame* left = panel::card(QStringLiteral("strategy_parameters"), panel::CARD_RADIUS, splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(panel::CARD_MARGINS);
    left_layout->addWidget(dialog_kit::coloured_label(QStringLiteral("Refinable parameters"), QStringLiteral("panel.text_dim"), false, left));
    tree = new QTreeView(left);
    tree->setObjectName(QStringLiteral("strategy_tree"));
    tree_model_ = new strategy_views::GroupTreeModel(this, paths);
    tree->setModel(tree_model_);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With equal row heights the view need not measure each row, which counts when there are
    // thousands of parameters.
    tree->setUniformRowHeights(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    left_layout->addWidget(tree, 1);
    add_button = panel::flat_button(QStringLiteral("Add selected to step ->"), std::nullopt, std::nullopt, left);
    left_layout->addWidget(add_button, 0, Qt::AlignRight);

    QFrame* right = panel::card(QStringLiteral("strategy_steps"), panel::CARD_RADIUS, splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(panel::CARD_MARGINS);
    right_layout->addWidget(dialog_kit::coloured_label(QStringLiteral("Steps"), QStringLiteral("panel.text_dim"), false, right));
    steps_list = new QListView(right);
    steps_list->setObjectName(QStringLiteral("strategy_steps_list"));
    step_model_ = new strategy_views::StepListModel(this);
    steps_list->setModel(step_model_);
    steps_list->setUniformItemSizes(true);
    steps_list->setSelectionMode(QAbstractItemView::SingleSelection);
    steps_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    right_layout->addWidget(steps_list, 1);
    auto* step_buttons = new QHBoxLayout();
    new_step_button = panel::flat_button(QStringLiteral("New step"), std::nullopt, std::nullopt, right);
    remove_step_button = panel::flat_button(QStringLiteral("Remove step"), std::nullopt, std::nullopt, right);
    clear_button = panel::flat_button(QStringLiteral("Clear all"), std::nullopt, std::nullopt, right);
    step_buttons->addWidget(new_step_button);
    step_buttons->addWidget(remove_step_button);
    step_buttons->addWidget(clear_button);
    step_buttons->addStretch(1);
    right_layout->addLayout(step_buttons);
    right_layout->addWidget(dialog_kit::coloured_label(QStringLiteral("In the selected step"), QStringLiteral("panel.text_dim"), false, right));
    active_list = new QListView(right);
    active_list->setObjectName(QStringLiteral("strategy_active_list"));
    active_model_ = new strategy_views::ActiveListModel(this);
    active_list->setModel(active_model_);
    active_list->setUniformItemSizes(true);
    active_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    active_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    right_layout->addWidget(active_list, 1);
    remove_button = panel::flat_button(QStringLiteral("<- Remove selected"), std::nullopt, std::nullopt, right);
    right_layout->addWidget(remove_button, 0, Qt::AlignLeft);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(buttons);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(add_button, &QPushButton::clicked, this, [this] { add_groups(_chosen_in_tree()); });
    // A double click on a branch gives group -1 and adds nothing, leaving the view's own expanding
    // and collapsing as it is.
    connect(tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        const int g = group_of(index);
        if (g >= 0)
            add_groups({g});
    });
    connect(remove_button, &QPushButton::clicked, this, [this] { remove_groups(_chosen_in_active_list()); });
    connect(new_step_button, &QPushButton::clicked, this, &RefinementStrategyDialog::new_step);
    connect(remove_step_button, &QPushButton::clicked, this, &RefinementStrategyDialog::remove_step);
    connect(clear_button, &QPushButton::clicked, this, &RefinementStrategyDialog::clear_all);
    connect(steps_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // _refresh() sets the current row itself; without the selecting_ test that would call
        // select_step() and so _refresh() again.
        if (!selecting_ && current.isValid())
            select_step(current.row());
    });

    if (strategy)
        _take_strategy(lines, *strategy);
    // Even with no strategy, or one that matched nothing, a step must exist: the editing methods
    // index steps_[selected_] unchecked.
    if (steps_.isEmpty())
        steps_ << StepPicks{};
    // The dialog opens on the last step, where the replay covers the whole strategy.
    selected_ = int(steps_.size()) - 1;
    _refresh();
    // Expanding comes before the column sizing, so that leaf rows are among those measured.
    tree->expandAll();
    tree->resizeColumnToContents(0);
    tree->resizeColumnToContents(1);
    theme::apply_view_palette(this);
}

RefinementStrategyDialog::~RefinementStrategyDialog() = default;

// Fills groups_ and the lists that run parallel to it. A group's position after the sort is the
// index used by picks, reasons, names and tree leaves alike, so groups_ must not be reordered
// afterwards.
void RefinementStrategyDialog::_read_groups(const QStringList& lines)
{
    QList<links::LinkGroup> all = links::list_refinable_slots(lines);
    // Groups without members are dropped here because the rest of the dialog calls members.first()
    // without a test.
    all.erase(std::remove_if(all.begin(), all.end(), [](const links::LinkGroup& g) { return g.members.isEmpty(); }), all.end());
    std::stable_sort(all.begin(), all.end(), [](const links::LinkGroup& a, const links::LinkGroup& b) {
        const links::LinkedParameter& x = a.members.first();
        const links::LinkedParameter& y = b.members.first();
        const auto key = [](const links::LinkedParameter& m) {
            // A missing phase or pattern counts as -1 and so sorts first, which puts the global
            // and background groups ahead of Phase 1. Within a phase and pattern the file order
            // holds.
            return std::make_tuple(m.phase.value_or(-1), m.pattern.value_or(-1), m.line, m.column);
        };
        return key(x) < key(y);
    });
    groups_ = all;
    // The reasons not to refine come only from a phase's profile-matching mode or from the
    // time-of-flight offsets; the question, which reads the file, is asked only where one of
    // those can apply.
    const QList<int> jbt = core::templates::phase_jbt_values(lines);
    auto may_be_held = [&](const links::LinkedParameter& m) {
        // Phases count from 1 and the list from 0, so phase 2 reads jbt[1]. The range test comes
        // first to keep a phase number beyond the list from indexing past its end.
        if (m.phase && *m.phase >= 1 && *m.phase <= jbt.size() && (jbt[*m.phase - 1] == 2 || jbt[*m.phase - 1] == 3))
            return true;
        return m.pattern && (m.label == QLatin1String("Xt") || m.label == QLatin1String("Yt") || m.label == QLatin1String("Z0"));
    };
    QSet<int> patterns;
    for (const links::LinkGroup& g : std::as_const(groups_)) {
        reasons_ << (may_be_held(g.members.first()) ? links::non_refinable_reason(lines, g.members.first()) : std::nullopt);
        for (const links::LinkedParameter& m : g.members)
            if (m.pattern.value_or(0) != 0)
                patterns.insert(*m.pattern);
    }
    // Pattern numbers are gathered from all members, not only the first; 0 and absent do not
    // count. Two different numbers are needed before names carry a pattern.
    multi_pattern_ = patterns.size() > 1;
    active_.assign(size_t(groups_.size()), 0);
    added_at_.assign(size_t(groups_.size()), 0);
    added_here_.assign(size_t(groups_.size()), 0);
}

// Gives provisional names that the constructor then refines: it replaces "(unnamed)" with a number
// and rewrites every entry of labels_. Both lists stay parallel to groups_.
void RefinementStrategyDialog::_name_groups()
{
    leaf_names_.clear();
    labels_.clear();
    for (const links::LinkGroup& g : std::as_const(groups_)) {
        const links::LinkedParameter& first = g.members.first();
        const QString label = first.label.trimmed();
        QString leaf = label.isEmpty() ? QStringLiteral("(unnamed)") : label;
        const auto atom = ATOM_FIELD_RE.match(label);
        // The same test puts a group under an atom's branch in the constructor. The two must
        // agree, or the leaf would drop an atom name that no branch shows.
        if (first.phase && !first.section.contains(QLatin1String("profile"), Qt::CaseInsensitive) && atom.hasMatch()
            && !atom.captured(1).trimmed().isEmpty() && !atom.captured(2).trimmed().isEmpty())
            leaf = atom.captured(1).trimmed();
        leaf_names_ << leaf;
        labels_ << label;
    }
}

// Turns a stored strategy into group indices and appends its steps to steps_. Slots are matched by
// the line and token of their first member against each group's first member.
void RefinementStrategyDialog::_take_strategy(const QStringList& lines, const rs::Strategy& given)
{
    // The picks follow the program's own stamp of a global Chi2 line under the title; any
    // other change of the line layout leaves them at their old positions.
    const rs::Strategy strategy = rs::moved_onto(given, lines);
    QHash<qint64, int> by_position;
    for (int g = 0; g < groups_.size(); ++g)
        by_position.insert(position_key(groups_[g].members.first().line, groups_[g].members.first().column), g);
    auto match = [&](const QList<rs::Slot>& slots) {
        QList<int> out;
        QSet<int> seen;
        for (const rs::Slot& slot : slots) {
            if (slot.members.isEmpty())
                continue;
            const int g = by_position.value(position_key(slot.members.first().line, slot.members.first().token), -1);
            // Slots that match no group, groups with a reason to stay fixed, and repeats within
            // one list are passed over, so a held group never enters the picks this way.
            if (g >= 0 && !reasons_[g] && !seen.contains(g)) {
                seen.insert(g);
                out << g;
            }
        }
        return out;
    };
    for (const rs::Step& step : strategy.steps) {
        StepPicks picks{match(step.slots), match(step.removed)};
        // A step left with nothing to add or remove is not taken over, so the steps after it move
        // up by one number.
        if (!picks.added.isEmpty() || !picks.removed.isEmpty())
            steps_ << picks;
    }
}

// Each step becomes a pair of added and removed groups. Empty steps are left out, so the result
// can have fewer steps than the list shows, and none when nothing was picked.
rs::Strategy RefinementStrategyDialog::result_strategy() const
{
    QList<rs::GroupStep> pairs;
    for (const StepPicks& step : steps_) {
        if (step.added.isEmpty() && step.removed.isEmpty())
            continue;
        rs::GroupStep pair;
        for (int g : step.added)
            pair.first << groups_[g];
        for (int g : step.removed)
            pair.second << groups_[g];
        pairs << pair;
    }
    return rs::build_strategy(groups_, pairs);
}

QString RefinementStrategyDialog::display_label(int group) const
{
    return labels_[group];
}

QString RefinementStrategyDialog::leaf_name(int group) const
{
    return leaf_names_[group];
}

// The reason is tested first, then the pick, and otherwise the group describes its own current
// state. The step shown is the latest one up to the selected step that added the group.
QString RefinementStrategyDialog::state_text(int group) const
{
    if (reasons_[group])
        return QStringLiteral("Not refinable");
    if (active_[size_t(group)])
        return QStringLiteral("Step %1").arg(added_at_[size_t(group)]);
    return groups_[group].describe();
}

QModelIndex RefinementStrategyDialog::leaf_index(int group) const
{
    return tree_model_->leaf_index(group);
}

int RefinementStrategyDialog::group_of(const QModelIndex& index) const
{
    return tree_model_->group_of(index);
}

QString RefinementStrategyDialog::step_text(int index) const
{
    return _step_text(index, std::numeric_limits<qsizetype>::max());
}

// Builds "Step 2 - x(Fe1) (1); removes Scale (1)", or "Step 2" alone for an empty step. The limit
// is tested between labels, not inside them, so the text may run past it by part of a label;
// data() does the exact cut.
QString RefinementStrategyDialog::_step_text(int index, qsizetype limit) const
{
    const StepPicks& step = steps_[index];
    QString text = QStringLiteral("Step %1").arg(index + 1);
    if (step.added.isEmpty() && step.removed.isEmpty())
        return text;
    text += QStringLiteral(" - ");
    auto join = [&](const QList<int>& groups) {
        for (qsizetype i = 0; i < groups.size() && text.size() <= limit; ++i) {
            if (i > 0)
                text += QStringLiteral(", ");
            text += labels_[groups[i]];
        }
    };
    join(step.added);
    if (!step.removed.isEmpty() && text.size() <= limit) {
        if (!step.added.isEmpty())
            text += QStringLiteral("; ");
        text += QStringLiteral("removes ");
        join(step.removed);
    }
    return text;
}

// An index out of range goes to the nearest step. The clamp relies on steps_ not being empty,
// since otherwise its upper bound would be -1, below the lower one.
void RefinementStrategyDialog::select_step(int index)
{
    selected_ = std::clamp(index, 0, int(steps_.size()) - 1);
    _refresh();
}

// Picks groups into the selected step, skipping indices out of range and groups that are held or
// already active there. Picking a group that this very step removes cancels the removal, which
// lets the earlier step's pick count again.
void RefinementStrategyDialog::add_groups(const QList<int>& chosen)
{
    StepPicks& step = steps_[selected_];
    QSet<int> removed(step.removed.cbegin(), step.removed.cend());
    QSet<int> added(step.added.cbegin(), step.added.cend());
    QSet<int> restored;
    for (int g : chosen) {
        if (g < 0 || g >= groups_.size() || reasons_[g] || active_[size_t(g)])
            continue;
        if (removed.contains(g)) {
            removed.remove(g);
            restored.insert(g);
        } else if (!added.contains(g)) {
            added.insert(g);
            step.added << g;
        }
        // Marked at once so that a group named twice in chosen is skipped the second time;
        // _refresh() recomputes the flags from the steps afterwards.
        active_[size_t(g)] = 1;
    }
    // Restored groups leave the list in one pass after the loop, and the order of the others is
    // kept.
    if (!restored.isEmpty())
        step.removed.removeIf([&](int g) { return restored.contains(g); });
    _refresh();
}

// A group picked in this step is simply taken out of it. One that came from an earlier step is
// recorded as a removal here, so the earlier steps keep it and it is fixed from this step onward.
void RefinementStrategyDialog::remove_groups(const QList<int>& chosen)
{
    StepPicks& step = steps_[selected_];
    QSet<int> added(step.added.cbegin(), step.added.cend());
    QSet<int> removed(step.removed.cbegin(), step.removed.cend());
    QSet<int> undone;
    for (int g : chosen) {
        if (g < 0 || g >= groups_.size())
            continue;
        if (added.contains(g)) {
            added.remove(g);
            undone.insert(g);
        } else if (!removed.contains(g)) {
            removed.insert(g);
            step.removed << g;
        }
    }
    if (!undone.isEmpty())
        step.added.removeIf([&](int g) { return undone.contains(g); });
    _refresh();
}

// The new step goes to the end whichever step is selected, and it starts with everything active
// after the last one.
void RefinementStrategyDialog::new_step()
{
    steps_ << StepPicks{};
    selected_ = int(steps_.size()) - 1;
    _refresh();
}

void RefinementStrategyDialog::remove_step()
{
    if (steps_.size() <= 1)
        return;
    steps_.removeAt(selected_);
    // The selection stays at the same position, which now holds the next step. After removing the
    // last of three, min(2, 1) selects the second.
    selected_ = std::min(selected_, int(steps_.size()) - 1);
    _refresh();
}

// Leaves one empty step instead of none, which keeps the rule that a step can always be selected.
void RefinementStrategyDialog::clear_all()
{
    steps_ = {StepPicks{}};
    selected_ = 0;
    _refresh();
}

// Replays the steps from the first to the selected one; later steps have no effect on the view. If
// step 1 adds groups 4 and 7 and step 2 removes 4, selecting step 2 leaves just 7 active. If step
// 3 adds 4 again, selecting it shows 4 as "Step 3" and added here.
void RefinementStrategyDialog::_recompute()
{
    std::fill(active_.begin(), active_.end(), 0);
    std::fill(added_at_.begin(), added_at_.end(), 0);
    std::fill(added_here_.begin(), added_here_.end(), 0);
    QList<int> first_order;
    // Each group enters the order once, at its first pick, so one that is removed and added again
    // returns to its old place in the list.
    std::vector<char> seen(active_.size(), 0);
    for (int i = 0; i <= selected_ && i < steps_.size(); ++i) {
        for (int g : steps_[i].added) {
            if (!seen[size_t(g)]) {
                seen[size_t(g)] = 1;
                first_order << g;
            }
            active_[size_t(g)] = 1;
            added_at_[size_t(g)] = i + 1;
            if (i == selected_)
                added_here_[size_t(g)] = 1;
        }
        // Removals come after the additions of the same step, so a group in both lists ends up
        // inactive. Its added_at_ value stays behind, which is harmless to state_text() because
        // that tests active_ first.
        for (int g : steps_[i].removed)
            active_[size_t(g)] = 0;
    }
    active_order_.clear();
    for (int g : std::as_const(first_order))
        if (active_[size_t(g)])
            active_order_ << g;
}

// Every change to the steps or the selection must end here. The replay runs first because the
// models read its results as soon as they are told to redraw.
void RefinementStrategyDialog::_refresh()
{
    _recompute();
    selecting_ = true;
    step_model_->reset();
    // The model reset clears the view's current row, so it is set again from selected_, with
    // selecting_ raised to keep the signal from coming back into select_step().
    steps_list->setCurrentIndex(step_model_->index(selected_));
    selecting_ = false;
    tree_model_->states_changed();
    active_model_->reset();
    remove_step_button->setEnabled(steps_.size() > 1);
}

// Only leaves count: selecting a branch does not pick what lies under it. Sorting the indices
// makes the order in the step follow the file and not the order of the clicks.
QList<int> RefinementStrategyDialog::_chosen_in_tree() const
{
    QList<int> out;
    const QModelIndexList rows = tree->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows) {
        const int g = group_of(index);
        if (g >= 0)
            out << g;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Rows are sorted before they are turned into groups, so removals are recorded in the order the
// list shows. The result holds group indices, not rows, and so stays valid when the list is reset
// afterwards.
QList<int> RefinementStrategyDialog::_chosen_in_active_list() const
{
    QList<int> out;
    const QModelIndexList rows = active_list->selectionModel()->selectedRows(0);
    QList<int> sorted_rows;
    for (const QModelIndex& index : rows)
        sorted_rows << index.row();
    std::sort(sorted_rows.begin(), sorted_rows.end());
    for (int row : std::as_const(sorted_rows))
        out << active_model_->group_at(row);
    return out;
}

} // namespace edit_orvel::ui
