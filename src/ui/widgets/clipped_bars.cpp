#include "ui/widgets/clipped_bars.h"

#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <algorithm>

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
        draw_handle(option, painter, widget);
        painter->restore();
    }

private:
    // The style draws the handle and its groove in two shades of one colour, barely apart
    // (1.06:1 on the dark ground): the handle is drawn again over it in the theme's dim
    // text colour, which stands out from the groove of either palette, and in the text
    // colour while it is held or hovered.
    void draw_handle(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || !(bar->subControls & SC_ScrollBarSlider) || bar->maximum <= bar->minimum)
            return;
        const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (handle.width() < 4 || handle.height() < 4)
            return;
        const bool held = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_Sunken | State_MouseOver));
        const bool across = bar->orientation == Qt::Horizontal;
        const QRect inner = across ? handle.adjusted(1, 3, -1, -3) : handle.adjusted(3, 1, -3, -1);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color(QString::fromLatin1(held ? "panel.text" : "panel.text_dim")).qcolor());
        const qreal radius = std::min(inner.width(), inner.height()) / 2.0;
        painter->drawRoundedRect(QRectF(inner), radius, radius);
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
