// The history panel: one tab per statistic, the archived states as grouped bars, segments of
// equal shape, selection, loading and clearing.
#include "ui/panels/history_panel.h"
#include "ui/widgets/equalizer.h"

#include "core/refine_thresholds.h"
#include "ui/prompter.h"
#include "ui/theme.h"
#include "ui/widgets/bar_chart.h"
#include "ui/widgets/panel_kit.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace edit_orvel::ui {

namespace history = core::history;

namespace {

using Values = QList<QPair<HistorySeriesKey, double>>;

// The phase number is stored as text because the same field also holds the word "pattern" for
// per-pattern values. Phase 2 of pattern 1 gets the id "2/1".
HistorySeriesKey phase_key(int phase, int pattern)
{
    return HistorySeriesKey{false, QString::number(phase), pattern};
}

// An entry without a global Chi2 gives an empty list, not a zero. That emptiness is what
// update_tab_visibility tests and what rebuild_chart turns into a gap. The empty phase and pattern
// 0 are only fillers: id() and label() ignore both for a global key.
Values global_values(const history::Entry& entry)
{
    if (!entry.statistics.global_chi2)
        return {};
    return {{HistorySeriesKey{true, QString(), 0}, *entry.statistics.global_chi2}};
}

// A phase without this statistic is skipped, so one entry may yield fewer keys than its
// neighbours. rebuild_chart evens that out by taking the union of the keys.
Values r_bragg_values(const history::Entry& entry)
{
    Values values;
    for (const core::statistics::PhaseStatistic& phase : entry.statistics.phases)
        if (phase.r_bragg)
            values << qMakePair(phase_key(phase.phase_number, phase.pattern_number), *phase.r_bragg);
    return values;
}

Values magnetic_values(const history::Entry& entry)
{
    Values values;
    for (const core::statistics::PhaseStatistic& phase : entry.statistics.phases)
        if (phase.magnetic_r)
            values << qMakePair(phase_key(phase.phase_number, phase.pattern_number), *phase.magnetic_r);
    return values;
}

// These keys carry the literal word "pattern" where the others carry a phase number, so pattern 3
// has the id "pattern/3" and cannot collide with a phase's key. label() tests for the same word,
// so the two must stay in step.
Values pattern_chi2_values(const history::Entry& entry)
{
    Values values;
    for (auto it = entry.pattern_chi2.cbegin(); it != entry.pattern_chi2.cend(); ++it)
        values << qMakePair(HistorySeriesKey{false, QStringLiteral("pattern"), it.key()}, it.value());
    return values;
}

// Phase part as text (so phase 10 sorts before phase 2), then the pattern number.
bool key_before(const HistorySeriesKey& a, const HistorySeriesKey& b)
{
    if (a.global != b.global)
        return a.global;
    if (a.phase != b.phase)
        return a.phase < b.phase;
    return a.pattern < b.pattern;
}

// Nothing found means that this entry lacks the series, which the caller passes on as an empty
// slot so that later values keep their place.
std::optional<double> value_for(const Values& values, const HistorySeriesKey& key)
{
    for (const auto& [k, v] : values)
        if (k == key)
            return v;
    return std::nullopt;
}

// The colour a live cell of the progress window shows for the same score.
QString quality_hex(double chi2)
{
    // Bars of the per-pattern Chi2 are judged by the global Chi2 thresholds too, since
    // rebuild_chart calls this for each metric with the chi2 flag.
    return equalizer::badness_hex(core::refine_thresholds::badness(QStringLiteral("global_chi2"), chi2));
}

// Handed to theme::styled as a function, not as a finished string, so the colour is looked up at
// the time of each call.
QString dim_style()
{
    return QStringLiteral("color:%1;").arg(theme::color(QStringLiteral("panel.text_dim")).value());
}

} // namespace

// The id names a series in the chart and in hidden_. It does not contain the metric, so hiding
// "1/1" under R_Bragg hides it under the magnetic R-factor as well.
QString HistorySeriesKey::id() const
{
    return global ? QStringLiteral("global") : phase + QLatin1Char('/') + QString::number(pattern);
}

QString HistorySeriesKey::label() const
{
    if (global)
        return QStringLiteral("Global");
    if (phase == QLatin1String("pattern"))
        return QStringLiteral("Pattern %1").arg(pattern);
    return QStringLiteral("Phase %1 / Pattern %2").arg(phase).arg(pattern);
}

// The position in this list is the tab's index: the constructor adds the tabs in this order and
// rebuild_chart looks the metric up by the current index. A reordering therefore moves both
// together. The chi2 flag turns on the quality colours and the log scale check box.
const QList<_Metric>& METRICS()
{
    static const QList<_Metric> metrics{
        {QStringLiteral("chi2"), QStringLiteral("Global Chi2"), global_values, false, true},
        {QStringLiteral("r_bragg"), QStringLiteral("R_Bragg"), r_bragg_values, true, false},
        {QStringLiteral("magnetic"), QStringLiteral("Magnetic R-Factor"), magnetic_values, true, false},
        {QStringLiteral("pattern_chi2"), QStringLiteral("Chi2 (per pattern)"), pattern_chi2_values, true, true},
    };
    return metrics;
}

// Colours are dealt out by position among the series shown, and start again from the first after
// the sixth.
const QStringList& HISTORY_SERIES_COLOURS()
{
    static const QStringList colours{QStringLiteral("A61B1B"), QStringLiteral("1F6FB4"), QStringLiteral("0B7A3B"),
                                     QStringLiteral("9B2D8C"), QStringLiteral("A61B1B"), QStringLiteral("008F00")};
    return colours;
}

namespace {

// The row under the chart: the check box on the left, the buttons on the right, on one line
// while they fit and on as many as they need in a narrow dock, each whole.
class WrappingActionRow : public QWidget {
public:
    // The lead must stay first in items_, because _lay_out recognises it by that position and puts
    // it at the left edge. The items are taken over as children, so their geometry is relative to
    // this row and Qt deletes them with it.
    WrappingActionRow(QWidget* lead, const QList<QWidget*>& buttons, QWidget* parent) : QWidget(parent), items_{lead}
    {
        items_ << buttons;
        for (QWidget* item : std::as_const(items_))
            item->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The width with everything on one line. The gap is added only before the second and later
    // items: widths of 80, 100 and 90 give 80 + 104 + 94 = 278.
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (const QWidget* item : items_) {
            width += item->sizeHint().width() + (width ? SPACING : 0);
            height = std::max(height, item->sizeHint().height());
        }
        return {width, height};
    }
    // The row can shrink to its widest item, and the height is what the wrapping needs at that
    // width. With widths of 80, 100 and 90 the minimum is 100, which leaves one item on each of
    // three lines.
    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (const QWidget* item : items_)
            width = std::max(width, item->sizeHint().width());
        return {width, heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _lay_out(width, false); }

protected:
    // Only a resize moves the items; heightForWidth runs the same routine without placing, so the
    // measured height and the real layout agree.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        _lay_out(width(), true);
    }

private:
    static constexpr int SPACING = 4;

    // The lines the items fall on at `width`, placed when `place`; the height they take.
    int _lay_out(int width, bool place) const
    {
        // Starts with one empty line, so last() is valid from the first item on.
        QList<QList<QWidget*>> lines{{}};
        int used = 0;
        for (QWidget* item : items_) {
            const int wanted = item->sizeHint().width();
            // In a width of 200, items of 80 and 100 share a line (80 + 4 + 100 = 184), and one of
            // 90 starts the next, since 184 + 4 + 90 = 278. An item wider than the row still gets
            // a line of its own: the test for an empty line keeps it from opening another.
            if (!lines.last().isEmpty() && used + SPACING + wanted > width) {
                lines.append(QList<QWidget*>());
                used = 0;
            }
            used += (lines.last().isEmpty() ? 0 : SPACING) + wanted;
            lines.last() << item;
        }
        int y = 0;
        for (const QList<QWidget*>& line : std::as_const(lines)) {
            int height = 0;
            for (const QWidget* item : line)
                height = std::max(height, item->sizeHint().height());
            if (place) {
                int right = width;
                // Goes from the right end to the left, so that the buttons pack against the right
                // edge. In a width of 200, a lead of 80 and a button of 100 land at x = 0 and x =
                // 100; a button of 90 alone on the next line lands at 110.
                for (qsizetype i = line.size() - 1; i >= 0; --i) {
                    QWidget* item = line[i];
                    const QSize hint = item->sizeHint();
                    const int x = item == items_.first() ? 0 : right - hint.width();
                    item->setGeometry(x, y + (height - hint.height()) / 2, std::min(hint.width(), width), hint.height());
                    right = x - SPACING;
                }
            }
            y += height + SPACING;
        }
        // Takes off the gap that the loop added after the last line.
        return y - SPACING;
    }

    QList<QWidget*> items_;
};

} // namespace

HistoryPanel::HistoryPanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    metric_tabs_ = new QTabBar(this);
    for (const _Metric& metric : METRICS())
        metric_tabs_->addTab(metric.label);
    metric_tabs_->setDrawBase(false);
    metric_tabs_->setExpanding(false);
    // The labels are short and fixed: never cut them, scroll when the dock is too narrow.
    metric_tabs_->setElideMode(Qt::ElideNone);
    metric_tabs_->setUsesScrollButtons(true);
    metric_tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    theme::styled(metric_tabs_, [] {
        // Narrower tabs than the document tabs, in the size of the dock title, so that all
        // four fit the dock side by side.
        return panel::tab_bar_style() + QStringLiteral("\nQTabBar::tab { padding:4px 6px; font-size:%1px; }").arg(panel::scaled(10));
    });
    layout->addWidget(metric_tabs_);

    QFrame* chart_card = panel::card(QStringLiteral("history_chart"), panel::PANEL_RADIUS, this);
    auto* chart_layout = new QVBoxLayout(chart_card);
    chart_layout->setContentsMargins(4, 4, 4, 4);
    chart_ = new BarChart(chart_card);
    chart_->setContextMenuPolicy(Qt::CustomContextMenu);
    chart_layout->addWidget(chart_);
    layout->addWidget(chart_card, 1);

    auto* segments = new QHBoxLayout();
    older_ = panel::flat_button(QString::fromUtf8("\u2039 Older"), std::nullopt, std::nullopt, this);
    newer_ = panel::flat_button(QString::fromUtf8("More recent \u203a"), std::nullopt, std::nullopt, this);
    // The buttons keep their whole text; the label between them wraps in a narrow dock.
    older_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    newer_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    segment_label_ = new QLabel(this);
    segment_label_->setAlignment(Qt::AlignCenter);
    segment_label_->setWordWrap(true);
    segment_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    theme::styled(segment_label_, dim_style);
    segments->addWidget(older_);
    segments->addWidget(segment_label_, 1);
    segments->addWidget(newer_);
    layout->addLayout(segments);

    log_scale_ = panel::check_box(QStringLiteral("Log scale"), this);
    load_ = panel::flat_button(QStringLiteral("Load this state"), std::nullopt, std::nullopt, this);
    clear_ = panel::flat_button(QString::fromUtf8("Clear history\u2026"), std::nullopt, std::nullopt, this);
    layout->addWidget(new WrappingActionRow(log_scale_, {load_, clear_}, this));

    // Connected only now because a tab bar already reports a current tab when its first one is
    // added, and the chart did not exist then. While update_tab_visibility switches tabs,
    // rebuilding_ mutes this, since its callers rebuild the chart themselves afterwards.
    connect(metric_tabs_, &QTabBar::currentChanged, this, [this] {
        if (!rebuilding_)
            rebuild_chart();
    });
    connect(chart_, &BarChart::bar_clicked, this, [this](int category, const QString&) { select_category(category); });
    connect(chart_, &QWidget::customContextMenuRequested, this, &HistoryPanel::open_series_menu);
    connect(older_, &QPushButton::clicked, this, &HistoryPanel::show_older);
    connect(newer_, &QPushButton::clicked, this, &HistoryPanel::show_newer);
    connect(log_scale_, &QCheckBox::toggled, chart_, &BarChart::set_log_scale);
    // The panel does not load anything itself: it only announces the path and the state number.
    connect(load_, &QPushButton::clicked, this, [this] {
        if (path_ && selected_)
            Q_EMIT entry_activated(*path_, *selected_);
    });
    connect(clear_, &QPushButton::clicked, this, &HistoryPanel::clear_history);
    // The quality colours of the Chi2 bars follow the theme's lightness.
    theme::on_change(this, [this] {
        if (!segments_.isEmpty())
            rebuild_chart();
    });

    theme::apply_view_palette(this);
    // Must come last: it touches the tabs, chart, buttons and labels made above.
    refresh();
}

void HistoryPanel::set_document(const std::optional<QString>& qcf_path)
{
    path_ = qcf_path;
    refresh();
}

// Reads the archive anew and starts from scratch: the selection is dropped and the last segment is
// shown. The hidden series are kept, also across documents. The segments and index are reset
// before the early return, because show_placeholder relies on them being empty.
void HistoryPanel::refresh()
{
    selected_.reset();
    load_->setEnabled(false);
    segments_.clear();
    segment_index_ = -1;
    const QList<history::Entry> entries = path_ ? history::entries(*path_) : QList<history::Entry>();
    if (entries.isEmpty()) {
        show_placeholder();
        return;
    }
    segments_ = history::segments(entries);
    segment_index_ = int(segments_.size()) - 1;
    metric_tabs_->setEnabled(true);
    chart_->setEnabled(true);
    // Switched on here to undo show_placeholder. When there is more than one segment,
    // update_segment_row, called from rebuild_chart, then switches off the button that has nowhere
    // to go. The load button stays off until a bar is clicked.
    older_->setEnabled(true);
    newer_->setEnabled(true);
    log_scale_->setEnabled(true);
    update_tab_visibility();
    rebuild_chart();
}

void HistoryPanel::show_placeholder()
{
    metric_tabs_->setEnabled(false);
    chart_->setEnabled(false);
    older_->setEnabled(false);
    newer_->setEnabled(false);
    log_scale_->setEnabled(false);
    chart_->set_data({}, {});
    available_.clear();
    update_segment_row();
    segment_label_->clear();
    load_->setEnabled(false);
}

// The pointer leads into segments_, so it holds only until refresh() replaces that list. It is
// null when there is no history.
const QList<history::Entry>* HistoryPanel::shown_segment() const
{
    if (segment_index_ < 0 || segment_index_ >= segments_.size())
        return nullptr;
    return &segments_[segment_index_];
}

// A metric's tab is shown when at least one entry of the shown segment has a value for it. Call
// this before rebuild_chart, which draws whichever tab is current afterwards.
void HistoryPanel::update_tab_visibility()
{
    const QList<history::Entry>* segment = shown_segment();
    QList<bool> visible;
    for (const _Metric& metric : METRICS()) {
        bool any = false;
        if (segment)
            for (const history::Entry& entry : *segment)
                if (!metric.values(entry).isEmpty()) {
                    any = true;
                    break;
                }
        visible << any;
    }
    // Hiding the current tab or choosing another makes the bar report a change, which would
    // rebuild the chart halfway through.
    rebuilding_ = true;
    // Only tabs whose visibility changes are touched: the bar forgets that it must lay its
    // tabs out again when it is told a tab's unchanged state after a change, and a hidden
    // tab would then leave its gap in the strip.
    bool changed = false;
    for (int i = 0; i < visible.size(); ++i)
        if (metric_tabs_->isTabVisible(i) != visible[i]) {
            metric_tabs_->setTabVisible(i, visible[i]);
            changed = true;
        }
    if (changed) {
        metric_tabs_->updateGeometry();
        metric_tabs_->update();
    }
    // A current tab that has just been hidden gives way to the first visible one. If no metric has
    // values, the index is left alone and the chart gets categories without series.
    const int current = metric_tabs_->currentIndex();
    if (current < 0 || !visible.value(current)) {
        const auto first = std::find(visible.cbegin(), visible.cend(), true);
        if (first != visible.cend())
            metric_tabs_->setCurrentIndex(int(first - visible.cbegin()));
    }
    rebuilding_ = false;
}

// The row is hidden when there are fewer than two segments, as there is nothing to step through.
void HistoryPanel::update_segment_row()
{
    const int count = int(segments_.size());
    const bool shown = count > 1;
    older_->setVisible(shown);
    newer_->setVisible(shown);
    segment_label_->setVisible(shown);
    if (!shown) {
        segment_label_->clear();
        return;
    }
    older_->setEnabled(segment_index_ > 0);
    newer_->setEnabled(segment_index_ < count - 1);
    // The segment's first entry speaks for all, since the segments group entries of equal shape.
    // At index 0 of 3 the label ends in "(earlier shape)  —  group 1 of 3".
    const history::Shape shape = segments_[segment_index_].first().shape;
    const QString suffix = segment_index_ < count - 1 ? QStringLiteral(" (earlier shape)") : QString();
    segment_label_->setText(QStringLiteral("%1 phase(s), %2 pattern(s)%3  \u2014  group %4 of %5")
                                .arg(shape.first)
                                .arg(shape.second)
                                .arg(suffix)
                                .arg(segment_index_ + 1)
                                .arg(count));
}

void HistoryPanel::rebuild_chart()
{
    update_segment_row();
    const QList<history::Entry>* segment = shown_segment();
    if (!segment) {
        chart_->set_data({}, {});
        available_.clear();
        return;
    }
    // The bar reports -1 when it has no current tab; the clamp turns that into the first metric.
    const int tab = std::clamp(metric_tabs_->currentIndex(), 0, int(METRICS().size()) - 1);
    const _Metric& metric = METRICS()[tab];

    // Each entry's values are extracted once and kept for the second pass below. available_
    // becomes the union of the keys: if state 1 has phase 1 and state 2 has phases 1 and 2, both
    // series exist and state 1 has a gap in the second.
    QList<Values> per_entry;
    available_.clear();
    for (const history::Entry& entry : *segment) {
        per_entry << metric.values(entry);
        for (const auto& pair : per_entry.last())
            if (!available_.contains(pair.first))
                available_ << pair.first;
    }
    std::sort(available_.begin(), available_.end(), key_before);

    // One category per entry, in segment order. select_category depends on this, as it uses the
    // clicked bar's category index directly as an index into the segment.
    QStringList categories;
    for (const history::Entry& entry : *segment)
        categories << QString::number(entry.number);

    QList<Series> series;
    for (const HistorySeriesKey& key : available_) {
        if (hidden_.contains(key.id()))
            continue;
        Series s;
        s.key = key.id();
        s.label = key.label();
        // The count of series added so far picks the colour, so hiding a series shifts the colours
        // of those after it.
        s.color = HISTORY_SERIES_COLOURS()[series.size() % HISTORY_SERIES_COLOURS().size()];
        for (const Values& values : per_entry) {
            const std::optional<double> value = value_for(values, key);
            // An absent value is added too, so that position n in the series stays the nth entry;
            // the colours below keep step in the same way.
            s.values << value;
            if (metric.chi2)
                s.colors << (value ? quality_hex(*value) : QString());
        }
        series << s;
    }
    chart_->set_data(categories, series);
    log_scale_->setVisible(metric.chi2);

    // A selection survives a change of metric or of hidden series, but not the disappearance of
    // its entry from the shown segment.
    if (selected_) {
        const bool still_shown = std::any_of(segment->cbegin(), segment->cend(),
                                             [this](const history::Entry& entry) { return entry.number == *selected_; });
        if (!still_shown) {
            selected_.reset();
            load_->setEnabled(false);
        }
    }
}

// With one series or none there is no menu. Hidden series are listed too, because available_ is
// filled before the hidden ones are left out; otherwise they could not be switched back on.
std::unique_ptr<QMenu> HistoryPanel::make_series_menu()
{
    if (available_.size() <= 1)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // A popup takes nothing from the dock's palette; it wears the menu bar's look itself.
    theme::styled(menu.get(), [] { return panel::menu_style(); });
    for (const HistorySeriesKey& key : available_) {
        QAction* item = menu->addAction(key.label());
        item->setCheckable(true);
        // Set before the signal is connected, so that building the menu does not itself hide or
        // show anything.
        item->setChecked(!hidden_.contains(key.id()));
        // Copied for the handler: toggling rebuilds the chart, which clears and refills
        // available_, so a reference to the key would dangle.
        const QString id = key.id();
        connect(item, &QAction::toggled, this, [this, id](bool on) { set_series_hidden(id, !on); });
    }
    return menu;
}

void HistoryPanel::open_series_menu(const QPoint& at)
{
    // exec() returns once the menu is closed, so the menu outlives its own actions' handlers and
    // is deleted at the end of this function.
    std::unique_ptr<QMenu> menu = make_series_menu();
    if (menu)
        menu->exec(chart_->mapToGlobal(at));
}

void HistoryPanel::set_series_hidden(const QString& id, bool hidden)
{
    if (hidden)
        hidden_.insert(id);
    else
        hidden_.remove(id);
    rebuild_chart();
}

void HistoryPanel::select_category(int category_index)
{
    const QList<history::Entry>* segment = shown_segment();
    if (!segment || category_index < 0 || category_index >= segment->size())
        return;
    const history::Entry& entry = (*segment)[category_index];
    selected_ = entry.number;
    load_->setEnabled(true);
    QStringList parts{QStringLiteral("State %1").arg(entry.number)};
    if (!entry.label.isEmpty())
        parts << QString::fromUtf8("\u201c%1\u201d").arg(entry.label);
    // replace() changes the string in place, so it works on a copy and the stored entry keeps its
    // "T" between date and time.
    if (!entry.timestamp.isEmpty())
        parts << QString(entry.timestamp).replace(QLatin1Char('T'), QLatin1Char(' '));
    Q_EMIT status_message(parts.join(QString::fromUtf8("  \u2014  ")));
}

// Segments run from oldest to newest, so older means a lower index. The selection belongs to the
// segment being left. The tabs are settled before the chart is drawn, since the new segment may
// lack the current metric.
void HistoryPanel::show_older()
{
    if (segment_index_ <= 0)
        return;
    --segment_index_;
    selected_.reset();
    load_->setEnabled(false);
    update_tab_visibility();
    rebuild_chart();
}

void HistoryPanel::show_newer()
{
    if (segment_index_ < 0 || segment_index_ >= segments_.size() - 1)
        return;
    ++segment_index_;
    selected_.reset();
    load_->setEnabled(false);
    update_tab_visibility();
    rebuild_chart();
}

void HistoryPanel::clear_history()
{
    // Asks the archive itself, not segments_, so nobody is asked to confirm the deletion of an
    // empty history.
    if (!path_ || history::entries(*path_).isEmpty())
        return;
    // Without a prompter the deletion cannot be confirmed, so it does not happen.
    Prompter* prompter = prompter_source_ ? prompter_source_() : nullptr;
    if (!prompter)
        return;
    const QString text = QStringLiteral("This permanently deletes every archived state of %1.\n\nContinue?").arg(QFileInfo(*path_).fileName());
    if (prompter->question(this, QStringLiteral("Clear history"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    history::clear(*path_);
    refresh();
}

QSize HistoryPanel::sizeHint() const
{
    // Wide enough for the button rows and for all four metric tabs side by side; the left
    // docks take this as their first width.
    metric_tabs_->ensurePolished();
    const int tabs = metric_tabs_->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    // With margins of 4 on each side, tabs of 350 give a width of 358, while tabs of 300 give 308
    // and so fall back to 340.
    return QSize(std::max(340, tabs + margins.left() + margins.right()), QWidget::sizeHint().height());
}

} // namespace edit_orvel::ui
