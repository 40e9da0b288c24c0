// The roles of structure-tree nodes.
#include "ui/panels/tree_node.h"

namespace edit_orvel::ui {

// Gives each of the four node roles its fixed lowercase word; a value outside the enum falls past
// the switch to an empty string.
QString role_text(NodeRole role)
{
    switch (role) {
    case NodeRole::document:
        return QStringLiteral("document");
    case NodeRole::group:
        return QStringLiteral("group");
    case NodeRole::section:
        return QStringLiteral("section");
    case NodeRole::instrument:
        return QStringLiteral("instrument");
    }
    return {};
}

} // namespace edit_orvel::ui
