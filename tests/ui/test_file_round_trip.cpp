// Files come back as they were read: opened and saved through the window, byte for byte.
#include "window_fixture.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QTextBlock>

namespace test_file_round_trip {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using edit_orvel::ui::test_support::read_file;

namespace {

// The path is joined from string literals at compile time, so EDIT_ORVEL_TESTDATA has to expand to
// a string literal. fixture("crlf") reads the file crlf.qcf in the files folder under it.
QByteArray fixture(const char* name)
{
    return read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/files/") + QString::fromLatin1(name) + QStringLiteral(".qcf"));
}

// Tests compare what is on disk with what open_copy read. Both fields describe the last file
// opened, so a test that opens several has to finish its comparisons before the next open_copy
// overwrites them.
class RoundTrip : public test_support::WindowTest {
protected:
    // A copy of the fixture in the test's folder, opened into a tab.
    QcfEditor* open_copy(const char* name)
    {
        // The bytes are kept before the window sees the file, so later comparisons rest on the
        // fixture and not on anything the editor produced.
        original = fixture(name);
        path = file(QString::fromLatin1(name) + QStringLiteral(".qcf"), original);
        // The result may be null, as when the user declines a binary file. Callers check it before
        // using the editor.
        return window->open_path(path);
    }
    QByteArray original;
    QString path;
};

// The name serves twice: as the fixture's file stem and as the suffix of the generated test name.
// It must therefore be unique in the table and hold only letters, digits and underscores, as
// GoogleTest requires.
struct UnchangedCase {
    const char* name;
    QString note; // what the status bar says on opening
};

class SavedUnchanged : public RoundTrip, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(SavedUnchanged, WritesTheBytesItRead)
{
    QcfEditor* editor = open_copy(GetParam().name);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(status(), GetParam().note);
    // The file already holds these bytes, so equality after this save would hold even if nothing
    // were written. Save As below goes to a path with no file yet, which shows that the bytes
    // really are produced.
    ASSERT_TRUE(window->save_current());
    EXPECT_EQ(read_file(path), original);
    // Save As writes the same way.
    const QString other = dir.filePath(QStringLiteral("other.qcf"));
    // The answer is queued before the call that asks for it. Each entry is itself a list of paths,
    // hence the inner braces.
    prompter->chosen_files.push_back({other});
    ASSERT_TRUE(window->save_current_as());
    EXPECT_EQ(read_file(other), original);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SavedUnchanged,
    ::testing::Values(UnchangedCase{"lf", QStringLiteral("Ready")}, UnchangedCase{"crlf", QStringLiteral("Ready")},
                      UnchangedCase{"bom", QStringLiteral("Ready")},
                      UnchangedCase{"latin1", QStringLiteral("Not UTF-8: read as Latin-1 and saved as Latin-1.")},
                      UnchangedCase{"separators", QStringLiteral("Ready")},
                      // A paragraph separator and the frame marks in a comment.
                      UnchangedCase{"breaks", QStringLiteral("Ready")}),
    [](const auto& row) { return std::string(row.param.name); });

// The change is described twice, as editor text and as disk bytes. In the latin1 row the text
// holds U+00E9 and new_bytes the single byte E9, so a save that switched encoding would fail.
struct RoundTripEdit {
    const char* name;
    int line;           // 0-based line to change
    QString new_line;
    QByteArray old_bytes; // that line's bytes on disk before and after
    QByteArray new_bytes;
};

class OneLineEdited : public RoundTrip, public ::testing::WithParamInterface<RoundTripEdit> {};

TEST_P(OneLineEdited, ChangesOnlyThatLineOnDisk)
{
    const RoundTripEdit& c = GetParam();
    QcfEditor* editor = open_copy(c.name);
    ASSERT_NE(editor, nullptr);
    // Lines in file_text() are parted by a bare line feed even for a CR LF file. A final line feed
    // gives an empty last element, and handing that back to replace_lines keeps the file's ending.
    QStringList lines = editor->file_text().split(QLatin1Char('\n'));
    lines[c.line] = c.new_line;
    editor->replace_lines(lines);
    ASSERT_TRUE(window->save_current());
    QByteArray expected = original;
    // Only the first occurrence is replaced, so old_bytes must not appear earlier in the fixture
    // than the line being edited.
    const qsizetype at = expected.indexOf(c.old_bytes);
    // A row that does not match its fixture stops here, before position -1 could be used to build
    // the expected bytes.
    ASSERT_GE(at, 0);
    expected.replace(at, c.old_bytes.size(), c.new_bytes);
    EXPECT_EQ(read_file(path), expected);
}

// The separators row has no line ending in its bytes because that file stops right after its last
// line. The other rows include theirs, so a changed ending would show.
INSTANTIATE_TEST_SUITE_P(
    Files, OneLineEdited,
    ::testing::Values(
        RoundTripEdit{"crlf", 2, QStringLiteral("   2   5   1"), QByteArray("   1   5   1\r\n"), QByteArray("   2   5   1\r\n")},
        RoundTripEdit{"latin1", 2, QStringLiteral("   1   5   2 ! \u00e9"), QByteArray("   1   5   1\r\n"),
                 QByteArray("   1   5   2 ! \xe9\r\n")},
        RoundTripEdit{"separators", 2, QStringLiteral("   7   5   1"), QByteArray("   1   5   1"), QByteArray("   7   5   1")},
        RoundTripEdit{"bom", 0, QStringLiteral("COMM Silicon"), QByteArray("COMM Ceria\n"), QByteArray("COMM Silicon\n")},
        RoundTripEdit{"breaks", 2, QStringLiteral("   2   5   1"), QByteArray("   1   5   1\n"), QByteArray("   2   5   1\n")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RoundTrip, TheEditorKeepsNoBreakSpacesAndLineSeparatorsInItsLines)
{
    QcfEditor* editor = open_copy("separators");
    ASSERT_NE(editor, nullptr);
    // U+2028 stays inside its block. Counted as a line break it would make four blocks here.
    EXPECT_EQ(editor->blockCount(), 3);
    // QTextDocument::toPlainText() turns a no-break space into a plain space and U+2028 into a
    // line feed. Text for saving has to keep both, or the file would change without an edit.
    EXPECT_EQ(editor->file_text(), QStringLiteral("COMM Ceria\u00a0sample\n! a\u2028b\n   1   5   1"));
}

TEST_F(RoundTrip, AParagraphSeparatorOrAFrameMarkInACommentSplitsNoLine)
{
    QcfEditor* editor = open_copy("breaks");
    ASSERT_NE(editor, nullptr);
    // Three lines and the empty one after the last line feed, as the file has them.
    EXPECT_EQ(editor->blockCount(), 4);
    // Only the start of the line is compared, which leaves open how the mark is held inside the
    // block. That it comes back intact is proved by the byte comparison at the end.
    EXPECT_TRUE(editor->document()->findBlockByNumber(1).text().startsWith(QStringLiteral("! a")));
    // The same after a reload from disk.
    window->_reload_from_disk(editor, path);
    EXPECT_EQ(editor->blockCount(), 4);
    ASSERT_TRUE(window->save_current());
    EXPECT_EQ(read_file(path), original);
}

TEST_F(RoundTrip, SavingAsUtf8AFileReadAsLatin1KeepsItsUtf8LettersAndConvertsOnlyTheStrayByte)
{
    // UTF-8 letters and one Latin-1 byte, written by two programs.
    original = QByteArray("COMM Fe\xC3\x85 \xE9tude\n! \xE2\x9C\x93 checked\n   1   5   1\n");
    // E9 announces a three-byte UTF-8 sequence, but the "t" after it is no continuation byte. That
    // one spot makes the whole file invalid as UTF-8, so it is read as Latin-1.
    path = file(QStringLiteral("both.qcf"), original);
    QcfEditor* editor = window->open_path(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->file_format.encoding, core::document_file::Encoding::Latin1);
    QStringList lines = editor->file_text().split(QLatin1Char('\n'));
    // The euro sign lies beyond U+00FF, so Latin-1 cannot hold it and the save has to ask. The
    // first two lines stay untouched to show what the conversion does to them.
    lines[2] = QStringLiteral("   1   5   1 ! 10 \u20ac");
    editor->replace_lines(lines);
    prompter->buttons.push_back(QMessageBox::Yes);

    ASSERT_TRUE(window->save_current());
    ASSERT_EQ(message_titles(), QStringList{QStringLiteral("Save as UTF-8")});
    // C3 85 must pass through as it is. Encoding its two Latin-1 characters one by one would give
    // C3 83 C2 85. Only the lone E9 is converted, to C3 A9.
    const QByteArray utf8("COMM Fe\xC3\x85 \xC3\xA9tude\n! \xE2\x9C\x93 checked\n   1   5   1 ! 10 \xE2\x82\xAC\n");
    EXPECT_EQ(read_file(path), utf8);
    // The tab reads as the file does now, saved.
    EXPECT_EQ(editor->file_text(), QStringLiteral("COMM Fe\u00c5 \u00e9tude\n! \u2713 checked\n   1   5   1 ! 10 \u20ac\n"));
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(window->_tab_title_of(editor), QStringLiteral("both.qcf"));
    // The next save writes the same bytes and asks nothing.
    prompter->messages.clear();
    ASSERT_TRUE(window->save_current());
    EXPECT_EQ(read_file(path), utf8);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(RoundTrip, MixedLineEndingsAreWrittenWithTheFirstLinesAndSaidSo)
{
    QcfEditor* editor = open_copy("mixed");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(status(), QStringLiteral("Mixed line endings: saving writes every line with the first line's ending (CR LF)."));
    ASSERT_TRUE(window->save_current());
    // The expected bytes are spelled out because this save is meant to differ from the original.
    EXPECT_EQ(read_file(path), QByteArray("COMM Ceria\r\n! Job Npr Nph\r\n   1   5   1\r\nEND\r\n"));
}

TEST_F(RoundTrip, ANewFileIsSavedWithThePlatformsLineEnding)
{
    QcfEditor* editor = window->new_file();
    editor->setPlainText(QStringLiteral("a\nb\n"));
    const QString target = dir.filePath(QStringLiteral("new.qcf"));
    prompter->chosen_files.push_back({target});
    // A new file has no path yet, so saving it asks for one and takes the target queued above.
    ASSERT_TRUE(window->save_current());
#ifdef Q_OS_WIN
    EXPECT_EQ(read_file(target), QByteArray("a\r\nb\r\n"));
#else
    EXPECT_EQ(read_file(target), QByteArray("a\nb\n"));
#endif
}

TEST_F(RoundTrip, ReloadingTakesTheFormatTheFileHasNow)
{
    QcfEditor* editor = open_copy("lf");
    ASSERT_NE(editor, nullptr);
    // Another program rewrote it with CR LF line ends.
    QByteArray crlf = original;
    // This works because the lf fixture has no carriage returns. An existing CR LF would become CR
    // CR LF.
    crlf.replace("\n", "\r\n");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(crlf);
    // Closing flushes the buffered bytes, so the reload reads the complete file.
    out.close();
    window->_reload_from_disk(editor, path);
    ASSERT_TRUE(window->save_current());
    // Had the editor kept the format from its first opening, this save would have written bare
    // line feeds.
    EXPECT_EQ(read_file(path), crlf);
}

TEST_F(RoundTrip, ALatin1FileGivenACharacterBeyondLatin1AsksBeforeSavingAsUtf8)
{
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QcfEditor* editor = open_copy("latin1");
        ASSERT_NE(editor, nullptr);
        QStringList lines = editor->file_text().split(QLatin1Char('\n'));
        lines[0] = QStringLiteral("COMM Ceria 10 \u20ac");
        editor->replace_lines(lines);
        // Messages from the previous round would otherwise add to the titles checked below.
        prompter->messages.clear();
        prompter->buttons.push_back(answer);
        const bool saved = window->save_current();
        ASSERT_EQ(message_titles(), QStringList{QStringLiteral("Save as UTF-8")});
        EXPECT_EQ(prompter->messages.first().default_button, QMessageBox::No);
        if (answer == QMessageBox::No) {
            // Nothing written: the old bytes stay, the tab stays unsaved.
            EXPECT_FALSE(saved);
            EXPECT_EQ(read_file(path), original);
            EXPECT_TRUE(editor->document()->isModified());
        } else {
            EXPECT_TRUE(saved);
            // The two accented letters took one byte each in Latin-1 and take two now, while the
            // CR LF endings stay as they were.
            EXPECT_EQ(read_file(path),
                      QByteArray("COMM Ceria 10 \xe2\x82\xac\r\n! measured by \xc3\x85ngstr\xc3\xb6m lab\r\n   1   5   1\r\n"));
            // From now on it is a UTF-8 file: the next save asks nothing.
            prompter->messages.clear();
            EXPECT_TRUE(window->save_current());
            EXPECT_TRUE(prompter->messages.isEmpty());
        }
        // After No the tab still holds unsaved changes, so these are dropped first. Both rounds
        // use the same path, and closing the tab lets the second begin with a new one.
        forget_changes();
        ASSERT_TRUE(window->close_tab(window->tabs->indexOf(editor)));
    }
}

struct BinaryCase {
    const char* name;
    QMessageBox::StandardButton answer;
    bool opened;
};

class BinaryFile : public RoundTrip, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryFile, IsOpenedOnlyWhenTheUserSaysSo)
{
    // The question comes up inside open_path, so its answer must be waiting before open_copy is
    // called.
    prompter->buttons.push_back(GetParam().answer);
    QcfEditor* editor = open_copy("binary");
    ASSERT_EQ(message_titles(), QStringList{QStringLiteral("Open binary file")});
    const MessageRequest& question = prompter->messages.first();
    EXPECT_EQ(question.text, QStringLiteral("binary.qcf holds NUL bytes: it looks like a binary file, not a text file. "
                                            "Saving it from the editor may damage it.\n\nOpen it anyway?"));
    EXPECT_EQ(question.default_button, QMessageBox::No);
    EXPECT_EQ(editor != nullptr, GetParam().opened);
    EXPECT_EQ(window->tabs->count(), GetParam().opened ? 1 : 0);
    // Declining leaves no trace: no tab, no recent entry and no watch on the file.
    EXPECT_EQ(window->_recent_files().contains(path), GetParam().opened);
    EXPECT_EQ(window->file_watcher->files().contains(path), GetParam().opened);
    if (editor) {
        // Opened on purpose and saved untouched, it keeps every byte.
        ASSERT_TRUE(window->save_current());
        EXPECT_EQ(read_file(path), original);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, BinaryFile,
                         ::testing::Values(BinaryCase{"no", QMessageBox::No, false}, BinaryCase{"yes", QMessageBox::Yes, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_file_round_trip
