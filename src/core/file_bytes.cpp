// Whole-file reading with a size cap, and the byte-level field and number readers.
#include "core/file_bytes.h"

#include "core/text.h"

#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace edit_orvel::core::file_bytes {

namespace {

// Reads files as raw bytes under a size cap, and scans such bytes for text, columns and numbers.
// read_file gives one owned array, while BlockFile is driven by calling next until it returns
// false and hands out views into a buffer it reuses, so each piece must be used before the
// following call. Reading failures are thrown as FileError; a field that does not parse is
// reported through the return value instead. The scanning functions copy nothing: the views they
// return point into the caller's bytes, which must outlive them.
QString size_text(qint64 bytes)
{
    // Decimal gigabytes with one digit, so the default cap of 2147483648 bytes shows as 2.1 GB.
    return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
}

QString too_large(qint64 bytes, qint64 max_bytes)
{
    return QStringLiteral("This file holds %1, far more than any pattern or data file (at most %2); it was not read.")
        .arg(size_text(bytes), size_text(max_bytes));
}

} // namespace

QByteArray read_file(const QString& path, qint64 max_bytes)
{
    QFile file(path);
    // Tested before opening, so that a folder gets this sentence and not the system's error text.
    if (QFileInfo(path).isDir())
        throw FileError(QStringLiteral("%1 is a folder, not a file.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file.errorString());
    const qint64 size = file.size();
    // Refuses on the reported size before any memory is set aside; the loops below still have to
    // cope with a size that changes.
    if (size > max_bytes)
        throw FileError(too_large(size, max_bytes));
    QByteArray bytes;
    // A pipe has no size to trust, so it skips the single allocation and is read wholly by the
    // chunk loop.
    if (!file.isSequential()) {
        bytes = QByteArray(size, Qt::Uninitialized);
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(bytes.data() + got, size - got);
            if (n < 0)
                throw FileError(file.errorString());
            if (n == 0)
                break;  // the file was cut short while being read: keep what is there
            got += n;
        }
        // The array was allocated uninitialized, so the part no read has filled must be cut off.
        bytes.truncate(got);
    }
    // Whatever follows (a file still growing, or a pipe), up to the cap.
    while (true) {
        char chunk[65536];
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0)
            throw FileError(file.errorString());
        if (n == 0)
            break;
        // Checked before appending, so the result never exceeds the cap even when the size was
        // unknown or has grown.
        if (bytes.size() + n > max_bytes)
            throw FileError(too_large(bytes.size() + n, max_bytes));
        bytes.append(chunk, n);
    }
    return bytes;
}

struct BlockFile::Data {
    QFile file;
    qint64 max_bytes = 0;
    // Bytes read from the file so far; carried-over bytes are not counted again.
    qint64 total = 0;
    QByteArray buffer;
    qsizetype carry_from = 0;  // where the carried-over unfinished line starts
    // End of the valid bytes in buffer; those from carry_from up to here are the unfinished line.
    qsizetype filled = 0;
    bool at_end = false;
};

namespace {
constexpr qsizetype BLOCK_BYTES = qsizetype(8) << 20;
} // namespace

BlockFile::BlockFile(const QString& path, qint64 max_bytes) : d(new Data)
{
    d->max_bytes = max_bytes;
    d->file.setFileName(path);
    if (QFileInfo(path).isDir()) {
        // The destructor does not run when a constructor throws, so each failing path frees d
        // itself, after copying out whatever the message needs.
        delete d;
        throw FileError(QStringLiteral("%1 is a folder, not a file.").arg(path));
    }
    if (!d->file.open(QIODevice::ReadOnly)) {
        const QString error = d->file.errorString();
        delete d;
        throw FileError(error);
    }
    if (d->file.size() > max_bytes) {
        const qint64 size = d->file.size();
        delete d;
        throw FileError(too_large(size, max_bytes));
    }
}

BlockFile::~BlockFile()
{
    delete d;
}

bool BlockFile::next(std::string_view& piece)
{
    if (d->at_end)
        return false;
    // Move the unfinished line to the front, then fill the rest of a block after it.
    const qsizetype carried = d->filled - d->carry_from;
    // memmove, because the two ranges can overlap. With carry_from at 0 the bytes are already in
    // place.
    if (carried > 0 && d->carry_from > 0)
        std::memmove(d->buffer.data(), d->buffer.constData() + d->carry_from, std::size_t(carried));
    // Twice the carried length always leaves room to read. A full 8388608-byte buffer without a
    // line feed grows to 16777216, whereas an unchanged size would leave no space and look like no
    // progress.
    const qsizetype want = std::max(BLOCK_BYTES, carried * 2);
    if (d->buffer.size() < want)
        d->buffer.resize(want);
    qsizetype filled = carried;
    while (filled < d->buffer.size()) {
        const qint64 n = d->file.read(d->buffer.data() + filled, d->buffer.size() - filled);
        if (n < 0)
            throw FileError(d->file.errorString());
        if (n == 0)
            break;
        filled += n;
        d->total += n;
        if (d->total > d->max_bytes)
            throw FileError(too_large(d->total, d->max_bytes));
    }
    // Only a read that returned nothing leaves the buffer short. A file ending exactly at the
    // buffer's end is noticed on the next call, which returns the carried line or false.
    const bool eof = filled < d->buffer.size();
    const char* begin = d->buffer.constData();
    if (eof) {
        d->at_end = true;
        d->filled = filled;
        d->carry_from = filled;
        if (filled == 0)
            return false;
        piece = std::string_view(begin, std::size_t(filled));
        return true;
    }
    // Whole lines only: up to the last line feed (a CR LF pair is never cut).
    const char* last = begin + filled;
    while (last > begin && last[-1] != '\n')
        --last;
    d->filled = filled;
    d->carry_from = last - begin;
    piece = std::string_view(begin, std::size_t(last - begin));
    // carry_from is now 0 and the buffer full, so the nested call doubles the buffer and keeps the
    // bytes. Doubling also keeps the recursion shallow.
    if (piece.empty())
        return next(piece);  // one line longer than a block: read on
    return true;
}

std::string_view trimmed(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool is_blank_line(std::string_view line)
{
    for (char c : line)
        if (!is_blank(c))
            return false;
    return true;
}

char first_char(std::string_view line)
{
    for (char c : line)
        if (!is_blank(c))
            return c;
    return 0;
}

namespace {
inline char lower(char c)
{
    // ASCII only and independent of the locale; bytes of multi-byte characters pass unchanged.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
} // namespace

bool starts_with_nocase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != lower(prefix[i]))
            return false;
    return true;
}

bool contains_nocase(std::string_view s, std::string_view needle)
{
    // Must come before needle[0] is read; an empty needle is found in every text.
    if (needle.empty())
        return true;
    if (s.size() < needle.size())
        return false;
    const char first = lower(needle[0]);
    for (std::size_t i = 0; i + needle.size() <= s.size(); ++i)
        if (lower(s[i]) == first && starts_with_nocase(s.substr(i), needle))
            return true;
    return false;
}

// Checks the whole field's syntax by hand, then computes the value directly or through from_chars.
// "-1.5e3" gives mantissa 15, decimals 1 and exponent 3, so power is 2 and the result -1500. out
// is written only on success.
bool parse_double_slow(std::string_view field, double& out)
{
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = field.data();
    const char* const e = p + field.size();
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    const char* const number_start = p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int decimals = 0;
    while (p < e && unsigned(*p - '0') < 10) {
        // May wrap around on long fields; the limit of 19 digits below keeps a wrapped value from
        // being used.
        mantissa = mantissa * 10 + unsigned(*p - '0');
        ++digits;
        ++p;
    }
    if (p < e && *p == '.') {
        ++p;
        while (p < e && unsigned(*p - '0') < 10) {
            mantissa = mantissa * 10 + unsigned(*p - '0');
            ++digits;
            ++decimals;
            ++p;
        }
    }
    if (digits == 0)
        return false;
    int exponent = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < e && (*p == '+' || *p == '-'))
            exp_negative = *p++ == '-';
        if (p >= e || unsigned(*p - '0') >= 10)
            return false;
        while (p < e && unsigned(*p - '0') < 10) {
            // Stops growing at six digits, so a huge exponent cannot overflow the int, while its
            // remaining digits are still consumed.
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (exp_negative)
            exponent = -exponent;
    }
    if (p != e)
        return false;
    const int power = exponent - decimals;
    // Both the digits and 10^|power| are exact doubles here, so one correctly rounded
    // multiplication or division gives the correctly rounded value.
    if (digits <= 19 && mantissa <= (std::uint64_t(1) << 53) && power >= -22 && power <= 22) {
        double v = double(mantissa);
        v = power < 0 ? v / POW10[-power] : v * POW10[power];
        out = negative ? -v : v;
        return true;
    }
    double v = 0;
    // Starts after the sign because from_chars refuses a leading plus; the sign is applied
    // afterwards.
    const auto result = std::from_chars(number_start, e, v, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != e || !std::isfinite(v))
        return false;
    out = negative ? -v : v;
    return true;
}

std::optional<int> integer(std::string_view field)
{
    const char* p = field.data();
    const char* const e = p + field.size();
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p >= e)
        return std::nullopt;
    std::int64_t v = 0;
    for (; p < e; ++p) {
        if (unsigned(*p - '0') >= 10)
            return std::nullopt;
        v = v * 10 + (*p - '0');
        // Tested after every digit, so v cannot overflow however long the field is. The exact int
        // range is checked once the sign is known, which lets -2147483648 through.
        if (v > std::int64_t(1) << 32)
            return std::nullopt;
    }
    v = negative ? -v : v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

std::optional<int> truncated_int(std::string_view field)
{
    double v;
    if (!parse_double(field, v))
        return std::nullopt;
    return text::checked_int(v);
}

std::string_view columns(std::string_view line, int first, int last)
{
    if (first < 1)
        first = 1;
    // Testing last against first, already at least 1, also rules out a negative last before the
    // casts to size_t.
    if (last < first || std::size_t(first) > line.size())
        return {};
    const std::size_t b = std::size_t(first - 1);
    // For "ABCDEF" with columns 3 to 9, b is 2 and n is 6 - 2 = 4, giving "CDEF".
    const std::size_t n = std::min(line.size(), std::size_t(last)) - b;
    return line.substr(b, n);
}

} // namespace edit_orvel::core::file_bytes
