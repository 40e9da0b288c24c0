// Drawing pieces of the pattern plot that the plotting canvas does not have: the ticker of
// the symmetric-logarithmic axis, the tick bands (many separate vertical segments drawn as
// one object), and legend entries with a swatch of their own that can be faded.
#pragma once

#include "ui/widgets/pattern_plot_model.h"

#include "ui/widgets/qcustomplot_header.h"

namespace edit_orvel::ui::pattern_plot {

// Ticks of an axis whose coordinates are symlog() of the data: 0 and the decades on both
// sides, minor ticks at 2..9 of each decade, labelled with the data values. A range that
// holds fewer than two decade ticks gets the plain ticks of the linear range, labelled
// through the inverse transform.
class SymlogTicker : public QCPAxisTicker {
public:
    explicit SymlogTicker(double linear = SYMLOG_LINEAR) : linear_(linear) {}

    // The tick labels' text for a data value.
    static QString label_for(double value);

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QVector<double> createSubTickVector(int subTickCount, const QVector<double>& ticks) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double linear_;
    bool decades_ = false;
    QCPRange range_;
};

// Vertical segments of one colour, drawn with a single call. Only the segments in the
// visible x range are visited; a segment that lands on the pixel column of the one before
// it in its row is drawn once, and a row's run of segments closer together than half the
// pen's width (dense ticks in a zoomed-out view, where their strokes overlap anyway) is
// filled as one bar from the first stroke's left edge to the last one's right edge.
class TickBands : public QCPAbstractPlottable {
    Q_OBJECT
public:
    TickBands(QCPAxis* key_axis, QCPAxis* value_axis);

    // Segments in axis coordinates (y already transformed when the axis is logarithmic).
    void set_segments(QList<TickSegment> segments);
    const QList<TickSegment>& segments() const { return segments_; }
    // How many strokes (single segments and filled runs) the last draw painted.
    qsizetype drawn_count() const { return drawn_; }
    // How many of those were runs filled as one bar.
    qsizetype drawn_runs() const { return drawn_runs_; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    QList<TickSegment> segments_;
    QList<TickSegment> by_x_;  // the same, in order of x
    qsizetype drawn_ = 0;
    qsizetype drawn_runs_ = 0;
};

// A curve whose line is handed to the painter as one batch of solid segments rather than
// a call per segment (solid pens) or one outlined path (dashed pens, cut into their dashes
// here); gaps (points that are not numbers) still break the line, and every other pen is
// drawn as the plain graph draws it.
class CurveGraph : public QCPGraph {
    Q_OBJECT
public:
    using QCPGraph::QCPGraph;

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};

// How a legend entry's swatch looks.
enum class Swatch { Line, DashedLine, Disc, Circle, Bar };

// One legend entry: a swatch drawn like its series, the label, an opacity for the whole
// entry, and the key of the series it stands for (empty for a drawing without one).
class SwatchLegendItem : public QCPAbstractLegendItem {
    Q_OBJECT
public:
    SwatchLegendItem(QCPLegend* legend, Swatch swatch, const QColor& colour, double width_px,
                     double marker_px, const QString& text, const QString& series_key, double opacity);

    const QString& text() const { return text_; }
    const QString& series_key() const { return series_key_; }
    double opacity() const { return opacity_; }
    Swatch swatch() const { return swatch_; }

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    Swatch swatch_;
    QColor colour_;
    double width_px_;
    double marker_px_;
    QString text_;
    QString series_key_;
    double opacity_;
};

} // namespace edit_orvel::ui::pattern_plot
