// Reading a data file's bytes whole, and scanning them by line, field and number without
// building a text object per field: the common ground of the pattern and raw-data readers.
#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace edit_orvel::core::file_bytes {

// A file that cannot be opened or read, or one too large to be any data file.
EDIT_ORVEL_REFUSAL(FileError);

// No pattern, snapshot or raw data file comes near this; a larger one is refused unread.
inline constexpr qint64 MAX_FILE_BYTES = qint64(2) * 1024 * 1024 * 1024;

// The whole file. Fails with FileError carrying the system's error text, or a sentence
// saying the file is too large when it holds more than `max_bytes`.
QByteArray read_file(const QString& path, qint64 max_bytes = MAX_FILE_BYTES);

// Reads the file in blocks and calls fn(std::string_view piece) with pieces of whole
// lines, in order (the last piece ends where the file ends). Fails like read_file.
template <typename Fn>
void read_in_blocks(const QString& path, Fn&& fn, qint64 max_bytes = MAX_FILE_BYTES);

inline std::string_view view_of(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Blanks inside a line: space, tab, vertical tab, form feed (and a stray CR).
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Walks the lines of a text: LF, CR LF and CR all end a line; the text after the last
// line end is a last line only when it is not empty.
class LineReader {
public:
    explicit LineReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
    // The next line without its line end, or false at the end of the text.
    bool next(std::string_view& line)
    {
        if (p_ >= end_)
            return false;
        const char* start = p_;
        const char* q = p_;
        // memchr for LF is the fast case; a CR before it ends the line earlier.
        const char* lf = static_cast<const char*>(std::memchr(q, '\n', std::size_t(end_ - q)));
        const char* stop = lf ? lf : end_;
        const char* cr = static_cast<const char*>(std::memchr(q, '\r', std::size_t(stop - q)));
        if (cr) {
            line = std::string_view(start, std::size_t(cr - start));
            p_ = (cr + 1 < end_ && cr[1] == '\n') ? cr + 2 : cr + 1;
            return true;
        }
        line = std::string_view(start, std::size_t(stop - start));
        p_ = lf ? lf + 1 : end_;
        return true;
    }
    // Where the next line starts.
    const char* position() const { return p_; }

private:
    const char* p_;
    const char* end_;
};

// Calls fn(std::string_view field) for each blank-separated field; fn may return false
// to stop early.
template <typename Fn>
void for_each_field(std::string_view line, Fn&& fn)
{
    const char* p = line.data();
    const char* e = p + line.size();
    while (true) {
        while (p < e && is_blank(*p))
            ++p;
        if (p >= e)
            return;
        const char* s = p;
        while (p < e && !is_blank(*p))
            ++p;
        if constexpr (std::is_same_v<decltype(fn(std::string_view())), bool>) {
            if (!fn(std::string_view(s, std::size_t(p - s))))
                return;
        } else {
            fn(std::string_view(s, std::size_t(p - s)));
        }
    }
}

// The next blank-separated field at or after p (p moves past it); empty at the end.
inline std::string_view next_field(const char*& p, const char* e)
{
    while (p < e && is_blank(*p))
        ++p;
    const char* s = p;
    while (p < e && !is_blank(*p))
        ++p;
    return std::string_view(s, std::size_t(p - s));
}

std::string_view trimmed(std::string_view s);

// The line without a leading UTF-8 byte-order mark: editors on some desktops put one at
// the start of a file, and it belongs to no title.
inline std::string_view without_bom(std::string_view s)
{
    return s.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3) ? s.substr(3) : s;
}
bool is_blank_line(std::string_view line);
// The line's first non-blank character, or 0 for a blank line.
char first_char(std::string_view line);
// Case-insensitive (ASCII) tests.
bool starts_with_nocase(std::string_view s, std::string_view prefix);
bool contains_nocase(std::string_view s, std::string_view needle);

// Parses a whole field as a finite decimal number: optional sign, digits with an optional
// "." and digits (or "." and digits), optional exponent with "E" or "e". Text, "nan",
// "inf", "1D3", asterisks of an overflowed field and numbers beyond the double range are
// not numbers. Plain decimals of up to 19 digits take an exact fast path; everything else
// goes to std::from_chars, which rounds correctly.
bool parse_double_slow(std::string_view field, double& out);
inline bool parse_double(std::string_view field, double& out)
{
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = field.data();
    const char* const e = p + field.size();
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    unsigned long long mantissa = 0;
    int digits = 0;
    int decimals = 0;
    while (p < e && static_cast<unsigned>(*p - '0') < 10) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++digits;
        ++p;
    }
    if (p < e && *p == '.') {
        ++p;
        while (p < e && static_cast<unsigned>(*p - '0') < 10) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            ++digits;
            ++decimals;
            ++p;
        }
    }
    // Plain decimals: the digits and 10^k are exact doubles, so one correctly rounded
    // division gives the correctly rounded value.
    if (p == e && digits > 0 && digits <= 19 && mantissa <= (1ull << 53) && decimals <= 22) {
        const double v = static_cast<double>(mantissa) / POW10[decimals];
        out = negative ? -v : v;
        return true;
    }
    return parse_double_slow(field, out);
}

// The first fields of a line, at most `max` of them, into `out`; gives how many were stored.
inline int leading_fields(std::string_view line, std::string_view* out, int max)
{
    int n = 0;
    for_each_field(line, [&](std::string_view field) {
        out[n++] = field;
        return n < max;
    });
    return n;
}

// Fields read as numbers into `out`; false at the first that is not one.
inline bool parse_doubles(const std::string_view* fields, int n, double* out)
{
    for (int k = 0; k < n; ++k)
        if (!parse_double(fields[k], out[k]))
            return false;
    return true;
}
inline std::optional<double> number(std::string_view field)
{
    double v;
    if (parse_double(field, v))
        return v;
    return std::nullopt;
}
// An optionally signed whole decimal integer in the int range (the whole field).
std::optional<int> integer(std::string_view field);
// A field read as a number (any notation above) cut toward zero into the int range.
std::optional<int> truncated_int(std::string_view field);

// The characters of a 1-based, inclusive column range of a line (shorter at its end).
std::string_view columns(std::string_view line, int first, int last);

// UTF-8 with undecodable bytes replaced, and Latin-1.
inline QString utf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline QString latin1(std::string_view s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// An open file read block by block, with the unfinished last line of a block carried
// over to the next one.
class BlockFile {
public:
    BlockFile(const QString& path, qint64 max_bytes);
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;
    // The next piece of whole lines; false at the end of the file.
    bool next(std::string_view& piece);

private:
    struct Data;
    Data* d;
};

template <typename Fn>
void read_in_blocks(const QString& path, Fn&& fn, qint64 max_bytes)
{
    BlockFile file(path, max_bytes);
    std::string_view piece;
    while (file.next(piece))
        fn(piece);
}

} // namespace edit_orvel::core::file_bytes
