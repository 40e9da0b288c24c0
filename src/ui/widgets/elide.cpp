// Labels shortened in their middle with their distinguishing end kept.
#include "ui/widgets/elide.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace edit_orvel::ui::elide {

qsizetype kept_tail(const QString& label)
{
    // A pattern reference in any of the file's spellings, or a bare number, then at most the
    // unsaved mark, at the end of the label.
    static const QRegularExpression tail(QStringLiteral("(?:(?:for\\s+|->\\s*)?patt(?:ern)?\\s*#?\\s*:?\\s*\\d+|\\d+)?"
                                                        "\\s*\\*?\\s*\\z"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = tail.match(label);
    if (!m.hasMatch())
        return 0;
    // The match may start inside a word ("file2*"); a number glued to a word is still the
    // part that tells two rows apart.
    return label.size() - m.capturedStart(0);
}

QString keeping_tail(const QString& label, const QFontMetrics& metrics, int width, qsizetype tail)
{
    if (metrics.horizontalAdvance(label) <= width)
        return label;
    tail = qBound(qsizetype(0), tail, label.size());
    if (tail == 0)
        return metrics.elidedText(label, Qt::ElideMiddle, width);
    const QString end = label.right(tail);
    const QString head = label.left(label.size() - tail);
    const QString ellipsis(QChar(0x2026));
    const int room = width - metrics.horizontalAdvance(end);
    if (room > metrics.horizontalAdvance(ellipsis)) {
        // elidedText gives an empty text when not even the ellipsis fits after one letter.
        const QString shortened = metrics.elidedText(head, Qt::ElideMiddle, room);
        if (!shortened.isEmpty())
            return shortened + end;
    }
    return metrics.elidedText(ellipsis + end, Qt::ElideLeft, width);
}

namespace {

// The room the style leaves a row's text: its text rectangle less the margins it draws
// the text inside.
int text_width(const QStyleOptionViewItem& opt)
{
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).width() - 2 * margin;
}

QString fitted(const QStyleOptionViewItem& opt, const QModelIndex& index)
{
    const QVariant role = index.data(KEPT_TAIL_ROLE);
    const qsizetype tail = role.isValid() ? role.toInt() : kept_tail(opt.text);
    return keeping_tail(opt.text, QFontMetrics(opt.font), text_width(opt), tail);
}

} // namespace

QString TailKeepingDelegate::shown_text(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    return fitted(opt, index);
}

void TailKeepingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text = fitted(opt, index);
    // Should the style still find the text too wide, it gives way at the start, not the end.
    opt.textElideMode = Qt::ElideLeft;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

} // namespace edit_orvel::ui::elide
