// "Determine background": automatically found background points on the curve, added by
// clicking and removed by right-clicking.
#pragma once

#include "core/background_points.h"
#include "ui/dialogs/plot_pick_dialog.h"

class QPushButton;

namespace edit_orvel::ui {

class BackgroundPointsDialog : public PlotPickDialog {
    Q_OBJECT
public:
    static constexpr double HIT_RADIUS_PX = 8.0;

    BackgroundPointsDialog(const core::prf::Array& x, const core::prf::Array& y, const QString& title = {},
                           QWidget* parent = nullptr);

    // The points as (position, height) pairs, in list order.
    QList<core::background_points::XY> result_points() const { return points_; }
    std::optional<qsizetype> hovered() const { return hovered_; }
    QPushButton* search_button() const { return search_; }
    // The point within the hit radius of a pixel, or nothing.
    std::optional<qsizetype> hit(const QPointF& pixel) const;

    void handle_press(const QPointF& pixel, Qt::MouseButton button) override;
    void handle_release(const QPointF& pixel, Qt::MouseButton button) override;
    void handle_motion(const QPointF& pixel) override;
    // Runs the automatic search again on the whole curve.
    void search_again();

protected:
    void draw_overlay(const pattern_plot::PlotPalette& palette) override;

private:
    QList<core::background_points::XY> points_;
    std::optional<qsizetype> hovered_;
    QPushButton* search_ = nullptr;
};

} // namespace edit_orvel::ui
