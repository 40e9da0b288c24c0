// The frame shared by the dialogs that pick on a plotted curve: the curve, wheel and
// drag-rectangle zoom that survive every redraw, a hint and the buttons.
#pragma once

#include "core/prf.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/widgets/pattern_plot.h"
#include "ui/widgets/plot_zoom.h"

#include <QDialog>
#include <memory>

class QDialogButtonBox;

namespace edit_orvel::ui {

class PlotPickDialog : public ThemedDialog {
    Q_OBJECT
public:
    QCustomPlot* canvas() const { return canvas_; }
    plot_zoom::ZoomController& zoom() const { return *zoom_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The canvas pixel of a data position.
    QPointF pixel_of(double x, double y) const;

    // The canvas's mouse events, also for driving the dialog directly.
    void handle_wheel(const QPointF& pixel, double steps);
    virtual void handle_press(const QPointF& pixel, Qt::MouseButton button) = 0;
    virtual void handle_double_click(const QPointF& pixel, Qt::MouseButton button);
    virtual void handle_release(const QPointF& pixel, Qt::MouseButton button) = 0;
    virtual void handle_motion(const QPointF& pixel) = 0;

protected:
    PlotPickDialog(const core::prf::Array& x, const core::prf::Array& y, const QString& title,
                   const QString& window_title, const QString& hint, QWidget* parent);

    // Rebuilds the drawing from scratch, keeping the zoom.
    void redraw();
    // What the dialog draws over the curve.
    virtual void draw_overlay(const pattern_plot::PlotPalette& palette) = 0;
    // The y limits of the curve's samples within [low, high], with a margin; nothing
    // when no sample lies there.
    std::optional<pattern_plot::Limits> curve_limits(double low, double high) const;

    core::prf::Array x_;
    core::prf::Array y_;
    QCustomPlot* canvas_ = nullptr;
    std::unique_ptr<plot_zoom::ZoomController> zoom_;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace edit_orvel::ui
