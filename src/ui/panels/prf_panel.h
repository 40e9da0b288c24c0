// The content of the "PATTERN" dock: the pattern files of the current control file.
#pragma once

#include "ui/widgets/pattern_plot.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;

namespace edit_orvel::ui {

// Shows the observed, calculated and difference pattern of the current file; until the
// pattern readers exist it shows its empty state and answers that nothing is drawn.
class PrfPanel : public QWidget {
    Q_OBJECT
public:
    explicit PrfPanel(QWidget* parent = nullptr);

    // Shows every pattern file beside the control file; answers whether one is shown.
    bool update_for(const std::optional<QString>& qcf_path, const std::optional<QStringList>& lines);
    // Shows exactly one pattern file as pattern 1; answers whether it is shown.
    bool show_prf(const std::optional<QString>& prf_path);
    // The pattern file of pattern 1, or nothing; setting nothing forgets what is shown.
    const std::optional<QString>& path() const { return path_; }
    void set_path(const std::optional<QString>& path);
    // The plot of the visible tab; never null.
    QWidget* plot() const { return plot_; }
    // The pattern number of the visible tab, 1 when nothing is shown.
    int current_pattern() const { return 1; }

Q_SIGNALS:
    void cursor_position_changed(const std::optional<edit_orvel::ui::PlotPosition>& position);
    void settings_requested();
    void background_requested();
    void excluded_regions_requested();

private:
    void clear();

    std::optional<QString> path_;
    QWidget* plot_ = nullptr;
    QLabel* empty_label_ = nullptr;
};

} // namespace edit_orvel::ui
