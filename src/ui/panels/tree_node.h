// The data every structure-tree node carries, and the four roles a node can have.
#pragma once

#include "ui/panels/small_optional.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::ui {

// What a node is for: a click and the menu table follow from it.
enum class NodeRole : quint8 {
    document,   // a document root: a click brings the file to the front, no menu
    group,      // grouping rows, the data-file row, numbering warnings: group menus
    section,    // rows that stand for lines (sections, blocks, warnings, leaves): node menus
    instrument, // one pattern (experiment): jumps to its header, node menu "instrument"
};

inline constexpr NodeRole DOCUMENT_ROLE = NodeRole::document;
inline constexpr NodeRole GROUP_ROLE = NodeRole::group;
inline constexpr NodeRole SECTION_ROLE = NodeRole::section;
inline constexpr NodeRole INSTRUMENT_ROLE = NodeRole::instrument;

// "document", "group", "section" or "instrument".
QString role_text(NodeRole role);

// The record stored on every tree node; a copy travels with each chosen action. Every field
// but `role` and `document` is present only on the nodes that carry it. The optional fields
// read as std::optional; they are kept small, for a file may have tens of thousands of nodes.
struct TreeNodeData {
    NodeRole role = NodeRole::document;
    std::optional<bool> on;          // whether a phase is refined against a pattern
    OptionalInt index;               // a position whose meaning depends on the kind
    OptionalInt line;                // 0-based line a click jumps to
    OptionalInt first_line;          // 0-based, first line of the range "Show only this" shows
    OptionalInt last_line;           // 0-based, included
    OptionalInt pattern;             // 1-based pattern (experiment) number
    OptionalInt phase;               // 1-based phase number
    OptionalInt column;              // 0-based token index of a refinement code on `line`
    QString document;                // the document key of the node's file
    OptionalText kind;               // what the node shows; absent on document roots
    OptionalText title;              // the block's title, passed to commands that name it
    RareText instrument_type;        // the pattern's instrument-type key
    OptionalList disabled;           // action keys shown greyed in this node's menu
    OptionalList hidden;             // action keys left out of this node's menu

    // A node with its role, document and kind and every other field absent.
    static TreeNodeData of(NodeRole role, const QString& document, std::optional<QString> kind = std::nullopt)
    {
        TreeNodeData node;
        node.role = role;
        node.document = document;
        node.kind = std::move(kind);
        return node;
    }

    // An absent list counts as empty.
    bool is_disabled(const QString& action_key) const { return disabled && disabled->contains(action_key); }
    bool is_hidden(const QString& action_key) const { return hidden && hidden->contains(action_key); }

    bool operator==(const TreeNodeData&) const = default;
};

} // namespace edit_orvel::ui

Q_DECLARE_METATYPE(edit_orvel::ui::TreeNodeData)
