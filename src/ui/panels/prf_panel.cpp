// The pattern dock's content: tabs of plots, the sources behind them and the icon band.
#include "ui/panels/prf_panel.h"

#include "core/document_file.h"
#include "core/patterns.h"
#include "core/prf_plot.h"
#include "core/raw_data.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace edit_orvel::ui {

namespace prf = core::prf;
namespace patterns = core::patterns;

namespace {

// How many records read from files are kept for switching back and forth between tabs.
constexpr int CACHE_SIZE = 6;

// `icon` serves three ends: the icon's name, the key that button() looks up, and the tail of the
// object name, so "reset" gives "prf_reset". `first` and `second` become the two lines of the
// tooltip.
struct ButtonInfo {
    const char* icon;
    const char* first;
    const char* second;
};

// The order here is the order in the band from top to bottom. The constructor looks up each of the
// four `icon` names to connect its click, so renaming one means changing it there too.
const ButtonInfo BUTTONS[] = {
    {"reset", "Reset view", "Back to the whole pattern. Right-clicking the plot does the same."},
    {"background", "Determine background...",
     "Finds background points automatically, then lets you add, remove or search again by hand."},
    {"excluded_regions", "Define excluded regions...",
     "Double-click to start a region, double-click again to end it. Right-click a region to remove it."},
    {"settings", "Pattern settings...", "What is drawn, how, and where things sit."},
};

// The band's buttons: flat, with the focus edged in the selection colour.
QString button_style()
{
    // The resting border is one transparent pixel, not none, so that gaining the focus only
    // recolours it and the icon does not shift.
    return QStringLiteral(
               "QToolButton { border:1px solid transparent; background:transparent; border-radius:4px; }"
               "QToolButton:hover { background:rgba(128, 128, 128, 40); }"
               "QToolButton:pressed { background:rgba(128, 128, 128, 70); }"
               "QToolButton:focus { border-color:%1; }")
        .arg(theme::color(QStringLiteral("view.selection")).value());
}

} // namespace

// A file of 2048 bytes last changed 1500 ms after the epoch gives "2048@1500". A directory counts
// as missing and gives the empty stamp, which cached() never accepts as a match.
QString file_stamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return QStringLiteral("%1@%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// Stacks the tab bar, the notice and a card; the card takes all the spare height and holds the
// plots beside the column of buttons. It ends by making the tab of pattern 1, so a new panel
// already has a plot.
PrfPanel::PrfPanel(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN, panel::DOCK_MARGIN);
    outer->setSpacing(0);
    tab_bar_ = new QTabBar(this);
    theme::styled(tab_bar_, [] { return panel::tab_bar_style(); });
    tab_bar_->setDrawBase(false);
    tab_bar_->setExpanding(false);
    outer->addWidget(tab_bar_);
    // Says why a pattern's raw data file shows nothing, above its empty plot.
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("prf_data_notice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setContentsMargins(6, 4, 6, 4);
    theme::styled(notice_, [] { return QStringLiteral("QLabel { color:%1; }").arg(theme::color(QStringLiteral("danger")).value()); });
    notice_->hide();
    outer->addWidget(notice_);
    QFrame* card = panel::card(QStringLiteral("prf_card"), panel::PANEL_RADIUS, this);
    outer->addWidget(card, 1);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    stack_ = new QStackedWidget(card);
    row->addWidget(stack_, 1);
    auto* band = new QVBoxLayout();
    band->setSpacing(2);
    band->setContentsMargins(0, 0, 0, 0);
    for (const ButtonInfo& button_info : BUTTONS) {
        auto* b = new QToolButton(card);
        const QString icon = QString::fromLatin1(button_info.icon);
        b->setObjectName(QStringLiteral("prf_") + icon);
        icons::set_toolbar_icon(b, icon);
        b->setIconSize(QSize(panel::scaled(ICON_SIZE), panel::scaled(ICON_SIZE)));
        b->setFixedSize(panel::scaled(BUTTON_SIZE), panel::scaled(BUTTON_SIZE));
        b->setAutoRaise(true);
        theme::styled(b, [] { return button_style(); });
        b->setToolTip(QString::fromLatin1(button_info.first) + QLatin1Char('\n') + QString::fromLatin1(button_info.second));
        band->addWidget(b);
        buttons_.append({icon, b});
    }
    band->addStretch(1);
    row->addLayout(band);

    // The plot is looked up at each click, not captured once, because the visible tab changes and
    // plots are deleted when their pattern goes.
    connect(button(QStringLiteral("reset")), &QToolButton::clicked, this, [this] { plot()->reset_view(); });
    connect(button(QStringLiteral("background")), &QToolButton::clicked, this, &PrfPanel::background_requested);
    connect(button(QStringLiteral("excluded_regions")), &QToolButton::clicked, this,
            &PrfPanel::excluded_regions_requested);
    connect(button(QStringLiteral("settings")), &QToolButton::clicked, this, &PrfPanel::settings_requested);
    // Connected before the first tab is made, since QTabBar reports a current tab as soon as one
    // is added to an empty bar, and on_tab_changed() is what brings the matching plot forward.
    connect(tab_bar_, &QTabBar::currentChanged, this, &PrfPanel::on_tab_changed);
    theme::apply_view_palette(this);
    reset_to_empty();
}

// Returns null for a name that is not in BUTTONS.
QToolButton* PrfPanel::button(const QString& icon) const
{
    for (const auto& [name, b] : buttons_)
        if (name == icon)
            return b;
    return nullptr;
}

PrfPlot* PrfPanel::plot()
{
    if (stack_->count() == 0)
        return add_tab(1);
    return qobject_cast<PrfPlot*>(stack_->currentWidget());
}

int PrfPanel::current_pattern() const
{
    const int index = tab_bar_->currentIndex();
    if (index < 0 || index >= tab_order_.size())
        return 1;
    return tab_order_[index];
}

// Looks at the first source alone: when that one is raw data the answer is nothing, even if a
// later pattern has a pattern file.
std::optional<QString> PrfPanel::path() const
{
    if (!sources_.isEmpty() && sources_.first().kind == QLatin1String("prf"))
        return sources_.first().path;
    return std::nullopt;
}

void PrfPanel::set_path(const std::optional<QString>& path)
{
    if (path)
        return;
    // With `sources_` empty, update_for() can no longer stop early because nothing changed, and
    // with the cache empty it has to go back to the files. The plots on screen are left as they
    // are.
    sources_.clear();
    cache_.clear();
    cache_order_.clear();
}

// Works from a copy, since `sources_` is emptied first and filled again only if something could be
// shown. The copy keeps its old stamps, so if a file was rewritten in the meantime, the next
// update_for() finds a different source and reads it once more.
void PrfPanel::reload()
{
    const QList<PatternSource> again = sources_;
    sources_.clear();
    cache_.clear();
    cache_order_.clear();
    if (again.isEmpty() || !show_sources(again)) {
        reset_to_empty();
        return;
    }
    sources_ = again;
}

// Only records the stamps, one per path with the newest replacing the earlier. The screen changes
// at the next update_for(), which then leaves these files out.
void PrfPanel::disown(const QHash<QString, QString>& stamps)
{
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
        disowned_.insert(it.key(), it.value());
}

// Gathers the sources in steps: the pattern files beside the control file, less the disowned ones,
// less those made stale by the text in `lines`, then raw data for the patterns left without one.
// `sources_` is set only after show_sources() succeeds, so a failed attempt is tried afresh at the
// next call.
bool PrfPanel::update_for(const std::optional<QString>& qcf_path, const std::optional<QStringList>& lines)
{
    QList<PatternSource> sources;
    if (qcf_path)
        for (const auto& [number, path] : core::prf_plot::prf_files_beside(*qcf_path)) {
            // Taken before the file is read: if the file is rewritten afterwards, its next stamp
            // differs and the new content is picked up.
            const QString stamp = file_stamp(path);
            if (const auto it = disowned_.constFind(path); it != disowned_.cend() && *it == stamp)
                continue;
            sources.append({number, QStringLiteral("prf"), path, std::nullopt, stamp});
        }
    if (lines && qcf_path) {
        // Stale files must go first, because the raw fallback fills only the pattern numbers that
        // have no source yet.
        sources = drop_stale_prfs(sources, *qcf_path, *lines);
        sources = raw_fallback_sources(sources, *qcf_path, *lines);
    }
    // The fallback appends at the end, so pattern files for 1 and 3 with raw data for 2 arrive as
    // 1, 3, 2. Sorting makes the comparison below independent of that, and puts the lowest number
    // first for path().
    std::stable_sort(sources.begin(), sources.end(),
                     [](const PatternSource& a, const PatternSource& b) { return a.number < b.number; });
    // The stamps take part in this comparison, so a file rewritten under the same name does not
    // stop here. When nothing changed, the plots are left untouched.
    if (!sources_.isEmpty() && sources == sources_)
        return true;
    if (sources.isEmpty()) {
        sources_.clear();
        reset_to_empty();
        return false;
    }
    if (!show_sources(sources)) {
        sources_.clear();
        reset_to_empty();
        return false;
    }
    sources_ = sources;
    return true;
}

// Takes the file as given: neither the disowned stamps nor the declared data files are consulted
// here, unlike in update_for().
bool PrfPanel::show_prf(const std::optional<QString>& prf_path)
{
    if (!prf_path || prf_path->isEmpty() || !QFileInfo(*prf_path).isFile()) {
        sources_.clear();
        reset_to_empty();
        return false;
    }
    const QList<PatternSource> one{{1, QStringLiteral("prf"), *prf_path, std::nullopt, file_stamp(*prf_path)}};
    if (one == sources_)
        return true;
    if (!show_sources(one)) {
        sources_.clear();
        reset_to_empty();
        return false;
    }
    sources_ = one;
    return true;
}

// A pattern file is dropped when the text in `lines` names another data file for that pattern than
// the saved control file does. If the saved file names a.dat and the edited text b.dat, the plot
// of a.dat goes and raw_fallback_sources() can offer b.dat. When the saved file cannot be opened,
// nothing is dropped.
QList<PatternSource> PrfPanel::drop_stale_prfs(const QList<PatternSource>& sources, const QString& qcf_path,
                                               const QStringList& lines) const
{
    // The saved file is read only when there is a pattern file to weigh against it.
    if (std::none_of(sources.begin(), sources.end(), [](const PatternSource& s) { return s.kind == QLatin1String("prf"); }))
        return sources;
    QFile file(qcf_path);
    if (!file.open(QIODevice::ReadOnly))
        return sources;
    const QStringList saved = core::document_file::decode(file.readAll()).text.split(QLatin1Char('\n'));
    QList<PatternSource> out;
    for (const PatternSource& s : sources)
        if (s.kind != QLatin1String("prf") ||
            patterns::declared_data_file(lines, s.number) == patterns::declared_data_file(saved, s.number))
            out.append(s);
    return out;
}

QList<PatternSource> PrfPanel::raw_fallback_sources(const QList<PatternSource>& sources, const QString& qcf_path,
                                                    const QStringList& lines) const
{
    QList<PatternSource> out = sources;
    const std::optional<int> declared = patterns::declared_pattern_count(lines);
    // Only a pattern with an Ins row can be read raw: the rows bound the walk, never the
    // declared count alone, which "NPATT 2000000000" makes two thousand million. The rows
    // and jobs of the declared patterns stand near the top: the walks end after them.
    const qsizetype wanted = declared && *declared > 0 ? *declared : 1;
    const QList<int> ins_rows = patterns::declared_ins(lines, wanted);
    // With 3 patterns declared but 2 Ins rows found, this gives 2. A missing, zero or negative
    // count is taken as 1 above.
    const qsizetype count = std::min<qsizetype>(wanted, ins_rows.size());
    const QList<int> jobs = patterns::declared_jobs(lines, count);
    for (int n = 1; n <= count; ++n) {
        if (std::any_of(sources.cbegin(), sources.cend(), [n](const PatternSource& s) { return s.number == n; }))
            continue;
        const int ins = ins_rows[n - 1];
        // A pattern whose Ins is not supported gets no source, and so no tab. This differs from a
        // supported Ins whose file the reader refuses, which show_sources() reports in a notice.
        if (!core::raw_data::SUPPORTED.contains(ins))
            continue;
        const std::optional<QString> data_file = patterns::resolve_data_file_for(lines, qcf_path, n);
        if (!data_file)
            continue;
        // A negative job marks a time-of-flight pattern. The pattern counts as not time-of-flight
        // when its job row is missing.
        const bool tof = n - 1 < jobs.size() && jobs[n - 1] < 0;
        out.append({n, QStringLiteral("raw"), *data_file, std::pair{ins, tof}, file_stamp(*data_file)});
    }
    return out;
}

std::optional<PrfPanel::Cached> PrfPanel::cached(const QString& key, const QString& stamp) const
{
    const auto it = cache_.constFind(key);
    // A missing file has an empty stamp, and two empty stamps would compare equal, so they are
    // ruled out explicitly.
    if (it == cache_.cend() || stamp.isEmpty() || it->stamp != stamp)
        return std::nullopt;
    return *it;
}

// A key read again moves to the end of the order and replaces its old record. cached() does not
// touch the order, so the record dropped is the one read longest ago, not the one shown longest
// ago: a seventh key pushes out the first.
void PrfPanel::remember(const QString& key, Cached entry)
{
    cache_order_.removeAll(key);
    cache_order_.append(key);
    cache_.insert(key, std::move(entry));
    while (cache_order_.size() > CACHE_SIZE)
        cache_.remove(cache_order_.takeFirst());
}

// Makes the tabs match the sources, then fills each plot from the cache or from its file. One file
// that fails leaves its own plot empty and does not stop the others; the answer is false only if
// no source counted as shown. Setting `sources_` is left to the caller.
bool PrfPanel::show_sources(const QList<PatternSource>& sources)
{
    // Walks a copy, because remove_tab() shortens `tab_order_` during the loop.
    for (int pattern : QList<int>(tab_order_))
        if (std::none_of(sources.cbegin(), sources.cend(), [pattern](const PatternSource& s) { return s.number == pattern; }))
            remove_tab(pattern);
    bool loaded = false;
    for (const PatternSource& s : sources) {
        PrfPlot* p = plots_.value(s.number, nullptr);
        if (!p)
            p = add_tab(s.number);
        if (s.kind == QLatin1String("prf")) {
            const QString key = QStringLiteral("prf|") + s.path;
            std::optional<Cached> hit = cached(key, s.stamp);
            if (!hit) {
                // Counted before the attempt, so files that fail to parse are included, while
                // cache hits are not.
                ++files_read_;
                try {
                    const QString type = prf::detect_prf_type(s.path);
                    hit = Cached{s.stamp,
                                 type == QLatin1String("mono") ? prf::parse_mono_prf(s.path) : prf::parse_prf(s.path),
                                 type};
                    remember(key, *hit);
                } catch (const std::exception&) {
                    p->clear();
                    continue;
                }
            }
            p->show_file_data(s.path, hit->data, hit->kind);
            loaded = true;
        } else {
            const auto [ins, tof] = s.extra.value_or(std::pair{0, false});
            // The same file gives different data under another Ins or time-of-flight setting, so
            // both are part of the key. The path is filled in last, so that a "%1" in a file name
            // is not taken for a place marker.
            const QString key = QStringLiteral("raw|%1|%2|%3").arg(ins).arg(tof).arg(s.path);
            std::optional<Cached> hit = cached(key, s.stamp);
            if (!hit) {
                ++files_read_;
                try {
                    notices_.remove(s.number);
                    const core::raw_data::RawPattern raw = core::raw_data::read(s.path, ins, 1, tof);
                    prf::PatternData d;
                    d.x = raw.x;
                    d.y = raw.y;
                    d.sigma = raw.sigma;
                    d.title = raw.title;
                    d.axis_type = tof ? QStringLiteral("tof") : QStringLiteral("cw");
                    hit = Cached{s.stamp, std::move(d), QStringLiteral("raw")};
                    remember(key, *hit);
                } catch (const core::raw_data::UnsupportedFormat& e) {
                    // The tab stays, empty, and says why: a data file its Ins cannot read is the
                    // user's to mend, not a pattern to leave out without a word.
                    p->clear();
                    notices_.insert(s.number, QStringLiteral("%1 cannot be read as Ins %2 (%3): %4")
                                                  .arg(QFileInfo(s.path).fileName())
                                                  .arg(ins)
                                                  .arg(core::raw_data::describe(ins), e.message()));
                    // Counts as shown although the plot is empty. If this were the only source and
                    // the answer were false, the caller would run reset_to_empty(), which wipes
                    // the notice just stored.
                    loaded = true;
                    continue;
                } catch (const std::exception&) {
                    p->clear();
                    continue;
                }
            }
            // A raw tab opens at the whole new pattern, whatever the tab showed before.
            p->clear();
            p->show_data(hit->data, QStringLiteral("raw"));
            loaded = true;
        }
    }
    tab_bar_->setVisible(tab_bar_->count() > 1);
    show_notice();
    return loaded;
}

QString PrfPanel::data_notice() const
{
    return notices_.value(current_pattern());
}

void PrfPanel::show_notice()
{
    const QString text = data_notice();
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

// Always leaves a tab for pattern 1 with an empty plot, so the panel is never without one.
// `sources_` is not touched; callers clear it themselves.
void PrfPanel::reset_to_empty()
{
    notices_.clear();
    show_notice();
    for (int pattern : QList<int>(tab_order_))
        if (pattern != 1)
            remove_tab(pattern);
    if (PrfPlot* p = plots_.value(1, nullptr))
        p->clear();
    else
        add_tab(1);
    tab_bar_->setVisible(false);
}

// The plot must be in `plots_`, `tab_order_` and the stack before addTab(), which can call
// on_tab_changed() at once for the first tab, and that looks the plot up by its position.
PrfPlot* PrfPanel::add_tab(int pattern)
{
    auto* p = new PrfPlot(stack_);
    connect(p, &PrfPlot::cursor_position_changed, this, &PrfPanel::cursor_position_changed);
    plots_.insert(pattern, p);
    tab_order_.append(pattern);
    stack_->addWidget(p);
    tab_bar_->addTab(QStringLiteral("Pattern %1").arg(pattern));
    tab_bar_->setFixedHeight(tab_bar_->sizeHint().height());
    return p;
}

void PrfPanel::remove_tab(int pattern)
{
    const qsizetype index = tab_order_.indexOf(pattern);
    if (index < 0)
        return;
    PrfPlot* p = plots_.take(pattern);
    notices_.remove(pattern);
    // Shortened before the bar, because removeTab() can report a new current index at once, and
    // on_tab_changed() reads that index against `tab_order_`. The two must keep the same order
    // throughout.
    tab_order_.removeAt(index);
    tab_bar_->removeTab(int(index));
    stack_->removeWidget(p);
    // Taking a widget out of the stack does not delete it, so the plot is released here, once
    // control is back in the event loop.
    p->deleteLater();
}

void PrfPanel::on_tab_changed(int index)
{
    // QTabBar reports -1 when its last tab goes, which happens in show_sources() when none of the
    // old patterns remains.
    if (index < 0 || index >= tab_order_.size())
        return;
    if (PrfPlot* p = plots_.value(tab_order_[index], nullptr))
        stack_->setCurrentWidget(p);
    show_notice();
}

} // namespace edit_orvel::ui
