// Reading a document's bytes into text and writing them back exactly as they were read.
#include <gtest/gtest.h>

#include "core/document_file.h"

#include <QFile>

namespace test_document_file {

namespace df = edit_orvel::core::document_file;

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(EDIT_ORVEL_TESTDATA "/files/") + QString::fromLatin1(name) + QStringLiteral(".qcf"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

struct FileCase {
    const char* name;          // fixture under testdata/files, also the row's name
    QString text;              // what the editor holds
    df::Encoding encoding;
    bool bom;
    df::LineEnding line_ending;
    bool mixed;
    bool holds_nul;
};

const FileCase FILE_CASES[] = {
    {"lf", QStringLiteral("COMM Ceria\n! Job Npr Nph\n   1   5   1\n!Phase 1 ! comment\nEND\n"), df::Encoding::Utf8, false,
     df::LineEnding::Lf, false, false},
    {"crlf", QStringLiteral("COMM Ceria\n! Job Npr Nph\n   1   5   1\nEND\n"), df::Encoding::Utf8, false, df::LineEnding::CrLf,
     false, false},
    {"bom", QStringLiteral("COMM Ceria\n! Job Npr Nph\n   1   5   1\n"), df::Encoding::Utf8, true, df::LineEnding::Lf, false,
     false},
    {"latin1", QStringLiteral("COMM Ceria\n! measured by \u00c5ngstr\u00f6m lab\n   1   5   1\n"), df::Encoding::Latin1, false,
     df::LineEnding::CrLf, false, false},
    {"separators", QStringLiteral("COMM Ceria\u00a0sample\n! a\u2028b\n   1   5   1"), df::Encoding::Utf8, false,
     df::LineEnding::Lf, false, false},
    {"mixed", QStringLiteral("COMM Ceria\n! Job Npr Nph\n   1   5   1\nEND\n"), df::Encoding::Utf8, false, df::LineEnding::CrLf,
     true, false},
    // U+2029, U+FDD0 and U+FDD1, which the editor would take for breaks, stand in the text
    // as private-use characters the file does not hold (it holds U+F8FF).
    {"breaks", QStringLiteral("COMM Ceria\n! a\uf8feb, frame marks \uf8fdx\uf8fc and a private \uf8ff\n   1   5   1\n"),
     df::Encoding::Utf8, false, df::LineEnding::Lf, false, false},
};

class DocumentFileFixtures : public ::testing::TestWithParam<FileCase> {};

} // namespace

TEST_P(DocumentFileFixtures, DecodesTextAndFormat)
{
    const FileCase& c = GetParam();
    const QByteArray bytes = fixture(c.name);
    ASSERT_FALSE(bytes.isEmpty());
    const df::Decoded decoded = df::decode(bytes);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.format.encoding, c.encoding);
    EXPECT_EQ(decoded.format.bom, c.bom);
    EXPECT_EQ(decoded.format.line_ending, c.line_ending);
    EXPECT_EQ(decoded.format.mixed_line_endings, c.mixed);
    EXPECT_EQ(decoded.holds_nul, c.holds_nul);
}

TEST_P(DocumentFileFixtures, EncodesBackTheSameBytesUnlessEndingsWereMixed)
{
    const FileCase& c = GetParam();
    const QByteArray bytes = fixture(c.name);
    const df::Decoded decoded = df::decode(bytes);
    const std::optional<QByteArray> again = df::encode(decoded.text, decoded.format);
    ASSERT_TRUE(again.has_value());
    if (!c.mixed) {
        EXPECT_EQ(*again, bytes);
    } else {
        // Every line takes the first line's ending; nothing else changes.
        QByteArray expected = bytes;
        expected.replace("\r\n", "\n").replace('\n', "\r\n");
        EXPECT_EQ(*again, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DocumentFileFixtures, ::testing::ValuesIn(FILE_CASES),
                         [](const ::testing::TestParamInfo<FileCase>& row) { return std::string(row.param.name); });

TEST(DocumentFile, LineEndingsAreFoundFromTheFirstLineAndMixesNoted)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        df::LineEnding ending;
        bool mixed;
        QString text;
    };
    const Case cases[] = {
        {"lone CR", QByteArray("a\rb\r"), df::LineEnding::Cr, false, QStringLiteral("a\nb\n")},
        {"CR LF then LF", QByteArray("a\r\nb\nc"), df::LineEnding::CrLf, true, QStringLiteral("a\nb\nc")},
        {"LF then CR", QByteArray("a\nb\rc"), df::LineEnding::Lf, true, QStringLiteral("a\nb\nc")},
        {"CR then CR LF", QByteArray("a\rb\r\n"), df::LineEnding::Cr, true, QStringLiteral("a\nb\n")},
        {"CR LF split over a CR", QByteArray("a\r\r\nb"), df::LineEnding::Cr, true, QStringLiteral("a\n\nb")},
        {"no line end", QByteArray("a"), df::platform_line_ending(), false, QStringLiteral("a")},
        {"empty", QByteArray(), df::platform_line_ending(), false, QString()},
    };
    for (const Case& c : cases) {
        const df::Decoded decoded = df::decode(c.bytes);
        EXPECT_EQ(decoded.format.line_ending, c.ending) << c.name;
        EXPECT_EQ(decoded.format.mixed_line_endings, c.mixed) << c.name;
        EXPECT_EQ(decoded.text, c.text) << c.name;
    }
}

TEST(DocumentFile, InvalidUtf8AnywhereIsReadAsLatin1ByteForByte)
{
    // Valid UTF-8 before the bad byte must not be decoded as UTF-8 and the rest as Latin-1:
    // the whole file is one encoding, so every byte comes back.
    const QByteArray bytes("\xC3\xA9 then \xC5 alone\n");
    const df::Decoded decoded = df::decode(bytes);
    EXPECT_EQ(decoded.format.encoding, df::Encoding::Latin1);
    EXPECT_EQ(decoded.text, QStringLiteral("\u00c3\u00a9 then \u00c5 alone\n"));
    EXPECT_EQ(df::encode(decoded.text, decoded.format), bytes);

    // A byte-order mark followed by invalid bytes is three Latin-1 characters, kept as text.
    const QByteArray marked("\xEF\xBB\xBF\xE9t\xE9");
    const df::Decoded latin = df::decode(marked);
    EXPECT_EQ(latin.format.encoding, df::Encoding::Latin1);
    EXPECT_FALSE(latin.format.bom);
    EXPECT_EQ(df::encode(latin.text, latin.format), marked);

    // A truncated multi-byte sequence at the very end is invalid too.
    EXPECT_EQ(df::decode(QByteArray("ok \xE2\x80")).format.encoding, df::Encoding::Latin1);
}

TEST(DocumentFile, NulBytesAreReported)
{
    const df::Decoded decoded = df::decode(fixture("binary"));
    EXPECT_TRUE(decoded.holds_nul);
    EXPECT_FALSE(df::decode(QByteArray("plain\n")).holds_nul);
    // Valid UTF-8 with a NUL is still reported: NUL is what marks a binary file.
    EXPECT_TRUE(df::decode(QByteArray("a\0b", 3)).holds_nul);
    // In a file that ends its lines in CR LF as in one that ends them in LF alone.
    EXPECT_TRUE(df::decode(QByteArray("a\r\nb\0c\r\n", 8)).holds_nul);
    EXPECT_FALSE(df::decode(QByteArray("a\r\nb\r\n")).holds_nul);
}

TEST(DocumentFile, EncodingWritesTheFormatsEndingAndMark)
{
    const QString text = QStringLiteral("\u00c5\nb\n");
    EXPECT_EQ(df::encode(text, {df::Encoding::Utf8, true, df::LineEnding::CrLf, false, {}}),
              QByteArray("\xEF\xBB\xBF\xC3\x85\r\nb\r\n"));
    EXPECT_EQ(df::encode(text, {df::Encoding::Latin1, false, df::LineEnding::Cr, false, {}}), QByteArray("\xC5\rb\r"));
    EXPECT_EQ(df::encode(text, {df::Encoding::Utf8, false, df::LineEnding::Lf, false, {}}), QByteArray("\xC3\x85\nb\n"));
    // A new file's text in a file of its own: nothing added at the end.
    EXPECT_EQ(df::encode(QStringLiteral("a\nb"), df::Format{}), QByteArray(df::platform_line_ending() == df::LineEnding::CrLf
                                                                                ? "a\r\nb"
                                                                                : "a\nb"));
}

TEST(DocumentFile, Latin1CannotHoldCharactersBeyondIt)
{
    const df::Format latin1{df::Encoding::Latin1, false, df::LineEnding::Lf, false, {}};
    EXPECT_EQ(df::encode(QStringLiteral("10 \u20ac"), latin1), std::nullopt);
    EXPECT_EQ(df::encode(QStringLiteral("\u00ff"), latin1), QByteArray("\xFF"));
}

TEST(DocumentFile, StandInsAreWrittenBackAsTheCharactersTheyStandFor)
{
    const df::Decoded decoded = df::decode(fixture("breaks"));
    ASSERT_EQ(decoded.format.stand_ins.size(), 3);
    EXPECT_EQ(decoded.format.stand_ins[0], qMakePair(QChar(0x2029), QChar(0xF8FE)));
    // An edited text keeps them where they now stand; a stand-in typed or pasted elsewhere
    // is written as the character it stands for too.
    QString edited = decoded.text;
    edited.replace(QStringLiteral("COMM Ceria"), QStringLiteral("COMM Silicon \uf8fe"));
    EXPECT_EQ(df::encode(edited, decoded.format),
              QByteArray("COMM Silicon \xE2\x80\xA9\n! a\xE2\x80\xA9" "b, frame marks \xEF\xB7\x90x\xEF\xB7\x91 and a private "
                         "\xEF\xA3\xBF\n   1   5   1\n"));
    // A file without them is read and written as it always was.
    EXPECT_TRUE(df::decode(fixture("lf")).format.stand_ins.isEmpty());
}

TEST(DocumentFile, Utf8WhereValidKeepsLettersAndConvertsOnlyStrayBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes; // the file, read as Latin-1
        QString extra;    // characters beyond Latin-1 typed at its end
        QString text;     // the text as UTF-8 where valid
    };
    const Case cases[] = {
        {"two-byte letter beside a stray byte", "Fe\xC3\x85 \xE9tude", QString(), QStringLiteral("Fe\u00c5 \u00e9tude")},
        {"three- and four-byte letters", "\xE2\x9C\x93 \xF0\x9F\x98\x80 \xFF", QString(),
         QStringLiteral("\u2713 \U0001F600 \u00ff")},
        {"an overlong form stays bytes", "\xC0\x80 \xE0\x80\xAF", QString(), QStringLiteral("\u00c0\u0080 \u00e0\u0080\u00af")},
        {"a surrogate stays bytes", "\xED\xA0\x80", QString(), QStringLiteral("\u00ed\u00a0\u0080")},
        {"past U+10FFFF stays bytes", "\xF4\x90\x80\x80", QString(), QStringLiteral("\u00f4\u0090\u0080\u0080")},
        {"a sequence cut at the end", "ok \xE2\x82", QString(), QStringLiteral("ok \u00e2\u0082")},
        {"a typed letter after a lead byte", "\xC3", QStringLiteral("\u20ac"), QStringLiteral("\u00c3\u20ac")},
        {"a typed letter kept", "\xC3\xA9 ", QStringLiteral("\u20ac"), QStringLiteral("\u00e9 \u20ac")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(df::utf8_where_valid(QString::fromLatin1(c.bytes) + c.extra), c.text) << c.name;
}

TEST(DocumentFile, NotesSayWhatIsUnusual)
{
    EXPECT_EQ(df::format_note(df::decode(fixture("lf")).format), QString());
    EXPECT_EQ(df::format_note(df::decode(fixture("crlf")).format), QString());
    EXPECT_EQ(df::format_note(df::decode(fixture("latin1")).format),
              QStringLiteral("Not UTF-8: read as Latin-1 and saved as Latin-1."));
    EXPECT_EQ(df::format_note(df::decode(fixture("mixed")).format),
              QStringLiteral("Mixed line endings: saving writes every line with the first line's ending (CR LF)."));
}

} // namespace test_document_file
