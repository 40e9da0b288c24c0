// The nodes of one control file in the structure tree, built from its lines by the format
// layer's readers, as plain records that the widget turns into items.
#pragma once

#include "core/codes.h"
#include "core/instrument_parameters.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "ui/panels/tree_node.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace edit_orvel::ui::tree_nodes {

// The theme colour a node's text is drawn in, besides the view's own.
enum class Tint : quint8 { none, danger, disabled };

// One node and its children, in tree order.
struct NodePlan {
    TreeNodeData data;
    QString text;
    RareText tooltip;  // nothing for a node without a tip of its own
    RareText swatch;   // "#rrggbb" of a 12 by 12 square icon
    QList<NodePlan> children;
    Tint tint = Tint::none;
    bool bold = false;
    bool draggable = false;
    bool drop_target = false;

    // Equal in every field and child, the whole subtree compared.
    bool operator==(const NodePlan& other) const;
};

// The display label of a kind; a kind without a label shows its own name.
QString kind_label(const QString& kind);

inline const QStringList PER_PATTERN_KINDS = {QStringLiteral("background"), QStringLiteral("background_coefficients"),
                                              QStringLiteral("excluded_regions")};
inline const QStringList GROUP_ORDER = {QStringLiteral("phase"),
                                        QStringLiteral("background"),
                                        QStringLiteral("background_coefficients"),
                                        QStringLiteral("excluded_regions"),
                                        QStringLiteral("polarisation_vectors"),
                                        QStringLiteral("basis_vectors_magnetic"),
                                        QStringLiteral("amplitudes_modes")};

// The children of a control file's root. `sections` is find_sections of `lines`, as the
// editor's re-analysis made it. Never fails: a reader that cannot read shows nothing.
QList<NodePlan> build_document(const QString& document_key, const QStringList& lines,
                               const QList<core::structure::Section>& sections);
// The same with the lines' code map already made (build_code_map of `lines`).
QList<NodePlan> build_document(const QString& document_key, const QStringList& lines,
                               const QList<core::structure::Section>& sections, const core::codes::CodeMap& code_map);

// Lets every node of `fresh` that reads exactly as the node at the same place in `before`
// (children included) share that node's storage, and returns whether the two lists are
// equal. Made where the nodes are read, off the interface thread: the tree then finds what
// a keystroke changed by comparing pointers, not every node's fields.
bool share_unchanged(QList<NodePlan>& fresh, const QList<NodePlan>& before);

// The greyed action keys of a pattern node (1-based `pattern`), in the order of their tests.
QStringList disabled_instrument_actions(const QString& instrument_type, const QStringList& lines, int pattern);

// What those tests read of the whole file, read once for all of its patterns: a file of
// hundreds of banks is then read a few times, not a few times per bank.
struct InstrumentReading {
    QList<core::structure::Section> phases;             // phase_sections of the lines
    QList<core::structure::ProfileSection> profiles;    // find_profile_sections of the lines
    bool radiation_refused = false;                      // the radiation cannot be set
    std::optional<bool> multi_pattern;                   // the multi-pattern layout; nothing when unreadable
    // Patterns 1 to `patterns` read ahead; a pattern past them is read on its own.
    int patterns = 0;
    QList<std::optional<bool>> resolution_file;          // has_resolution_file; nothing when it failed
    std::optional<core::single_crystal::PatternLines> pattern_lines; // nothing when it failed
    std::optional<QHash<int, const core::instrument_parameters::ProfileKind*>> first_phase_kinds; // current_kind, phase 0
    std::optional<QList<bool>> cw_globals;               // has_cw_globals; nothing when it failed

    static InstrumentReading of(const QStringList& lines, const QList<core::structure::Section>& phases,
                                const QList<core::structure::ProfileSection>& profiles, int patterns = 0);
};
QStringList disabled_instrument_actions(const QString& instrument_type, const QStringList& lines, int pattern,
                                        const InstrumentReading& file);

// What a declared data file is on disk: there and readable, missing, or refused by the raw
// reader in its pattern's format (with the reader's reason).
struct DataFileState {
    bool exists = true;
    std::optional<QString> refusal;
    bool operator==(const DataFileState&) const = default;
};
// The state of a data file's path read in the format of Ins (`tof` for a time-of-flight
// pattern).
using DataFileProbe = std::function<DataFileState(const QString& path, int ins, bool tof)>;
// Marks the data-file row of every pattern whose declared file is not in `folder` as the
// tree marks "(not set)", and the row of one that its pattern's Ins cannot read with that
// Ins and the reader's reason; every other row reads as the file declares it. Changes only
// the rows whose text, colour or tip differ. An Ins the raw reader does not read is not
// tried.
void mark_data_files(QList<NodePlan>& nodes, const QStringList& lines, const QString& folder, const DataFileProbe& probe);

// "Nba says 3, but 1 point is written" and its kin; the word pair follows `written`.
QString count_warning(const QString& name, int declared, int written, const QString& singular, const QString& plural);

} // namespace edit_orvel::ui::tree_nodes
