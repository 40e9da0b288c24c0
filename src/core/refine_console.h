// What the refinement program's console transcript says: cycles with their figures,
// annealing steps, best configurations and the run's verdicts.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <deque>
#include <optional>
#include <string>

namespace edit_orvel::core::refine_console {

inline const QString DEFAULT_COST_LABEL = QStringLiteral("Chi-square");

extern const QRegularExpression CYCLE_RE;
extern const QRegularExpression CONVERGED_RE;
extern const QRegularExpression CONVENTIONAL_PATTERN_RE;
extern const QRegularExpression CONVENTIONAL_RWP_RE;
extern const QRegularExpression GLOBAL_CHI2_RE;
extern const QRegularExpression PATTERN_RE;
extern const QRegularExpression PHASE_RE;
extern const QRegularExpression RF2W_RE;
extern const QRegularExpression CHI2_INTENS_RE;
extern const QRegularExpression BRAGG_R_RE;
extern const QRegularExpression RF_FACTOR_RE;
extern const QRegularExpression SA_STEP_RE;
extern const QRegularExpression BEST_CONFIG_HEADER_RE;
extern const QRegularExpression BEST_CONFIG_REFLECTIONS_RE;
extern const QRegularExpression BEST_CONFIG_SOL_RE;
extern const QRegularExpression CONVERGED_CYCLE_RE;
extern const QRegularExpression SAVED_ELSEWHERE_RE;
extern const QRegularExpression NOT_SAVED_RE;
extern const QRegularExpression SINGULAR_MATRIX_RE;
extern const QRegularExpression SINGULAR_OUT_RE;
extern const QRegularExpression SINGULAR_CONSOLE_RE;
extern const QRegularExpression NORMAL_END_RE;
extern const QRegularExpression END_DATE_RE;

// (phase number, pattern number), both as printed, from 1.
using PhasePattern = QPair<int, int>;
using Figure = std::optional<double>;

// One least-squares cycle.
struct ConsoleCycle {
    int cycle_number = 0;
    Figure global_chi2;
    bool converged = false;
    QMap<int, Figure> rwp;                  // by pattern number
    QMap<PhasePattern, Figure> r_bragg;
    QMap<PhasePattern, Figure> rf_factor;
    QMap<PhasePattern, Figure> rf2w;
    QMap<PhasePattern, Figure> chi2_intens;
    bool operator==(const ConsoleCycle&) const = default;
};

// One temperature step of a simulated-annealing search.
struct AnnealingStep {
    int nt = 0;
    Figure temp;
    Figure pct_accepted;
    Figure step;
    Figure chi_square;
    QString cost_label = DEFAULT_COST_LABEL;
    bool operator==(const AnnealingStep&) const = default;
};

// One column of a best configuration's table.
struct ConfigurationParameter {
    QString name;
    QString code; // the printed text of its code or index
    Figure value;
    bool operator==(const ConfigurationParameter&) const = default;
};

// The best solution an annealing search reports for one phase.
struct BestConfiguration {
    int phase = 0;
    std::optional<int> reflections;
    std::optional<int> solution_number;
    Figure chi_square;
    QString cost_label = DEFAULT_COST_LABEL;
    QList<ConfigurationParameter> parameters; // empty when the table does not read
    bool operator==(const BestConfiguration&) const = default;
};

// Run-level results of a whole transcript.
struct RunOutcome {
    bool converged = false;
    std::optional<int> converged_cycle;
    bool parameters_not_saved = false;
    std::optional<QString> not_saved_reason;
    std::optional<QString> saved_extension;
    bool normal_end = false;
    bool singular_matrix = false;
    std::optional<int> singular_parameter;
    std::optional<QString> singular_parameter_name;
    bool operator==(const RunOutcome&) const = default;
};

// The items a reader has found so far, in order. They are kept in blocks that never move:
// a run of a hundred thousand cycles must not copy all of them into a new array, and touch
// that much fresh memory, on the line that makes the array outgrow its room.
template <typename T>
class GrowingList {
public:
    qsizetype size() const { return qsizetype(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    const T& operator[](qsizetype i) const { return items_[size_t(i)]; }
    const T& last() const { return items_.back(); }
    T& last() { return items_.back(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    void append(T item) { items_.push_back(std::move(item)); }
    QList<T> to_list() const { return QList<T>(items_.begin(), items_.end()); }
    friend bool operator==(const GrowingList& a, const QList<T>& b)
    {
        return a.size() == b.size() && std::equal(a.items_.begin(), a.items_.end(), b.begin());
    }

private:
    std::deque<T> items_;
};

// Reads a transcript one line at a time. Every answer equals what the whole-text readers
// give for the lines fed so far, and feeding a line costs the same whatever came before:
// a progress window keeps one reader per run instead of re-reading the text per line.
class ConsoleReader {
public:
    // Feeds one line (without its line break).
    void add_line(QStringView line);
    // Feeds a text that may hold several lines, split at LF, CR and CR LF; the piece after
    // the last line break counts as a line of its own.
    void add_text(QStringView text);

    const GrowingList<ConsoleCycle>& cycles() const { return cycles_; }
    const GrowingList<AnnealingStep>& annealing() const { return steps_; }
    // One record per phase, sorted by phase number.
    QList<BestConfiguration> best_configurations() const { return best_.values(); }
    const RunOutcome& outcome() const { return outcome_; }
    bool is_annealing() const { return annealing_search_; }
    qsizetype line_count() const { return lines_; }

private:
    void read_cycle_line(QStringView line);
    void read_annealing_line(QStringView line);
    void read_best_configuration_line(QStringView line);
    void read_outcome_line(QStringView line);

    qsizetype lines_ = 0;
    // The line being read as a case-blind comparison sees it, one byte a character, so
    // that the literals every line is tested for are looked for at the speed of bytes.
    std::string folded_;
    // parse
    GrowingList<ConsoleCycle> cycles_;
    std::optional<int> pattern_;
    std::optional<int> phase_;
    std::optional<int> r_factor_pattern_;
    // parse_annealing
    GrowingList<AnnealingStep> steps_;
    // parse_best_configurations: the block being read and where its table stands
    QMap<int, BestConfiguration> best_;
    std::optional<int> block_phase_;
    bool block_has_reflections_ = false;
    bool block_has_solution_ = false;
    bool reading_table_ = false;
    QList<QStringList> table_rows_;
    // outcome
    RunOutcome outcome_;
    bool annealing_search_ = false;
};

// The whole-text readers: each reads the text from the start.
QList<ConsoleCycle> parse(QStringView text);
QList<AnnealingStep> parse_annealing(QStringView text);
QList<BestConfiguration> parse_best_configurations(QStringView text);
RunOutcome outcome(QStringView text);
// The last cycle of parse, or nothing.
std::optional<ConsoleCycle> latest(QStringView text);
// Whether the text holds "SIMULATED ANNEALING SEARCH FOR STARTING CONFIGURATION" (any case).
bool is_annealing(QStringView text);

// A printed number: D/d exponents read as E/e; anything unreadable is nothing.
Figure _number(QStringView value);

} // namespace edit_orvel::core::refine_console
