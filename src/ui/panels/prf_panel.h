// The content of the "PATTERN" dock: one plot per pattern of the current control file,
// its pattern file when there is a current one, else its raw data file.
#pragma once

#include "core/prf.h"
#include "ui/widgets/pattern_plot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QTabBar;
class QToolButton;

class QLabel;

namespace edit_orvel::ui {

// One pattern on screen: its number, "prf" or "raw", its file and, for raw data, its Ins
// value and whether it is a time-of-flight pattern. `stamp` is the file's size and time
// of last change when the source was made, so that a file rewritten under the same name
// counts as another source.
struct PatternSource {
    int number = 1;
    QString kind;
    QString path;
    std::optional<std::pair<int, bool>> extra;
    QString stamp;
    bool operator==(const PatternSource&) const = default;
};

class PrfPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int BUTTON_SIZE = 30;
    static constexpr int ICON_SIZE = 20;

    explicit PrfPanel(QWidget* parent = nullptr);

    // Shows every pattern of the control file; answers whether at least one is shown.
    bool update_for(const std::optional<QString>& qcf_path, const std::optional<QStringList>& lines);
    // Shows exactly one pattern file as pattern 1; answers whether it is shown.
    bool show_prf(const std::optional<QString>& prf_path);
    // Pattern 1's pattern file when the first source on screen is one, else nothing.
    std::optional<QString> path() const;
    // Nothing forgets the sources on screen (the next update_for reads every file again);
    // other values are ignored.
    void set_path(const std::optional<QString>& path);
    // The plot of the visible tab; a tab for pattern 1 is made when there is none.
    PrfPlot* plot();
    // The pattern number of the visible tab, 1 when there is none.
    int current_pattern() const;
    // Reads the sources on screen again.
    void reload();
    // Pattern files (path -> file_stamp) that are not the control file's own, such as those
    // of a discarded run: while a file keeps that stamp it is passed over, and the pattern
    // shows its raw data instead. A file rewritten since counts again.
    void disown(const QHash<QString, QString>& stamps);
    // What the visible tab says of its raw data file when the raw reader refused it (which
    // file, which Ins, and the reader's reason); empty otherwise.
    QString data_notice() const;

    const QList<PatternSource>& sources() const { return sources_; }
    QTabBar* tab_bar() const { return tab_bar_; }
    QList<int> tab_patterns() const { return tab_order_; }
    PrfPlot* plot_for(int pattern) const { return plots_.value(pattern, nullptr); }
    // How many files were read (pattern files and raw data) since the panel was made.
    int files_read() const { return files_read_; }
    QToolButton* button(const QString& icon) const;

Q_SIGNALS:
    void cursor_position_changed(const std::optional<edit_orvel::ui::PlotPosition>& position);
    void settings_requested();
    void background_requested();
    void excluded_regions_requested();

private:
    QList<PatternSource> drop_stale_prfs(const QList<PatternSource>& sources, const QString& qcf_path,
                                         const QStringList& lines) const;
    QList<PatternSource> raw_fallback_sources(const QList<PatternSource>& sources, const QString& qcf_path,
                                              const QStringList& lines) const;
    bool show_sources(const QList<PatternSource>& sources);
    void reset_to_empty();
    PrfPlot* add_tab(int pattern);
    void remove_tab(int pattern);
    void on_tab_changed(int index);

    // A record read from a file, kept while the file stays as it was.
    struct Cached {
        QString stamp;
        core::prf::PatternData data;
        QString kind;
    };
    std::optional<Cached> cached(const QString& key, const QString& stamp) const;
    void remember(const QString& key, Cached entry);

    QList<PatternSource> sources_;
    QMap<int, PrfPlot*> plots_;
    QList<int> tab_order_;
    QTabBar* tab_bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* notice_ = nullptr;
    QMap<int, QString> notices_; // per pattern: why its raw data file shows nothing
    void show_notice();
    QList<std::pair<QString, QToolButton*>> buttons_;
    QHash<QString, Cached> cache_;
    QHash<QString, QString> disowned_;
    QStringList cache_order_;
    int files_read_ = 0;
};

// The size and time of last change of a file, as text; empty when it does not exist.
QString file_stamp(const QString& path);

} // namespace edit_orvel::ui
