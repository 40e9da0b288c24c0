// The metric strip of a refinement: one row of cells per figure, one cell per cycle or
// temperature step, each lit in the colour of its quality score.
#pragma once

#include "core/refine_console.h"
#include "core/refine_thresholds.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>
#include <variant>

class QLabel;
class QScrollArea;
class QScrollBar;
class QTimer;
class QVBoxLayout;

namespace edit_orvel::ui::equalizer {

inline constexpr int CELL_WIDTH = 20;
inline constexpr int CELL_GAP = 2;
inline constexpr int CELL_RADIUS = 2;
inline constexpr int STRIP_HEIGHT = 26;
inline constexpr int NAME_WIDTH = 104;
inline constexpr int VALUE_WIDTH = 74;
inline const QString HEADLINE_KEY = QStringLiteral("global_chi2");
inline const QString ANNEALING_HEADLINE_KEY = QStringLiteral("chi_square");

// One figure of a fed item: its row key ("rwp:2", "r_bragg:1:2"), its label and its value.
struct Metric {
    QString key;
    QString label;
    std::optional<double> value;
    bool operator==(const Metric&) const = default;
};

using Item = std::variant<core::refine_console::ConsoleCycle, core::refine_console::AnnealingStep>;

// The figures of one item in row order.
QList<Metric> flatten(const core::refine_console::ConsoleCycle& cycle);
QList<Metric> flatten(const core::refine_console::AnnealingStep& step);
QList<Metric> flatten(const Item& item);
// The part of a key before its first ":", which the score looks up.
QString base_metric(const QString& key);
// "—" for nothing; no decimals from 1000 on, two from 10 on, four below.
QString value_text(std::optional<double> value);

// The colour of a lit cell for a score (nothing is amber), in the palette in force.
QColor cell_colour(std::optional<double> badness);
// The same colour as six lower-case hex digits without "#".
QString badness_hex(std::optional<double> badness);

class StripCells;

// The rack of strips. Rows are made from the first item that has figures and stay fixed;
// with a cycle limit every row starts with that many unlit cells.
//
// A row's figures are kept from its first item on, but its widgets are built a few at a
// time, one part of a row per pass of the event loop, and the cells and values shown follow
// at most once a frame: a long run feeds cycles far faster than a window could show each.
class Equalizer : public QWidget {
    Q_OBJECT
public:
    // The least time between two showings of new cells and values.
    static constexpr int FRAME_MS = 16;

    explicit Equalizer(QWidget* parent = nullptr, std::optional<int> max_cycles = std::nullopt);

    void add_cycle(const Item& item);
    void clear();
    // Builds every row still waiting for its widgets and shows the newest cells and values
    // at once.
    void show_now();
    // Shows the newest cells and values now rather than at the strip's next frame.
    void show_newest();
    void set_placeholder(const QString& text);
    QString placeholder_text() const;
    bool placeholder_visible() const;
    int cycle_count() const { return count_; }

    std::optional<core::refine_thresholds::Thresholds> thresholds() const { return thresholds_; }
    void set_thresholds(const std::optional<core::refine_thresholds::Thresholds>& thresholds) { thresholds_ = thresholds; }
    std::optional<int> max_cycles() const { return max_cycles_; }
    void set_max_cycles(std::optional<int> max_cycles) { max_cycles_ = max_cycles; }

    // The rows' keys in order; a row's label, value text and cells (nothing: unlit; a lit
    // cell holds its score, itself possibly nothing).
    QStringList row_keys() const;
    std::optional<QString> row_label(const QString& key) const;
    std::optional<QString> value_text_of(const QString& key) const;
    QList<std::optional<std::optional<double>>> cells_of(const QString& key) const;
    // A row's scroll area; nothing until the row is built.
    QScrollArea* strip_area_of(const QString& key) const;
    QScrollBar* shared_scroll_bar() const { return shared_bar_; }
    bool following() const { return following_; }

Q_SIGNALS:
    // Every row has its widgets (their scroll bars among them).
    void rows_built();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QString key;
        // As the name label shows it.
        QString label;
        bool headline = false;
        // The cells, kept from the row's first item on; the rest is built later.
        StripCells* strip = nullptr;
        // How far the row's widgets are built, and the widget that holds them.
        int stage = 0;
        QWidget* line = nullptr;
        QLabel* name = nullptr;
        QScrollArea* area = nullptr;
        QLabel* value = nullptr;
        // The newest value's text; the label shows it from the next showing.
        QString value_text;
    };
    Row* _row(const QString& key);
    const Row* _row(const QString& key) const;
    void _make_rows(const QList<Metric>& metrics);
    // Builds the next part of a row's widgets, a few at a time.
    void _build_step(Row& row);
    void _build_next_row();
    void _show_built_rows();
    bool _all_built() const { return built_ == rows_.size(); }
    void _scroll_all(int value);
    void _sync_shared_bar();
    void _follow_newest();
    void _schedule_settle();
    void _settle();
    void _after_scroll();

    std::optional<core::refine_thresholds::Thresholds> thresholds_;
    std::optional<int> max_cycles_;
    QList<Row> rows_;
    // How many rows, from the first, have all their widgets and show.
    qsizetype built_ = 0;
    // How many of those are in the rack: a hidden strip takes its rows in once all are built.
    qsizetype shown_ = 0;
    bool build_scheduled_ = false;
    QMap<QString, double> references_;
    int count_ = 0;
    int last_index_ = -1;
    bool following_ = true;
    bool syncing_ = false;
    // The next showing, at most a frame after the last.
    QTimer* settle_timer_ = nullptr;
    // Cells or values changed since the last showing.
    bool dirty_ = false;
    QElapsedTimer last_settle_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* bar_row_ = nullptr;
    // The width of the rows' names: NAME_WIDTH grown with the font, or what the longest word of a name takes in
    // the font in force, so that no word is broken ("<Chi-square>").
    int name_width_ = NAME_WIDTH;
    QScrollBar* shared_bar_ = nullptr;
};

} // namespace edit_orvel::ui::equalizer
