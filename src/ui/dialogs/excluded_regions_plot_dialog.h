// "Excluded regions": the pattern's excluded regions as shaded bands over the curve, new
// ones marked by two double-clicks, any one removed by a right click.
#pragma once

#include "ui/dialogs/plot_pick_dialog.h"

namespace edit_orvel::ui {

class ExcludedRegionsPlotDialog : public PlotPickDialog {
    Q_OBJECT
public:
    using Region = std::pair<double, double>;

    ExcludedRegionsPlotDialog(const core::prf::Array& x, const core::prf::Array& y, const QList<Region>& regions = {},
                              const QString& title = {}, QWidget* parent = nullptr);

    // The regions kept and marked, (low, high) with low <= high, in list order.
    QList<Region> result_regions() const { return regions_; }
    std::optional<double> pending() const { return pending_; }

    void handle_press(const QPointF& pixel, Qt::MouseButton button) override;
    void handle_double_click(const QPointF& pixel, Qt::MouseButton button) override;
    void handle_release(const QPointF& pixel, Qt::MouseButton button) override;
    void handle_motion(const QPointF& pixel) override;

protected:
    void draw_overlay(const pattern_plot::PlotPalette& palette) override;

private:
    QList<Region> regions_;
    std::optional<double> pending_;
};

} // namespace edit_orvel::ui
