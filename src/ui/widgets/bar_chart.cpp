// The grouped bar chart: axis, ticks, bars, gap targets, hover and clicks.
#include "ui/widgets/bar_chart.h"

#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace edit_orvel::ui {

namespace {

// Paints grouped bars by hand and turns mouse and key input into a chosen category. A repaint
// derives the axis, ticks and bar rectangles from the stored data and records the rectangles as
// targets, which later mouse events search, so hit testing reflects the last painting rather than
// the current data. Replacing the data therefore drops the targets, the hover and the choice
// together, since all three hold indices into the old lists. Clicks and arrow keys both set the
// chosen category, ask for a repaint and then emit the same signal.
constexpr double LINEAR_HEADROOM = 1.12;
constexpr double LOG_FLOOR_FACTOR = 0.1;
constexpr double LOG_HEADROOM = 3.0;
constexpr int TICK_SPACING = 18;
constexpr int TICK_BOX_HEIGHT = 16;
constexpr int TICK_GAP = 4;
constexpr int GAP_TARGET_HEIGHT = 2;
constexpr int LABEL_GAP = 2;

QColor colour_of(const QString& text)
{
    // Both spellings of a colour are accepted: "ff0000" gains the "#" that QColor needs, "#ff0000"
    // passes unchanged.
    return QColor(text.startsWith(QLatin1Char('#')) ? text : QLatin1Char('#') + text);
}

// Height above the plot's bottom, in pixels, of a value on the axis.
double height_of(double value, const QPair<double, double>& axis, int plot_height, bool log_scale)
{
    double fraction = 0.0;
    if (log_scale) {
        const double lo = std::log10(axis.first);
        const double hi = std::log10(axis.second);
        // Zero and negative values have no usable logarithm, so a value below the axis is put at
        // its bottom before log10 is taken.
        const double v = value < axis.first ? lo : std::log10(value);
        // With an axis of 0.2 to 150 and a plot 132 high, the value 2 lies one decade up out of
        // about 2.875, a fraction of 0.348, or roughly 46 pixels. An axis without extent gives 0
        // instead of a division by zero.
        fraction = hi > lo ? (v - lo) / (hi - lo) : 0.0;
    } else {
        fraction = axis.second > axis.first ? (value - axis.first) / (axis.second - axis.first) : 0.0;
    }
    // The clamp keeps bars inside the plot; on a linear axis a negative value ends at height 0.
    return std::clamp(fraction, 0.0, 1.0) * plot_height;
}

} // namespace

BarChart::BarChart(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(panel::scaled(48));
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    // Its states are chosen by the arrow keys as well as by the mouse.
    setFocusPolicy(Qt::StrongFocus);
}

void BarChart::set_data(const QStringList& categories, const QList<Series>& series, std::optional<int> current_index)
{
    categories_ = categories;
    series_ = series;
    current_index_ = current_index;
    // Hover and choice are indices into the old lists and might point past the end of the new
    // ones.
    hover_.reset();
    chosen_.reset();
    // Until the next painting bar_at finds nothing, so a mouse event in between cannot index the
    // new series with an old target.
    targets_.clear();
    update();
}

void BarChart::set_log_scale(bool on)
{
    if (log_scale_ == on)
        return;
    // The data keeps its shape, so the hover and the choice stay valid and only a repaint is
    // needed.
    log_scale_ = on;
    update();
}

bool BarChart::has_values() const
{
    if (categories_.isEmpty() || series_.isEmpty())
        return false;
    for (const Series& s : series_)
        for (const std::optional<double>& v : s.values)
            if (v)
                return true;
    return false;
}

QRect BarChart::plot_rect() const
{
    // The floor of one pixel keeps the sizes positive when the widget is smaller than its margins.
    // At 300 by 160 the plot is 250 by 132.
    const int w = std::max(1, width() - MARGIN_LEFT - MARGIN_RIGHT);
    const int h = std::max(1, height() - MARGIN_TOP - MARGIN_BOTTOM);
    return QRect(MARGIN_LEFT, MARGIN_TOP, w, h);
}

QPair<double, double> BarChart::value_axis(const QList<Series>& series, bool log_scale)
{
    std::optional<double> largest;
    std::optional<double> smallest_positive;
    for (const Series& s : series)
        for (const std::optional<double>& v : s.values) {
            // Gaps, NaN and infinities are left out, as one of them would spoil the axis for all
            // the other bars.
            if (!v || !std::isfinite(*v))
                continue;
            largest = largest ? std::max(*largest, *v) : *v;
            if (*v > 0)
                smallest_positive = smallest_positive ? std::min(*smallest_positive, *v) : *v;
        }
    if (!log_scale) {
        // Without a positive value a linear axis has no height to scale by, so 0 to 1 stands in.
        if (!largest || *largest <= 0)
            return {0.0, 1.0};
        // The headroom leaves space above the tallest bar: a largest value of 50 gives an axis up
        // to 56.
        return {0.0, LINEAR_HEADROOM * *largest};
    }
    // A logarithmic axis must start above zero, so it begins a decade below the smallest positive
    // value. Values 2 and 50 give 0.2 to 150.
    const double lo = smallest_positive ? LOG_FLOOR_FACTOR * *smallest_positive : 0.1;
    double hi = largest ? LOG_HEADROOM * *largest : 1.0;
    // Without a positive value the top would not lie above the bottom: one decade is shown.
    if (!(hi > lo))
        hi = lo * 10.0;
    return {lo, hi};
}

QList<double> BarChart::tick_values(const QPair<double, double>& axis, int plot_height, bool log_scale)
{
    // Two to four ticks, depending on the height: 20 pixels give 2, 40 give 3, and 54 or more give
    // 4. The lower limit of 2 also keeps the divisor count - 1 from being zero.
    const int count = std::clamp(plot_height / TICK_SPACING + 1, 2, 4);
    QList<double> ticks;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / double(count - 1);
        if (log_scale) {
            const double lo = std::log10(axis.first);
            const double hi = std::log10(axis.second);
            // Equal steps in the exponent keep the ticks evenly spaced on the screen, which
            // paintEvent relies on when it places them by index alone.
            ticks << std::pow(10.0, lo + t * (hi - lo));
        } else {
            ticks << axis.first + t * (axis.second - axis.first);
        }
    }
    return ticks;
}

QString BarChart::value_text(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");
    const double magnitude = std::fabs(value);
    // The magnitude decides, so negative numbers get the same precision: 123.4 becomes "123",
    // 12.34 "12.3" and -1.234 "-1.23".
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals);
}

std::optional<QPair<int, int>> BarChart::bar_at(const QPoint& point) const
{
    for (const Target& target : targets_)
        if (target.rect.contains(point))
            return QPair<int, int>(target.category, target.series);
    return std::nullopt;
}

int BarChart::label_step() const
{
    if (categories_.isEmpty())
        return 1;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& label : categories_)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // Room for the widest label and a blank's worth of space on either side of it.
    const double needed = double(widest + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
    // Fifty categories on a 250 pixel plot get 5 pixels each; if a label needs 22, the step is 4.4
    // rounded up to 5, and every fifth label is written.
    const double category_width = double(plot_rect().width()) / double(categories_.size());
    const double step = std::ceil(needed / std::max(1.0, category_width));
    // The upper limit is the number of categories, at which point just the first label remains.
    return int(std::clamp(step, 1.0, double(categories_.size())));
}

QSize BarChart::minimumSizeHint() const
{
    return QSize(MARGIN_LEFT + MARGIN_RIGHT + 40, 48);
}

QSize BarChart::sizeHint() const
{
    return QSize(300, 160);
}

void BarChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Cleared before the empty case returns, so a chart without values has nothing to hover or
    // click.
    targets_.clear();
    const QColor ink = palette().color(QPalette::Text);

    // Past this check there is at least one category and one series, so the divisions by their
    // counts below are sound.
    if (!has_values()) {
        painter.setPen(theme::color(QStringLiteral("panel.text_dim")).qcolor());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No refinements archived yet"));
        return;
    }

    const QRect plot = plot_rect();
    const QPair<double, double> axis = value_axis(series_, log_scale_);
    // QRect::bottom() would give the last row inside the plot, one less than this.
    const int bottom = plot.top() + plot.height(); // the first row below the plot

    painter.setPen(ink);
    const QList<double> ticks = tick_values(axis, plot.height(), log_scale_);
    for (int i = 0; i < ticks.size(); ++i) {
        // Placed by index, not by value, which holds on both scales because the ticks are evenly
        // spaced. Four ticks on a height of 132 lie 0, 44, 88 and 132 pixels above the bottom.
        const int y = bottom - int(std::lround(double(i) / double(ticks.size() - 1) * plot.height()));
        const QRect box(0, y - TICK_BOX_HEIGHT / 2, plot.left() - TICK_GAP, TICK_BOX_HEIGHT);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, value_text(ticks[i]));
    }

    const double category_width = double(plot.width()) / double(categories_.size());
    const int step = label_step();
    const double series_width = std::max(1.0, category_width / double(series_.size()));
    for (int c = 0; c < categories_.size(); ++c) {
        const double left = plot.left() + c * category_width;
        for (int s = 0; s < series_.size(); ++s) {
            const Series& series = series_[s];
            const int x0 = int(std::lround(left + s * series_width));
            // Rounding the shared edge the same way for both neighbours leaves no seam: with
            // series 12.5 wide from x = 42, the first bar runs from 42 to 55 and the second from
            // 55 to 67. A bar is at least one pixel wide.
            const int x1 = std::max(x0 + 1, int(std::lround(left + (s + 1) * series_width)));
            // A series may carry fewer values than there are categories; the rest count as gaps.
            const std::optional<double> value = c < series.values.size() ? series.values[c] : std::nullopt;
            if (!value || !std::isfinite(*value)) {
                // A gap paints nothing but leaves a thin strip at the bottom, so its category can
                // still be clicked.
                targets_ << Target{c, s, QRect(x0, bottom - GAP_TARGET_HEIGHT, x1 - x0, GAP_TARGET_HEIGHT), true};
                continue;
            }
            // At least one pixel, so a value at the bottom of the axis stays visible and can be
            // hit.
            const int h = std::max(1, int(std::lround(height_of(*value, axis, plot.height(), log_scale_))));
            const QRect bar(x0, bottom - h, x1 - x0, h);
            const QString own = c < series.colors.size() ? series.colors[c] : QString();
            const QColor colour = colour_of(own.isEmpty() ? series.color : own);
            const bool hovered = hover_ && hover_->first == c && hover_->second == s;
            painter.fillRect(bar, hovered ? colour.lighter(130) : colour);
            painter.setPen(QPen(colour.darker(140), 1));
            // A one pixel pen draws a rectangle one wider and higher than its size, so it is
            // shrunk to keep the outline within the bar.
            painter.drawRect(bar.adjusted(0, 0, -1, -1));
            targets_ << Target{c, s, bar, false};
        }
        if (c % step != 0)
            continue;
        // A thinned label may be wider than its own share: it is centred on it and given
        // the room of the shares up to the next label.
        painter.setPen(ink);
        const double centre = left + category_width / 2.0;
        const double room = category_width * step;
        const QRect label(int(std::lround(centre - room / 2.0)), bottom + LABEL_GAP, int(std::lround(room)),
                          std::max(1, height() - bottom - LABEL_GAP));
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, categories_[c]);
    }

    // An index outside the categories draws no line.
    if (current_index_ && *current_index_ >= 0 && *current_index_ < categories_.size()) {
        const int x = int(std::lround(plot.left() + *current_index_ * category_width));
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.drawLine(x, plot.top(), x, bottom - 1);
    }
    // The chosen state is framed, more strongly while the keys move it.
    if (chosen_ && *chosen_ < categories_.size()) {
        const int x0 = int(std::lround(plot.left() + *chosen_ * category_width));
        const int x1 = int(std::lround(plot.left() + (*chosen_ + 1) * category_width));
        const int pen = hasFocus() ? 2 : 1;
        painter.setPen(QPen(palette().color(QPalette::Highlight), pen));
        painter.setBrush(Qt::NoBrush);
        // The inset grows with the pen so that the frame stays within the category's columns.
        painter.drawRect(QRect(x0, plot.top(), std::max(1, x1 - x0), bottom - plot.top()).adjusted(pen / 2, pen / 2, -pen, -pen));
    } else if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(plot.adjusted(1, 1, -2, -2));
    }
}

void BarChart::keyPressEvent(QKeyEvent* event)
{
    const int count = int(categories_.size());
    // The keypad flag is ignored because some platforms set it on arrow keys. Other modifiers go
    // to the base class, leaving combinations such as Ctrl+Left to the surrounding window.
    if (count == 0 || !has_values() || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    std::optional<int> next;
    switch (event->key()) {
    case Qt::Key_Left:
        // Without a choice, Left starts at the last category and Right at the first. At either end
        // the choice stays put rather than wrapping round.
        next = chosen_ ? std::max(0, *chosen_ - 1) : count - 1;
        break;
    case Qt::Key_Right:
        next = chosen_ ? std::min(count - 1, *chosen_ + 1) : 0;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    chosen_ = next;
    update();
    // Emitted after chosen_ is set, so a listener that asks for chosen() gets the new category.
    // The keys pick a category, not a bar, so the first series' key stands for it.
    Q_EMIT bar_clicked(*next, series_.isEmpty() ? QString() : series_.first().key);
}

void BarChart::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The frame's thickness depends on the focus, so gaining or losing it needs a repaint.
    update();
}

void BarChart::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void BarChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const std::optional<QPair<int, int>> now = bar_at(point);
    // A repaint is requested only when the pointer reaches another target, not for each pixel it
    // moves.
    if (now != hover_) {
        hover_ = now;
        update();
    }
    std::optional<double> value;
    if (now) {
        const Series& series = series_[now->second];
        // A target may belong to a gap beyond the end of the series' values; no tooltip is shown
        // then.
        if (now->first < series.values.size())
            value = series.values[now->first];
    }
    if (value)
        QToolTip::showText(event->globalPosition().toPoint(), value_text(*value), this);
    else
        QToolTip::hideText();
}

void BarChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<QPair<int, int>> hit = bar_at(event->position().toPoint());
    if (hit) {
        // The choice is the whole category, while the signal also names the series that was hit.
        chosen_ = hit->first;
        update();
        Q_EMIT bar_clicked(hit->first, series_[hit->second].key);
    }
}

void BarChart::leaveEvent(QEvent*)
{
    // Leaving the widget sends no further move event, so the highlight has to be removed here.
    if (hover_) {
        hover_.reset();
        update();
    }
    QToolTip::hideText();
}

} // namespace edit_orvel::ui
