// The frame of the picking dialogs.
#include "ui/dialogs/plot_pick_dialog.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace edit_orvel::ui {

namespace pp = pattern_plot;

// Sets up the frame but draws nothing. draw_overlay is pure virtual and a call from this
// constructor could not reach the derived class, so the derived dialog has to call redraw itself
// once its own state is ready.
PlotPickDialog::PlotPickDialog(const core::prf::Array& x, const core::prf::Array& y, const QString& title,
                               const QString& window_title, const QString& hint, QWidget* parent)
    : ThemedDialog(parent), x_(x), y_(y)
{
    setWindowTitle(window_title);
    setModal(true);
    resize(panel::opening_size(720, 520));
    // The style below selects by this name, so the background applies to the dialog alone and is
    // not inherited by the widgets inside it.
    setObjectName(QStringLiteral("plot_pick"));
    theme::styled(this, [] {
        return QStringLiteral("QDialog#plot_pick { background:%1; }").arg(theme::color(QStringLiteral("panel.background")).value());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, this);
        theme::styled(label, [] {
            return QStringLiteral("color:%1; font-weight:600;").arg(theme::color(QStringLiteral("panel.text")).value());
        });
        layout->addWidget(label);
    }
    canvas_ = new QCustomPlot(this);
    // An empty set switches off the plot's built-in dragging and zooming, which would otherwise
    // compete with the zoom controller and the handlers for the same mouse events.
    canvas_->setInteractions(QCP::Interactions());
    canvas_->setAutoAddPlottableToLegend(false);
    // Without tracking, Qt reports movement only while a button is held, and handle_motion would
    // miss plain hovering.
    canvas_->setMouseTracking(true);
    canvas_->setAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    layout->addWidget(canvas_, 1);
    auto* hint_label = new QLabel(hint, this);
    hint_label->setWordWrap(true);
    theme::styled(hint_label,
                  [] { return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value()); });
    layout->addWidget(hint_label);
    buttons_ = new QDialogButtonBox(this);
    layout->addWidget(buttons_);

    // The controller asks back through this function for the y range that fits a given x range.
    // The function captures the dialog, which owns the controller.
    zoom_ = std::make_unique<plot_zoom::ZoomController>(
        canvas_, [this](const pp::Limits& lim) { return curve_limits(lim.first, lim.second); });

    // Qt counts 120 units for one notch of an ordinary wheel, so a notch becomes 1.0 step. Finer
    // devices give fractions, such as 30 units for 0.25.
    connect(canvas_, &QCustomPlot::mouseWheel, this,
            [this](QWheelEvent* e) { handle_wheel(e->position(), e->angleDelta().y() / 120.0); });
    connect(canvas_, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* e) { handle_press(e->position(), e->button()); });
    connect(canvas_, &QCustomPlot::mouseDoubleClick, this,
            [this](QMouseEvent* e) { handle_double_click(e->position(), e->button()); });
    connect(canvas_, &QCustomPlot::mouseRelease, this,
            [this](QMouseEvent* e) { handle_release(e->position(), e->button()); });
    connect(canvas_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { handle_motion(e->position()); });
}

QPointF PlotPickDialog::pixel_of(double x, double y) const
{
    // The result holds for the present axis ranges and widget size only; ask again after a zoom, a
    // resize or a redraw.
    return {canvas_->xAxis->coordToPixel(x), canvas_->yAxis->coordToPixel(y)};
}

std::optional<pp::Limits> PlotPickDialog::curve_limits(double low, double high) const
{
    // Starting with low above high marks an empty range. The first sample found turns the order
    // round, so low still above high after the loop means that no sample lay inside.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    // Only positions that have both an x and a y count, should the arrays differ in length.
    const qsizetype n = std::min(x_.size(), y_.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x_[i] >= low && x_[i] <= high) {
            lo = std::min(lo, y_[i]);
            hi = std::max(hi, y_[i]);
        }
    if (lo > hi)
        return std::nullopt;
    // The margin is 8% of the swing, with the swing taken as at least 1. Values from 100 to 600
    // give 60 to 640; a flat curve at 5 gives 4.92 to 5.08 instead of a range without height.
    const double m = 0.08 * std::max(hi - lo, 1.0);
    return pp::Limits{lo - m, hi + m};
}

void PlotPickDialog::handle_wheel(const QPointF& pixel, double steps)
{
    zoom_->on_scroll(pixel, steps);
}

// Optional for a derived dialog, unlike press, release and motion, which it must implement.
void PlotPickDialog::handle_double_click(const QPointF&, Qt::MouseButton) {}

void PlotPickDialog::redraw()
{
    // The rebuild resets both axes to the full curve, so it runs inside the controller's call,
    // which is what lets the zoom outlast it.
    zoom_->note_view_change([this] {
        const pp::PlotPalette pal = pp::palette();
        // Clearing deletes the graphs and items. A pointer that a derived dialog kept to something
        // it drew is invalid from here on and must be set afresh in draw_overlay.
        canvas_->clearPlottables();
        canvas_->clearItems();
        canvas_->setBackground(pal.ground);
        canvas_->axisRect()->setBackground(pal.ground);
        QFont tick_font = font();
        tick_font.setPixelSize(int(std::lround(pp::px(8))));
        const QPen frame(pal.dim, 1.0);
        for (QCPAxis* axis : canvas_->axisRect()->axes()) {
            axis->setBasePen(frame);
            axis->setTickPen(frame);
            axis->setSubTickPen(frame);
            axis->setTickLabelColor(pal.dim);
            axis->setTickLabelFont(tick_font);
            axis->setTickLengthIn(0);
            axis->setTickLengthOut(4);
            axis->setSubTickLengthIn(0);
            axis->setSubTickLengthOut(2);
            axis->grid()->setVisible(false);
        }
        // The top and right axes are shown without ticks or numbers, only to close the frame
        // around the plot.
        for (QCPAxis* axis : {canvas_->xAxis2, canvas_->yAxis2}) {
            axis->setVisible(true);
            axis->setTicks(false);
            axis->setTickLabels(false);
        }
        QCPGraph* curve = canvas_->addGraph();
        curve->setPen(QPen(pal.observed, pp::px(1.0), Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        // The last argument tells the graph whether the data is already in ascending x order; when
        // it is not, the graph sorts it itself.
        curve->setData(QVector<double>(x_.cbegin(), x_.cend()), QVector<double>(y_.cbegin(), y_.cend()),
                       std::is_sorted(x_.cbegin(), x_.cend()));
        if (!x_.isEmpty()) {
            const auto [xlo, xhi] = std::minmax_element(x_.cbegin(), x_.cend());
            // An axis needs some width, so a curve whose samples share one x, say 5, is shown from
            // 5 to 6.
            canvas_->xAxis->setRange(*xlo, *xhi > *xlo ? *xhi : *xlo + 1.0);
            if (const auto y = curve_limits(*xlo, *xhi))
                canvas_->yAxis->setRange(y->first, y->second);
        }
        // Comes last, when the curve and the full axis ranges are in place.
        draw_overlay(pal);
    });
}

} // namespace edit_orvel::ui
