// Drawing pieces of the pattern plot.
#include "ui/widgets/pattern_plot_items.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace edit_orvel::ui::pattern_plot {

namespace {

// Supplies the plotting canvas with a symmetric-log ticker, batched drawing of tick segments and
// curve lines, and legend entries with their own swatch. The ticker decides in createTickVector
// whether a range gets decade ticks; the minor ticks and labels follow that decision, so it has to
// run first. TickBands keeps a copy of its segments in order of x, from which a draw on linear
// axes picks the visible stretch by binary search before merging neighbours into strokes or bars.
// CurveGraph breaks a polyline into separate line segments, cutting dashes itself, and hands pens
// it does not cover back to QCPGraph.
constexpr int SWATCH_WIDTH = 22;
// Drawing and size hint both use these two widths, so the text starts 28 pixels from the entry's
// left edge in each.
constexpr int SWATCH_GAP = 6;

} // namespace

QString SymlogTicker::label_for(double value)
{
    // Zero has to leave here, since its logarithm below would be minus infinity.
    if (value == 0)
        return QStringLiteral("0");
    const double a = std::abs(value);
    const double decade = std::round(std::log10(a));
    const bool power = std::abs(a - std::pow(10.0, decade)) <= 1e-9 * a;
    // Powers of ten from 100000 up are shortened, so 100000 gives "1e5" while 1000 goes on to the
    // next test and gives "1000".
    if (power && decade >= 5)
        return (value < 0 ? QStringLiteral("-1e") : QStringLiteral("1e")) + QString::number(int(decade));
    // Whole numbers keep all their digits: 250000 stays "250000", where four significant digits
    // would give an exponent. The a >= 1 condition keeps a tiny value such as 1e-10 from being
    // rounded to "0".
    if (a >= 1 && std::abs(value - std::round(value)) < 1e-9 * std::max(1.0, a))
        return QString::number(qint64(std::llround(value)));
    return QString::number(value, 'g', 4);
}

// Walks the negative decades from the largest down, then zero, then the positive ones up, so the
// ticks come out in ascending order without a sort. With linear_ at 1, the tick for 100 sits at
// coordinate 3 and the one for -100 at -3.
QVector<double> SymlogTicker::createTickVector(double tickStep, const QCPRange& range)
{
    // Kept for createSubTickVector, which is not given the range itself.
    range_ = range;
    QVector<double> ticks;
    const double lo = range.lower;
    const double hi = range.upper;
    for (int k = 12; k >= 0; --k) {
        const double t = -symlog(std::pow(10.0, k), linear_);
        if (t >= lo && t <= hi)
            ticks.append(t);
    }
    if (0.0 >= lo && 0.0 <= hi)
        ticks.append(0.0);
    for (int k = 0; k <= 12; ++k) {
        const double t = symlog(std::pow(10.0, k), linear_);
        if (t >= lo && t <= hi)
            ticks.append(t);
    }
    // A narrow range such as 3.2 to 3.8 (linear_ at 1) contains no decade, and an axis without
    // ticks could not be read.
    decades_ = ticks.size() >= 2;
    if (!decades_)
        return QCPAxisTicker::createTickVector(tickStep, range);
    return ticks;
}

QVector<double> SymlogTicker::createSubTickVector(int subTickCount, const QVector<double>& ticks)
{
    if (!decades_)
        return QCPAxisTicker::createSubTickVector(subTickCount, ticks);
    QVector<double> sub;
    for (int k = 0; k <= 12; ++k)
        for (int m = 2; m <= 9; ++m) {
            const double v = m * std::pow(10.0, k);
            // Each value yields a tick on both sides of zero, so the list alternates in sign and
            // is sorted before it is returned.
            for (double t : {symlog(v, linear_), -symlog(v, linear_)})
                if (t >= range_.lower && t <= range_.upper)
                    sub.append(t);
        }
    std::sort(sub.begin(), sub.end());
    return sub;
}

QString SymlogTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision)
{
    // The tick is an axis coordinate in both cases and must be turned back into data first: with
    // linear_ at 1, a plain tick at 3.5 is labelled as about 316.2.
    if (!decades_)
        return QCPAxisTicker::getTickLabel(symlog_inverse(tick, linear_), locale, formatChar, precision);
    return label_for(symlog_inverse(tick, linear_));
}

TickBands::TickBands(QCPAxis* key_axis, QCPAxis* value_axis) : QCPAbstractPlottable(key_axis, value_axis)
{
    setSelectable(QCP::stNone);
}

void TickBands::set_segments(QList<TickSegment> segments)
{
    // The caller's order stays in segments_, which segments() returns; by_x_ is the copy that
    // draw() searches. The two lists share their storage until a sort is really needed, because
    // the check reads through const iterators.
    segments_ = std::move(segments);
    by_x_ = segments_;
    const auto by_x = [](const TickSegment& a, const TickSegment& b) { return a.x < b.x; };
    if (!std::is_sorted(by_x_.cbegin(), by_x_.cend(), by_x))
        std::stable_sort(by_x_.begin(), by_x_.end(), by_x);
}

// A negative distance is the canvas's sign for no hit, so clicks pass through the ticks.
double TickBands::selectTest(const QPointF&, bool, QVariant*) const
{
    return -1;
}

// The sign domain is ignored and every segment counts. With no segments, foundRange is false and
// the returned range means nothing.
QCPRange TickBands::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = !segments_.isEmpty();
    if (!foundRange)
        return {};
    double lo = segments_.first().x, hi = lo;
    for (const TickSegment& s : segments_) {
        lo = std::min(lo, s.x);
        hi = std::max(hi, s.x);
    }
    return {lo, hi};
}

QCPRange TickBands::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    foundRange = !segments_.isEmpty();
    if (!foundRange)
        return {};
    // Only y0 is tested for the lower end and only y1 for the upper, so segments must come with y0
    // at or below y1.
    double lo = segments_.first().y0, hi = segments_.first().y1;
    for (const TickSegment& s : segments_) {
        lo = std::min(lo, s.y0);
        hi = std::max(hi, s.y1);
    }
    return {lo, hi};
}

namespace {

// A linear axis as an affine map from coordinates to pixels, taken once per draw.
struct AxisMap {
    double lower = 0, pixel_lower = 0, scale = 1;

    explicit AxisMap(const QCPAxis* axis)
    {
        const QCPRange r = axis->range();
        lower = r.lower;
        pixel_lower = axis->coordToPixel(r.lower);
        const double span = r.upper - r.lower;
        // A range of 10 to 20 over pixels 100 to 600 gives a scale of 50 and puts 12 at pixel 200.
        // An empty range gets scale 0, which pixel() and coord() answer with the lower end instead
        // of dividing by zero.
        scale = span != 0 ? (axis->coordToPixel(r.upper) - pixel_lower) / span : 0;
    }
    double pixel(double coord) const { return pixel_lower + (coord - lower) * scale; }
    double coord(double pixel) const { return scale != 0 ? lower + (pixel - pixel_lower) / scale : lower; }
};

} // namespace

void TickBands::draw(QCPPainter* painter)
{
    // Reset before the early return, so that a draw with nothing to paint reports zero strokes and
    // not the previous counts.
    drawn_ = 0;
    drawn_runs_ = 0;
    QCPAxis* key = keyAxis();
    QCPAxis* value = valueAxis();
    if (!key || !value || by_x_.isEmpty())
        return;
    // The affine shortcut holds only when both axes are linear; otherwise each position goes
    // through coordToPixel and the whole list is walked.
    const bool linear = key->scaleType() == QCPAxis::stLinear && value->scaleType() == QCPAxis::stLinear;
    const AxisMap kx(key);
    const AxisMap vy(value);
    auto key_pixel = [&](double x) { return linear ? kx.pixel(x) : key->coordToPixel(x); };
    auto value_pixel = [&](double y) { return linear ? vy.pixel(y) : value->coordToPixel(y); };

    const QRectF clip = clipRect();
    auto first = by_x_.cbegin();
    auto last = by_x_.cend();
    if (linear) {
        // One pixel is added on each side so that a stroke centred just outside the clip still
        // shows its visible half. The searches need the smaller limit first, hence the min and
        // max.
        const double a = kx.coord(clip.left() - 1);
        const double b = kx.coord(clip.right() + 1);
        const auto less = [](const TickSegment& s, double x) { return s.x < x; };
        first = std::lower_bound(by_x_.cbegin(), by_x_.cend(), std::min(a, b), less);
        last = std::upper_bound(first, by_x_.cend(), std::max(a, b),
                                [](double x, const TickSegment& s) { return x < s.x; });
    }

    const double width = std::max(mPen.widthF(), 1.0);
    const double merge = 0.5 * width;
    // The open run of each row (segments whose ends fall on the same pixels).
    struct Run {
        double y0, y1, x0, x1;
    };
    QVarLengthArray<Run, 16> runs;
    QVector<QLineF> lines;
    QVector<QRectF> bars;
    // Capped by the clip's width, so a huge tick list seen zoomed out does not reserve a line for
    // every segment.
    lines.reserve(std::min<qsizetype>(last - first, 4 * qsizetype(clip.width() + 2)));
    // A run narrower than half a pixel is one stroke. A wider one is widened by half the pen at
    // both ends, to cover what its first and last strokes would have covered.
    auto flush = [&](const Run& r) {
        if (r.x1 - r.x0 < 0.5) {
            lines.append(QLineF(r.x0, r.y0, r.x0, r.y1));
        } else {
            bars.append(QRectF(QPointF(r.x0 - width / 2, std::min(r.y0, r.y1)),
                               QPointF(r.x1 + width / 2, std::max(r.y0, r.y1))));
        }
    };
    for (auto it = first; it != last; ++it) {
        const double px = key_pixel(it->x);
        if (px < clip.left() - 1 || px > clip.right() + 1)
            continue;
        const double y0 = value_pixel(it->y0);
        const double y1 = value_pixel(it->y1);
        Run* row = nullptr;
        // Rows are recognised by their pixel ends, not by phase, so segments from different phases
        // that share both ends within half a pixel join the same run.
        for (Run& r : runs)
            if (std::abs(y0 - r.y0) < 0.5 && std::abs(y1 - r.y1) < 0.5) {
                row = &r;
                break;
            }
        if (!row) {
            runs.append({y0, y1, px, px});
            continue;
        }
        // With a pen of 2 pixels the limit is 1, so ticks at 100, 100.8 and 101.6 chain into one
        // run, painted from 99 to 102.6. The test counts on px not falling from one segment to the
        // next, which the order of by_x_ gives on an axis growing to the right.
        if (px - row->x1 <= merge) {
            row->x1 = std::max(row->x1, px);
            continue;
        }
        flush(*row);
        *row = {y0, y1, px, px};
    }
    // The last run of each row is still open when the loop ends and would be lost without this.
    for (const Run& r : runs)
        flush(r);
    drawn_ = lines.size() + bars.size();
    drawn_runs_ = bars.size();
    applyDefaultAntialiasingHint(painter);
    if (!lines.isEmpty()) {
        painter->setPen(mPen);
        painter->drawLines(lines);
    }
    if (!bars.isEmpty()) {
        // The bars already include the pen's half width, so an outline would make them too wide.
        painter->setPen(Qt::NoPen);
        painter->setBrush(mPen.brush());
        painter->drawRects(bars);
    }
}

namespace {

// The pieces of a polyline that a dash pattern (lengths in pixels, on first) leaves on,
// the pattern running on across vertices and starting afresh after each gap.
void append_dashes(const QVector<QPointF>& points, const QList<qreal>& pattern, QVector<QLineF>& out)
{
    // Entries at even positions are strokes and those at odd positions are spaces. The caller
    // ensures an even number of entries with a positive sum, without which the inner loop might
    // never advance.
    qsizetype dash = 0;       // the pattern entry now running
    qreal left = pattern[0];  // what is left of it
    bool restart = true;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1];
        const QPointF b = points[i];
        if (std::isnan(a.x()) || std::isnan(a.y()) || std::isnan(b.x()) || std::isnan(b.y())) {
            restart = true;
            continue;
        }
        if (restart) {
            dash = 0;
            left = pattern[0];
            restart = false;
        }
        const qreal length = std::hypot(b.x() - a.x(), b.y() - a.y());
        qreal at = 0;
        // With a pattern of 4 and 2 and a segment 5 long, the stroke covers 0 to 4 and the space
        // takes the last pixel; left is then 1, so the next segment opens with one more pixel of
        // space. Both divisions by length are reached only when it is above zero.
        while (length - at > left) {
            if (dash % 2 == 0)
                out.append(QLineF(a + (b - a) * (at / length), a + (b - a) * ((at + left) / length)));
            at += left;
            dash = (dash + 1) % pattern.size();
            left = pattern[dash];
        }
        if (length > at && dash % 2 == 0)
            out.append(QLineF(a + (b - a) * (at / length), b));
        left -= length - at;
    }
}

} // namespace

void CurveGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& points) const
{
    QPen pen = painter->pen();
    const bool dashed = pen.style() == Qt::DashLine || pen.style() == Qt::DotLine ||
                        pen.style() == Qt::DashDotLine || pen.style() == Qt::DashDotDotLine ||
                        pen.style() == Qt::CustomDashLine;
    // Vector output and pens without a line go to the plain graph, so an exported curve keeps its
    // real dash style.
    if ((pen.style() != Qt::SolidLine && !dashed) || painter->modes().testFlag(QCPPainter::pmVectorized)) {
        QCPGraph::drawLinePlot(painter, points);
        return;
    }
    if (pen.color().alpha() == 0 || points.size() < 2)
        return;
    applyDefaultAntialiasingHint(painter);
    QVector<QLineF> segments;
    segments.reserve(points.size() - 1);
    if (dashed) {
        // The dashes as separate solid strokes of the same pen: the dash stroker would
        // outline the whole curve first.
        const qreal unit = pen.widthF() > 0 ? pen.widthF() : 1.0;
        // Qt gives dash lengths in units of the pen's width, so 4 and 2 with a pen of 1.5 become 6
        // and 3 pixels.
        QList<qreal> pattern = pen.dashPattern();
        qreal total = 0;
        for (qreal& d : pattern) {
            d *= unit;
            total += d;
        }
        // append_dashes tells strokes from spaces by even and odd position and starts at the first
        // entry, so an odd count or a dash offset would come out wrong there.
        if (pattern.size() < 2 || pattern.size() % 2 != 0 || total <= 0 || pen.dashOffset() != 0) {
            QCPGraph::drawLinePlot(painter, points);
            return;
        }
        append_dashes(points, pattern, segments);
        // Without this each cut dash would be dashed again.
        pen.setStyle(Qt::SolidLine);
        painter->setPen(pen);
        painter->drawLines(segments);
        return;
    }
    // A pen of one pixel is drawn as the one-pixel cosmetic pen it looks like (the fast stroker).
    if (pen.widthF() == 1.0) {
        pen.setWidth(0);
        painter->setPen(pen);
    }
    // Only NaN breaks the line. A lone number between two gaps belongs to no segment and draws
    // nothing.
    auto finite = [](const QPointF& p) { return !std::isnan(p.x()) && !std::isnan(p.y()); };
    bool previous = finite(points.front());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const bool here = finite(points[i]);
        if (previous && here)
            segments.append(QLineF(points[i - 1], points[i]));
        previous = here;
    }
    painter->drawLines(segments);
}

void TickBands::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.center().x(), rect.top(), rect.center().x(), rect.bottom()));
}

SwatchLegendItem::SwatchLegendItem(QCPLegend* legend, Swatch swatch, const QColor& colour, double width_px,
                                   double marker_px, const QString& text, const QString& series_key, double opacity)
    : QCPAbstractLegendItem(legend), swatch_(swatch), colour_(colour), width_px_(width_px), marker_px_(marker_px),
      text_(text), series_key_(series_key), opacity_(opacity)
{
    setSelectable(false);
}

// The save and restore around the body keep the opacity, pen and brush set here from reaching
// whatever is painted next.
void SwatchLegendItem::draw(QCPPainter* painter)
{
    const QRect r = mRect;
    painter->save();
    painter->setOpacity(opacity_);
    painter->setAntialiasing(true);
    const QRectF icon(r.left(), r.top(), SWATCH_WIDTH, r.height());
    const QPointF c = icon.center();
    QPen pen(colour_, width_px_);
    // Flat caps end the line exactly at the swatch's edges; square ones would push it into the gap
    // before the text.
    pen.setCapStyle(Qt::FlatCap);
    switch (swatch_) {
    case Swatch::Line:
        painter->setPen(pen);
        painter->drawLine(QLineF(icon.left(), c.y(), icon.right(), c.y()));
        break;
    case Swatch::DashedLine:
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->drawLine(QLineF(icon.left(), c.y(), icon.right(), c.y()));
        break;
    case Swatch::Disc:
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour_);
        // marker_px_ is a diameter, while drawEllipse takes radii.
        painter->drawEllipse(c, marker_px_ / 2, marker_px_ / 2);
        break;
    case Swatch::Circle:
        painter->setPen(QPen(colour_, width_px_));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(c, marker_px_ / 2, marker_px_ / 2);
        break;
    case Swatch::Bar: {
        painter->setPen(pen);
        // Limited to the entry's height so that a long tick mark does not run into the entries
        // above and below.
        const double h = std::min(marker_px_, icon.height());
        painter->drawLine(QLineF(c.x(), c.y() - h / 2, c.x(), c.y() + h / 2));
        break;
    }
    }
    painter->setFont(mFont);
    painter->setPen(QPen(mTextColor));
    const QRectF text_rect(icon.right() + SWATCH_GAP, r.top(), r.width() - SWATCH_WIDTH - SWATCH_GAP, r.height());
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text_);
    painter->restore();
}

// Measured with the same font that draw() uses. The height is the larger of the text and the
// marker, so a big disc is not cut; the margins are added because draw() works in the rectangle
// inside them.
QSize SwatchLegendItem::minimumOuterSizeHint() const
{
    const QFontMetrics metrics(mFont);
    const int text_w = metrics.horizontalAdvance(text_);
    const int h = std::max(metrics.height(), int(std::ceil(marker_px_)));
    return QSize(SWATCH_WIDTH + SWATCH_GAP + text_w + mMargins.left() + mMargins.right(),
                 h + mMargins.top() + mMargins.bottom());
}

} // namespace edit_orvel::ui::pattern_plot
