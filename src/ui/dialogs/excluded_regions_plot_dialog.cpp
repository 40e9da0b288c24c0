// The excluded regions plot dialog.
#include "ui/dialogs/excluded_regions_plot_dialog.h"

#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace edit_orvel::ui {

namespace pp = pattern_plot;

// Lets the user edit a list of x intervals on a plotted curve with the mouse, working on the
// dialog's own copy in regions_. A first left double-click stores its x in pending_, and a second
// one turns the two positions into a region. Left drags are passed on to zoom_, while a right
// press undoes something or resets the view. Changes to regions_ or pending_ end in redraw(), and
// draw_overlay() paints from those two members.
ExcludedRegionsPlotDialog::ExcludedRegionsPlotDialog(const core::prf::Array& x, const core::prf::Array& y,
                                                     const QList<Region>& regions, const QString& title,
                                                     QWidget* parent)
    : PlotPickDialog(x, y, title, QStringLiteral("Excluded regions"),
                     QStringLiteral("Double-click to start a region, double-click again to end it. Right-click a region "
                                    "to remove it, drag to zoom, right-click elsewhere to reset the view."),
                     parent),
      regions_(regions)
{
    buttons_->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons_->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    panel::style_button_box(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Must run here and not in the base constructor: draw_overlay() is virtual, and this class's
    // version can be reached only once the base is built and regions_ is filled.
    redraw();
}

void ExcludedRegionsPlotDialog::draw_overlay(const pp::PlotPalette& pal)
{
    QColor fill = pal.dim;
    fill.setAlphaF(0.2f);
    for (const Region& r : regions_) {
        auto* band = new QCPItemRect(canvas_);
        // The y coordinates are fractions of the axis rect, 0 at the top and 1 at the bottom,
        // while x stays in plot units. Region (10, 20) thus runs from (10, 0) to (20, 1) and fills
        // the full height at any zoom.
        band->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        band->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
        band->topLeft->setCoords(r.first, 0);
        band->bottomRight->setCoords(r.second, 1);
        band->setPen(Qt::NoPen);
        band->setBrush(fill);
    }
    if (pending_) {
        auto* line = new QCPItemStraightLine(canvas_);
        line->point1->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point2->setTypeY(QCPItemPosition::ptAxisRectRatio);
        line->point1->setCoords(*pending_, 0);
        line->point2->setCoords(*pending_, 1);
        line->setPen(QPen(pal.guide, pp::px(1.0), Qt::DashLine));
    }
}

void ExcludedRegionsPlotDialog::handle_press(const QPointF& pixel, Qt::MouseButton button)
{
    const auto at = zoom_->data_at(pixel);
    if (!at)
        return;
    if (button == Qt::LeftButton) {
        zoom_->start_drag(pixel, pp::palette().guide);
        return;
    }
    if (button != Qt::RightButton)
        return;
    // Both ends count as inside, and the first match in list order goes. With (10, 20) and (15,
    // 30), a right press at 17 removes the first and another press there removes the second.
    // Returning at once keeps the index from running on over the shortened list.
    for (qsizetype i = 0; i < regions_.size(); ++i)
        if (regions_[i].first <= at->x() && at->x() <= regions_[i].second) {
            regions_.removeAt(i);
            redraw();
            return;
        }
    // A press outside the regions drops a half-marked start before it may reset the zoom, so
    // cancelling a start leaves the view alone.
    if (pending_) {
        pending_.reset();
        redraw();
        return;
    }
    zoom_->reset();
}

void ExcludedRegionsPlotDialog::handle_double_click(const QPointF& pixel, Qt::MouseButton button)
{
    const auto at = zoom_->data_at(pixel);
    if (button != Qt::LeftButton || !at)
        return;
    if (!pending_) {
        pending_ = at->x();
    } else {
        // Sorting the two ends keeps low <= high whichever was clicked first: 30 and then 12 gives
        // (12, 30). The hit test in handle_press() relies on this order.
        regions_.append({std::min(*pending_, at->x()), std::max(*pending_, at->x())});
        pending_.reset();
    }
    redraw();
}

void ExcludedRegionsPlotDialog::handle_release(const QPointF& pixel, Qt::MouseButton button)
{
    // Qt sends a release after a double-click as well, so the button alone doesn't prove that a
    // drag is under way.
    if (button == Qt::LeftButton && zoom_->dragging())
        zoom_->finish_drag(pixel);
}

void ExcludedRegionsPlotDialog::handle_motion(const QPointF& pixel)
{
    if (zoom_->dragging())
        zoom_->update_drag(pixel);
}

} // namespace edit_orvel::ui
