// The pattern being fitted, drawn from the live snapshots the refinement program rewrites
// after every cycle, one plot per pattern; after the run, the finished pattern files fill in
// the patterns that never had a readable snapshot.
#pragma once

#include "core/prf.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QTabBar;

namespace edit_orvel::ui {

class PrfPlot;

class LivePatternView : public QWidget {
    Q_OBJECT
public:
    // The least height at the usual font; it grows with the font in force.
    static constexpr int MINIMUM_HEIGHT = 150;

    explicit LivePatternView(QWidget* parent = nullptr);

    // Shows every snapshot of "<stem>.qcf" in `folder` that changed since it was last shown.
    void refresh(const std::optional<QString>& folder, const QString& stem);
    // Adds a tab from the finished pattern file for every pattern without one.
    void show_finished_patterns(const std::optional<QString>& folder, const QString& stem);
    void clear();
    // Notes the snapshots and pattern files of "<stem>.qcf" that are in `folder` as a run
    // starts: they are an earlier run's, and are not shown until they are written again.
    void begin_run(const std::optional<QString>& folder, const QString& stem);
    std::optional<int> current_pattern() const;
    int pattern_count() const { return int(order_.size()); }
    PrfPlot* plot_of(int pattern) const { return plots_.value(pattern); }
    QTabBar* tab_bar() const { return tabs_; }
    // How many snapshots were read and drawn since the view was made.
    int reads() const { return reads_; }

    // The snapshot made to agree with the control file: cut to the declared span, points
    // inside declared regions marked excluded, the axis set from the pattern's Job.
    core::prf::PatternData _trimmed_to_the_useful_scan(core::prf::PatternData record, const QString& qcf_path, int pattern);

private:
    PrfPlot* _plot_for(int pattern);
    QList<core::prf::Range> _regions(const QString& qcf_path, int pattern);
    std::optional<QString> _axis_type(const QString& qcf_path, int pattern);
    void _show_tabs();
    // Whether the file at `path`, now `print`, is still as an earlier run left it.
    bool _left_from_before(const QString& path, const QPair<QDateTime, qint64>& print);

    QMap<int, PrfPlot*> plots_;
    QList<int> order_;
    QMap<int, QPair<QDateTime, qint64>> fingerprints_;
    // Per path, the (modification time, size) of a file an earlier run left, until it changes.
    QMap<QString, QPair<QDateTime, qint64>> earlier_;
    QMap<QPair<QString, int>, QList<core::prf::Range>> exclusions_;
    QMap<QPair<QString, int>, std::optional<QString>> axis_types_;
    std::optional<int> preferred_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    int reads_ = 0;
};

} // namespace edit_orvel::ui
