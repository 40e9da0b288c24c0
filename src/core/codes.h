// Refinement codewords and the code map: which tokens of a file are refinement codes.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <limits>
#include <optional>

namespace edit_orvel::core::codes {

inline const QString FIXED = QStringLiteral("fixed");
inline const QString FREE = QStringLiteral("free");
inline const QString LINKED = QStringLiteral("linked");

// n of a codeword sign(m)*(10n+|m|), or nothing for a non-number, 0 or a placeholder below 10.
std::optional<int> parameter_number(QStringView code);
// The signed multiplier m (the whole signed value below 10), or nothing for a non-number or 0.
std::optional<double> multiplier(QStringView code);
// A new codeword for `number` and `multiplier`, with the decimals of `old_text`
// (two when it has no "."). Throws InvalidRequestError for a multiplier whose magnitude
// is 10 or more (it would name another parameter) or a number below 1.
QString format_codeword(QStringView old_text, int number, double multiplier = 1.0);
// The largest parameter number a code can name and be read back as by parameter_number.
inline constexpr qint64 LARGEST_PARAMETER = std::numeric_limits<int>::max();
// A next free parameter number (counted in 64 bits, so one above the largest never wraps)
// as the int a code names. Throws InvalidRequestError when it is past LARGEST_PARAMETER:
// no code could then name a parameter of its own, and a wrapped one would tie the field to
// another parameter.
int checked_parameter(qint64 number);
// "%d.00" of 10 * number + 1, the code of a freshly refined parameter, with the refusal of
// checked_parameter.
QString fresh_code(qint64 number);

bool is_number(QStringView token);
bool is_numeric_line(QStringView line);
bool is_comment_or_blank(QStringView line);

// The code positions of one file and how many codes carry each parameter number.
class CodeMap {
    friend CodeMap build_code_map(const QStringList& lines);

public:
    CodeMap() = default;

    // Token indices of the codes on a 0-based line; empty when it holds none.
    QSet<int> code_positions(int line_index) const;
    // Whether a token index of a line is a code position (cheap; for per-token colouring).
    bool is_code_position(int line_index, int token_index) const;
    // Whether the line holds any code position.
    bool has_codes(int line_index) const;
    // How many code positions the line holds (the size of code_positions, without building it).
    int position_count(int line_index) const;
    // The 0-based lines that hold code positions, ascending.
    QList<int> lines_with_codes() const;
    // FIXED, FREE or LINKED for a token known to stand at a code position.
    QString classify(QStringView token) const;
    // Parameter number -> number of code tokens carrying it (a copy).
    QMap<int, int> parameter_numbers() const { return counts_; }
    // How many codes carry a parameter number (0 when none).
    int parameter_count(int number) const { return counts_.value(number); }
    // Whether more than one code carries the parameter number (its codes are linked).
    bool is_shared(int parameter_number) const { return shared_.contains(parameter_number); }

    // Building: marks a token index of a line as a code position.
    void add_position(int line_index, int token_index);
    void add_count(int number)
    {
        if (++counts_[number] == 2)
            shared_.insert(number);
    }

private:
    // Token indices below 64 as bits of one word per line, indexed by line (lines past
    // the end hold none); rarer wider rows overflow, their indices in order.
    QList<quint64> masks_;
    QHash<int, QList<int>> overflow_;
    QMap<int, int> counts_;
    QSet<int> shared_;
};

CodeMap build_code_map(const QStringList& lines);

// 1-based line numbers, ascending, of lines holding a code of parameter `number`.
QList<int> lines_using_parameter(const QStringList& lines, int number);

} // namespace edit_orvel::core::codes
