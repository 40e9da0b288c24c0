// The pattern plot: one pattern record drawn as observed, calculated, background and
// difference curves with a band of Bragg ticks per phase (powder), as raw data, or as a
// single-crystal pattern (structure factors against sin(theta)/lambda, or calculated
// against observed), with wheel and drag-rectangle zoom, hover texts and legend clicks.
#pragma once

#include "core/prf.h"
#include "ui/widgets/pattern_plot_model.h"
#include "ui/widgets/qcustomplot_header.h"

#include <QColor>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QSettings;

namespace edit_orvel::ui {

// Where the mouse stands over the plot's axes.
struct PlotPosition {
    QString x_label;
    double x = 0;
    QString y_label;
    double y = 0;
};

namespace pattern_plot {

// The plot's colour roles, read from the theme at the moment of the call.
struct PlotPalette {
    QColor ground, ink, dim, observed, calculated, background, difference, ticks, points, guide;
};
PlotPalette palette();
// The theme role behind a plot role ("ground", "ink", ...); empty for an unknown one.
QString palette_role(const QString& plot_role);

// A series or an on/off option: its key, its label and the views it exists in.
struct Entry {
    QString key;
    QString label;
    QStringList views;
};
extern const QList<Entry> SERIES;
extern const QList<Entry> OPTIONS;

// The settings of every new plot, in the group "pattern" of the application's store.
inline const QString SETTINGS_GROUP = QStringLiteral("pattern");
extern const QStringList PERSISTED_FLOAT_SETTINGS;
extern const QStringList PERSISTED_OPTION_SETTINGS;
std::unique_ptr<QSettings> settings_store();

struct PlotSettings {
    Appearance appearance;
    QMap<QString, bool> options;  // every key of OPTIONS
    bool log_scale = false;
    QString mono_view = QStringLiteral("stl");
};
// The defaults overlaid with what the store holds.
PlotSettings load_settings();
void save_settings(const PlotSettings& settings);

// Typographic points to pixels: the figure is laid out at 100 dots per inch.
double px(double points);

} // namespace pattern_plot

class PrfPlot : public QWidget {
    Q_OBJECT
public:
    using Limits = pattern_plot::Limits;
    using PatternData = core::prf::PatternData;

    explicit PrfPlot(QWidget* parent = nullptr);
    ~PrfPlot() override;

    QSize sizeHint() const override;

    // Reads a pattern file and draws it from its whole range; false when it cannot be read
    // (the plot is then empty).
    bool show_file(const QString& path);
    // Draws a record already read ("powder", "mono" or "raw"), keeping the user's zoom.
    bool show_data(const PatternData& data, const QString& kind = QStringLiteral("powder"));
    // Draws a record already read from the pattern file at `path` ("powder" or "mono")
    // exactly as show_file would after reading it.
    void show_file_data(const QString& path, const PatternData& data, const QString& kind);
    // The empty plot; forgets the record, the path and the home view.
    void clear();

    // "powder", "raw", "stl", "scatter", or empty without a record.
    QString view() const;
    const std::optional<PatternData>& data() const { return data_; }
    const std::optional<QString>& path() const { return path_; }
    const std::optional<QString>& kind() const { return kind_; }

    // (x, observed) of the powder or raw curve on screen, whole and unshifted; nothing
    // when the plot is empty or shows a single-crystal view.
    std::optional<std::pair<core::prf::Array, core::prf::Array>> observed_xy() const;
    // Whether a series or option key means something in the current view.
    bool applies(const QString& key) const;

    void set_option(const QString& key, bool value);
    bool option(const QString& key) const { return options_.value(key, false); }
    void set_series_visible(const QString& key, bool visible);
    bool series_visible(const QString& key) const { return visible_.value(key, false); }
    void set_log_scale(bool on);
    bool log_scale() const { return log_scale_; }
    // "stl" or "scatter"; forgets the home view when it changes.
    void set_mono_view(const QString& name);
    const QString& mono_view() const { return mono_view_; }
    // The seven appearance values; change them, then redraw().
    pattern_plot::Appearance& appearance() { return appearance_; }
    const pattern_plot::Appearance& appearance() const { return appearance_; }
    // The settings of this plot, as the settings window stores them.
    pattern_plot::PlotSettings settings() const;

    // Rebuilds the figure from the current state, keeping a zoom.
    void redraw();
    // Back to the home view.
    void reset_view();

    // The record's excluded ranges (declared, then the runs of its mask not already listed).
    QList<core::prf::Range> shade_ranges() const;
    QString x_label() const;
    QString y_label() const;
    QString title() const;

    // The tooltip text for a data position, given the visible limits; nothing off every
    // tick or point.
    std::optional<QString> hover_text(double x, std::optional<double> y, const Limits& x_limits,
                                      const Limits& y_limits) const;
    // The y limits after a wheel zoom to these x limits; nothing leaves y as it is.
    std::optional<Limits> refit_y(const Limits& x_limits) const;

    // The visible limits, in data units (y through the inverse of the log transform).
    Limits x_limits() const;
    Limits y_limits() const;
    void set_limits(const Limits& x, const Limits& y);
    // The whole pattern's limits, or nothing.
    std::optional<std::pair<Limits, Limits>> home_view() const { return home_; }

    const QList<pattern_plot::DrawnTick>& drawn_ticks() const { return ticks_; }
    const pattern_plot::PlottedSeries& plotted() const { return plotted_; }
    QCustomPlot* canvas() const { return canvas_; }
    // How many tight layout passes this plot has run.
    int layout_passes() const { return layout_passes_; }
    // The series key of the legend entry at a canvas pixel, or empty.
    QString legend_key_at(const QPointF& pixel) const;
    // The legend entries now shown: (label, series key, opacity).
    struct LegendEntry {
        QString label;
        QString key;
        double opacity;
    };
    QList<LegendEntry> legend_entries() const;

    // Data coordinates of a canvas pixel over the axes, or nothing.
    std::optional<QPointF> data_at(const QPointF& pixel) const;
    // Data coordinates of any canvas pixel, clamped into the visible limits; nothing
    // without a record or when they cannot be computed.
    std::optional<QPointF> clamped_coords(const QPointF& pixel) const;
    // The canvas pixel of a data position.
    QPointF pixel_of(double x, double y) const;

    // The canvas's mouse events (also for driving the plot directly). `steps` is the
    // number of wheel notches, positive away from the user.
    void handle_wheel(const QPointF& pixel, double steps);
    void handle_press(const QPointF& pixel, Qt::MouseButton button);
    void handle_motion(const QPointF& pixel);
    void handle_release(const QPointF& pixel);
    void handle_double_click(const QPointF& pixel, Qt::MouseButton button);
    bool dragging() const { return drag_start_.has_value(); }

Q_SIGNALS:
    void cursor_position_changed(const std::optional<edit_orvel::ui::PlotPosition>& position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A series as drawn, and coarse copies of a long one for zoomed-out views (runs of
    // LOD_BUCKET and of LOD_BUCKET squared points).
    struct LodSeries {
        QSharedPointer<QCPGraphDataContainer> full;
        QSharedPointer<QCPGraphDataContainer> coarse;
        QSharedPointer<QCPGraphDataContainer> coarser;
    };
    static constexpr int LOD_BUCKET = 16;
    struct PowderCache;
    PowderCache build_powder(const PatternData& data, bool clip) const;
    static LodSeries lod_series(const core::prf::Array& x, const core::prf::Array& y, bool log, bool sorted);
    QCPGraph* add_lod_graph(const LodSeries& series, const QPen& pen, const QCPScatterStyle& scatter, bool line);
    void add_tick_bands(const pattern_plot::TickLayout& layout);

    void retheme();
    void draw_powder(const pattern_plot::PlotPalette& pal);
    void draw_raw(const pattern_plot::PlotPalette& pal);
    void draw_mono(const pattern_plot::PlotPalette& pal);
    void draw_scatter(const pattern_plot::PlotPalette& pal);
    void draw_ticks(const pattern_plot::PlotPalette& pal, const pattern_plot::VerticalGeometry& g);
    void add_legend(const pattern_plot::PlotPalette& pal);
    void style_axes(const pattern_plot::PlotPalette& pal);
    void set_y_range(const Limits& y);
    double ty(double y) const;
    void before_replot();
    void after_layout();
    void place_legend();
    void request_repaint();
    void show_tooltip(const QPointF& pixel);
    void refit_after_zoom(const Limits& x);

    QCustomPlot* canvas_ = nullptr;
    QCPTextElement* title_element_ = nullptr;
    QCPItemRect* zoom_rect_ = nullptr;

    std::optional<PatternData> data_;
    std::optional<QString> path_;
    std::optional<QString> kind_;
    QString mono_view_ = QStringLiteral("stl");
    bool log_scale_ = false;
    bool axes_log_ = false;  // whether the axes now on screen are in log coordinates
    QMap<QString, bool> visible_;
    QMap<QString, bool> options_;
    pattern_plot::Appearance appearance_;

    std::optional<std::pair<Limits, Limits>> home_;
    QList<pattern_plot::DrawnTick> ticks_;
    pattern_plot::ScatterPoints scatter_;
    pattern_plot::PlottedSeries plotted_;
    std::optional<QPointF> drag_start_;
    bool laid_out_ = false;
    bool drawn_record_ = false;
    std::optional<QColor> empty_ground_; // the ground the empty figure was last drawn on; nothing once data is drawn
    bool layout_pass_pending_ = false;
    bool square_box_ = false;
    int layout_passes_ = 0;
    quint64 generation_ = 0;  // counts the records handed in
    std::shared_ptr<PowderCache> powder_cache_;
    QList<std::pair<QCPGraph*, LodSeries>> lod_graphs_;
};

} // namespace edit_orvel::ui
