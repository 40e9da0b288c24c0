#include "ui/widgets/clipped_bars.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComplex>

namespace edit_orvel::ui::clipped_bars {

namespace {

class ClippedBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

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
        // Over a fresh instance of the application's own style, so that the bars look as
        // every other control does.
        one = new ClippedBarStyle(QStyleFactory::create(QApplication::style()->name()));
        one->setParent(qApp);
    }
    return one;
}

namespace {

// Whether the style above draws what the application's own would: not where the application
// was handed a style object of its own (a host's, say) that cannot be made again by name.
bool draws_as_the_application()
{
    const QStyle* base = static_cast<const QProxyStyle*>(style())->baseStyle();
    return base && base->name().compare(QApplication::style()->name(), Qt::CaseInsensitive) == 0;
}

} // namespace

void draw_clipped(QScrollBar* bar)
{
    if (bar && !bar->testAttribute(Qt::WA_SetStyle) && draws_as_the_application())
        bar->setStyle(style());
}

void draw_clipped(QAbstractScrollArea* area)
{
    draw_clipped(area->verticalScrollBar());
    draw_clipped(area->horizontalScrollBar());
}

} // namespace edit_orvel::ui::clipped_bars
