// How a document's bytes on disk become the editor's text and back, so that a save changes only what was edited.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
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
    // Characters of the file the editor's text cannot hold as themselves (it takes U+2029,
    // U+FDD0 and U+FDD1 for breaks between its lines and frames), each with the private-use
    // character standing for it in the text: {the file's character, its stand-in}.
    QList<QPair<QChar, QChar>> stand_ins;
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
// A character the editor would take for a line break stands in the text as a private-use
// character (put_stand_ins).
Decoded decode(const QByteArray& bytes);

// The bytes of `text` written as `format` says: each stand-in as the character it stands
// for, each line feed as its line ending, the byte-order mark again when there was one.
// Nothing when the encoding cannot hold every character of the text (a Latin-1 file given
// a character outside Latin-1).
std::optional<QByteArray> encode(const QString& text, const Format& format);

// Replaces each U+2029, U+FDD0 and U+FDD1 of the text by a private-use character that
// neither the text nor another stand-in of `format` holds, and notes the pair in `format`,
// so that a comment holding one comes back byte for byte instead of split in two lines.
void put_stand_ins(QString& text, Format& format);

// The text of a file read as Latin-1 as it reads taken as UTF-8 wherever its bytes are
// well-formed UTF-8 (a UTF-8 file with one stray byte): each valid sequence becomes the
// letter it encodes, every other byte stays the Latin-1 letter it was read as, and a
// character beyond Latin-1 (typed since) is kept.
QString utf8_where_valid(const QString& latin1_text);

// "CR LF", "LF" or "CR".
QString line_ending_name(LineEnding ending);

// Status-bar notes about a file just read, each a sentence; empty for a plain UTF-8 file
// with one kind of line ending.
QString format_note(const Format& format);

} // namespace edit_orvel::core::document_file
