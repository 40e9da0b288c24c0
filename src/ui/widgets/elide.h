// Shortening labels to a width while the end that tells them apart stays readable.
#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

namespace edit_orvel::ui::elide {

// The item-data role through which a row names how many of its last characters must stay
// whole; without it the delegate finds them with `kept_tail`.
inline constexpr int KEPT_TAIL_ROLE = Qt::UserRole + 40;

// How many characters at the end of a label tell it apart from its neighbours: the unsaved
// mark "*", and a pattern reference ("for Pattern# 3", "-> Patt#: 2", "Pattern 4") or a bare
// number standing right before it or at the end. 0 when the label ends in neither.
qsizetype kept_tail(const QString& label);

// `label` fitted into `width` pixels: when too wide, the text before its last `tail`
// characters is shortened in its middle with an ellipsis and the tail follows whole. When even the
// ellipsis and the tail do not fit, the tail is shortened from its left, so that its last
// characters (the "*", the number) are still the last to go.
QString keeping_tail(const QString& label, const QFontMetrics& metrics, int width, qsizetype tail);

// An item delegate that shortens each row's text with `keeping_tail` instead of cutting
// its end, so that rows that differ only in their last words still read apart.
class TailKeepingDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's text as painted in `option`'s rectangle.
    QString shown_text(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace edit_orvel::ui::elide
