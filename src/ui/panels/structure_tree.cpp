// The structure panel: documents and their sections.
#include "ui/panels/structure_tree.h"

#include "core/structure.h"
#include "ui/theme.h"
#include "ui/widgets/elide.h"
#include "ui/widgets/panel_kit.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace {

constexpr int DATA_ROLE = NODE_DATA_ROLE;

QString section_label(const core::structure::Section& section)
{
    const QString title = section.title.trimmed();
    return title.isEmpty() ? section.kind : title;
}

} // namespace

TreeNodeData node_data(const QTreeWidgetItem* item)
{
    if (!item)
        return {};
    return item->data(0, NODE_DATA_ROLE).value<TreeNodeData>();
}

StructureTree::StructureTree(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN);
    card = panel::card(QStringLiteral("structure_tree"), panel::PANEL_RADIUS, this);
    outer->addWidget(card);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(panel::PANEL_MARGINS);
    tree = new QTreeWidget(card);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setUniformRowHeights(true);
    // A narrow dock shortens rows in their middle: the "*" of an unsaved document and the
    // pattern number of a per-pattern block stay readable.
    tree->setItemDelegate(new elide::TailKeepingDelegate(tree));
    inner->addWidget(tree);
    theme::styled(tree, [] {
        return panel::item_view_style(false, theme::color(QStringLiteral("structure_tree.selection")),
                                      theme::color(QStringLiteral("structure_tree.selection_text")));
    });
    theme::apply_view_palette(this);

    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { on_item_clicked(item); });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        const auto node = item->data(0, DATA_ROLE).value<TreeNodeData>();
        if (!rebuilding_ && node.role == DOCUMENT_ROLE)
            collapsed_.append(node.document);
    });
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        const auto node = item->data(0, DATA_ROLE).value<TreeNodeData>();
        if (!rebuilding_ && node.role == DOCUMENT_ROLE)
            collapsed_.removeAll(node.document);
    });
}

void StructureTree::rebuild(const QList<DocumentEntry>& documents, const std::optional<QString>& current_key)
{
    shown_ = documents;
    current_key_ = current_key;
    rebuilding_ = true;
    tree->setUpdatesEnabled(false);
    tree->clear();
    QStringList open_keys;
    const QColor dim = theme::color(QStringLiteral("panel.text_dim")).qcolor();
    for (const DocumentEntry& doc : documents) {
        open_keys << doc.key;
        auto* root = new QTreeWidgetItem(tree, {doc.title});
        root->setData(0, DATA_ROLE, QVariant::fromValue(TreeNodeData::of(DOCUMENT_ROLE, doc.key)));
        if (current_key && *current_key == doc.key) {
            QFont bold = root->font(0);
            bold.setBold(true);
            root->setFont(0, bold);
        }
        if (!doc.is_qcf)
            continue;
        const QList<core::structure::Section> sections = core::structure::find_sections(doc.lines);
        for (const core::structure::Section& section : sections) {
            auto* item = new QTreeWidgetItem(root, {section_label(section)});
            auto node = TreeNodeData::of(SECTION_ROLE, doc.key);
            node.kind = section.kind;
            node.line = section.header_line;
            node.first_line = section.header_line;
            node.last_line = section.last_line;
            node.title = section.title;
            item->setData(0, DATA_ROLE, QVariant::fromValue(node));
            item->setToolTip(0, QStringLiteral("Line %1").arg(section.header_line + 1));
            if (section.is_empty())
                item->setForeground(0, dim);
        }
        root->setExpanded(!collapsed_.contains(doc.key));
    }
    // Keys of closed documents never come back, so their memory can go.
    for (qsizetype i = collapsed_.size() - 1; i >= 0; --i)
        if (!open_keys.contains(collapsed_[i]))
            collapsed_.removeAt(i);
    tree->setUpdatesEnabled(true);
    rebuilding_ = false;
}

void StructureTree::on_item_clicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const auto node = item->data(0, DATA_ROLE).value<TreeNodeData>();
    if (node.role == SECTION_ROLE || node.role == INSTRUMENT_ROLE)
        Q_EMIT line_selected(node.document, node.line.value_or(0));
    else
        Q_EMIT document_activated(node.document);
}

} // namespace edit_orvel::ui
