// How a document's bytes on disk become the editor's text and back, so that a save changes only what was edited.
#include "core/document_file.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace edit_orvel::core::document_file {

namespace {

const QByteArray UTF8_BOM("\xEF\xBB\xBF", 3);

// Every CR LF and lone CR of the text made a line feed, in one pass.
void normalise_line_ends(QString& text)
{
    QChar* out = text.data();
    const QChar* in = out;
    const QChar* end = in + text.size();
    for (; in != end; ++in) {
        if (*in == u'\r') {
            *out++ = u'\n';
            if (in + 1 != end && in[1] == u'\n')
                ++in;
        } else {
            *out++ = *in;
        }
    }
    text.truncate(out - text.constData());
}

} // namespace

LineEnding platform_line_ending()
{
#ifdef Q_OS_WIN
    return LineEnding::CrLf;
#else
    return LineEnding::Lf;
#endif
}

Decoded decode(const QByteArray& bytes)
{
    Decoded result;
    // The line endings present, in the order met, and NUL bytes. A text without a carriage
    // return (most are) ends its lines in line feeds alone: only one with carriage returns
    // is looked at byte by byte.
    int crlf = 0;
    int lf = 0;
    int cr = 0;
    std::optional<LineEnding> first;
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    result.holds_nul = bytes.contains('\0');
    if (!bytes.contains('\r')) {
        if (bytes.contains('\n')) {
            lf = 1;
            first = LineEnding::Lf;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n') {
                ++lf;
                if (!first)
                    first = LineEnding::Lf;
            } else if (c == '\r') {
                if (i + 1 < n && data[i + 1] == '\n') {
                    ++crlf;
                    ++i;
                    if (!first)
                        first = LineEnding::CrLf;
                } else {
                    ++cr;
                    if (!first)
                        first = LineEnding::Cr;
                }
            }
        }
    }
    if (first)
        result.format.line_ending = *first;
    result.format.mixed_line_endings = (crlf > 0) + (lf > 0) + (cr > 0) > 1;

    const bool bom = bytes.startsWith(UTF8_BOM);
    const QByteArrayView body = bom ? QByteArrayView(bytes).sliced(UTF8_BOM.size()) : QByteArrayView(bytes);
    // Stateless, and a second mark after the first is text like any other.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(body);
    if (utf8.hasError()) {
        // Not UTF-8: most often a Latin-1 letter in a comment written by an older program.
        // Latin-1 maps every byte to one character, so saving gives the same bytes back.
        text = QString::fromLatin1(bytes);
        result.format.encoding = Encoding::Latin1;
        result.format.bom = false;
    } else {
        result.format.encoding = Encoding::Utf8;
        result.format.bom = bom;
    }
    if (crlf + cr > 0)
        normalise_line_ends(text);
    put_stand_ins(text, result.format);
    result.text = std::move(text);
    return result;
}

std::optional<QByteArray> encode(const QString& given, const Format& format)
{
    QString restored;
    if (!format.stand_ins.isEmpty()) {
        restored = given;
        for (const auto& [own, stand_in] : format.stand_ins)
            restored.replace(stand_in, own);
    }
    const QString& text = format.stand_ins.isEmpty() ? given : restored;
    QByteArray bytes;
    if (format.encoding == Encoding::Latin1) {
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; }))
            return std::nullopt;
        bytes = text.toLatin1();
    } else {
        bytes = text.toUtf8();
        if (format.bom)
            bytes.prepend(UTF8_BOM);
    }
    switch (format.line_ending) {
    case LineEnding::Lf:
        break;
    case LineEnding::CrLf: {
        // One pass into a buffer of the final size, instead of a replace that grows it.
        const qsizetype lines = bytes.count('\n');
        if (lines == 0)
            break;
        QByteArray out(bytes.size() + lines, Qt::Uninitialized);
        char* to = out.data();
        const char* from = bytes.constData();
        const char* const end = from + bytes.size();
        while (from != end) {
            const char* line_feed = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
            const char* stop = line_feed ? line_feed : end;
            std::memcpy(to, from, size_t(stop - from));
            to += stop - from;
            if (!line_feed)
                break;
            *to++ = '\r';
            *to++ = '\n';
            from = line_feed + 1;
        }
        bytes = std::move(out);
        break;
    }
    case LineEnding::Cr:
        bytes.replace('\n', '\r');
        break;
    }
    return bytes;
}

namespace {

// The characters the editor's text takes for breaks between its lines and frames.
constexpr char16_t BREAK_CHARACTERS[] = {u'\u2029', u'\uFDD0', u'\uFDD1'};
// The private-use area, from whose end the stand-ins are taken.
constexpr char16_t PRIVATE_FIRST = 0xE000;
constexpr char16_t PRIVATE_LAST = 0xF8FF;

} // namespace

void put_stand_ins(QString& text, Format& format)
{
    QList<char16_t> present;
    for (const char16_t c : BREAK_CHARACTERS)
        if (text.contains(QChar(c)))
            present << c;
    if (present.isEmpty())
        return;
    // A stand-in is a private-use character neither the text nor another stand-in holds, so
    // that writing it back as the character it stands for changes nothing else.
    std::vector<bool> taken(PRIVATE_LAST - PRIVATE_FIRST + 1, false);
    for (const QChar c : std::as_const(text))
        if (c.unicode() >= PRIVATE_FIRST && c.unicode() <= PRIVATE_LAST)
            taken[c.unicode() - PRIVATE_FIRST] = true;
    for (const auto& [own, stand_in] : std::as_const(format.stand_ins))
        taken[stand_in.unicode() - PRIVATE_FIRST] = true;
    char16_t next = PRIVATE_LAST;
    for (const char16_t c : std::as_const(present)) {
        while (next >= PRIVATE_FIRST && taken[next - PRIVATE_FIRST])
            --next;
        if (next < PRIVATE_FIRST)
            return; // a text holding every private-use character: read as the toolkit reads it
        taken[next - PRIVATE_FIRST] = true;
        text.replace(QChar(c), QChar(next));
        format.stand_ins.append({QChar(c), QChar(next)});
    }
}

QString utf8_where_valid(const QString& latin1_text)
{
    const QString& text = latin1_text;
    const qsizetype n = text.size();
    // The byte a character was read from, or -1 for one beyond Latin-1 (typed since).
    const auto byte_at = [&](qsizetype i) { return text[i].unicode() <= 0xFF ? int(text[i].unicode()) : -1; };
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int lead = byte_at(i);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        // The sequence lengths and second-byte ranges of well-formed UTF-8: no overlong
        // form, no surrogate, nothing past U+10FFFF.
        int length = 0;
        char32_t code = 0;
        int low = 0x80;
        int high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = char32_t(lead & 0x1F);
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = char32_t(lead & 0x0F);
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = char32_t(lead & 0x07);
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            const int b = byte_at(i + k);
            valid = b >= (k == 1 ? low : 0x80) && b <= (k == 1 ? high : 0xBF);
            code = (code << 6) | char32_t(b & 0x3F);
        }
        if (!valid) {
            out += text[i++];
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += length;
    }
    return out;
}

QString line_ending_name(LineEnding ending)
{
    switch (ending) {
    case LineEnding::Lf:
        return QStringLiteral("LF");
    case LineEnding::CrLf:
        return QStringLiteral("CR LF");
    case LineEnding::Cr:
        return QStringLiteral("CR");
    }
    return QString();
}

QString format_note(const Format& format)
{
    QStringList notes;
    if (format.encoding == Encoding::Latin1)
        notes << QStringLiteral("Not UTF-8: read as Latin-1 and saved as Latin-1.");
    if (format.mixed_line_endings)
        notes << QStringLiteral("Mixed line endings: saving writes every line with the first line's ending (%1).")
                     .arg(line_ending_name(format.line_ending));
    return notes.join(QLatin1Char(' '));
}

} // namespace edit_orvel::core::document_file
