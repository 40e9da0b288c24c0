// The live pattern view of the refinement window.
#include "ui/run/live_pattern_view.h"

#include "core/excluded_regions.h"
#include "core/patterns.h"
#include "core/plt.h"
#include "core/prf_plot.h"
#include "core/text.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/pattern_plot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace edit_orvel::ui {

namespace prf = core::prf;

namespace {

// The modification time and size stand in for a file's contents: equal pairs are taken to mean an
// unchanged file. The same pair decides both whether a snapshot needs parsing again and whether a
// file dates from before the run.
QPair<QDateTime, qint64> fingerprint(const QFileInfo& info)
{
    return {info.lastModified(), info.size()};
}

// Sorting is by character, so "x_10.plt" comes before "x_2.plt". Tabs are added in the order
// patterns are first drawn, so this order shows in the tab bar.
QStringList snapshot_names(const QDir& dir, const QString& stem)
{
    QStringList names = dir.entryList({stem + QStringLiteral("_*.plt")}, QDir::Files);
    std::sort(names.begin(), names.end());
    return names;
}

// Gives nothing when the file cannot be opened, which differs from the result for an empty file.
// Latin-1 maps each byte to one character, so decoding itself cannot fail.
std::optional<QStringList> latin1_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return core::text::split_any_line_end(QString::fromLatin1(file.readAll()));
}

} // namespace

LivePatternView::LivePatternView(QWidget* parent) : QWidget(parent)
{
    // Grown with the font, as the axes' labels it must hold are.
    setMinimumHeight(panel::scaled(MINIMUM_HEIGHT));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    theme::styled(tabs_, [] { return panel::tab_bar_style(); });
    tabs_->hide();
    QFrame* card = panel::card(QStringLiteral("live_pattern_card"), panel::PANEL_RADIUS, this);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(panel::PANEL_MARGINS);
    stack_ = new QStackedWidget(card);
    card_layout->addWidget(stack_);
    layout->addWidget(tabs_);
    layout->addWidget(card, 1);
    // Tab positions are positions in `order_`, which leads to the pattern number and from there to
    // its plot. The index is -1 once the last tab is gone, hence the range check.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < order_.size())
            stack_->setCurrentWidget(plots_.value(order_[index]));
    });
    // Stays hidden until `_show_tabs` is called with something to show.
    hide();
}

std::optional<int> LivePatternView::current_pattern() const
{
    const int index = tabs_->currentIndex();
    if (index < 0 || index >= order_.size())
        return std::nullopt;
    return order_[index];
}

// Returns the pattern's plot, creating it with its tab on first use. The plot enters `plots_`,
// `order_` and the stack before its tab is added, because adding the first tab emits
// `currentChanged` at once and that handler looks the plot up.
PrfPlot* LivePatternView::_plot_for(int pattern)
{
    if (PrfPlot* plot = plots_.value(pattern))
        return plot;
    auto* plot = new PrfPlot(stack_);
    plots_.insert(pattern, plot);
    order_ << pattern;
    stack_->addWidget(plot);
    tabs_->addTab(QStringLiteral("Pattern %1").arg(pattern));
    tabs_->setFixedHeight(tabs_->sizeHint().height());
    // Brings back the pattern that was in front before the last `clear()`. This happens only as
    // its tab is created, so later refreshes of an existing plot leave the selected tab alone.
    if (preferred_ && *preferred_ == pattern)
        tabs_->setCurrentIndex(int(order_.size()) - 1);
    return plot;
}

void LivePatternView::_show_tabs()
{
    show();
    tabs_->setVisible(order_.size() > 1);
}

// Meant to be called repeatedly while files are being written. Each call passes over snapshots
// left from before the run, parses only those whose fingerprint changed, and redraws just their
// plots.
void LivePatternView::refresh(const std::optional<QString>& folder, const QString& stem)
{
    if (!folder)
        return;
    const QDir dir(*folder);
    const QString qcf = dir.filePath(stem + QStringLiteral(".qcf"));
    bool found = false;
    for (const QString& name : snapshot_names(dir, stem)) {
        const QString path = dir.filePath(name);
        const std::optional<int> pattern = core::plt::pattern_number(path);
        if (!pattern)
            continue;
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        const QPair<QDateTime, qint64> print = fingerprint(info);
        if (_left_from_before(path, print))
            continue;
        // Set before the check for unchanged files, so the view is shown even when no snapshot
        // needs reading again.
        found = true;
        const auto known = fingerprints_.constFind(*pattern);
        if (known != fingerprints_.constEnd() && *known == print)
            continue;
        prf::PatternData snapshot;
        try {
            snapshot = core::plt::parse_plt(path);
        } catch (const std::exception&) {
            continue; // still being written: tried again on the next call
        }
        // Recorded only after a successful parse, so a half-written file is retried. The
        // fingerprint was taken before parsing: if the file grows meanwhile, the next call sees a
        // different one and reads it again.
        fingerprints_.insert(*pattern, print);
        ++reads_;
        // Copied out first, because the next statement moves `snapshot` away.
        const QString kind = snapshot.kind.value_or(QStringLiteral("powder"));
        _plot_for(*pattern)->show_data(_trimmed_to_the_useful_scan(std::move(snapshot), qcf, *pattern), kind);
    }
    if (found)
        _show_tabs();
}

// Fills in only patterns that have no plot yet, so a plot already drawn from a live snapshot is
// not replaced.
void LivePatternView::show_finished_patterns(const std::optional<QString>& folder, const QString& stem)
{
    if (!folder)
        return;
    bool drawn = false;
    for (const auto& [pattern, path] : core::prf_plot::prf_files_beside(QDir(*folder).filePath(stem + QStringLiteral(".qcf")))) {
        if (plots_.contains(pattern) || _left_from_before(path, fingerprint(QFileInfo(path))))
            continue;
        if (_plot_for(pattern)->show_file(path))
            drawn = true;
    }
    if (drawn)
        _show_tabs();
}

void LivePatternView::clear()
{
    // Must be read before the tabs go, since it depends on the current tab. Clearing an already
    // empty view therefore forgets the preference.
    preferred_ = current_pattern();
    while (tabs_->count() > 0)
        tabs_->removeTab(0);
    for (PrfPlot* plot : std::as_const(plots_)) {
        stack_->removeWidget(plot);
        plot->deleteLater();
    }
    plots_.clear();
    order_.clear();
    fingerprints_.clear();
    // The regions and axis types read from the control file are dropped too, so edits to it take
    // effect after a clear.
    exclusions_.clear();
    axis_types_.clear();
    earlier_.clear();
    hide();
}

// Records the files already present, so that `_left_from_before` can tell them from the run's own
// output. Call it after `clear()`, which empties this record. Without a folder the record stays
// empty and no file counts as old.
void LivePatternView::begin_run(const std::optional<QString>& folder, const QString& stem)
{
    earlier_.clear();
    if (!folder)
        return;
    const QDir dir(*folder);
    for (const QString& name : snapshot_names(dir, stem))
        earlier_.insert(dir.filePath(name), fingerprint(QFileInfo(dir.filePath(name))));
    for (const auto& [pattern, path] : core::prf_plot::prf_files_beside(dir.filePath(stem + QStringLiteral(".qcf"))))
        earlier_.insert(path, fingerprint(QFileInfo(path)));
}

bool LivePatternView::_left_from_before(const QString& path, const QPair<QDateTime, qint64>& print)
{
    // Compared with what the file was when the run started rather than with the start time
    // itself: a file system that keeps times to the second or two would show a snapshot
    // written just after the start with a time before it. Any change, even of the size
    // alone within one such tick, makes the file this run's.
    const auto known = earlier_.constFind(path);
    if (known == earlier_.constEnd())
        return false;
    if (*known == print)
        return true;
    // Once a file has changed it belongs to this run for good, whatever its later fingerprints
    // are.
    earlier_.erase(known);
    return false;
}

// Read once per control file and pattern, then kept until `clear()`. An empty list is kept as
// well, even when the file could not be opened. Regions of zero width are left out.
QList<prf::Range> LivePatternView::_regions(const QString& qcf_path, int pattern)
{
    const QPair<QString, int> key{qcf_path, pattern};
    const auto known = exclusions_.constFind(key);
    if (known != exclusions_.constEnd())
        return *known;
    QList<prf::Range> regions;
    if (const std::optional<QStringList> lines = latin1_lines(qcf_path))
        for (const auto& region : core::excluded_regions::read(*lines, pattern))
            if (region.low != region.high)
                regions << prf::Range{region.low, region.high};
    exclusions_.insert(key, regions);
    return regions;
}

// Patterns count from 1 and the jobs list from 0. With jobs {0, -1}, pattern 2 reads -1 and gives
// "tof", pattern 1 gives "cw", and pattern 3 gives no type. The answer is cached like the regions.
std::optional<QString> LivePatternView::_axis_type(const QString& qcf_path, int pattern)
{
    const QPair<QString, int> key{qcf_path, pattern};
    const auto known = axis_types_.constFind(key);
    if (known != axis_types_.constEnd())
        return *known;
    std::optional<QString> type;
    if (const std::optional<QStringList> lines = latin1_lines(qcf_path)) {
        const QList<int> jobs = core::patterns::declared_jobs(*lines);
        if (pattern >= 1 && pattern <= jobs.size())
            type = jobs[pattern - 1] < 0 ? QStringLiteral("tof") : QStringLiteral("cw");
    }
    axis_types_.insert(key, type);
    return type;
}

prf::PatternData LivePatternView::_trimmed_to_the_useful_scan(prf::PatternData record, const QString& qcf_path, int pattern)
{
    if (record.kind == QStringLiteral("mono"))
        return record;
    const QList<prf::Range> regions = _regions(qcf_path, pattern);
    // With a single region the span would be that region itself, and trimming would keep only
    // excluded points. With regions 5–10 and 120–130 on a scan of 0–160, points below 5 and above
    // 130 are dropped, while those inside the regions stay and are masked below.
    if (regions.size() >= 2) {
        double low = regions.first().first;
        double high = regions.first().second;
        for (const prf::Range& r : regions) {
            low = std::min(low, r.first);
            high = std::max(high, r.second);
        }
        QList<qsizetype> keep;
        for (qsizetype i = 0; i < record.two_theta.size(); ++i)
            if (low <= record.two_theta[i] && record.two_theta[i] <= high)
                keep << i;
        // If no point falls within the span the scan is left whole rather than emptied.
        if (!keep.isEmpty() && keep.size() < record.two_theta.size()) {
            // The kept indexes are worked out once, before `two_theta` itself is cut, so the
            // columns stay aligned point by point. Indexes beyond a shorter column's end are
            // skipped.
            auto cut = [&keep](const auto& values) {
                std::decay_t<decltype(values)> out;
                out.reserve(keep.size());
                for (qsizetype i : keep)
                    if (i < values.size())
                        out << values[i];
                return out;
            };
            record.two_theta = cut(record.two_theta);
            record.yobs = cut(record.yobs);
            record.ycalc = cut(record.ycalc);
            record.ydiff = cut(record.ydiff);
            if (record.backg)
                record.backg = cut(*record.backg);
            if (record.excluded_mask)
                record.excluded_mask = cut(*record.excluded_mask);
        }
    }
    if (!regions.isEmpty()) {
        record.exclusions = regions;
        // Built from the trimmed `two_theta`, so it has to follow the cut. A point is excluded if
        // either the regions or the snapshot's own mask says so.
        prf::Mask mask = prf::ranges_to_mask(record.two_theta, regions);
        if (record.excluded_mask)
            for (qsizetype i = 0; i < mask.size() && i < record.excluded_mask->size(); ++i)
                mask[i] = mask[i] || (*record.excluded_mask)[i];
        if (std::any_of(mask.cbegin(), mask.cend(), [](bool b) { return b; }))
            record.excluded_mask = mask;
        else
            record.excluded_mask.reset();
    }
    // Without a type from the control file, the record keeps the one it came with.
    if (const std::optional<QString> type = _axis_type(qcf_path, pattern))
        record.axis_type = type;
    return record;
}

} // namespace edit_orvel::ui
