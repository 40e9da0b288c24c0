// The pattern plot on the plotting canvas: views, layout, styling and the mouse.
#include "ui/widgets/pattern_plot.h"

#include "core/file_bytes.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/pattern_plot_items.h"

#include <QSettings>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numeric>
#include "ui/widgets/qcustomplot_header.h"

namespace edit_orvel::ui {

namespace pattern_plot {

namespace {

QColor role_colour(const QString& role)
{
    return theme::color(role).qcolor();
}

// Maps the plot's own role names to roles of the theme. Two plot roles may share one theme role,
// as "ink" and "calculated" both read "panel.text". The table is a function-local static built on
// first use, so the reference handed out stays valid afterwards.
const QMap<QString, QString>& role_table()
{
    static const QMap<QString, QString> table = {
        {QStringLiteral("ground"), QStringLiteral("panel.card")},
        {QStringLiteral("ink"), QStringLiteral("panel.text")},
        {QStringLiteral("dim"), QStringLiteral("panel.text_dim")},
        {QStringLiteral("observed"), QStringLiteral("panel.bad")},
        {QStringLiteral("calculated"), QStringLiteral("panel.text")},
        {QStringLiteral("background"), QStringLiteral("panel.text_dim")},
        {QStringLiteral("difference"), QStringLiteral("view.selection")},
        {QStringLiteral("ticks"), QStringLiteral("panel.ok")},
        {QStringLiteral("points"), QStringLiteral("view.selection")},
        {QStringLiteral("guide"), QStringLiteral("panel.bad")},
    };
    return table;
}

} // namespace

// A role the table lacks gives an empty string, because QMap::value answers a default-constructed
// QString on a miss.
QString palette_role(const QString& plot_role)
{
    return role_table().value(plot_role);
}

// Colours are looked up at each call instead of being kept, so a drawing takes them at the moment
// it is made. The braces fill PlotPalette by position: the order of the names must follow the
// order of its fields, or a colour lands on the wrong part of the plot without a compile error.
PlotPalette palette()
{
    auto c = [](const char* role) { return role_colour(palette_role(QString::fromLatin1(role))); };
    return {c("ground"), c("ink"), c("dim"), c("observed"), c("calculated"), c("background"),
            c("difference"), c("ticks"), c("points"), c("guide")};
}

// The last member of an entry lists the views it belongs to; applies() and add_legend() test it
// against view(). The order here is also the order of the legend's items, and the keys are those
// of visible_.
const QList<Entry> SERIES = {
    {QStringLiteral("observed"), QStringLiteral("Observed"), {QStringLiteral("powder"), QStringLiteral("stl")}},
    {QStringLiteral("calculated"), QStringLiteral("Calculated"), {QStringLiteral("powder"), QStringLiteral("stl")}},
    {QStringLiteral("background"), QStringLiteral("Background"), {QStringLiteral("powder")}},
    {QStringLiteral("difference"), QStringLiteral("Difference"), {QStringLiteral("powder"), QStringLiteral("stl")}},
    {QStringLiteral("ticks"), QStringLiteral("Bragg ticks"), {QStringLiteral("powder"), QStringLiteral("stl")}},
};

const QList<Entry> OPTIONS = {
    {QStringLiteral("legend"), QStringLiteral("Legend"),
     {QStringLiteral("powder"), QStringLiteral("stl"), QStringLiteral("scatter")}},
    {QStringLiteral("title"), QStringLiteral("Title"),
     {QStringLiteral("powder"), QStringLiteral("stl"), QStringLiteral("scatter")}},
    {QStringLiteral("points"), QStringLiteral("Observed as points"), {QStringLiteral("powder")}},
    {QStringLiteral("excluded"), QStringLiteral("Shade excluded regions"), {QStringLiteral("powder")}},
    {QStringLiteral("clip_excluded"), QStringLiteral("Remove excluded data"), {QStringLiteral("powder")}},
    {QStringLiteral("amplitude"), QStringLiteral("Amplitudes (F)"), {QStringLiteral("stl"), QStringLiteral("scatter")}},
};

// Every key here needs its own branch in appearance_field(): load_settings() and save_settings()
// dereference that function's answer without testing it for null.
const QStringList PERSISTED_FLOAT_SETTINGS = {
    QStringLiteral("diff_shift_k"), QStringLiteral("bragg_shift_k"), QStringLiteral("bragg_height_k"),
    QStringLiteral("tick_height"),  QStringLiteral("line_width"),    QStringLiteral("marker_size"),
    QStringLiteral("font_size")};
const QStringList PERSISTED_OPTION_SETTINGS = {QStringLiteral("legend"),   QStringLiteral("title"),
                                               QStringLiteral("points"),   QStringLiteral("excluded"),
                                               QStringLiteral("clip_excluded"), QStringLiteral("amplitude")};

// The caller owns the store it gets; load_settings() and save_settings() each open one for a
// single pass and drop it on return.
std::unique_ptr<QSettings> settings_store()
{
    return std::make_unique<QSettings>(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor"));
}

namespace {

// The value an option has until the store holds one. save_settings() falls back on the same map,
// so an option missing from the settings it is given is written with its default instead of a
// plain false.
QMap<QString, bool> default_options()
{
    return {{QStringLiteral("legend"), false},       {QStringLiteral("title"), false},
            {QStringLiteral("points"), true},        {QStringLiteral("excluded"), true},
            {QStringLiteral("clip_excluded"), true}, {QStringLiteral("amplitude"), false}};
}

// Ties a stored key to its field, so that loading and saving can walk one list of names. The
// pointer leads into `a` and lives no longer than it does; an unknown key gives null.
double* appearance_field(Appearance& a, const QString& key)
{
    if (key == QLatin1String("diff_shift_k"))
        return &a.diff_shift_k;
    if (key == QLatin1String("bragg_shift_k"))
        return &a.bragg_shift_k;
    if (key == QLatin1String("bragg_height_k"))
        return &a.bragg_height_k;
    if (key == QLatin1String("tick_height"))
        return &a.tick_height;
    if (key == QLatin1String("line_width"))
        return &a.line_width;
    if (key == QLatin1String("marker_size"))
        return &a.marker_size;
    if (key == QLatin1String("font_size"))
        return &a.font_size;
    return nullptr;
}

} // namespace

// Starts from the defaults and overwrites only what the store holds in a usable form, so a first
// run or a damaged entry still gives complete settings.
PlotSettings load_settings()
{
    PlotSettings s;
    s.options = default_options();
    auto store = settings_store();
    store->beginGroup(SETTINGS_GROUP);
    for (const QString& key : PERSISTED_FLOAT_SETTINGS) {
        if (!store->contains(key))
            continue;
        bool ok = false;
        const double v = store->value(key).toDouble(&ok);
        // The conversion alone is not enough: a stored "nan" or "inf" converts with ok set, and
        // such a size or shift would spread into every coordinate worked out from it.
        if (ok && std::isfinite(v))
            *appearance_field(s.appearance, key) = v;
    }
    for (const QString& key : PERSISTED_OPTION_SETTINGS)
        if (store->contains(key))
            s.options[key] = store->value(key).toBool();
    s.log_scale = store->value(QStringLiteral("log_scale"), false).toBool();
    const QString view = store->value(QStringLiteral("mono_view"), QStringLiteral("stl")).toString();
    // A view name other than these two is ignored and the default of PlotSettings stays, since
    // view() hands mono_view_ on as it is and redraw() chooses the drawing by it.
    if (view == QLatin1String("stl") || view == QLatin1String("scatter"))
        s.mono_view = view;
    store->endGroup();
    return s;
}

void save_settings(const PlotSettings& s)
{
    auto store = settings_store();
    store->beginGroup(SETTINGS_GROUP);
    // appearance_field() needs an object it can point into for writing, hence a copy of the const
    // settings.
    Appearance a = s.appearance;
    for (const QString& key : PERSISTED_FLOAT_SETTINGS)
        store->setValue(key, *appearance_field(a, key));
    for (const QString& key : PERSISTED_OPTION_SETTINGS)
        store->setValue(key, s.options.value(key, default_options().value(key)));
    store->setValue(QStringLiteral("log_scale"), s.log_scale);
    store->setValue(QStringLiteral("mono_view"), s.mono_view);
    store->endGroup();
    store->sync();
}

// Turns a size in points into pixels: 7.2 points give 10 pixels at a font scale of 1 and 15 at a
// scale of 1.5. Line widths and markers pass through here as well as fonts, so they grow together.
double px(double points)
{
    // A user's larger font makes the plot's texts larger too.
    return points * 100.0 / 72.0 * panel::font_scale();
}

} // namespace pattern_plot

namespace pp = pattern_plot;
namespace prf = core::prf;

namespace {

// The constructor creates this layer just above the grid, so the shading of excluded regions lies
// under the curves.
const QString SPANS_LAYER = QStringLiteral("spans");

QColor faded(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QFont sized_font(const QFont& base, double points, int weight = QFont::Normal)
{
    QFont f = base;
    // Rounded to whole pixels, as QFont takes them, and kept at 1 or more because QFont refuses a
    // pixel size of zero or less. At a font scale of 1, 9 points make 12.5 pixels, which round to
    // 13.
    f.setPixelSize(std::max(1, int(std::lround(pp::px(points)))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Pairs x with y up to the shorter of the two. With `log` the y values are stored already passed
// through symlog: the axis itself stays linear, and what is in the container is in axis
// coordinates, not data units.
QSharedPointer<QCPGraphDataContainer> container(const prf::Array& x, const prf::Array& y, bool log,
                                                bool sorted = true)
{
    auto out = QSharedPointer<QCPGraphDataContainer>::create();
    const qsizetype n = std::min(x.size(), y.size());
    QVector<QCPGraphData> points(n);
    const double* px = x.constData();
    const double* py = y.constData();
    if (log)
        for (qsizetype i = 0; i < n; ++i)
            points[i] = QCPGraphData(px[i], pp::symlog(py[i]));
    else
        for (qsizetype i = 0; i < n; ++i)
            points[i] = QCPGraphData(px[i], py[i]);
    // With `sorted` true the container takes the order on trust; with false it sorts the points by
    // x itself. Passing true for unordered x would break the binary searches the graph makes in
    // its data.
    out->set(points, sorted);
    return out;
}

// A disc marker drawn once into a pixmap: stamping it is far cheaper than filling a
// curved path for every point.
QCPScatterStyle disc_style(const QColor& colour, double diameter, qreal ratio = 0)
{
    if (ratio <= 0)
        ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Two pixels more than the rounded-up diameter leave a clear rim for the smoothed edge. A
    // diameter of 4.2 gives a side of 7, and at a device ratio of 1.5 the pixmap is 11 device
    // pixels wide (10.5 rounded up), so the disc stays sharp on a dense screen.
    const int side = int(std::ceil(diameter)) + 2;
    QPixmap pixmap(QSize(int(std::ceil(side * ratio)), int(std::ceil(side * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), diameter / 2, diameter / 2);
    // The painter has to let go of the pixmap before the scatter style takes its copy.
    painter.end();
    return QCPScatterStyle(pixmap);
}

// A value that is not a number stays one after the shift, so the gaps set by build_powder()
// survive it.
prf::Array plus(const prf::Array& values, double shift)
{
    prf::Array out(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        out[i] = values[i] + shift;
    return out;
}

// A NaN loses both comparisons and is skipped, because the running bound is the first argument of
// min and max. An empty array, or one of NaN alone, gives the low bound above the high one;
// callers test for lo <= hi before using the pair. An infinity is not skipped.
std::pair<double, double> finite_min_max(const prf::Array& values)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// Whether the last of `count` points is masked (then the trailing gap marker is dropped).
bool i_last_masked(const prf::Mask& mask, qsizetype count)
{
    return count > 0 && count - 1 < mask.size() && mask[count - 1];
}

} // namespace

namespace {

// The lowest and the highest point of every run of `bucket` points (in their order, gaps
// kept); nothing for a series too short to gain from it.
QSharedPointer<QCPGraphDataContainer> decimated(const prf::Array& x, const prf::Array& y, bool log, qsizetype bucket)
{
    const qsizetype n = std::min(x.size(), y.size());
    // Under eight runs a coarse copy saves too little. With a bucket of 10, 79 points give a null
    // pointer and 80 give eight runs; lod_series() and before_replot() take null to mean that
    // there is no such copy.
    if (n < 8 * bucket)
        return {};
    QVector<QCPGraphData> coarse;
    coarse.reserve(2 * (n / bucket + 1));
    for (qsizetype b = 0; b < n; b += bucket) {
        const qsizetype e = std::min(n, b + bucket);
        qsizetype lo = -1, hi = -1, gap = -1;
        for (qsizetype i = b; i < e; ++i) {
            const double v = y[i];
            // A gap takes no part in the search for the extremes. One gap per run is remembered,
            // the last, which is enough to break the line there.
            if (std::isnan(v)) {
                gap = i;
                continue;
            }
            if (lo < 0 || v < y[lo])
                lo = i;
            if (hi < 0 || v > y[hi])
                hi = i;
        }
        auto point = [&](qsizetype i) { return QCPGraphData(x[i], log ? pp::symlog(y[i]) : y[i]); };
        // The lowest point, the highest point and the gap, at most one of each. A flat run has lo
        // equal to hi and gives one point, not the same one twice.
        qsizetype picks[3];
        int count = 0;
        if (lo >= 0)
            picks[count++] = lo;
        if (hi >= 0 && hi != lo)
            picks[count++] = hi;
        if (gap >= 0)
            picks[count++] = gap;
        // The picks must go back into the order of their indexes, since the container is told
        // below that its data are sorted. Lowest at 7, highest at 3 and a gap at 5 come out as 3,
        // 5, 7.
        for (int a = 1; a < count; ++a)  // at most three picks: in order by insertion
            for (int k = a; k > 0 && picks[k] < picks[k - 1]; --k)
                std::swap(picks[k], picks[k - 1]);
        for (int k = 0; k < count; ++k) {
            const qsizetype i = picks[k];
            coarse.append(i == gap ? QCPGraphData(x[i], std::numeric_limits<double>::quiet_NaN()) : point(i));
        }
    }
    auto out = QSharedPointer<QCPGraphDataContainer>::create();
    out->set(coarse, true);
    return out;
}

} // namespace

// The whole series and, for a long one, coarse copies that keep the lowest and the highest
// point of every run of LOD_BUCKET (and LOD_BUCKET squared) points: drawn when every run
// is narrower than a pixel, they look exactly like the whole series.
PrfPlot::LodSeries PrfPlot::lod_series(const prf::Array& x, const prf::Array& y, bool log, bool sorted)
{
    LodSeries out;
    out.full = container(x, y, log, sorted);
    // Unordered points get no coarse copies: the choice between copies in before_replot() counts
    // the visible points by binary search in x, which needs them sorted.
    if (!sorted)
        return out;
    out.coarse = decimated(x, y, log, LOD_BUCKET);
    // The coarser copy is made from the whole series, not from the coarse one, and may still be
    // null when the series is too short for runs of that length. before_replot() then stays with
    // the coarse copy.
    if (out.coarse)
        out.coarser = decimated(x, y, log, qsizetype(LOD_BUCKET) * LOD_BUCKET);
    return out;
}

namespace {

// The graph registers itself with the plot of its axes, which owns it from then on;
// clearPlottables() in redraw() deletes it. The data container is shared, not copied, so the
// containers in the powder cache outlive the graphs that drew them.
QCPGraph* add_graph(QCustomPlot* plot, const QSharedPointer<QCPGraphDataContainer>& data, const QPen& pen,
                    const QCPScatterStyle& scatter, bool line)
{
    auto* g = new pp::CurveGraph(plot->xAxis, plot->yAxis);
    // An empty name keeps a series out of the last loop of add_legend(), which lists the graphs
    // that carry a name. draw_scatter() names its two graphs afterwards for that reason.
    g->setName(QString());
    g->setData(data);
    g->setPen(pen);
    g->setScatterStyle(scatter);
    g->setLineStyle(line ? QCPGraph::lsLine : QCPGraph::lsNone);
    g->setAdaptiveSampling(true);
    return g;
}

QPen line_pen(const QColor& colour, double width_pt, Qt::PenStyle style = Qt::SolidLine)
{
    // Flat caps and bevel joins: round ones make the stroker trace arcs at every vertex.
    QPen pen(colour, pp::px(width_pt), style, Qt::FlatCap, Qt::BevelJoin);
    return pen;
}

} // namespace

// The saved settings are read before the canvas exists, and the first redraw() comes last, once
// the layer, the signals and the options it relies on are in place. With no record yet, that
// redraw draws the empty figure.
PrfPlot::PrfPlot(QWidget* parent) : QWidget(parent)
{
    const pp::PlotSettings settings = pp::load_settings();
    appearance_ = settings.appearance;
    options_ = settings.options;
    log_scale_ = settings.log_scale;
    mono_view_ = settings.mono_view;
    // Every series starts visible except the background. Visibility is not among the saved
    // settings, so a new plot starts this way again.
    for (const pp::Entry& s : pp::SERIES)
        visible_[s.key] = s.key != QLatin1String("background");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QCustomPlot(this);
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, moves would arrive only while a button is held, and the position readout
    // and the tooltips need them at other times too.
    canvas_->setMouseTracking(true);
    // The canvas's own dragging and zooming stay off, as the handlers connected below do that work
    // and both at once would move the axes twice.
    canvas_->setInteractions(QCP::Interactions());
    canvas_->setAutoAddPlottableToLegend(false);
    canvas_->setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
    canvas_->setAntialiasedElements(QCP::aePlottables | QCP::aeItems | QCP::aeLegendItems);
    // Has to exist before the first powder drawing, whose shaded regions are put on this layer by
    // name.
    canvas_->addLayer(SPANS_LAYER, canvas_->layer(QStringLiteral("grid")), QCustomPlot::limAbove);
    canvas_->installEventFilter(this);
    layout->addWidget(canvas_);
    // Room for the axes and their labels, in the font in force.
    setMinimumSize(panel::scaled(200), panel::scaled(120));

    connect(canvas_, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* e) {
        // Qt reports 120 units for one notch of a common wheel, so a notch is one step and a
        // fine-grained wheel or touchpad sends fractions: 30 units make a quarter of a step.
        handle_wheel(e->position(), e->angleDelta().y() / 120.0);
    });
    connect(canvas_, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* e) { handle_press(e->position(), e->button()); });
    connect(canvas_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { handle_motion(e->position()); });
    connect(canvas_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) { handle_release(e->position()); });
    connect(canvas_, &QCustomPlot::mouseDoubleClick, this,
            [this](QMouseEvent* e) { handle_double_click(e->position(), e->button()); });
    // Each replot runs before_replot(), then the layout pass, then after_layout(), then the
    // drawing. Margins and tick counts must be set in the first, while the legend can be placed
    // only in the second, when the box has its new size.
    connect(canvas_, &QCustomPlot::beforeReplot, this, [this] { before_replot(); });
    connect(canvas_, &QCustomPlot::afterLayout, this, [this] { after_layout(); });
    theme::on_change(this, [this] { retheme(); });
    redraw();
}

PrfPlot::~PrfPlot() = default;

QSize PrfPlot::sizeHint() const
{
    return {800, 300};
}

// Reads the record into a local first and takes it over once parsing has succeeded. On an
// exception the plot is emptied and false comes back, so an older pattern is not left standing
// under the new file's name.
bool PrfPlot::show_file(const QString& path)
{
    try {
        const QString type = prf::detect_prf_type(path);
        PatternData data = type == QLatin1String("mono") ? prf::parse_mono_prf(path) : prf::parse_prf(path);
        data_ = std::move(data);
        kind_ = type;
        path_ = path;
        // A new generation makes draw_powder() drop the series it cached for the record before.
        ++generation_;
    } catch (const std::exception&) {
        data_.reset();
        kind_.reset();
        path_.reset();
        home_.reset();
        redraw();
        return false;
    }
    // Without a home view, redraw() takes the fresh limits as home instead of putting the previous
    // file's zoom back.
    home_.reset();
    redraw();
    return true;
}

// As show_file() but with a record already parsed. Keeping the path matters beyond the name:
// redraw() starts the margins afresh while a path is set.
void PrfPlot::show_file_data(const QString& path, const PatternData& data, const QString& kind)
{
    ++generation_;
    data_ = data;
    kind_ = kind;
    path_ = path;
    home_.reset();
    redraw();
}

// For a record without a file, possibly one of a sequence. The path goes but home_ stays, so
// redraw() can keep the user's zoom and the margins from one record to the next.
bool PrfPlot::show_data(const PatternData& data, const QString& kind)
{
    ++generation_;
    data_ = data;
    kind_ = kind;
    path_.reset();
    redraw();
    return true;
}

void PrfPlot::clear()
{
    ++generation_;
    // Every refresh without a pattern comes here: an empty figure already drawn in the
    // same colours is not drawn again.
    if (!data_ && !kind_ && !path_ && !home_ && empty_ground_ == pp::palette().ground)
        return;
    data_.reset();
    kind_.reset();
    path_.reset();
    home_.reset();
    redraw();
}

// Chooses the drawing by the kind of record: "mono" follows the user's choice of view, "raw" has
// its own, and any other kind is drawn as powder. Without a record it is empty, which no entry
// lists, so applies() then answers false for every key.
QString PrfPlot::view() const
{
    if (!data_ || !kind_)
        return {};
    if (*kind_ == QLatin1String("mono"))
        return mono_view_;
    if (*kind_ == QLatin1String("raw"))
        return QStringLiteral("raw");
    return QStringLiteral("powder");
}

// The observed curve as the record holds it, without the shift or the clipping of the drawing. The
// two mono views have no such curve and give nothing.
std::optional<std::pair<prf::Array, prf::Array>> PrfPlot::observed_xy() const
{
    const QString v = view();
    if (v == QLatin1String("raw"))
        return std::pair{data_->x, data_->y};
    if (v == QLatin1String("powder"))
        return std::pair{data_->two_theta, data_->yobs};
    return std::nullopt;
}

bool PrfPlot::applies(const QString& key) const
{
    const QString v = view();
    for (const QList<pp::Entry>* table : {&pp::SERIES, &pp::OPTIONS})
        for (const pp::Entry& e : *table)
            if (e.key == key)
                return e.views.contains(v);
    return false;
}

void PrfPlot::set_option(const QString& key, bool value)
{
    options_[key] = value;
    redraw();
}

void PrfPlot::set_series_visible(const QString& key, bool visible)
{
    visible_[key] = visible;
    redraw();
}

void PrfPlot::set_log_scale(bool on)
{
    log_scale_ = on;
    redraw();
}

void PrfPlot::set_mono_view(const QString& name)
{
    // An unknown name changes nothing, and the present one is turned away too, as it would lose
    // the zoom for no reason.
    if ((name != QLatin1String("stl") && name != QLatin1String("scatter")) || name == mono_view_)
        return;
    mono_view_ = name;
    // The two mono views have different quantities on their axes, so limits taken in one mean
    // nothing in the other.
    home_.reset();
    redraw();
}

pp::PlotSettings PrfPlot::settings() const
{
    pp::PlotSettings s;
    s.appearance = appearance_;
    for (const QString& key : pp::PERSISTED_OPTION_SETTINGS)
        s.options[key] = option(key);
    s.log_scale = log_scale_;
    s.mono_view = mono_view_;
    return s;
}

QList<prf::Range> PrfPlot::shade_ranges() const
{
    if (!data_)
        return {};
    return pp::shade_ranges(*data_);
}

QString PrfPlot::x_label() const
{
    const QString v = view();
    const bool amp = option(QStringLiteral("amplitude"));
    if (v == QLatin1String("scatter"))
        return amp ? QStringLiteral("Fobs") : QStringLiteral("Gobs");
    if (v == QLatin1String("stl"))
        return QStringLiteral("sin(theta) / lambda");
    if (data_ && data_->axis_type == QStringLiteral("tof"))
        return QStringLiteral("Time of flight (microseconds)");
    return QStringLiteral("2Theta (degrees)");
}

QString PrfPlot::y_label() const
{
    const QString v = view();
    const bool amp = option(QStringLiteral("amplitude"));
    if (v == QLatin1String("scatter"))
        return amp ? QStringLiteral("Fcal") : QStringLiteral("Gcal");
    if (v == QLatin1String("stl"))
        return amp ? QStringLiteral("F") : QStringLiteral("F squared");
    return QStringLiteral("Intensity");
}

QString PrfPlot::title() const
{
    return data_ ? data_->title.trimmed() : QString();
}

// From data units to axis coordinates. The axis is linear in both modes, so every y handed to the
// canvas as a coordinate has to pass through here or through symlog. It follows axes_log_, the
// state of the present drawing, not the user's wish in log_scale_.
double PrfPlot::ty(double y) const
{
    return axes_log_ ? pp::symlog(y) : y;
}

PrfPlot::Limits PrfPlot::x_limits() const
{
    const QCPRange r = canvas_->xAxis->range();
    return {r.lower, r.upper};
}

// Limits leave and enter this class in data units, this being the inverse of set_y_range(). That
// is what lets redraw() carry a zoom across a switch of the log scale.
PrfPlot::Limits PrfPlot::y_limits() const
{
    const QCPRange r = canvas_->yAxis->range();
    if (axes_log_)
        return {pp::symlog_inverse(r.lower), pp::symlog_inverse(r.upper)};
    return {r.lower, r.upper};
}

void PrfPlot::set_y_range(const Limits& y)
{
    canvas_->yAxis->setRange(ty(y.first), ty(y.second));
}

void PrfPlot::set_limits(const Limits& x, const Limits& y)
{
    canvas_->xAxis->setRange(x.first, x.second);
    set_y_range(y);
}

void PrfPlot::request_repaint()
{
    // Queued, so several changes in one turn of the event loop end in one drawing, and the
    // handlers return before it is made.
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

// Rebuilds the whole figure from the record and the settings. The order matters: the old limits
// are read while axes_log_ still describes the old drawing, the draw functions set the new home
// limits, and only then is it decided whether the user's zoom replaces them.
void PrfPlot::redraw()
{
    // 1. The view the user is looking at.
    std::optional<std::pair<Limits, Limits>> before;
    bool was_home = false;
    // After an empty figure the axes hold ranges that belong to no record, so there is no view to
    // keep.
    if (drawn_record_) {
        before = std::pair{x_limits(), y_limits()};
        // Only x is compared. A view that differs from home in y alone counts as home and gets the
        // freshly computed limits.
        was_home = home_ && pp::lims_equal(before->first, home_->first);
    }

    // 2. A clean figure.
    const pp::PlotPalette pal = pp::palette();
    canvas_->clearPlottables();
    canvas_->clearItems();
    // The graphs listed here have just been deleted with the plottables, and before_replot() would
    // otherwise reach through dangling pointers. The same goes for zoom_rect_, deleted with the
    // items.
    lod_graphs_.clear();
    canvas_->legend->clearItems();
    canvas_->legend->setVisible(false);
    zoom_rect_ = nullptr;
    // A redraw in the middle of a drag ends it, as the rectangle is gone; the release that follows
    // finds no start and only repaints.
    drag_start_.reset();
    ticks_.clear();
    scatter_ = {};
    plotted_ = {};
    square_box_ = false;
    canvas_->setBackground(pal.ground);
    canvas_->axisRect()->setBackground(pal.ground);
    // Settled before any draw function runs, since they convert their y values by it. The scatter
    // view stays linear whatever the user chose.
    axes_log_ = log_scale_ && data_ && view() != QLatin1String("scatter");

    if (title_element_) {
        canvas_->plotLayout()->remove(title_element_);
        // Removing the title deletes it and leaves an empty row; simplify() drops the row, or each
        // redraw with a title would add one more.
        canvas_->plotLayout()->simplify();
        title_element_ = nullptr;
    }

    // 3. Nothing to draw.
    if (!data_) {
        for (QCPAxis* axis : canvas_->axisRect()->axes())
            axis->setVisible(false);
        drawn_record_ = false;
        // Remembers the colour the empty figure was drawn in, which lets clear() tell whether it
        // would only draw the same thing again.
        empty_ground_ = pal.ground;
        request_repaint();
        return;
    }
    empty_ground_.reset();

    // 4. The view.
    const QString v = view();
    if (v == QLatin1String("scatter"))
        draw_scatter(pal);
    else if (v == QLatin1String("stl"))
        draw_mono(pal);
    else if (v == QLatin1String("raw"))
        draw_raw(pal);
    else
        draw_powder(pal);

    // 5. The axes.
    style_axes(pal);

    // 6. A fresh tight layout for files and for the first drawing only.
    if (path_ || !laid_out_) {
        // Takes away the floor that after_layout() put under the margins, so the axes get just the
        // room their present labels need. A record without a path keeps the floor after the first
        // drawing.
        canvas_->axisRect()->setMinimumMargins(QMargins(0, 0, 0, 0));
        laid_out_ = true;
        ++layout_passes_;
    }

    // 7. The home view, or the user's zoom put back.
    const std::pair<Limits, Limits> drawn{x_limits(), y_limits()};
    // The new limits become home when there was no home, nothing was drawn before, or the user
    // stood at home. Otherwise the zoom is put back and home_ stays as it was. A user at home thus
    // follows a growing pattern, while one zoomed in is not moved.
    if (!home_ || !before || was_home)
        home_ = drawn;
    else
        set_limits(before->first, before->second);
    drawn_record_ = true;

    // 8. Repaint when idle.
    request_repaint();
}

// The series of a powder drawing, computed once per record and layout: redrawing for an
// option, a visibility, the theme or a zoom reuses them.
struct PrfPlot::PowderCache {
    // The fields down to tick_height are the key of the cache: draw_powder() compares each with
    // the present state and rebuilds on any difference.
    quint64 generation = 0;
    bool clip = false;
    bool log = false;
    double diff_shift_k = 0, bragg_shift_k = 0, bragg_height_k = 0, tick_height = 0;
    pp::PlottedSeries plotted;
    pp::VerticalGeometry geometry;
    bool has_background = false;
    LodSeries observed, calculated, background, difference;
    pp::TickLayout ticks;  // y in axis coordinates
    QList<prf::Range> shade;
    // In data units, so set_y_range() can still convert them for the axis when they are used.
    Limits home_x{0, 1}, home_y{0, 1};
};

void PrfPlot::draw_powder(const pp::PlotPalette& pal)
{
    const PatternData& d = *data_;
    QCustomPlot* plot = canvas_;
    const bool clip = option(QStringLiteral("clip_excluded"));
    PowderCache* c = powder_cache_.get();
    // Whatever build_powder() reads must be compared here and stored there, or a change of it goes
    // on showing the old series. Line width, marker size and font size are left out on purpose of
    // the key, as they only affect the pens and marks made below.
    if (!c || c->generation != generation_ || c->clip != clip || c->log != axes_log_ ||
        c->diff_shift_k != appearance_.diff_shift_k || c->bragg_shift_k != appearance_.bragg_shift_k ||
        c->bragg_height_k != appearance_.bragg_height_k || c->tick_height != appearance_.tick_height) {
        powder_cache_ = std::make_shared<PowderCache>(build_powder(d, clip));
        c = powder_cache_.get();
    }

    if (option(QStringLiteral("excluded"))) {
        const QColor fill = faded(pal.dim, 0.2);
        for (const prf::Range& r : pp::interior_ranges(c->shade)) {
            auto* span = new QCPItemRect(plot);
            span->setLayer(SPANS_LAYER);
            // In x the rectangle follows the data; in y it is placed by fractions of the axes'
            // box, 0 being the top and 1 the bottom, so the shading fills the full height at any
            // zoom.
            span->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
            span->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
            span->topLeft->setCoords(r.first, 0);
            span->bottomRight->setCoords(r.second, 1);
            span->setPen(Qt::NoPen);
            span->setBrush(fill);
            span->setClipToAxisRect(true);
        }
    }

    const double lw = appearance_.line_width;
    // Lower layers first: the background and the difference, then the ticks, then the
    // observed curve with the calculated line over it.
    if (series_visible(QStringLiteral("background")) && c->has_background)
        add_lod_graph(c->background, line_pen(pal.background, lw, Qt::DashLine), QCPScatterStyle(), true);
    if (series_visible(QStringLiteral("difference")))
        add_lod_graph(c->difference, line_pen(pal.difference, lw), QCPScatterStyle(), true);
    if (series_visible(QStringLiteral("ticks"))) {
        // This list stays in data units, unlike the segments drawn by add_tick_bands():
        // hover_text() passes it on beside a y in data units, and place_legend() converts it
        // through ty().
        ticks_ = c->ticks.ticks;
        add_tick_bands(c->ticks);
    }
    if (series_visible(QStringLiteral("observed"))) {
        if (option(QStringLiteral("points")))
            add_lod_graph(c->observed, QPen(pal.observed), disc_style(pal.observed, pp::px(appearance_.marker_size)),
                          false);
        else
            add_lod_graph(c->observed, line_pen(pal.observed, lw), QCPScatterStyle(), true);
    }
    if (series_visible(QStringLiteral("calculated")))
        add_lod_graph(c->calculated, line_pen(pal.calculated, lw), QCPScatterStyle(), true);

    add_legend(pal);
    // The home view is set each time, even when the user is zoomed in; redraw() reads it back and
    // then restores the zoom if there is one.
    plot->xAxis->setRange(c->home_x.first, c->home_x.second);
    set_y_range(c->home_y);
    plotted_ = c->plotted;
}

// Does the costly work of a powder drawing and touches no canvas: clips the excluded points,
// shifts the curves to their places, builds the containers and lays out the ticks. The first
// fields filled are the key by which draw_powder() later recognises the result.
PrfPlot::PowderCache PrfPlot::build_powder(const PatternData& d, bool clip) const
{
    PowderCache c;
    c.generation = generation_;
    c.clip = clip;
    c.log = axes_log_;
    c.diff_shift_k = appearance_.diff_shift_k;
    c.bragg_shift_k = appearance_.bragg_shift_k;
    c.bragg_height_k = appearance_.bragg_height_k;
    c.tick_height = appearance_.tick_height;
    c.shade = pp::shade_ranges(d);

    // The series, less the excluded points when they are to be removed.
    prf::Array x = d.two_theta, obs = d.yobs, calc = d.ycalc, diff = d.ydiff;
    std::optional<prf::Array> bg = d.backg;
    if (clip && d.excluded_mask) {
        const prf::Mask& mask = *d.excluded_mask;
        const qsizetype marked = std::count(mask.cbegin(), mask.cend(), true);
        // With nothing marked there is nothing to remove, and with everything marked the pattern
        // would vanish; in both cases the series stay whole.
        if (marked > 0 && marked < mask.size()) {
            // Where points were removed between kept ones, a gap (a value that is not a
            // number) stops the lines from bridging the removed stretch.
            auto keep = [&mask](const prf::Array& values, bool is_x) {
                // Run with the same mask over each series, so arrays of one length stay aligned
                // index by index. With the second and third of five points masked, the values 5,
                // 6, 7, 8, 9 become 5, NaN, 8, 9 and the x values 1 to 5 become 1, 2, 4, 5.
                prf::Array out;
                out.reserve(values.size());
                bool gap = false;
                for (qsizetype i = 0; i < values.size(); ++i) {
                    if (i < mask.size() && mask[i]) {
                        // One marker per removed stretch, and none for a stretch at the very
                        // start, where there is no line to break. The x array gets a real position
                        // there instead of a NaN, so it can still be sorted and searched.
                        if (!gap && !out.isEmpty())
                            out.append(is_x ? values[i] : std::numeric_limits<double>::quiet_NaN());
                        gap = true;
                        continue;
                    }
                    gap = false;
                    out.append(values[i]);
                }
                // A stretch removed at the end has left a marker with nothing after it. In x that
                // would be an excluded position, and it would widen the home view.
                if (!out.isEmpty() && i_last_masked(mask, values.size()))
                    out.removeLast();
                return out;
            };
            x = keep(x, true);
            obs = keep(obs, false);
            calc = keep(calc, false);
            diff = keep(diff, false);
            if (bg)
                bg = keep(*bg, false);
        }
    }

    // A record without phases is laid out as if it had one, so the geometry is never asked for
    // zero rows.
    const int phases = std::max<int>(int(d.bragg.size()), 1);
    const pp::VerticalGeometry g = pp::vertical_geometry(obs, diff, phases, appearance_);
    prf::Array top = plus(obs, g.yshift);
    prf::Array second = plus(calc, g.yshift);
    prf::Array shifted_diff = plus(diff, g.diff_offset);
    // One test serves all four series, as they share x. It decides whether coarse copies are made
    // and is kept in `plotted` too.
    const bool sorted = std::is_sorted(x.cbegin(), x.cend());
    c.geometry = g;
    c.observed = lod_series(x, top, c.log, sorted);
    c.calculated = lod_series(x, second, c.log, sorted);
    c.difference = lod_series(x, shifted_diff, c.log, sorted);
    c.has_background = bg.has_value();
    if (bg)
        c.background = lod_series(x, plus(*bg, g.yshift), c.log, sorted);

    c.ticks = pp::layout_ticks(d, g, clip ? c.shade : QList<prf::Range>());
    // Only the segments are turned into axis coordinates here. The list of ticks beside them keeps
    // data units for the tooltips and the placing of the legend.
    for (auto& group : c.ticks.segments) {
        if (c.log)
            for (pp::TickSegment& t : group.second) {
                t.y0 = pp::symlog(t.y0);
                t.y1 = pp::symlog(t.y1);
            }
        // In order of x once here, so that every drawing of the bands reuses the order.
        std::stable_sort(group.second.begin(), group.second.end(),
                         [](const pp::TickSegment& a, const pp::TickSegment& b) { return a.x < b.x; });
    }

    const auto [xlo, xhi] = finite_min_max(x);
    // An empty series leaves the range 0 to 1. A single x value of 30 gives 30 to 31, because an
    // axis cannot show a range of no width.
    if (xlo <= xhi)
        c.home_x = {xlo, xhi > xlo ? xhi : xlo + 1.0};
    c.home_y = pp::home_y_limits(shifted_diff, top, second, g);

    // The arrays are moved out only now, after the containers, the ticks and the home limits have
    // been made from them; anything that still needs them must come before this point.
    c.plotted.x = std::move(x);
    c.plotted.top = std::move(top);
    c.plotted.second = std::move(second);
    c.plotted.difference = std::move(shifted_diff);
    c.plotted.geometry = g;
    c.plotted.sorted = sorted;
    // Comes last, when the arrays, the geometry and the sorted flag it may draw on are all in
    // place. refit_y() later works on this same structure.
    pp::index_for_refit(c.plotted);
    return c;
}

void PrfPlot::draw_raw(const pp::PlotPalette& pal)
{
    const PatternData& d = *data_;
    // Raw records may come unordered. Then the container sorts them for drawing, no coarse copies
    // are made, and plotted_ is marked as unsorted.
    const bool sorted = std::is_sorted(d.x.cbegin(), d.x.cend());
    const LodSeries series = lod_series(d.x, d.y, axes_log_, sorted);
    if (option(QStringLiteral("points")))
        add_lod_graph(series, QPen(pal.observed), disc_style(pal.observed, pp::px(appearance_.marker_size)), false);
    else
        add_lod_graph(series, line_pen(pal.observed, appearance_.line_width), QCPScatterStyle(), true);
    const auto [xlo, xhi] = finite_min_max(d.x);
    if (xlo <= xhi)
        canvas_->xAxis->setRange(xlo, xhi > xlo ? xhi : xlo + 1.0);
    const auto [ylo, yhi] = finite_min_max(d.y);
    if (ylo <= yhi) {
        // A twentieth of the height is left free above and below. Intensities from 0 to 1000 show
        // -50 to 1050; a flat series at 5 has its height taken as 1 and shows 4.95 to 5.05.
        const double m = 0.05 * std::max(yhi - ylo, 1.0);
        set_y_range({ylo - m, yhi + m});
    }
    // A raw record has one curve, which stands in for all three here, so that refitting and
    // placing the legend need no case of their own.
    plotted_.x = d.x;
    plotted_.top = d.y;
    plotted_.second = d.y;
    plotted_.difference = d.y;
    plotted_.sorted = sorted;
    pp::index_for_refit(plotted_);
}

void PrfPlot::draw_mono(const pp::PlotPalette& pal)
{
    const PatternData& d = *data_;
    const bool amp = option(QStringLiteral("amplitude"));
    auto [sobs, scal] = prf::mono_scatter_series(d.gobs, d.gcal, amp);
    // Points in order of sin(theta)/lambda, so that error bars follow their points.
    const qsizetype n = std::min({d.stl.size(), sobs.size(), scal.size()});
    // Sorts indexes instead of the points, because the sigma values further down have to be picked
    // in the same order. Reflections with equal sin(theta)/lambda keep their order in the record.
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&d](qsizetype a, qsizetype b) { return d.stl[a] < d.stl[b]; });
    prf::Array x(n), obs(n), calc(n), diff(n);
    for (qsizetype i = 0; i < n; ++i) {
        x[i] = d.stl[order[i]];
        obs[i] = sobs[order[i]];
        calc[i] = scal[order[i]];
        diff[i] = obs[i] - calc[i];
    }
    // Laid out as one phase, whatever the record holds.
    const pp::VerticalGeometry g = pp::vertical_geometry(obs, diff, 1, appearance_);
    const prf::Array top = plus(obs, g.yshift);
    const prf::Array second = plus(calc, g.yshift);
    const prf::Array shifted_diff = plus(diff, g.diff_offset);

    if (series_visible(QStringLiteral("difference")))
        add_graph(canvas_, container(x, shifted_diff, axes_log_), QPen(pal.difference),
                  disc_style(pal.difference, pp::px(2.0)), false);
    if (series_visible(QStringLiteral("ticks")))
        draw_ticks(pal, g);
    if (series_visible(QStringLiteral("observed"))) {
        QCPGraph* graph = add_graph(canvas_, container(x, top, axes_log_), QPen(pal.observed),
                                    disc_style(pal.observed, pp::px(3.0)),
                                    false);
        // Error bars are drawn for squared values only, not for amplitudes, and only when there is
        // a sigma for each point; a shorter list would be read past its end.
        if (!amp && d.sigma && d.sigma->size() >= n) {
            auto* bars = new QCPErrorBars(canvas_->xAxis, canvas_->yAxis);
            bars->setDataPlottable(graph);
            QVector<double> minus(n), plus_err(n);
            for (qsizetype i = 0; i < n; ++i) {
                const double s = std::abs((*d.sigma)[order[i]]);
                // The bars are measured in axis coordinates, as the points are. On a linear axis a
                // value of 100 with a sigma of 10 gets 10 each way; on a log axis the two lengths
                // differ, which is why they are worked out separately.
                minus[i] = ty(top[i]) - ty(top[i] - s);
                plus_err[i] = ty(top[i] + s) - ty(top[i]);
            }
            bars->setData(minus, plus_err);
            bars->setPen(QPen(pal.observed, pp::px(0.7)));
            bars->setWhiskerWidth(2 * pp::px(2.0));
            bars->setSymbolGap(0);
        }
    }
    if (series_visible(QStringLiteral("calculated")))
        add_graph(canvas_, container(x, second, axes_log_), QPen(pal.calculated),
                  disc_style(pal.calculated, pp::px(2.4)), false);

    add_legend(pal);
    const auto [xlo, xhi] = finite_min_max(x);
    if (xlo <= xhi)
        canvas_->xAxis->setRange(xlo, xhi > xlo ? xhi : xlo + 1.0);
    set_y_range(pp::home_y_limits(shifted_diff, top, second, g));
    plotted_.x = x;
    plotted_.top = top;
    plotted_.second = second;
    plotted_.difference = shifted_diff;
    plotted_.geometry = g;
    // True by the sort above, whatever the order in the record.
    plotted_.sorted = true;
}

void PrfPlot::draw_scatter(const pp::PlotPalette& pal)
{
    const PatternData& d = *data_;
    const bool amp = option(QStringLiteral("amplitude"));
    auto [sobs, scal] = prf::mono_scatter_series(d.gobs, d.gcal, amp);
    const qsizetype n = std::min(sobs.size(), scal.size());
    sobs.resize(n);
    scal.resize(n);
    // Starting from minus infinity and keeping vmax first in the comparison lets a NaN pass
    // without effect and gives an empty record the fallback range of 0 to 1. A largest value of
    // 200 gives a range up to 210.
    double vmax = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < n; ++i)
        vmax = std::max({vmax, sobs[i], scal[i]});
    // A pattern of zero or negative values still gets a range to stand in.
    const double hi = vmax > 0 ? vmax * 1.05 : 1.0;

    QCPGraph* identity = add_graph(canvas_, container({0.0, hi}, {0.0, hi}, false), line_pen(pal.guide, 0.9),
                                   QCPScatterStyle(), true);
    // With a name the line is listed by the last loop of add_legend(); so are the points below.
    identity->setName(amp ? QStringLiteral("Fobs = Fcal") : QStringLiteral("Gobs = Gcal"));
    QCPGraph* points = add_graph(canvas_, container(sobs, scal, false, false), QPen(pal.points),
                                 QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(pal.points, pp::px(0.9)),
                                                 Qt::NoBrush, pp::px(4.0)),
                                 false);
    points->setName(QStringLiteral("Reflections"));
    // Kept in the record's order, as the hkl list is, so that one index finds a point and its
    // reflection. The container above sorts its own copy.
    scatter_.x = sobs;
    scatter_.y = scal;
    scatter_.hkl = d.hkl;

    add_legend(pal);
    canvas_->xAxis->setRange(0, hi);
    canvas_->yAxis->setRange(0, hi);
    // Tells before_replot() to set the margins by hand for a square box and place_legend() to keep
    // off the identity line. redraw() clears it before every drawing.
    square_box_ = true;
}

// The ticks of the mono view, computed anew at each drawing. As in build_powder(), the segments go
// to axis coordinates while ticks_ keeps data units.
void PrfPlot::draw_ticks(const pp::PlotPalette&, const pp::VerticalGeometry& g)
{
    const QList<prf::Range> skip = option(QStringLiteral("clip_excluded")) ? shade_ranges() : QList<prf::Range>();
    pp::TickLayout layout = pp::layout_ticks(*data_, g, skip);
    if (axes_log_)
        for (auto& group : layout.segments)
            for (pp::TickSegment& t : group.second) {
                t.y0 = pp::symlog(t.y0);
                t.y1 = pp::symlog(t.y1);
            }
    ticks_ = layout.ticks;
    add_tick_bands(layout);
}

void PrfPlot::add_tick_bands(const pp::TickLayout& layout)
{
    // The colours are resolved once per drawing, one band object per colour.
    for (const auto& [role, segments] : layout.segments) {
        auto* bands = new pp::TickBands(canvas_->xAxis, canvas_->yAxis);
        bands->setPen(QPen(theme::color(role).qcolor(), pp::px(1.1), Qt::SolidLine, Qt::FlatCap));
        bands->set_segments(segments);
    }
}

// Starts with the full series; before_replot() exchanges the data later according to the zoom. A
// series without a coarse copy is not listed, as there is nothing to choose.
QCPGraph* PrfPlot::add_lod_graph(const LodSeries& series, const QPen& pen, const QCPScatterStyle& scatter, bool line)
{
    QCPGraph* g = add_graph(canvas_, series.full, pen, scatter, line);
    if (series.coarse)
        lod_graphs_.append({g, series});
    return g;
}

// Builds the legend by hand, as the canvas is told not to add its plottables itself. Each item
// carries its series key, by which a double click finds the series, and hidden series stay listed
// so that they can be switched on again.
void PrfPlot::add_legend(const pp::PlotPalette& pal)
{
    if (!option(QStringLiteral("legend")))
        return;
    const QString v = view();
    QCPLegend* legend = canvas_->legend;
    legend->setFont(sized_font(font(), std::max(appearance_.font_size - 1, 5.0)));
    legend->setTextColor(pal.ink);
    legend->setBrush(pal.ground);
    legend->setBorderPen(QPen(pal.dim, pp::px(0.6)));
    legend->setRowSpacing(1);
    legend->setMargins(QMargins(7, 5, 9, 5));
    const double lw = pp::px(appearance_.line_width);
    const double disc = pp::px(std::max(appearance_.marker_size, 3.0));
    auto colour_of = [&pal](const QString& key) {
        if (key == QLatin1String("observed"))
            return pal.observed;
        if (key == QLatin1String("calculated"))
            return pal.calculated;
        if (key == QLatin1String("background"))
            return pal.background;
        if (key == QLatin1String("difference"))
            return pal.difference;
        return pal.ticks;
    };
    for (const pp::Entry& s : pp::SERIES) {
        if (!s.views.contains(v))
            continue;
        // A record without a background has no curve for this entry to stand for, though its view
        // allows one.
        if (s.key == QLatin1String("background") && !data_->backg)
            continue;
        pp::Swatch swatch = pp::Swatch::Line;
        double marker = 0;
        double width = lw;
        if (s.key == QLatin1String("ticks")) {
            swatch = pp::Swatch::Bar;
            marker = pp::px(8);
            width = pp::px(1.2);
        } else if (s.key == QLatin1String("background")) {
            swatch = pp::Swatch::DashedLine;
        } else if (v == QLatin1String("stl") ||
                   (s.key == QLatin1String("observed") && option(QStringLiteral("points")))) {
            swatch = pp::Swatch::Disc;
            marker = disc;
        }
        // A hidden series is listed faint, and legend_entries() reports the same opacity.
        const double opacity = series_visible(s.key) ? 1.0 : pp::HIDDEN_ALPHA;
        auto* item = new pp::SwatchLegendItem(legend, swatch, colour_of(s.key), width, marker, s.label, s.key, opacity);
        item->setMargins(QMargins(0, 1, 0, 1));
        legend->addItem(item);
    }
    // The labelled drawings that stand for no series.
    for (int i = 0; i < canvas_->graphCount(); ++i) {
        // In effect the identity line and the reflections of the scatter view: graphs of series
        // have empty names, and error bars and tick bands are not counted as graphs. These items
        // get an empty key, so a double click on them does nothing.
        QCPGraph* g = canvas_->graph(i);
        if (g->name().isEmpty())
            continue;
        const bool circle = g->scatterStyle().shape() == QCPScatterStyle::ssCircle;
        auto* item = new pp::SwatchLegendItem(
            legend, circle ? pp::Swatch::Circle : pp::Swatch::Line, circle ? pal.points : pal.guide, pp::px(0.9),
            circle ? pp::px(4.0) : 0, g->name(), QString(), 1.0);
        item->setMargins(QMargins(0, 1, 0, 1));
        legend->addItem(item);
    }
    legend->setVisible(legend->itemCount() > 0);
}

void PrfPlot::style_axes(const pp::PlotPalette& pal)
{
    const double label_pt = appearance_.font_size;
    const double tick_pt = std::max(appearance_.font_size - 1, 5.0);
    const QFont label_font = sized_font(font(), label_pt);
    const QFont tick_font = sized_font(font(), tick_pt);
    const QPen frame(pal.dim, 1.0);
    for (QCPAxis* axis : canvas_->axisRect()->axes()) {
        // An empty figure hid all the axes; this brings them back with the next record.
        axis->setVisible(true);
        axis->setBasePen(frame);
        axis->setTickPen(frame);
        axis->setSubTickPen(frame);
        axis->setTickLabelColor(pal.dim);
        axis->setLabelColor(pal.dim);
        axis->setTickLabelFont(tick_font);
        axis->setLabelFont(label_font);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(4);
        axis->setSubTickLengthIn(0);
        axis->setSubTickLengthOut(2);
        axis->setTickLabelPadding(3);
        axis->setLabelPadding(3);
        axis->grid()->setVisible(false);
        axis->grid()->setSubGridVisible(false);
    }
    // The top and right axes are there to close the frame and carry neither ticks nor text.
    for (QCPAxis* axis : {canvas_->xAxis2, canvas_->yAxis2}) {
        axis->setTicks(false);
        axis->setTickLabels(false);
        axis->setLabel(QString());
    }
    canvas_->xAxis->setLabel(x_label());
    canvas_->yAxis->setLabel(y_label());
    canvas_->xAxis->setSubTicks(true);
    canvas_->yAxis->setSubTicks(axes_log_);
    // The axis runs linearly over values already passed through symlog, so its labels need a
    // ticker of their own. A new ticker each time also undoes the other one when the scale is
    // switched.
    if (axes_log_)
        canvas_->yAxis->setTicker(QSharedPointer<pp::SymlogTicker>::create());
    else
        canvas_->yAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    // Starting values; before_replot() sets both counts again from the room there is.
    canvas_->xAxis->ticker()->setTickCount(8);
    canvas_->yAxis->ticker()->setTickCount(5);
    // Plain numbers on the axes, not the exponent notation of large intensities.
    canvas_->yAxis->setNumberFormat(QStringLiteral("g"));
    canvas_->yAxis->setNumberPrecision(7);
    canvas_->xAxis->setNumberFormat(QStringLiteral("g"));
    canvas_->xAxis->setNumberPrecision(7);

    const QString text = title();
    if (option(QStringLiteral("title")) && !text.isEmpty()) {
        // The axes move down one row to make place for the title. redraw() has already removed the
        // former title and its row, so there is one at most.
        canvas_->plotLayout()->insertRow(0);
        title_element_ = new QCPTextElement(canvas_, text, sized_font(font(), tick_pt, QFont::DemiBold));
        title_element_->setTextColor(pal.ink);
        title_element_->setMargins(QMargins(0, 4, 0, 0));
        canvas_->plotLayout()->addElement(0, 0, title_element_);
    }
}

namespace {

// The legend's distance from the edges of the axes' box, in pixels.
constexpr int LEGEND_PAD = 7;

} // namespace

// Runs before every layout pass, on resizes as well as zooms. It picks the copy of each series
// that suits the zoom, then fixes the margins and the number of ticks. The box's width read here
// is still that of the previous layout.
void PrfPlot::before_replot()
{
    QCPAxisRect* rect = canvas_->axisRect();
    if (!lod_graphs_.isEmpty()) {
        const QCPRange xr = canvas_->xAxis->range();
        const auto& x = plotted_.x;
        // Counts the points between the axis limits by two binary searches, which is valid because
        // only sorted series enter lod_graphs_.
        const qsizetype visible = std::upper_bound(x.cbegin(), x.cend(), xr.upper) -
                                  std::lower_bound(x.cbegin(), x.cend(), xr.lower);
        const qsizetype columns = std::max(1, rect->width());
        // A copy is used once more than a whole run falls on each pixel column. Were LOD_BUCKET 10
        // and the box 500 pixels wide, the coarse copy would serve above 5000 visible points and
        // the coarser one above 50000.
        const bool coarse = visible > qsizetype(LOD_BUCKET) * columns;
        const bool coarser = visible > qsizetype(LOD_BUCKET) * LOD_BUCKET * columns;
        for (const auto& [graph, series] : std::as_const(lod_graphs_)) {
            // Markers keep the finer copy: a line through a pixel column covers all between
            // its lowest and highest point, the markers of the points in between do not.
            const bool line = graph->lineStyle() != QCPGraph::lsNone;
            const auto& wanted =
                coarser && line && series.coarser ? series.coarser : coarse ? series.coarse : series.full;
            // Compares the shared pointers, not the points, so a replot at an unchanged level
            // costs nothing.
            if (graph->data() != wanted)
                graph->setData(wanted);
        }
    }
    if (square_box_) {
        const QFontMetrics tick_metrics(canvas_->yAxis->tickLabelFont());
        const QFontMetrics label_metrics(canvas_->yAxis->labelFont());
        const double hi = canvas_->yAxis->range().upper;
        // Measures the upper limit with one digit to spare, so that a slightly longer tick label
        // still fits the fixed margin. The automatic margins are switched off below and cannot
        // make up for it.
        const int label_w = tick_metrics.horizontalAdvance(QString::number(hi, 'g', 4) + QStringLiteral("0"));
        const QMargins base(label_w + label_metrics.height() + 16, 10, 16,
                            tick_metrics.height() + label_metrics.height() + 18);
        int outer_h = canvas_->height();
        if (title_element_)
            outer_h -= static_cast<QCPLayoutElement*>(title_element_)->minimumOuterSizeHint().height();
        rect->setAutoMargins(QCP::msNone);
        QMargins margins = pp::square_box_margins(QSize(canvas_->width(), outer_h), base);
        if (canvas_->legend->visible()) {
            // The points lie along the diagonal, so a legend in the square's corner clears
            // them only when the square is larger than the legend's width and height
            // together; a smaller square moves aside, as far as the width allows, to leave
            // the legend room on its right.
            const QSizeF legend = canvas_->legend->minimumOuterSizeHint();
            const int side = std::min(canvas_->width() - margins.left() - margins.right(), outer_h - margins.top() - margins.bottom());
            const int wanted_right = int(std::ceil(legend.width())) + 2 * LEGEND_PAD;
            if (legend.width() + legend.height() + 4 * LEGEND_PAD > side && margins.right() < wanted_right) {
                // The width left over beside the square. What is added on the right is taken from
                // the left, so the square keeps its size. With base margins 60 and 16, margins 160
                // and 116 leave 200 spare; a wish for 150 on the right gives 126 on the left, and
                // both pairs add up to 276.
                const int spare = margins.left() - base.left() + margins.right() - base.right();
                const int right = std::min(wanted_right, base.right() + spare);
                margins.setLeft(base.left() + spare - (right - base.right()));
                margins.setRight(right);
            }
        }
        rect->setMargins(margins);
        // In a low dock the square is small: as many ticks as there is room for labels
        // side by side (with two blanks between them), so that "75" and "100" never touch.
        const int side = std::max(1, canvas_->width() - margins.left() - margins.right());
        const int per_label = label_w + tick_metrics.horizontalAdvance(QStringLiteral("  "));
        // A side of 300 pixels with 60 for each label makes 5 ticks. The bounds keep at least two,
        // so the scale can still be read, and at most the eight of a roomy plot.
        canvas_->xAxis->ticker()->setTickCount(std::clamp(side / std::max(1, per_label), 2, 8));
        canvas_->yAxis->ticker()->setTickCount(std::clamp(side / std::max(1, 2 * tick_metrics.height()), 2, 5));
    } else {
        // A scatter drawing before this one may have switched the automatic margins off.
        rect->setAutoMargins(QCP::msAll);
        // As many ticks as their labels have room for side by side (with two blanks between
        // them) and one above the other: in a narrow dock or with a large font, "100" and
        // "110" never run together.
        const QFontMetrics x_metrics(canvas_->xAxis->tickLabelFont());
        const QCPRange xr = canvas_->xAxis->range();
        const int label_w = std::max(x_metrics.horizontalAdvance(QString::number(xr.lower, 'g', 4)),
                                     x_metrics.horizontalAdvance(QString::number(xr.upper, 'g', 4)));
        const int per_label = label_w + x_metrics.horizontalAdvance(QStringLiteral("  "));
        canvas_->xAxis->ticker()->setTickCount(std::clamp(std::max(1, rect->width()) / std::max(1, per_label), 2, 8));
        const QFontMetrics y_metrics(canvas_->yAxis->tickLabelFont());
        canvas_->yAxis->ticker()->setTickCount(std::clamp(std::max(1, rect->height()) / std::max(1, 2 * y_metrics.height()), 2, 5));
    }
}

void PrfPlot::after_layout()
{
    // A record handed in again and again (a live view) keeps the frame it was first laid
    // out with: margins may grow for wider labels but never shrink back and forth.
    if (!square_box_)
        canvas_->axisRect()->setMinimumMargins(canvas_->axisRect()->margins());
    // Has to follow the layout pass, because it works with the pixel positions that pass has just
    // settled.
    place_legend();
}

// Gathers the pixels of what is drawn, asks free_corner() for a corner by them, and aligns the
// legend there. In the square box, if even that corner covers points, the legend goes to the right
// of the box when the canvas is wide enough.
void PrfPlot::place_legend()
{
    // Run after the layout pass, so that the box and the data's pixels are those of the size
    // the plot is drawn at now, not of the size before a resize.
    QCPAxisRect* rect = canvas_->axisRect();
    QCPLegend* legend = canvas_->legend;
    if (!legend->visible())
        return;
    QRectF box = rect->rect();
    // A box squeezed to almost nothing gives no usable corners, so a rough one is made from the
    // size of the canvas.
    if (box.width() < 10 || box.height() < 10)
        box = QRectF(60, 10, std::max(10, canvas_->width() - 76), std::max(10, canvas_->height() - 50));
    QList<QPointF> pixels;
    const qsizetype count = plotted_.x.size();
    // A sample is enough to judge a corner and keeps each replot cheap: 6000 points are read in
    // steps of 10, which makes 600. Fewer than 1200 are all read.
    const qsizetype step = std::max<qsizetype>(1, count / 600);
    const QCPRange xr = canvas_->xAxis->range();
    for (qsizetype i = 0; i < count; i += step) {
        const double x = plotted_.x[i];
        if (x < xr.lower || x > xr.upper)
            continue;
        const double px = canvas_->xAxis->coordToPixel(x);
        for (const prf::Array* s : {&plotted_.top, &plotted_.second, &plotted_.difference})
            if (i < s->size())
                pixels.append({px, canvas_->yAxis->coordToPixel(ty((*s)[i]))});
    }
    const qsizetype tick_step = std::max<qsizetype>(1, ticks_.size() / 400);
    for (qsizetype i = 0; i < ticks_.size(); i += tick_step) {
        const pp::DrawnTick& t = ticks_[i];
        if (t.position >= xr.lower && t.position <= xr.upper)
            pixels.append({canvas_->xAxis->coordToPixel(t.position), canvas_->yAxis->coordToPixel(ty(0.5 * (t.bottom + t.top)))});
    }
    for (qsizetype i = 0; i < scatter_.x.size(); ++i)
        pixels.append({canvas_->xAxis->coordToPixel(scatter_.x[i]), canvas_->yAxis->coordToPixel(scatter_.y[i])});
    if (square_box_) {
        // The identity line is what the points are judged against: the legend keeps off it.
        const QCPRange range = canvas_->xAxis->range();
        for (int k = 0; k <= 64; ++k) {
            const double v = range.lower + (range.upper - range.lower) * k / 64.0;
            pixels.append({canvas_->xAxis->coordToPixel(v), canvas_->yAxis->coordToPixel(v)});
        }
    }
    const QSizeF size = legend->minimumOuterSizeHint();
    const pp::Corner corner = pp::free_corner(size, box, pixels, LEGEND_PAD);
    QCPLayoutInset* inset = rect->insetLayout();
    inset->setMargins(QMargins(LEGEND_PAD, LEGEND_PAD, LEGEND_PAD, LEGEND_PAD));
    if (square_box_ && pp::points_inside(pp::corner_rect(corner, size, box, LEGEND_PAD), pixels) > 0) {
        // No corner of the square is free: beside it on the right, where the margins
        // left room, the legend hides nothing.
        const QRectF beside(box.right() + LEGEND_PAD, box.top() + LEGEND_PAD, size.width(), size.height());
        if (beside.right() <= canvas_->width()) {
            const QRect within = inset->rect();
            inset->setInsetPlacement(0, QCPLayoutInset::ipFree);
            // A free inset is given in fractions of the inset layout's own rectangle, hence the
            // divisions. The left fraction comes out above 1 here, which puts the legend outside
            // the box.
            inset->setInsetRect(0, QRectF((beside.left() - within.left()) / std::max(1, within.width()),
                                          (beside.top() - within.top()) / std::max(1, within.height()),
                                          size.width() / std::max(1, within.width()), size.height() / std::max(1, within.height())));
            inset->update(QCPLayoutElement::upLayout);
            return;
        }
    }
    inset->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    Qt::Alignment align;
    switch (corner) {
    case pp::Corner::TopRight:
        align = Qt::AlignTop | Qt::AlignRight;
        break;
    case pp::Corner::TopLeft:
        align = Qt::AlignTop | Qt::AlignLeft;
        break;
    case pp::Corner::BottomLeft:
        align = Qt::AlignBottom | Qt::AlignLeft;
        break;
    case pp::Corner::BottomRight:
        align = Qt::AlignBottom | Qt::AlignRight;
        break;
    case pp::Corner::CenterLeft:
        align = Qt::AlignVCenter | Qt::AlignLeft;
        break;
    case pp::Corner::CenterRight:
        align = Qt::AlignVCenter | Qt::AlignRight;
        break;
    }
    inset->setInsetAlignment(0, align);
    // The layout pass has placed the legend by the alignment it had before: place it anew.
    inset->update(QCPLayoutElement::upLayout);
}


void PrfPlot::retheme()
{
    canvas_->setBackground(pp::palette().ground);
    redraw();
}

// What the legend shows at present, and nothing when it is hidden: its items may still exist then,
// but the user cannot see them.
QList<PrfPlot::LegendEntry> PrfPlot::legend_entries() const
{
    QList<LegendEntry> out;
    if (!canvas_->legend->visible())
        return out;
    for (int i = 0; i < canvas_->legend->itemCount(); ++i)
        if (auto* item = qobject_cast<pp::SwatchLegendItem*>(canvas_->legend->item(i)))
            out.append({item->text(), item->series_key(), item->opacity()});
    return out;
}

// An empty answer means a hidden legend, a miss, or an item that stands for no series;
// handle_double_click() treats the three alike.
QString PrfPlot::legend_key_at(const QPointF& pixel) const
{
    if (!canvas_->legend->visible())
        return {};
    for (int i = 0; i < canvas_->legend->itemCount(); ++i)
        if (auto* item = qobject_cast<pp::SwatchLegendItem*>(canvas_->legend->item(i)))
            if (QRectF(item->outerRect()).contains(pixel))
                return item->series_key();
    return {};
}

// ---- the mouse ----

std::optional<QPointF> PrfPlot::data_at(const QPointF& pixel) const
{
    // Positions outside the axes' box have no data under them. This one test keeps the wheel, a
    // press and the tooltips from acting on the margins.
    if (!data_ || !canvas_->axisRect()->rect().contains(pixel.toPoint()))
        return std::nullopt;
    const double x = canvas_->xAxis->pixelToCoord(pixel.x());
    double y = canvas_->yAxis->pixelToCoord(pixel.y());
    if (axes_log_)
        y = pp::symlog_inverse(y);
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

// Unlike data_at(), this still answers when the pointer has left the box, so a drag can be carried
// past the edge and end at the limit of the view.
std::optional<QPointF> PrfPlot::clamped_coords(const QPointF& pixel) const
{
    if (!data_)
        return std::nullopt;
    const QCPRange x = canvas_->xAxis->range();
    const QCPRange y = canvas_->yAxis->range();
    return pp::clamped_to_view(canvas_->xAxis->pixelToCoord(pixel.x()), canvas_->yAxis->pixelToCoord(pixel.y()),
                               {x.lower, x.upper}, {y.lower, y.upper}, axes_log_);
}

QPointF PrfPlot::pixel_of(double x, double y) const
{
    return {canvas_->xAxis->coordToPixel(x), canvas_->yAxis->coordToPixel(ty(y))};
}

// The limits may come in either order. Nothing is answered while plotted_ is empty, as in the
// scatter view, whose points are in scatter_; a wheel zoom there changes x alone.
std::optional<PrfPlot::Limits> PrfPlot::refit_y(const Limits& x_limits) const
{
    if (plotted_.x.isEmpty())
        return std::nullopt;
    return pp::refit_y(plotted_, std::min(x_limits.first, x_limits.second),
                       std::max(x_limits.first, x_limits.second));
}

void PrfPlot::refit_after_zoom(const Limits& x)
{
    if (const auto y = refit_y(x))
        set_y_range(*y);
}

void PrfPlot::handle_wheel(const QPointF& pixel, double steps)
{
    const auto at = data_at(pixel);
    if (!at || steps == 0)
        return;
    // Steps multiply: two notches at once zoom as far as two single ones, and a step back undoes a
    // step forward.
    const double factor = std::pow(pp::ZOOM_FACTOR, steps);
    const Limits x = pp::zoomed_about(x_limits(), at->x(), factor);
    canvas_->xAxis->setRange(x.first, x.second);
    refit_after_zoom(x);
    request_repaint();
}

void PrfPlot::reset_view()
{
    if (!data_ || !home_)
        return;
    set_limits(home_->first, home_->second);
    request_repaint();
}

void PrfPlot::handle_press(const QPointF& pixel, Qt::MouseButton button)
{
    const auto at = data_at(pixel);
    if (!at)
        return;
    if (button == Qt::RightButton) {
        reset_view();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // Kept in data units, not pixels, so that it can be compared with the end point and pass
    // through ty() for drawing.
    drag_start_ = *at;
    const QColor colour = pp::palette().difference;
    zoom_rect_ = new QCPItemRect(canvas_);
    zoom_rect_->setLayer(QStringLiteral("overlay"));
    zoom_rect_->setBrush(faded(colour, 0.12));
    QPen edge(faded(colour, 0.8), 1.0, Qt::DashLine);
    zoom_rect_->setPen(edge);
    zoom_rect_->topLeft->setCoords(at->x(), ty(at->y()));
    zoom_rect_->bottomRight->setCoords(at->x(), ty(at->y()));
}

void PrfPlot::handle_motion(const QPointF& pixel)
{
    const auto at = data_at(pixel);
    if (at)
        Q_EMIT cursor_position_changed(PlotPosition{x_label(), at->x(), y_label(), at->y()});
    else
        Q_EMIT cursor_position_changed(std::nullopt);

    if (drag_start_) {
        if (const auto c = clamped_coords(pixel); c && zoom_rect_) {
            // The start may lie on any side of the pointer, so the corners are sorted afresh at
            // each move: smaller x and larger y make the top left.
            zoom_rect_->topLeft->setCoords(std::min(drag_start_->x(), c->x()), ty(std::max(drag_start_->y(), c->y())));
            zoom_rect_->bottomRight->setCoords(std::max(drag_start_->x(), c->x()),
                                               ty(std::min(drag_start_->y(), c->y())));
            request_repaint();
        }
        // No tooltip during a drag, where it would cover the rectangle.
        return;
    }
    if (!at) {
        QToolTip::hideText();
        return;
    }
    show_tooltip(pixel);
}

void PrfPlot::handle_release(const QPointF& pixel)
{
    // Start and rectangle are cleared before anything else, so that every early return below
    // leaves no drag behind.
    const std::optional<QPointF> start = drag_start_;
    drag_start_.reset();
    if (zoom_rect_) {
        canvas_->removeItem(zoom_rect_);
        zoom_rect_ = nullptr;
    }
    if (!start) {
        request_repaint();
        return;
    }
    const auto end = clamped_coords(pixel);
    if (!end) {
        request_repaint();
        return;
    }
    const double low = std::min(start->x(), end->x());
    const double high = std::max(start->x(), end->x());
    const Limits ref = home_ ? home_->first : x_limits();
    // A plain click ends where it began and must not zoom. The least width is measured against the
    // home view, not the present one, which also sets a limit to how far dragging can zoom in.
    if (high - low < pp::MIN_ZOOM_FRACTION * std::abs(ref.second - ref.first)) {
        request_repaint();
        return;
    }
    canvas_->xAxis->setRange(low, high);
    const double ylo = std::min(start->y(), end->y());
    const double yhi = std::max(start->y(), end->y());
    // A drag along one pixel row gives no height to zoom to: the y axis is refitted.
    const Limits yl = y_limits();
    // The height is compared with a tiny part of the present one rather than with zero, as
    // rounding in the pixel conversion can leave a trace of a difference.
    if (yhi - ylo > 1e-9 * std::max(std::abs(yl.second - yl.first), 1e-12))
        set_y_range({ylo, yhi});
    else
        refit_after_zoom({low, high});
    request_repaint();
}

void PrfPlot::handle_double_click(const QPointF& pixel, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    const QString key = legend_key_at(pixel);
    if (!key.isEmpty())
        set_series_visible(key, !series_visible(key));
}

// The scatter view can look up a point with y missing; the other views need a y to find the tick
// meant and answer nothing without it.
std::optional<QString> PrfPlot::hover_text(double x, std::optional<double> y, const Limits& xl, const Limits& yl) const
{
    if (!data_ || !std::isfinite(x))
        return std::nullopt;
    const QString v = view();
    if (v == QLatin1String("scatter"))
        return pp::scatter_hover_text(scatter_, option(QStringLiteral("amplitude")), x, y, xl, yl);
    if (!y)
        return std::nullopt;
    return pp::tick_hover_text(*data_, ticks_, v, x, *y, xl);
}

void PrfPlot::show_tooltip(const QPointF& pixel)
{
    const auto at = data_at(pixel);
    const auto text = at ? hover_text(at->x(), at->y(), x_limits(), y_limits()) : std::nullopt;
    if (!text) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(canvas_->mapToGlobal(pixel.toPoint()), *text, canvas_);
}

bool PrfPlot::eventFilter(QObject* watched, QEvent* event)
{
    // The canvas sends no move once the pointer has left, so the readout is cleared here. During a
    // drag it is left alone, since moves still arrive then. The event is passed on in either case.
    if (watched == canvas_ && event->type() == QEvent::Leave && !drag_start_)
        Q_EMIT cursor_position_changed(std::nullopt);
    return QWidget::eventFilter(watched, event);
}

} // namespace edit_orvel::ui
