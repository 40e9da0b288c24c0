// Zoom for the small plots of the picking dialogs.
#include "ui/widgets/plot_zoom.h"

#include "ui/widgets/qcustomplot_header.h"

#include <cmath>

namespace edit_orvel::ui::plot_zoom {

// Turns wheel steps and drag rectangles into new axis ranges on a plot, and keeps those ranges
// across redraws. Pixels become data coordinates first, and a position that is not finite changes
// nothing. A drag runs through start_drag, update_drag and finish_drag, which share the start
// point and the rectangle item. The home limits recorded by note_view_change serve reset and set
// the smallest drag that counts as a zoom.
ZoomController::ZoomController(QCustomPlot* canvas, RefitY refit_y, double zoom_factor, double min_zoom_fraction)
    : canvas_(canvas), refit_y_(std::move(refit_y)), zoom_factor_(zoom_factor), min_zoom_fraction_(min_zoom_fraction)
{
}

Limits ZoomController::x_limits() const
{
    const QCPRange r = canvas_->xAxis->range();
    return {r.lower, r.upper};
}

Limits ZoomController::y_limits() const
{
    const QCPRange r = canvas_->yAxis->range();
    return {r.lower, r.upper};
}

std::optional<QPointF> ZoomController::data_at(const QPointF& pixel) const
{
    if (!canvas_->axisRect()->rect().contains(pixel.toPoint()))
        return std::nullopt;
    const double x = canvas_->xAxis->pixelToCoord(pixel.x());
    const double y = canvas_->yAxis->pixelToCoord(pixel.y());
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

// The final false selects a linear y axis. Unlike data_at, this accepts pixels outside the axes,
// so a drag can run past the edge.
std::optional<QPointF> ZoomController::clamped(const QPointF& pixel) const
{
    return pattern_plot::clamped_to_view(canvas_->xAxis->pixelToCoord(pixel.x()), canvas_->yAxis->pixelToCoord(pixel.y()),
                                         x_limits(), y_limits(), false);
}

void ZoomController::note_view_change(const std::function<void()>& draw)
{
    // The view must be read before draw, which overwrites the axis ranges.
    const std::pair<Limits, Limits> before{x_limits(), y_limits()};
    // Only x decides whether the view was home, so a view that differs in y alone is not put back.
    const bool was_home = home_ && pattern_plot::lims_equal(before.first, home_->first);
    const bool had_home = home_.has_value();
    // A redraw clears the items, the rectangle with them.
    rect_ = nullptr;
    start_.reset();
    draw();
    const std::pair<Limits, Limits> drawn{x_limits(), y_limits()};
    if (!had_home || was_home) {
        home_ = drawn;
    } else {
        canvas_->xAxis->setRange(before.first.first, before.first.second);
        canvas_->yAxis->setRange(before.second.first, before.second.second);
    }
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

bool ZoomController::on_scroll(const QPointF& pixel, double steps)
{
    const auto at = data_at(pixel);
    if (!at || steps == 0)
        return false;
    // Steps compound: with the default factor 0.85, two steps give 0.7225, and minus one gives
    // about 1.18, the opposite zoom.
    const Limits x = pattern_plot::zoomed_about(x_limits(), at->x(), std::pow(zoom_factor_, steps));
    canvas_->xAxis->setRange(x.first, x.second);
    if (refit_y_)
        if (const auto y = refit_y_(x))
            canvas_->yAxis->setRange(y->first, y->second);
    canvas_->replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void ZoomController::start_drag(const QPointF& pixel, const QColor& colour)
{
    const auto at = data_at(pixel);
    if (!at)
        return;
    remove_rect();
    start_ = *at;
    rect_ = new QCPItemRect(canvas_);
    rect_->setLayer(QStringLiteral("overlay"));
    QColor face = colour;
    face.setAlphaF(0.12f);
    QColor edge = colour;
    edge.setAlphaF(0.8f);
    rect_->setBrush(face);
    rect_->setPen(QPen(edge, 1.0, Qt::DashLine));
    rect_->topLeft->setCoords(at->x(), at->y());
    rect_->bottomRight->setCoords(at->x(), at->y());
}

void ZoomController::update_drag(const QPointF& pixel)
{
    if (!start_ || !rect_)
        return;
    const auto c = clamped(pixel);
    if (!c)
        return;
    // Data y grows upward, so the top left corner takes the larger y. A drag from (2, 5) to (1, 7)
    // gives corners (1, 7) and (2, 5).
    rect_->topLeft->setCoords(std::min(start_->x(), c->x()), std::max(start_->y(), c->y()));
    rect_->bottomRight->setCoords(std::max(start_->x(), c->x()), std::min(start_->y(), c->y()));
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

void ZoomController::remove_rect()
{
    // The plot owns its items and may already have deleted this one, so membership is checked
    // before removal.
    if (rect_ && canvas_->hasItem(rect_))
        canvas_->removeItem(rect_);
    rect_ = nullptr;
}

bool ZoomController::finish_drag(const QPointF& pixel)
{
    // The start is copied out first, so the drag state is cleared on every return path.
    const std::optional<QPointF> start = start_;
    start_.reset();
    remove_rect();
    // The replot is queued, so it runs after this call and also shows the ranges set below.
    canvas_->replot(QCustomPlot::rpQueuedReplot);
    if (!start)
        return false;
    const auto end = clamped(pixel);
    if (!end)
        return false;
    const double low = std::min(start->x(), end->x());
    const double high = std::max(start->x(), end->x());
    // The minimum width is measured against the home span, not the current zoom. With the default
    // fraction 0.005 and a home span of 100, a drag narrower than 0.5 counts as a click.
    const Limits ref = home_ ? home_->first : x_limits();
    if (high - low < min_zoom_fraction_ * std::abs(ref.second - ref.first))
        return false;
    canvas_->xAxis->setRange(low, high);
    const double ylo = std::min(start->y(), end->y());
    const double yhi = std::max(start->y(), end->y());
    const Limits yl = y_limits();
    // A drag along one pixel row gives no height to zoom to: y is refitted instead.
    if (yhi - ylo > 1e-9 * std::max(std::abs(yl.second - yl.first), 1e-12))
        canvas_->yAxis->setRange(ylo, yhi);
    else if (refit_y_)
        if (const auto y = refit_y_({low, high}))
            canvas_->yAxis->setRange(y->first, y->second);
    return true;
}

// Does nothing until note_view_change has recorded a home view.
void ZoomController::reset()
{
    if (!home_)
        return;
    canvas_->xAxis->setRange(home_->first.first, home_->first.second);
    canvas_->yAxis->setRange(home_->second.first, home_->second.second);
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace edit_orvel::ui::plot_zoom
