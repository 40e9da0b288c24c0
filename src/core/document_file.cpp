// How a document's bytes on disk become the editor's text and back, so that a save changes only what was edited.
#include "core/document_file.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>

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
    result.text = std::move(text);
    return result;
}

std::optional<QByteArray> encode(const QString& text, const Format& format)
{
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
