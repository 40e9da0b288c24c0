// The content of the "REFINEMENT HISTORY" dock: the archived states of the current control file.
#pragma once

#include "core/history.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;

namespace edit_orvel::ui {

class BarChart;
class Prompter;

// The identity of one series: the global figure, a (phase, pattern) pair, or a pattern of
// the per-pattern Chi2 ("pattern" in place of the phase, so it never equals a phase key).
struct HistorySeriesKey {
    bool global = false;
    QString phase;
    int pattern = 0;

    // "global", or the phase part and the pattern joined by "/": what the chart hands back.
    QString id() const;
    QString label() const;
    bool operator==(const HistorySeriesKey&) const = default;
};

// One tab of the panel: the values of one entry, keyed by series.
struct _Metric {
    QString key;
    QString label;
    std::function<QList<QPair<HistorySeriesKey, double>>(const core::history::Entry&)> values;
    bool per_series = false; // one series per phase or pattern
    bool chi2 = false;       // bars coloured by their own quality
};

// The four metrics, one tab each, in tab order.
const QList<_Metric>& METRICS();

// The six series colours, by position among the shown series.
const QStringList& HISTORY_SERIES_COLOURS();

// Draws the statistics of every archived state of one file as grouped bars and loads a
// state back; without a path or an archive it shows its placeholder with its controls off.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPanel(QWidget* parent = nullptr);

    // Points the panel at a control file (nothing: no file or an unsaved tab) and refreshes.
    void set_document(const std::optional<QString>& qcf_path);
    const std::optional<QString>& document() const { return path_; }
    // Reads the archive again and redraws.
    void refresh();
    // Where "Clear history…" asks its question; without one it asks nothing and clears nothing.
    void set_prompter_source(std::function<Prompter*()> source) { prompter_source_ = std::move(source); }

    QSize sizeHint() const override;

    // What the panel shows, for the window and its tests.
    QTabBar* metric_tabs() const { return metric_tabs_; }
    BarChart* chart() const { return chart_; }
    QPushButton* older_button() const { return older_; }
    QPushButton* newer_button() const { return newer_; }
    QLabel* segment_label() const { return segment_label_; }
    QCheckBox* log_scale_box() const { return log_scale_; }
    QPushButton* load_button() const { return load_; }
    QPushButton* clear_button() const { return clear_; }
    int segment_index() const { return segment_index_; }
    int segment_count() const { return int(segments_.size()); }
    std::optional<int> selected_entry() const { return selected_; }
    const QSet<QString>& hidden_series() const { return hidden_; }
    QList<HistorySeriesKey> available_series() const { return available_; }

    // The series menu of the chart's right click: one checkable item per available series
    // when the tab has more than one; nothing otherwise.
    std::unique_ptr<QMenu> make_series_menu();
    // Hides or shows a series on every tab and rebuilds the chart.
    void set_series_hidden(const QString& id, bool hidden);
    // Selects the entry of a category of the chart, as a click on its bar or gap does.
    void select_category(int category_index);
    void show_older();
    void show_newer();
    void clear_history();

Q_SIGNALS:
    void entry_activated(const QString& qcf_path, int entry_number);
    void status_message(const QString& text);

private:
    const QList<core::history::Entry>* shown_segment() const;
    void update_tab_visibility();
    void update_segment_row();
    void rebuild_chart();
    void show_placeholder();
    void open_series_menu(const QPoint& at);

    std::optional<QString> path_;
    QList<QList<core::history::Entry>> segments_;
    int segment_index_ = -1;
    std::optional<int> selected_; // the entry number
    QSet<QString> hidden_;        // series ids, shared by every tab and document
    QList<HistorySeriesKey> available_;
    std::function<Prompter*()> prompter_source_;
    bool rebuilding_ = false;

    QTabBar* metric_tabs_ = nullptr;
    BarChart* chart_ = nullptr;
    QPushButton* older_ = nullptr;
    QPushButton* newer_ = nullptr;
    QLabel* segment_label_ = nullptr;
    QCheckBox* log_scale_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* clear_ = nullptr;
};

} // namespace edit_orvel::ui
