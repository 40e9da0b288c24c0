// The background points dialog.
#include "ui/dialogs/background_points_dialog.h"

#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <cmath>

namespace edit_orvel::ui {

namespace bp = core::background_points;
namespace pp = pattern_plot;

// Lets the user edit a list of background points over a plotted curve. The list starts from the
// automatic search, and the mouse handlers turn pixels into data positions through zoom_, then add
// or remove a point. points_ and hovered_ are the state the overlay is drawn from, so a handler
// that changes them calls redraw(). hovered_ is an index into points_, not a copy of a point, and
// it loses its meaning when the list is rebuilt or shortened.
BackgroundPointsDialog::BackgroundPointsDialog(const core::prf::Array& x, const core::prf::Array& y,
                                               const QString& title, QWidget* parent)
    : PlotPickDialog(x, y, title, QStringLiteral("Determine background"),
                     QStringLiteral("Click to add a point, drag to zoom. Right-click a point to remove it, right-click "
                                    "elsewhere to reset the view."),
                     parent),
      points_(bp::auto_points(x, y))
{
    // An action-role button emits neither accepted nor rejected, so it needs its own clicked
    // connection and leaves the dialog open.
    search_ = buttons_->addButton(QStringLiteral("Search again"), QDialogButtonBox::ActionRole);
    buttons_->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons_->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    panel::style_button_box(buttons_);
    connect(search_, &QPushButton::clicked, this, &BackgroundPointsDialog::search_again);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The base constructor runs before points_ is filled, so the first drawing with points has to
    // be asked for here.
    redraw();
}

void BackgroundPointsDialog::search_again()
{
    // The whole list is replaced, so points added or removed by hand are lost.
    points_ = bp::auto_points(x_, y_);
    hovered_.reset();
    redraw();
}

void BackgroundPointsDialog::draw_overlay(const pp::PlotPalette& pal)
{
    if (points_.isEmpty())
        return;
    QVector<double> px, py;
    for (const auto& [x, y] : points_) {
        px.append(x);
        py.append(y);
    }
    // Markers of 36 square points (6 points across), edged in the ground colour.
    QCPGraph* marks = canvas_->addGraph();
    // Without this the graph would join the points with a line.
    marks->setLineStyle(QCPGraph::lsNone);
    marks->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(pal.ground, pp::px(0.8)), QBrush(pal.points),
                                           pp::px(6.0)));
    marks->setData(px, py);
    // The bounds test keeps an index left over from a longer list from reading past the end.
    if (hovered_ && *hovered_ < points_.size()) {
        QCPGraph* ring = canvas_->addGraph();
        ring->setLineStyle(QCPGraph::lsNone);
        // The ring is about 9.5 points across, which leaves some 1.7 points on each side of the
        // 6-point marker before the pen widths.
        ring->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(pal.points, pp::px(1.5)), Qt::NoBrush,
                                              pp::px(std::sqrt(90.0))));
        ring->setData({points_[*hovered_].first}, {points_[*hovered_].second});
    }
}

// Distances are measured in pixels, so the reach is the same at every zoom. With points 5 and 3
// pixels away the nearer one wins, a tie goes to the earlier, and one exactly 8 pixels away is
// missed.
std::optional<qsizetype> BackgroundPointsDialog::hit(const QPointF& pixel) const
{
    if (points_.isEmpty() || !zoom_->data_at(pixel))
        return std::nullopt;
    qsizetype best = -1;
    double best_d = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < points_.size(); ++i) {
        const QPointF p = pixel_of(points_[i].first, points_[i].second);
        const double d = std::hypot(p.x() - pixel.x(), p.y() - pixel.y());
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    if (best < 0 || !(best_d < HIT_RADIUS_PX))
        return std::nullopt;
    return best;
}

void BackgroundPointsDialog::handle_press(const QPointF& pixel, Qt::MouseButton button)
{
    if (!zoom_->data_at(pixel))
        return;
    if (button == Qt::LeftButton) {
        // A left press only starts a drag; whether it was a zoom or a click is decided in
        // handle_release().
        zoom_->start_drag(pixel, pp::palette().points);
        return;
    }
    if (button != Qt::RightButton)
        return;
    if (const auto index = hit(pixel)) {
        points_ = bp::remove_point(points_, *index);
        hovered_.reset();
        redraw();
        return;
    }
    zoom_->reset();
}

void BackgroundPointsDialog::handle_release(const QPointF& pixel, Qt::MouseButton button)
{
    // A release counts only if a drag was started by a press on the plot.
    if (button != Qt::LeftButton || !zoom_->dragging())
        return;
    if (!zoom_->finish_drag(pixel)) {
        // Too small to be a zoom: a click, which adds a point where it was released.
        if (const auto at = zoom_->data_at(pixel))
            points_ = bp::add_point(points_, at->x(), at->y());
    }
    redraw();
}

void BackgroundPointsDialog::handle_motion(const QPointF& pixel)
{
    if (zoom_->dragging()) {
        zoom_->update_drag(pixel);
        return;
    }
    const auto now = hit(pixel);
    // Moving about within reach of the same point changes nothing and so costs no redraw.
    if (now != hovered_) {
        hovered_ = now;
        redraw();
    }
}

} // namespace edit_orvel::ui
