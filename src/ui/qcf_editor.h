// The text widget of one open document: the whole file text, its path, its re-analysis and replace_lines.
#pragma once

#include "ui/qcf_analysis.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class QMimeData;

namespace edit_orvel::core::strategy {
struct Strategy;
}

namespace edit_orvel::ui {

class QcfHighlighter;

// True without a path, or when the lower-cased path ends with ".qcf".
bool is_qcf_path(const std::optional<QString>& path);
// The local file paths among the dragged URLs, in order; nothing when there are none.
std::optional<QStringList> local_file_paths(const QMimeData* mime_data);
// A letter or digit of any script, or the underscore: the identifier rule of completion.
bool is_word_char(QChar character);

// One document: a plain-text editor holding the whole file text, the only model of that file.
class QcfEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int REANALYSE_DELAY_MS = 120;
    static constexpr int DEFAULT_POINT_SIZE = 10;
    static constexpr int MIN_POINT_SIZE = 5;
    static constexpr int MAX_POINT_SIZE = 48;

    explicit QcfEditor(QWidget* parent = nullptr);
    ~QcfEditor() override;

    // The file's path exactly as it was handed over, or nothing for a tab never saved.
    const std::optional<QString>& path() const { return path_; }
    // Stores the path and its absolute form (made from the working folder now unless
    // given) and switches control-file colouring by the name.
    void set_path(const std::optional<QString>& path, const std::optional<QString>& absolute = std::nullopt);
    // The path made absolute when it was set: every file-system access uses this form, so
    // that a later change of the process's working folder cannot redirect it.
    const std::optional<QString>& absolute_path() const { return absolute_path_; }

    // A number that names this editor for the life of the process and is never reused.
    quint64 serial() const { return serial_; }

    // Replaces the whole text (the undo history goes), then re-analyses at once.
    void setPlainText(const QString& text);
    // Rewrites the text to read as `new_lines`, as one undo step touching only the lines
    // between the common head and tail; the caret goes to the change.
    void replace_lines(const QStringList& new_lines);

    void zoom_by(int steps);
    void reset_zoom();

    // The analysis of the last completed re-analysis.
    const QcfAnalysis& analysis() const { return analysis_; }
    // Whether that analysis was made from the text as it stands now.
    bool analysis_is_current() const { return analysed_revision_ == document()->revision(); }
    bool is_reanalysing() const { return reanalysing_; }
    QcfHighlighter* highlighter() const { return highlighter_; }

    // Whether focus mode shows a single range of lines.
    bool is_focused() const { return false; }

    // Used by the structure tree only for a tab without a path.
    bool treat_as_qcf = true;
    // The tab's staged refinement plan, in memory only.
    std::shared_ptr<core::strategy::Strategy> refinement_strategy;
    // Per-tab column selection mode.
    bool column_mode_enabled = false;

Q_SIGNALS:
    void analysed();
    void focus_changed(bool on, const QString& label);
    void column_selection_changed();
    void files_dropped(const QStringList& paths);

protected:
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void schedule_reanalysis();
    void start_background_analysis();
    void apply_analysis(const std::shared_ptr<const QcfAnalysis>& analysis, int revision);
    void reanalyse_now(const QString& text);
    void retheme();
    void apply_palette();
    void update_current_line();
    void set_point_size(int size);

    std::optional<QString> path_;
    std::optional<QString> absolute_path_;
    quint64 serial_ = 0;
    QcfHighlighter* highlighter_ = nullptr;
    QTimer reanalyse_timer_;
    bool reanalysing_ = false;     // true while an analysis is being applied
    bool job_running_ = false;     // a background analysis is under way
    bool rerun_after_job_ = false; // the timer fired meanwhile
    int analysed_revision_ = -1;
    QcfAnalysis analysis_;
};

} // namespace edit_orvel::ui
