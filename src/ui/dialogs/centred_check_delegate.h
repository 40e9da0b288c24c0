// Draws an item's check box centred in its cell and toggles it on a click anywhere in the cell.
#pragma once

#include <QStyledItemDelegate>

namespace edit_orvel::ui {

class CentredCheckDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

} // namespace edit_orvel::ui
