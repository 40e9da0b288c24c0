// Wheel, drag-rectangle and reset zoom for a small plot that rebuilds its drawing from
// scratch: the owner connects its mouse to these calls and runs every redraw through
// note_view_change so that the zoom survives it.
#pragma once

#include "ui/widgets/pattern_plot_model.h"

#include <QColor>
#include <QPointF>
#include <functional>
#include <optional>

class QCustomPlot;
class QCPItemRect;

namespace edit_orvel::ui::plot_zoom {

using pattern_plot::Limits;
inline constexpr double ZOOM_FACTOR = pattern_plot::ZOOM_FACTOR;

class ZoomController {
public:
    // The y limits for new x limits, or nothing to leave y as it is.
    using RefitY = std::function<std::optional<Limits>(const Limits& x)>;

    explicit ZoomController(QCustomPlot* canvas, RefitY refit_y = {}, double zoom_factor = ZOOM_FACTOR,
                            double min_zoom_fraction = pattern_plot::MIN_ZOOM_FRACTION);

    // Runs `draw`, which rebuilds the drawing and sets the limits of the whole curve; the
    // view the user had zoomed to is put back, unless it was the whole curve.
    void note_view_change(const std::function<void()>& draw);
    // One wheel zoom of `steps` notches about the pixel; false outside the axes.
    bool on_scroll(const QPointF& pixel, double steps);
    // Begins a drag rectangle in that colour at a pixel inside the axes.
    void start_drag(const QPointF& pixel, const QColor& colour);
    bool dragging() const { return start_.has_value(); }
    // Stretches the rectangle to the pixel (clamped into the view).
    void update_drag(const QPointF& pixel);
    // Ends the drag: true when it zoomed, false for a click, no drag or no position.
    bool finish_drag(const QPointF& pixel);
    // Back to the whole curve.
    void reset();

    const std::optional<std::pair<Limits, Limits>>& home() const { return home_; }
    Limits x_limits() const;
    Limits y_limits() const;
    // Data coordinates of a pixel over the axes, or nothing.
    std::optional<QPointF> data_at(const QPointF& pixel) const;
    // Data coordinates of any pixel, clamped into the view.
    std::optional<QPointF> clamped(const QPointF& pixel) const;

private:
    void remove_rect();

    QCustomPlot* canvas_;
    RefitY refit_y_;
    double zoom_factor_;
    double min_zoom_fraction_;
    std::optional<std::pair<Limits, Limits>> home_;
    std::optional<QPointF> start_;
    QCPItemRect* rect_ = nullptr;
};

} // namespace edit_orvel::ui::plot_zoom
