#include "ui/widgets/clipped_bars.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionComplex>

namespace edit_orvel::ui::clipped_bars {

namespace {

class ClippedBarStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (control != CC_ScrollBar || !painter || !option) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        painter->save();
        painter->setClipRect(option->rect, Qt::IntersectClip);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->restore();
    }
};

} // namespace

QStyle* style()
{
    static QPointer<ClippedBarStyle> one;
    if (!one) {
        one = new ClippedBarStyle;
        one->setParent(qApp);
    }
    return one;
}

void draw_clipped(QScrollBar* bar)
{
    if (bar && bar->style() != style() && !bar->testAttribute(Qt::WA_SetStyle))
        bar->setStyle(style());
}

void draw_clipped(QAbstractScrollArea* area)
{
    draw_clipped(area->verticalScrollBar());
    draw_clipped(area->horizontalScrollBar());
}

} // namespace edit_orvel::ui::clipped_bars
