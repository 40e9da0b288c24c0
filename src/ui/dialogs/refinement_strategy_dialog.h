// The editor of a tab's staged refinement: which refinable parameters join, or are fixed
// again, at each step.
#pragma once

#include "core/links.h"
#include "core/refinement_strategy.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QDialogButtonBox;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace edit_orvel::ui {

namespace strategy_views {
class GroupTreeModel;
class StepListModel;
class ActiveListModel;
} // namespace strategy_views

class RefinementStrategyDialog : public ThemedDialog {
    Q_OBJECT
public:
    // `strategy` may be null (the tab has none); its picks are matched to the groups of
    // `lines` by the position of their first code.
    RefinementStrategyDialog(const QString& path, const QStringList& lines,
                             const core::refinement_strategy::Strategy* strategy, QWidget* parent = nullptr);
    ~RefinementStrategyDialog() override;

    // The strategy of the steps that add or remove something; empty steps are dropped.
    core::refinement_strategy::Strategy result_strategy() const;

    // What the dialog holds, for the window and the tests.
    struct StepPicks {
        QList<int> added;   // group indices, in the order they were picked
        QList<int> removed;
    };
    const QList<core::links::LinkGroup>& groups() const { return groups_; }
    const QList<StepPicks>& steps() const { return steps_; }
    int selected_step() const { return selected_; }
    void select_step(int index);
    // The group's name in the flat lists, e.g. "Biso (1)" or "Background 2 (0:2)".
    QString display_label(int group) const;
    // The tree leaf's name, e.g. "Biso" under the atom's branch, or "Background 1".
    QString leaf_name(int group) const;
    std::optional<QString> reason(int group) const { return reasons_[group]; }
    // The State column of a group for the selected step.
    QString state_text(int group) const;
    bool is_active(int group) const { return active_[size_t(group)] != 0; }
    // The groups active at the end of the selected step, in the order of first activation.
    const QList<int>& active_order() const { return active_order_; }
    // The tree index of a group's leaf (column 0), and the group of a tree index (-1 for a branch).
    QModelIndex leaf_index(int group) const;
    int group_of(const QModelIndex& index) const;
    // The step list's text of a step.
    QString step_text(int index) const;

    // The actions, as the buttons run them on the current selections.
    void add_groups(const QList<int>& chosen);
    void remove_groups(const QList<int>& chosen);
    void new_step();
    void remove_step();
    void clear_all();

    QTreeView* tree = nullptr;
    QPushButton* add_button = nullptr;
    QListView* steps_list = nullptr;
    QPushButton* new_step_button = nullptr;
    QPushButton* remove_step_button = nullptr;
    QPushButton* clear_button = nullptr;
    QListView* active_list = nullptr;
    QPushButton* remove_button = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    friend class strategy_views::GroupTreeModel;
    friend class strategy_views::StepListModel;
    friend class strategy_views::ActiveListModel;

    void _read_groups(const QStringList& lines);
    void _name_groups();
    void _take_strategy(const QStringList& lines, const core::refinement_strategy::Strategy& strategy);
    void _recompute();
    void _refresh();
    QList<int> _chosen_in_tree() const;
    QList<int> _chosen_in_active_list() const;
    // The step's text, stopped once it is longer than `limit`.
    QString _step_text(int index, qsizetype limit) const;

    QList<core::links::LinkGroup> groups_;       // sorted by phase, pattern, line, token
    QList<std::optional<QString>> reasons_;      // why a group never refines, by group
    QStringList leaf_names_;                     // by group
    QStringList labels_;                         // by group: the flat lists' names
    bool multi_pattern_ = false;
    QList<StepPicks> steps_;
    int selected_ = 0;
    // For the selected step, recomputed after every action.
    std::vector<char> active_;
    std::vector<int> added_at_;                  // 1-based last step adding it up to the selected one
    std::vector<char> added_here_;               // the selected step adds it itself
    QList<int> active_order_;

    strategy_views::GroupTreeModel* tree_model_ = nullptr;
    strategy_views::StepListModel* step_model_ = nullptr;
    strategy_views::ActiveListModel* active_model_ = nullptr;
    bool selecting_ = false;
};

} // namespace edit_orvel::ui
