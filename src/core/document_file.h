// How a document's bytes on disk become the editor's text and back, so that a save changes only what was edited.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace edit_orvel::core::document_file {

enum class Encoding { Utf8, Latin1 };
enum class LineEnding { Lf, CrLf, Cr };

// The line ending a new file gets on this platform.
LineEnding platform_line_ending();

// How a file was written: kept per tab and used again when it is saved (Save As too).
struct Format {
    Encoding encoding = Encoding::Utf8;
    bool bom = false;                                 // a UTF-8 byte-order mark stood first
    LineEnding line_ending = platform_line_ending();  // the ending of the first line
    bool mixed_line_endings = false;                  // other lines ended differently
    bool operator==(const Format&) const = default;
};

// A file read: its text with every line end as a line feed, and how it was written.
struct Decoded {
    QString text;
    Format format;
    bool holds_nul = false; // a NUL byte: most likely not a text file at all
};

// Reads the bytes as UTF-8 (a byte-order mark taken off and remembered) when they are valid
// UTF-8, otherwise as Latin-1, which keeps every byte; CR LF, CR and LF all become line feeds.
Decoded decode(const QByteArray& bytes);

// The bytes of `text` written as `format` says: each line feed as its line ending, the
// byte-order mark again when there was one. Nothing when the encoding cannot hold every
// character of the text (a Latin-1 file given a character outside Latin-1).
std::optional<QByteArray> encode(const QString& text, const Format& format);

// "CR LF", "LF" or "CR".
QString line_ending_name(LineEnding ending);

// Status-bar notes about a file just read, each a sentence; empty for a plain UTF-8 file
// with one kind of line ending.
QString format_note(const Format& format);

} // namespace edit_orvel::core::document_file
