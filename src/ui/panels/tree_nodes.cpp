// The structure tree's nodes of one control file, read through the format layer.
#include "ui/panels/tree_nodes.h"

#include "core/atoms.h"
#include "core/background.h"
#include "core/box_limits.h"
#include "core/cell_parameters.h"
#include "core/codes.h"
#include "core/contributions.h"
#include "core/excluded_regions.h"
#include "core/experiment_type.h"
#include "core/instrument_parameters.h"
#include "core/instrument_qcf.h"
#include "core/instruments.h"
#include "core/links.h"
#include "core/multipattern.h"
#include "core/patterns.h"
#include "core/raw_data.h"
#include "core/restraints.h"
#include "core/single_crystal.h"
#include "core/templates.h"
#include "core/tof_conversion.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <QMap>
#include <QSet>
#include <exception>
#include <future>
#include <utility>

namespace edit_orvel::ui::tree_nodes {

namespace core = edit_orvel::core;
using core::structure::Section;

namespace {

// Turns the lines and sections of one control file into a tree of node plans: the experiments
// first, then a group for each remaining section kind, then the constraint groups. build_document
// gathers the whole-file readings into DocumentFacts while a second thread reads the constraints,
// and the helpers build each branch from those facts. build_experiments has to run before the
// other groups are ordered, because it takes the sections that patterns own out of the shared
// hash. On a finished tree, mark_data_files rewrites the data-file rows from a probe of the disk,
// and share_unchanged lets a new tree reuse the storage of an earlier one.
NodePlan node(NodeRole role, const QString& document, const QString& kind, const QString& text)
{
    NodePlan plan;
    plan.data = TreeNodeData::of(role, document, kind);
    plan.text = text;
    return plan;
}

// Joins the group label and a count: "background" with 12 gives "Background points (12)". A kind
// without a label shows its raw name.
QString counted(const QString& kind, qsizetype count)
{
    return QStringLiteral("%1 (%2)").arg(kind_label(kind)).arg(count);
}

// A warning row in the danger colour that jumps to the line of the declared value.
NodePlan warning(const QString& document, const QString& kind, const QString& text, std::optional<int> line)
{
    NodePlan plan = node(SECTION_ROLE, document, kind, text);
    plan.data.line = line.value_or(0);
    plan.tint = Tint::danger;
    return plan;
}

// Runs one capability test of a greyed list; a test that fails with an error greys nothing.
template <typename Test>
bool refused(Test&& test)
{
    try {
        // The test answers whether the action is possible, so the result is inverted: true means
        // grey it.
        return !test();
    } catch (const std::exception&) {
        // Catches what derives from std::exception; anything else passes through to the caller.
        return false;
    }
}

// Makes the row shared by pattern blocks and section groups. The range starts at the header line
// and includes last_line. The index is the caller's: the position within the kind for a section
// group, 0 for a block under a pattern.
NodePlan section_node(const QString& document, const Section& section, int index)
{
    NodePlan plan = node(SECTION_ROLE, document, section.kind, section.title);
    plan.data.index = index;
    plan.data.line = section.header_line;
    plan.data.first_line = section.header_line;
    plan.data.last_line = section.last_line;
    plan.data.title = section.title;
    return plan;
}

// What the whole file says, read once per document so that nothing below re-reads it per phase.
struct DocumentFacts {
    QList<core::patterns::Pattern> patterns;
    // The phase at position i has number i + 1, and the maps and sets below that are keyed by
    // phase use that number.
    QList<Section> phases;
    QList<core::structure::ProfileSection> profiles;
    // One value per phase row. It may be shorter than the phase list; build_document then passes
    // the phase on with no Jbt.
    QList<int> jbt_values;
    QList<core::contributions::Contribution> contributions;
    QList<QList<core::single_crystal::SingleCrystalBlock>> crystal_blocks; // per phase ordinal - 1
    QList<core::atoms::AtomCountCheck> atom_counts;                        // per phase row
    QSet<int> refinable_cells;                                             // phase ordinals
    QHash<int, QList<core::background::Block>> background_blocks;          // pattern -> its blocks
    QHash<int, QList<std::pair<int, int>>> background_types;               // pattern -> its first (pattern, Nba)
    core::excluded_regions::FileReading excluded;                          // of every pattern
    std::optional<int> npatt_line;                                         // the line of the pattern count
    // Holds positions and not copies, so profiles must not be reordered or shortened once this is
    // filled.
    QHash<int, QList<qsizetype>> profiles_of_phase;                        // phase -> indexes in profiles
    QHash<int, qsizetype> contribution_of_phase;                           // phase -> its first row in contributions
    QList<bool> pattern_flags;                                             // NPATT flags, true: refined

    // Whether the file's NPATT flag leaves a 1-based pattern out of the refinement.
    bool excluded_by_flag(int pattern) const
    {
        // A pattern beyond the flags counts as taking part. With the flags true, false, pattern 2
        // is left out (position 1 is false) and pattern 3 is not.
        return pattern >= 1 && pattern <= pattern_flags.size() && !pattern_flags[pattern - 1];
    }
};

inline const QString EXCLUDED_TIP = QStringLiteral("Left out of the refinement by its NPATT flag (0: excluded)");

// Adds a row for each section the pattern owns. Background and excluded-region rows also get a
// count and, when the declared number disagrees with what is written, a warning child; other kinds
// show their plain label.
void add_pattern_blocks(NodePlan& pattern_node, const QString& document, const QStringList& lines,
                        const DocumentFacts& facts, const QList<Section>& owned, int pattern)
{
    for (const Section& section : owned) {
        NodePlan plan = section_node(document, section, 0);
        plan.data.pattern = pattern;
        // An empty list hides nothing; the excluded-regions branch below replaces it.
        plan.data.hidden = QStringList{};
        plan.text = kind_label(section.kind);
        if (section.kind == QLatin1String("background")) {
            // Each pattern's own blocks and type only, so that no pattern walks every other's.
            const QList<core::background::Block> blocks = facts.background_blocks.value(pattern);
            // Without a point count the row keeps its bare label, with no number in brackets.
            if (const auto points = core::background::point_count(lines, pattern, blocks))
                plan.text = counted(section.kind, *points);
            if (const auto mismatch = core::background::count_mismatch(lines, pattern, blocks,
                                                                         facts.background_types.value(pattern))) {
                NodePlan w = warning(document, QStringLiteral("background_count"),
                                     count_warning(QStringLiteral("Nba"), mismatch->first, mismatch->second,
                                                   QStringLiteral("point is"), QStringLiteral("points are")),
                                     core::background::declared_count_line(lines, pattern));
                // An action chosen on the warning travels with a copy of the warning's own data
                // and not its parent's, so the pattern number has to be repeated here.
                w.data.pattern = pattern;
                plan.children << std::move(w);
            }
        } else if (section.kind == QLatin1String("excluded_regions")) {
            const qsizetype regions = core::excluded_regions::read(lines, pattern, facts.excluded).size();
            plan.text = counted(section.kind, regions);
            // Leaves one of the two region actions in the menu: with no regions "Edit regions..."
            // is hidden, with one or more "Add a region..." is.
            plan.data.hidden = QStringList{regions == 0 ? QStringLiteral("excluded.edit") : QStringLiteral("excluded.add")};
            if (const auto mismatch = core::excluded_regions::count_mismatch(lines, pattern, facts.excluded)) {
                NodePlan w = warning(document, QStringLiteral("excluded_count"),
                                     count_warning(QStringLiteral("Nex"), mismatch->first, mismatch->second,
                                                   QStringLiteral("region is"), QStringLiteral("regions are")),
                                     core::excluded_regions::declaration_row(facts.excluded, pattern));
                w.data.pattern = pattern;
                plan.children << std::move(w);
            }
        }
        pattern_node.children << std::move(plan);
    }
}

// The experiments group; takes the per-pattern sections it owns out of `groups`.
NodePlan build_experiments(const QString& document, const QStringList& lines, const DocumentFacts& facts,
                           QHash<QString, QList<Section>>& groups)
{
    NodePlan group = node(GROUP_ROLE, document, QStringLiteral("experiments"),
                          counted(QStringLiteral("experiments"), facts.patterns.size()));
    group.drop_target = true;
    // A declared count above the patterns the file writes makes no pattern of its own.
    if (facts.npatt_line) {
        // Warns only when more patterns are declared than written: with 3 declared and 2 found the
        // row reads "NPATT says 3, but 2 patterns are written". A smaller declared number gets no
        // row here.
        const std::optional<int> declared = core::patterns::declared_pattern_count(lines);
        if (declared && *declared > facts.patterns.size())
            group.children << warning(document, QStringLiteral("pattern_count"),
                                      count_warning(QStringLiteral("NPATT"), *declared, int(facts.patterns.size()),
                                                    QStringLiteral("pattern is"), QStringLiteral("patterns are")),
                                      facts.npatt_line);
    }

    QMap<int, QList<Section>> owned; // pattern number -> sections, kinds in PER_PATTERN_KINDS order
    for (const QString& kind : PER_PATTERN_KINDS) {
        // Indexing inserts an empty entry for a kind the file does not have. The removal at the
        // end of the loop body takes it out again, so that a later groups.contains(kind) still
        // means there are sections to show.
        QList<Section>& sections = groups[kind];
        QList<Section> kept;
        for (const Section& section : sections) {
            // A header line past the end of the text is read as an empty header, which then has to
            // be settled by the number of patterns.
            const QString header = section.header_line < lines.size() ? lines[section.header_line] : QString();
            std::optional<int> number = core::patterns::pattern_of(header);
            // A header that names no pattern belongs to pattern 1 when the file has just one. With
            // none or several the owner is unclear, so the section stays in groups and later
            // appears as a top-level row.
            if (!number) {
                if (facts.patterns.size() == 1)
                    number = 1;
                else {
                    kept << section;
                    continue;
                }
            }
            owned[*number] << section; // a number no pattern carries is shown nowhere
        }
        // Writes through the reference into the hash: what is left is what build_document will
        // show outside the patterns. A kind with nothing left is removed, otherwise a group with a
        // count of 0 would appear.
        sections = kept;
        if (sections.isEmpty())
            groups.remove(kind);
    }

    // Read once before the loop, so that the greying tests of each pattern do not go over the
    // whole file again.
    const InstrumentReading file = InstrumentReading::of(lines, facts.phases, facts.profiles, int(facts.patterns.size()));
    for (const core::patterns::Pattern& pattern : facts.patterns) {
        const bool excluded = facts.excluded_by_flag(pattern.number);
        NodePlan plan = node(INSTRUMENT_ROLE, document, QStringLiteral("instrument"),
                             excluded ? pattern.title + QStringLiteral(" (excluded)") : pattern.title);
        if (excluded) {
            plan.tint = Tint::disabled;
            plan.tooltip = EXCLUDED_TIP;
        }
        // The index counts from 0 and the pattern number from 1: the third pattern has index 2 and
        // pattern 3.
        plan.data.index = pattern.number - 1;
        plan.data.pattern = pattern.number;
        // A pattern without a header line has a negative one; the jump then goes to the top of the
        // file.
        plan.data.line = std::max(pattern.header_line, 0);
        plan.data.instrument_type = pattern.instrument_type;
        plan.data.disabled = disabled_instrument_actions(pattern.instrument_type, lines, pattern.number, file);
        plan.swatch = QLatin1Char('#') + core::instruments::color(pattern.instrument_type);
        plan.draggable = true;

        // An unnamed data file shows "(not set)" in the danger colour and keeps its title absent.
        // mark_data_files relies on the absent title to leave such a row alone.
        const bool named = !pattern.data_file.isEmpty();
        NodePlan data_file = node(GROUP_ROLE, document, QStringLiteral("data_file"),
                                  QStringLiteral("Data file: %1").arg(named ? pattern.data_file : QStringLiteral("(not set)")));
        data_file.data.pattern = pattern.number;
        if (named)
            data_file.data.title = pattern.data_file;
        else
            data_file.tint = Tint::danger;
        // The data-file row has to be the pattern's first child, because mark_data_files looks for
        // it only there.
        plan.children << std::move(data_file);
        // A pattern that owns no sections gets an empty list from value() and so no further rows.
        add_pattern_blocks(plan, document, lines, facts, owned.value(pattern.number), pattern.number);
        group.children << std::move(plan);
    }
    return group;
}

// Fills a phase row in place: first its greyed and hidden actions and its colour, then its
// profiles, crystal blocks, contributions and atom-count warning, in that order. The phase number
// counts from 1, and an absent jbt means the method is not known.
void add_phase_children(NodePlan& phase_node, const QString& document, const QStringList& lines,
                        const DocumentFacts& facts, int phase_number, std::optional<int> jbt)
{
    TreeNodeData& data = phase_node.data;
    QStringList disabled;
    if (!facts.refinable_cells.contains(phase_number))
        disabled << QStringLiteral("phase.cell");
    if (!jbt || !core::atoms::SUPPORTED_JBT.contains(*jbt))
        disabled << QStringLiteral("phase.atoms");
    // Comparing an empty optional with 0 gives "not equal", so a phase whose Jbt is unknown has
    // this action greyed as well.
    if (jbt != 0)
        disabled << QStringLiteral("phase.include_structure");
    data.disabled = disabled;
    // Hides the move to the method the phase already uses. With Jbt 2 the menu keeps "Move to
    // Rietveld", with Jbt 0 it keeps "Move to Profile Matching", and another or unknown value
    // hides both.
    if (jbt == 0)
        data.hidden = QStringList{QStringLiteral("phase.to_rietveld")};
    else if (jbt == 2)
        data.hidden = QStringList{QStringLiteral("phase.to_profile_matching")};
    else
        data.hidden = QStringList{QStringLiteral("phase.to_profile_matching"), QStringLiteral("phase.to_rietveld")};
    if (const auto label = core::templates::method_label(jbt)) {
        phase_node.swatch = QLatin1Char('#') + core::templates::method_color(label);
        phase_node.tooltip = QStringLiteral("%1 (Jbt=%2)").arg(*label).arg(*jbt);
    }

    for (const qsizetype k : facts.profiles_of_phase.value(phase_number)) {
        const core::structure::ProfileSection& profile = facts.profiles[k];
        NodePlan plan = node(SECTION_ROLE, document, QStringLiteral("profile_parameters"), profile.title);
        // For profile rows the index is the pattern number, not a position in the list. The
        // crystal rows below follow the same rule.
        plan.data.index = profile.pattern;
        plan.data.line = profile.header_line;
        plan.data.first_line = profile.header_line;
        plan.data.last_line = profile.last_line;
        plan.data.title = profile.title;
        plan.data.pattern = profile.pattern;
        plan.data.phase = phase_number;
        phase_node.children << std::move(plan);
    }
    // crystal_blocks counts phases from 0, hence phase_number - 1. A phase beyond the list yields
    // an empty list and no rows.
    for (const core::single_crystal::SingleCrystalBlock& block : facts.crystal_blocks.value(phase_number - 1)) {
        const QString text = QStringLiteral("Pattern %1 crystal parameters").arg(block.pattern);
        NodePlan plan = node(SECTION_ROLE, document, QStringLiteral("single_crystal_parameters"), text);
        plan.data.index = block.pattern;
        plan.data.line = block.header_line;
        plan.data.first_line = block.header_line;
        plan.data.last_line = block.last_line;
        plan.data.title = text;
        plan.data.pattern = block.pattern;
        plan.data.phase = phase_number;
        phase_node.children << std::move(plan);
    }

    // The group needs at least two patterns and a contributions row for this phase; otherwise the
    // phase gets no such child.
    if (facts.patterns.size() >= 2) {
        if (const auto found = facts.contribution_of_phase.constFind(phase_number);
            found != facts.contribution_of_phase.cend()) {
            const core::contributions::Contribution& row = facts.contributions[*found];
            NodePlan group = node(GROUP_ROLE, document, QStringLiteral("contributions"), kind_label(QStringLiteral("contributions")));
            group.data.phase = phase_number;
            // The row's flags read once, not once per pattern.
            const QStringList flags = row.flags(lines);
            group.children.reserve(facts.patterns.size());
            for (const core::patterns::Pattern& pattern : facts.patterns) {
                // A row with fewer flags than the file has patterns counts as off for the rest:
                // with two flags, pattern 3 shows "not used". The size is tested first so that the
                // indexing stays in range.
                const bool on = pattern.number >= 1 && pattern.number <= flags.size()
                                && flags[pattern.number - 1] != core::contributions::OFF;
                // A pattern the file leaves out is refined against no phase, whatever the row says.
                const bool excluded = facts.excluded_by_flag(pattern.number);
                NodePlan plan = node(SECTION_ROLE, document, QStringLiteral("contribution"),
                                     QStringLiteral("Pattern %1 - %2")
                                         .arg(pattern.number)
                                         .arg(excluded ? QStringLiteral("excluded")
                                                       : on ? QStringLiteral("refined") : QStringLiteral("not used")));
                plan.data.phase = phase_number;
                plan.data.pattern = pattern.number;
                // The flags of a phase share one line, so the rows of this group all jump to the
                // same place.
                plan.data.line = row.values_line;
                // Keeps the row's own flag even for a pattern the file leaves out. Such a node can
                // read "excluded" while its data still says on.
                plan.data.on = on;
                if (!on || excluded)
                    plan.tint = Tint::disabled;
                if (excluded)
                    plan.tooltip = EXCLUDED_TIP;
                plan.swatch = QLatin1Char('#') + core::instruments::color(pattern.instrument_type);
                group.children << std::move(plan);
            }
            phase_node.children << std::move(group);
        }
    }

    // Atom checks are stored by phase position, from 0. A phase past the end gets a
    // default-constructed check instead of an out-of-range access.
    const core::atoms::AtomCountCheck check = facts.atom_counts.value(phase_number - 1);
    if (const auto& mismatch = check.mismatch) {
        NodePlan w = warning(document, QStringLiteral("atoms_count"),
                             count_warning(QStringLiteral("Nat"), mismatch->first, mismatch->second,
                                           QStringLiteral("atom is"), QStringLiteral("atoms are")),
                             check.count_line);
        // The warning identifies its phase by a 0-based index: phase 2 gives index 1.
        w.data.index = phase_number - 1;
        phase_node.children << std::move(w);
    }
}

// The parameter count, restraints, box limits and constrained parameters; all or none.
void add_constraint_nodes(QList<NodePlan>& out, const QString& document, const QStringList& lines,
                          const core::codes::CodeMap& map)
{
    // The constrained parameters' groups, their leaves made as the members are read: a file
    // written out again and again ties hundreds of codes to one parameter, and holding every
    // member as read besides its leaf would double what the reading takes.
    QList<NodePlan> groups;
    // Runs parallel to groups: entry i belongs to groups[i]. The group texts cannot be written
    // until the members have been read, so number and code wait here.
    QList<std::pair<std::optional<int>, QString>> group_codes; // each group's number and first code
    QStringList numbering;
    QList<core::restraints::RestraintRow> restraints;
    QMap<int, int> in_use;
    QList<core::box_limits::LimitRow> limits;
    std::optional<core::constraint_blocks::CountMismatch> nli, nre, parameters;
    std::optional<int> nli_line, nre_line, declared, declared_line;
    QSet<QString> leaf_texts;
    // All the reading is done inside this block, and out is first touched after it. A reader that
    // throws therefore leaves out as it was, without half of the constraint groups.
    try {
        core::links::FindOptions linked;
        linked.linked_only = true;
        core::links::read_link_groups(
            lines, map, linked,
            [&](std::optional<int> number, int members) {
                // The first callback opens a group and the second fills it by its position, so a
                // group has to be announced before its members arrive. The text stays empty until
                // the leaves are complete.
                groups << node(GROUP_ROLE, document, QStringLiteral("links"), QString());
                groups.back().children.reserve(members);
                group_codes.append({number, QString()});
            },
            [&](int group, core::links::LinkedParameter&& member) {
                // Equal texts share one string: a file written out again and again describes
                // the same tied value in each of its copies, and each leaf's text would be a
                // small block of its own, held as long as the nodes are.
                QString text = member.describe();
                if (const auto same = leaf_texts.constFind(text); same != leaf_texts.cend())
                    text = *same;
                else
                    leaf_texts.insert(text);
                NodePlan leaf = node(SECTION_ROLE, document, QStringLiteral("links"), text);
                leaf.data.index = 0;
                leaf.data.line = member.line;
                // Line and column together locate the code, since one line can hold several
                // tokens.
                leaf.data.column = member.column;
                leaf.data.title = text;
                QList<NodePlan>& leaves = groups[group].children;
                // Tested before the leaf is appended, so that the code text kept is that of the
                // group's first member.
                if (leaves.isEmpty())
                    group_codes[group].second = member.code_text;
                leaves << std::move(leaf);
            });
        numbering = core::links::check_numbering(lines, map);
        restraints = core::restraints::read_with_lines(lines);
        in_use = map.parameter_numbers(); // the parameters a restraint or a limit may name
        limits = core::box_limits::read_with_lines(lines);
        nli = core::restraints::count_mismatch(lines);
        nli_line = core::restraints::declared_count_line(lines);
        nre = core::box_limits::count_mismatch(lines);
        nre_line = core::box_limits::declared_count_line(lines);
        declared = core::links::declared_parameter_count(lines);
        parameters = core::links::count_mismatch(lines, map);
        declared_line = core::links::declared_count_line(lines);
    } catch (const std::exception&) {
        return;
    }

    // A file that declares no parameter count gets no such group, and a mismatch is shown only as
    // a child of it.
    if (declared) {
        NodePlan count = node(GROUP_ROLE, document, QStringLiteral("parameter_count"),
                              counted(QStringLiteral("parameter_count"), *declared));
        if (parameters) {
            // Number and verb follow the count in use: "The file says 12, but 1 distinct parameter
            // number is used", against "2 distinct parameter numbers are used".
            const bool one = parameters->actual == 1;
            count.children << warning(document, QStringLiteral("parameter_count_mismatch"),
                                      QStringLiteral("The file says %1, but %2 distinct parameter number%3 %4 used")
                                          .arg(parameters->declared)
                                          .arg(parameters->actual)
                                          .arg(one ? QString() : QStringLiteral("s"))
                                          .arg(one ? QStringLiteral("is") : QStringLiteral("are")),
                                      declared_line);
        }
        out << std::move(count);
    }

    QStringList sentences;
    // Drops the numbering sentence about the declared count, which the parameter count group
    // already covers. The match is on the sentence's opening words, so it depends on how
    // check_numbering phrases them.
    for (const QString& sentence : numbering)
        if (!sentence.startsWith(QLatin1String("The file declares")))
            sentences << sentence;

    // An empty group is still shown when the file has numbered parameters, because its menu is
    // where the first restraint can be added. The box limits below follow the same rule.
    if (!restraints.isEmpty() || !in_use.isEmpty()) {
        NodePlan group = node(GROUP_ROLE, document, QStringLiteral("restraints"),
                              counted(QStringLiteral("restraints"), restraints.size()));
        // The warning goes in ahead of the restraints, for instance "NLI says 3, but 2 are
        // written". The reservation below counts it through the current size.
        if (nli)
            group.children << warning(document, QStringLiteral("restraints_count"),
                                      count_warning(QStringLiteral("NLI"), nli->declared, nli->actual,
                                                    QStringLiteral("is"), QStringLiteral("are")),
                                      nli_line);
        group.children.reserve(group.children.size() + restraints.size());
        for (const core::restraints::RestraintRow& row : restraints) {
            NodePlan leaf = node(SECTION_ROLE, document, QStringLiteral("restraints"),
                                 row.restraint.identifier + QStringLiteral(":  ") + core::restraints::to_equation(row.restraint));
            leaf.data.line = row.line;
            group.children << std::move(leaf);
        }
        out << std::move(group);
    }

    if (!limits.isEmpty() || !in_use.isEmpty()) {
        NodePlan group = node(GROUP_ROLE, document, QStringLiteral("box_limits"),
                              counted(QStringLiteral("box_limits"), limits.size()));
        if (nre)
            group.children << warning(document, QStringLiteral("box_limits_count"),
                                      count_warning(QStringLiteral("Nre"), nre->declared, nre->actual,
                                                    QStringLiteral("is"), QStringLiteral("are")),
                                      nre_line);
        group.children.reserve(group.children.size() + limits.size());
        for (const core::box_limits::LimitRow& row : limits) {
            const core::box_limits::BoxLimit& limit = row.limit;
            // Number 3 with the bounds 0 and 1.5, periodic, reads "3:  [0, 1.5] periodic" followed
            // by the name. The bounds are rounded to six significant digits, so 0.12345678 shows
            // as 0.123457 and the text is not a source for the exact value.
            NodePlan leaf = node(SECTION_ROLE, document, QStringLiteral("box_limits"),
                                 QStringLiteral("%1:  [%2, %3]%4  %5")
                                     .arg(limit.number)
                                     .arg(limit.low, 0, 'g', 6)
                                     .arg(limit.high, 0, 'g', 6)
                                     .arg(limit.periodic ? QStringLiteral(" periodic") : QString())
                                     .arg(limit.name));
            leaf.data.line = row.line;
            group.children << std::move(leaf);
        }
        out << std::move(group);
    }

    // Numbering warnings or numbered parameters alone are enough for this group to appear. Its
    // count covers the link groups and leaves out the warnings beside them.
    if (!groups.isEmpty() || !sentences.isEmpty() || !in_use.isEmpty()) {
        NodePlan links = node(GROUP_ROLE, document, QStringLiteral("links"), counted(QStringLiteral("links"), groups.size()));
        // Sized before they are filled: a grown list of nodes copies every node it holds, and
        // a file written out again and again ties hundreds of codes to one parameter.
        links.children.reserve(sentences.size() + groups.size());
        for (const QString& sentence : sentences) {
            // These warnings have the group role, unlike those made by warning(), so that their
            // menu comes from the group table, where "links_numbering" offers the renumbering.
            // They carry no line to jump to.
            NodePlan w = node(GROUP_ROLE, document, QStringLiteral("links_numbering"), sentence);
            w.tint = Tint::danger;
            links.children << std::move(w);
        }
        // One list shared by every leaf that greys it, and one by every leaf that greys
        // nothing: a file may hold thousands of them.
        static const OptionalList GOTO_GREYED{QStringList{QStringLiteral("links.goto")}};
        // Static initialisation is guarded by the language, which matters here because
        // build_document runs this function on a thread of its own and two documents may be built
        // at once.
        static const OptionalList NONE_GREYED{QStringList{}};
        for (qsizetype i = 0; i < groups.size(); ++i) {
            NodePlan& g = groups[i];
            bool one_line = true;
            for (const NodePlan& leaf : std::as_const(g.children))
                one_line = one_line && leaf.data.line == g.children.first().data.line;
            for (NodePlan& leaf : g.children)
                leaf.data.disabled = one_line ? GOTO_GREYED : NONE_GREYED;
            // Has to come before the move below, which empties the group, and after reading, as it
            // needs the final number of leaves.
            g.text = core::links::describe_group(group_codes[i].first, int(g.children.size()), group_codes[i].second);
            links.children << std::move(g);
        }
        out << std::move(links);
    }
}

} // namespace

namespace {

// Lets go of the room each list of children was given beyond its nodes.
void squeeze_children(QList<NodePlan>& plans)
{
    // Releases the spare room of this level, then goes down into each node's children. Walking the
    // list through non-const references detaches storage shared with another list, so this should
    // run before the plans are copied anywhere.
    plans.squeeze();
    for (NodePlan& plan : plans)
        squeeze_children(plan.children);
}

} // namespace

// Compares the plain fields first and the children last, since those recurse through the whole
// subtree. share_unchanged spells out the same fields, so a field added to NodePlan has to go into
// both.
bool NodePlan::operator==(const NodePlan& other) const
{
    return text == other.text && tint == other.tint && bold == other.bold && draggable == other.draggable &&
           drop_target == other.drop_target && swatch == other.swatch && tooltip == other.tooltip &&
           data == other.data && children == other.children;
}

// Replaces the parts of fresh that equal before at the same position by before's own copies, so
// both trees share storage, and returns whether the lists are equal throughout. With before A, B,
// C and fresh A, X, C, the nodes A and C are shared, X stays, and the result is false. Matching is
// by position: a node inserted at the front shifts the rest out of step.
bool share_unchanged(QList<NodePlan>& fresh, const QList<NodePlan>& before)
{
    // Equal size and the same data address mean the lists already share one block, so the whole
    // subtree is settled without a comparison.
    if (fresh.size() == before.size() && fresh.constData() == before.constData())
        return true;
    bool all = fresh.size() == before.size();
    const qsizetype common = std::min(fresh.size(), before.size());
    for (qsizetype i = 0; i < common; ++i) {
        NodePlan& a = fresh[i];
        const NodePlan& b = before[i];
        // Runs before the node's own fields are compared and whatever they say, so that unchanged
        // children are shared even under a node whose text changed.
        const bool children = share_unchanged(a.children, b.children);
        if (children && a.text == b.text && a.tint == b.tint && a.bold == b.bold && a.draggable == b.draggable &&
            a.drop_target == b.drop_target && a.swatch == b.swatch && a.tooltip == b.tooltip && a.data == b.data)
            a = b;
        else
            all = false;
    }
    // With each node equal, the list itself is taken over too. A later comparison of the two then
    // ends at the address test above.
    if (all)
        fresh = before;
    return all;
}

// The labels are worded as group headings, hence "Phases" for "phase". A kind without an entry is
// returned as it is.
QString kind_label(const QString& kind)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("experiments"), QStringLiteral("Experiments")},
        {QStringLiteral("contributions"), QStringLiteral("Contributes to")},
        {QStringLiteral("phase"), QStringLiteral("Phases")},
        {QStringLiteral("profile_parameters"), QStringLiteral("Profile parameters")},
        {QStringLiteral("links"), QStringLiteral("Constrained parameters")},
        {QStringLiteral("parameter_count"), QStringLiteral("Number of refined parameters")},
        {QStringLiteral("restraints"), QStringLiteral("Linear restraints")},
        {QStringLiteral("box_limits"), QStringLiteral("Box limits")},
        {QStringLiteral("background"), QStringLiteral("Background points")},
        {QStringLiteral("background_coefficients"), QStringLiteral("Background coefficients")},
        {QStringLiteral("excluded_regions"), QStringLiteral("Excluded regions")},
        {QStringLiteral("polarisation_vectors"), QStringLiteral("Polarisation vectors")},
        {QStringLiteral("basis_vectors_magnetic"), QStringLiteral("Magnetic basis vectors")},
        {QStringLiteral("amplitudes_modes"), QStringLiteral("Mode amplitudes")},
    };
    return labels.value(kind, kind);
}

// Updates the data-file rows of a built tree in place. For each pattern with a named file it asks
// the probe about the path, works out text, colour and tooltip afresh, and writes them only when
// they differ from what the row shows.
void mark_data_files(QList<NodePlan>& nodes, const QStringList& lines, const QString& folder, const DataFileProbe& probe)
{
    for (NodePlan& group : nodes) {
        if (group.data.kind != QStringLiteral("experiments"))
            continue;
        const qsizetype count = group.children.size();
        const QList<int> ins = core::patterns::declared_ins(lines, count);
        const QList<int> jobs = core::patterns::declared_jobs(lines, count);
        for (qsizetype p = 0; p < count; ++p) {
            // Read through const access, because a non-const one would detach a child list that
            // may be shared with an earlier tree.
            const NodePlan& pattern = std::as_const(group.children)[p];
            if (pattern.children.isEmpty() || pattern.children.first().data.kind != QStringLiteral("data_file"))
                continue;
            const NodePlan& row = pattern.children.first();
            if (!row.data.title || row.data.title->isEmpty())
                continue; // "(not set)" is marked where the row is made
            const QString name = *row.data.title;
            // The position in the group is not a reliable pattern number: a warning about NPATT
            // may come first and shift the patterns by one. The row's own number is used, and the
            // position only when it has none.
            const int number = row.data.pattern.value_or(int(p) + 1);
            // Built from the file name and not from the current text, so a mark left by an earlier
            // pass goes away once the file is there and readable.
            QString text = QStringLiteral("Data file: %1").arg(name);
            Tint tint = Tint::none;
            std::optional<QString> tip;
            // filePath joins a relative name to the folder and returns an absolute one unchanged.
            const QString path = QDir(folder).filePath(name);
            const int pattern_ins = ins.value(number - 1, -1);
            // For a format that is not supported, or not declared, the probe gets -1 and a refusal
            // is ignored; the row then reports only a missing file.
            const bool readable_ins = core::raw_data::SUPPORTED.contains(pattern_ins);
            // The last argument is true for a negative job value. A pattern without one counts as
            // 0 and gives false.
            const DataFileState state = probe(path, readable_ins ? pattern_ins : -1, jobs.value(number - 1, 0) < 0);
            if (!state.exists) {
                text += QStringLiteral(" (no such file)");
                tint = Tint::danger;
                tip = QStringLiteral("There is no file '%1' next to this .qcf.").arg(name);
            } else if (readable_ins && state.refusal) {
                text += QStringLiteral(" (cannot be read as Ins %1)").arg(pattern_ins);
                tint = Tint::danger;
                tip = QStringLiteral("'%1' cannot be read as Ins %2 (%3): %4")
                          .arg(name)
                          .arg(pattern_ins)
                          .arg(core::raw_data::describe(pattern_ins), *state.refusal);
            }
            const QString old_tip = row.tooltip ? QString(*row.tooltip) : QString();
            // An absent tooltip compares as an empty one. Skipping an unchanged row avoids the
            // write below and keeps its storage shared.
            if (row.text == text && row.tint == tint && old_tip == tip.value_or(QString()))
                continue;
            // This non-const access may detach the lists on the way down, after which `row` can
            // still refer to the earlier copy. The new values go through `changed` for that
            // reason.
            NodePlan& changed = group.children[p].children.first();
            changed.text = text;
            changed.tint = tint;
            if (tip)
                changed.tooltip = *tip;
            else
                changed.tooltip = RareText();
        }
    }
}

// The wording follows the written number and not the declared one: Nba with 12 and 11 gives "Nba
// says 12, but 11 points are written", and with 1 written it takes the singular.
QString count_warning(const QString& name, int declared, int written, const QString& singular, const QString& plural)
{
    return QStringLiteral("%1 says %2, but %3 %4 written").arg(name).arg(declared).arg(written).arg(written == 1 ? singular : plural);
}

// Reads phases, profiles and the file-wide facts afresh on each call. A loop over patterns should
// make one InstrumentReading and use the other overload, as build_experiments does.
QStringList disabled_instrument_actions(const QString& instrument_type, const QStringList& lines, int pattern)
{
    const QList<Section> phases = core::structure::phase_sections(lines);
    return disabled_instrument_actions(instrument_type, lines, pattern,
                                       InstrumentReading::of(lines, phases, core::structure::find_profile_sections(lines, phases)));
}

// Collects what the greying tests need. A pattern count above 0 makes it read the facts of all the
// patterns ahead in one go; the radiation and layout answers concern the whole file and are read
// either way.
InstrumentReading InstrumentReading::of(const QStringList& lines, const QList<Section>& phases,
                                        const QList<core::structure::ProfileSection>& profiles, int patterns)
{
    InstrumentReading out;
    out.phases = phases;
    out.profiles = profiles;
    if (patterns > 0) {
        // Each reading stands alone, as each test does: one that fails leaves its test to be
        // run per pattern, where it fails as before and greys nothing.
        try {
            const QList<std::optional<int>> res = core::instrument_qcf::declared_res_of_patterns(lines, patterns);
            for (int p = 0; p < patterns; ++p) {
                const std::optional<int> value = res.value(p);
                // A pattern with no declared value is stored as false, not as unknown, so its test
                // is not run again later. Only a declared value other than 0 gives true.
                out.resolution_file << std::optional<bool>(value && *value != 0);
            }
        } catch (const std::exception&) {
            // Drops what was filled before the failure. Looking up a pattern then yields an empty
            // optional, which sends disabled_instrument_actions to the direct test.
            out.resolution_file.clear();
        }
        try {
            out.pattern_lines = core::single_crystal::PatternLines::of(lines, phases, &profiles);
        } catch (const std::exception&) {
            out.pattern_lines.reset();
        }
        try {
            // The 0 is the phase position, and it has to match the one given to current_kind in
            // disabled_instrument_actions, which stands in for this reading.
            out.first_phase_kinds = core::instrument_qcf::current_kinds(lines, 0, profiles);
        } catch (const std::exception&) {
            out.first_phase_kinds.reset();
        }
        try {
            out.cw_globals = core::instrument_qcf::cw_globals_of_patterns(lines, patterns, phases);
        } catch (const std::exception&) {
            out.cw_globals.reset();
        }
        // Set even when one of the readings failed. It tells which patterns were covered, and the
        // user of each reading still checks that the reading is there.
        out.patterns = patterns;
    }
    out.radiation_refused = refused([&] { return core::experiment_type::can_set_radiation(lines).allowed; });
    try {
        out.multi_pattern = core::multipattern::is_multi_pattern_layout(lines);
    } catch (const std::exception&) {
        out.multi_pattern.reset(); // the single-crystal test then greys nothing, as a failing test does
    }
    return out;
}

// Collects the keys of the actions this pattern cannot take. Each test uses the reading made ahead
// when it covers the pattern and otherwise goes to the lines; a test that throws leaves its action
// enabled. A key may be listed twice, which does no harm to a lookup by contains.
QStringList disabled_instrument_actions(const QString& instrument_type, const QStringList& lines, int pattern,
                                        const InstrumentReading& file)
{
    QStringList out;
    if (!core::instruments::uses_irf(instrument_type))
        out << QStringLiteral("instrument.load_irf") << QStringLiteral("instrument.library")
            << QStringLiteral("instrument.save_irf");
    if (instrument_type != QLatin1String("CW") && instrument_type != QLatin1String("TOF"))
        out << QStringLiteral("experiment.commands");
    // Guards the lookups by pattern - 1 below: a number outside 1 to file.patterns falls back to
    // the direct tests.
    const bool read_ahead = pattern >= 1 && pattern <= file.patterns;
    const std::optional<bool> resolution_file =
        read_ahead ? file.resolution_file.value(pattern - 1) : std::optional<bool>();
    // Saving is greyed for a pattern that has a resolution file. refused inverts its test, so the
    // negated question comes out as "has one", and a failure still gives false.
    if (resolution_file ? *resolution_file
                        : refused([&] { return !core::instrument_qcf::has_resolution_file(lines, pattern); }))
        out << QStringLiteral("instrument.save_irf");
    if (file.radiation_refused)
        out << QStringLiteral("instrument.radiation");
    // An unknown layout stops here and greys nothing, which also makes it valid to dereference
    // multi_pattern inside the test. A multi-pattern file asks about this one pattern, the classic
    // layout about the conversion from powder.
    if (file.multi_pattern && refused([&] {
            return *file.multi_pattern
                       ? (read_ahead && file.pattern_lines
                              ? core::single_crystal::can_convert_pattern_to_single_crystal(
                                    lines, pattern, file.phases, file.profiles, *file.pattern_lines)
                              : core::single_crystal::can_convert_pattern_to_single_crystal(lines, pattern, file.phases,
                                                                                            file.profiles))
                             .allowed
                       : core::single_crystal::can_convert_from_powder(lines, pattern).allowed;
        }))
        out << QStringLiteral("instrument.single_crystal");
    // The converter takes the classic layout only: a multi-pattern file is refused for every
    // pattern without another pass over its lines.
    if ((file.multi_pattern && *file.multi_pattern)
        || refused([&] { return core::tof_conversion::can_convert_to_tof(lines, pattern, file.phases, file.profiles).allowed; }))
        out << QStringLiteral("instrument.tof");
    // Editing stays available when either condition holds: the first phase's kind is a supported
    // one, or the pattern has the CW globals. It is greyed only when both say no.
    if (refused([&] {
            // A pattern missing from the kinds read ahead gives a null pointer, which the next
            // test treats as no supported kind.
            const auto* kind = read_ahead && file.first_phase_kinds
                                   ? file.first_phase_kinds->value(pattern, nullptr)
                                   : core::instrument_qcf::current_kind(lines, pattern, 0, file.profiles);
            if (kind && core::instrument_qcf::SUPPORTED_KINDS.contains(kind->key))
                return true;
            if (read_ahead && file.cw_globals && pattern <= file.cw_globals->size())
                return file.cw_globals->at(pattern - 1);
            return core::instrument_qcf::has_cw_globals(lines, pattern, file.phases);
        }))
        out << QStringLiteral("instrument.edit");
    return out;
}

QList<NodePlan> build_document(const QString& document, const QStringList& lines, const QList<Section>& sections)
{
    return build_document(document, lines, sections, core::codes::build_code_map(lines));
}

// Gathers the facts, hangs the pattern sections under the experiments, writes a group for each
// kind that is left and puts the constraint groups last. The sections and the code map have to
// come from these same lines, because their line numbers are used as positions in them.
QList<NodePlan> build_document(const QString& document, const QStringList& lines, const QList<Section>& sections,
                               const core::codes::CodeMap& code_map)
{
    // The constraint nodes read codes, links, restraints and limits, the largest share of a
    // file's reading, and nothing of what the rest reads: they are read beside it, on a
    // thread of their own, so that a large file's nodes come in about half the time.
    std::future<QList<NodePlan>> constraints = std::async(std::launch::async, [&] {
        QList<NodePlan> nodes;
        // Fills a list of its own, so the two threads share nothing they write to; the arguments
        // are only read.
        add_constraint_nodes(nodes, document, lines, code_map);
        return nodes;
    });
    // Waited for however the rest ends: the reading above holds references to the arguments.
    struct Wait {
        std::future<QList<NodePlan>>& f;
        ~Wait()
        {
            // After get() the future is no longer valid and must not be waited on, so this has
            // work to do only when an exception leaves the function early.
            if (f.valid())
                f.wait();
        }
    } wait{constraints};

    QList<Section> phase_sections;
    for (const Section& section : sections)
        if (section.kind == QLatin1String("phase"))
            phase_sections << section;
    DocumentFacts facts;
    facts.phases = phase_sections;
    facts.patterns = core::patterns::find_patterns(lines);
    facts.npatt_line = core::patterns::declared_pattern_count_line(lines);
    facts.pattern_flags = core::patterns::declared_pattern_flags(lines);
    facts.profiles = core::structure::find_profile_sections(lines, phase_sections);
    facts.jbt_values = core::templates::phase_jbt_values(lines);
    facts.contributions = core::contributions::find_contributions(lines, phase_sections);
    for (qsizetype k = 0; k < facts.profiles.size(); ++k)
        facts.profiles_of_phase[facts.profiles[k].phase] << k;
    // The first row of a phase wins; later rows for the same phase are passed over.
    for (qsizetype k = 0; k < facts.contributions.size(); ++k)
        if (!facts.contribution_of_phase.contains(facts.contributions[k].phase))
            facts.contribution_of_phase.insert(facts.contributions[k].phase, k);
    facts.atom_counts = core::atoms::count_checks(lines);
    facts.refinable_cells = core::cell_parameters::phases_with_refinable_cell(lines, facts.profiles);
    // One background section is enough to read the blocks and types of the whole file, so the loop
    // stops at the first. Without such a section the reading is skipped.
    for (const Section& section : sections)
        if (section.kind == QLatin1String("background")) {
            // Only a points node counts them.
            for (core::background::Block& block : core::background::find_blocks(lines))
                facts.background_blocks[block.pattern] << std::move(block);
            // Keeps the first declared type of each pattern, as a list of one, which is the form
            // count_mismatch is given.
            for (const std::pair<int, int>& type : core::background::declared_types(lines))
                if (!facts.background_types.contains(type.first))
                    facts.background_types.insert(type.first, {type});
            break;
        }
    for (const Section& section : sections)
        if (section.kind == QLatin1String("excluded_regions")) {
            facts.excluded = core::excluded_regions::FileReading::of(lines);
            break;
        }
    facts.crystal_blocks = core::single_crystal::find_all_blocks(lines, phase_sections);

    // Sections by kind, kinds in the order first met.
    QStringList kinds_met;
    QHash<QString, QList<Section>> groups;
    for (const Section& section : sections) {
        // Has to be asked before the indexing below, which creates the entry and would make each
        // kind look already met.
        if (!groups.contains(section.kind))
            kinds_met << section.kind;
        groups[section.kind] << section;
    }

    QList<NodePlan> out;
    // Has to come before the order is worked out: it removes the kinds whose sections all went to
    // patterns, and the contains tests below rely on that.
    out << build_experiments(document, lines, facts, groups);

    QStringList order;
    // Kinds named in GROUP_ORDER come first, in that order. The rest follow as the file first
    // brought them, so a kind unknown to the list is still shown.
    for (const QString& kind : GROUP_ORDER)
        if (groups.contains(kind))
            order << kind;
    for (const QString& kind : kinds_met)
        if (groups.contains(kind) && !order.contains(kind))
            order << kind;

    for (const QString& kind : order) {
        const QList<Section>& members = groups[kind];
        const bool phases = kind == QLatin1String("phase");
        NodePlan group = node(GROUP_ROLE, document, kind, counted(kind, members.size()));
        // Phase rows can be dragged, and among the section groups only theirs accepts a drop.
        group.drop_target = phases;
        for (int i = 0; i < members.size(); ++i) {
            NodePlan plan = section_node(document, members[i], i);
            if (phases) {
                plan.draggable = true;
                // A phase with no Jbt read gets an empty optional, which greys the atom and
                // structure actions and hides both method moves. The phase number passed on is i +
                // 1, while the row's index stays i.
                const std::optional<int> jbt = i < facts.jbt_values.size() ? std::optional<int>(facts.jbt_values[i]) : std::nullopt;
                add_phase_children(plan, document, lines, facts, i + 1, jbt);
            }
            group.children << std::move(plan);
        }
        out << std::move(group);
    }

    // Waits for the other thread, moves its nodes to the end of the list and rethrows an exception
    // that escaped there. Failures of the constraint reading itself are caught earlier and just
    // yield no nodes.
    out << constraints.get();
    // A file's nodes are held as long as its text is: lists grown node by node keep up to
    // as much room again as their nodes take.
    squeeze_children(out);
    return out;
}

} // namespace edit_orvel::ui::tree_nodes
