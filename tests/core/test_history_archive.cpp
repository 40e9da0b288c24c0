// The history archive: copies, numbering, the index, and folders holding foreign files.
#include "core/history.h"

#include "qt_printers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_history_archive {

using namespace edit_orvel::core;

namespace {

// Runs the archive through its life in temporary folders: copying a control file and its pattern
// file under the next number, recording label, time and Chi2 in history.json, listing, labelling,
// restoring and clearing. Most tests build a Folder, write a control file beside an empty history,
// call archive() and then compare the returned entry, the listing and the raw bytes on disk.
// Several then damage or delete files by hand to show which facts come from the index and which
// from the files present.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so comparing it with expected content fails without
// a separate check.
QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A refined two-phase control file with CR LF line ends and a Latin-1 byte in its title.
const QByteArray REFINED = "COMM Hematite \xe9tude\r\n"
                           "! Current global Chi2 (Bragg contrib.) =       4.97\r\n"
                           "!Job Npr Nph Nba\r\n"
                           "   0   7   2   4\r\n"
                           "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     5.02\r\n"
                           "!  Data for PHASE number:   2  ==> Current R_Bragg for Pattern#  1:     7.40\r\n";

// Pattern 1 has two figures, one for all points and one for the points with Bragg contributions;
// patterns 2 and 10 have only the first kind. Number 10 also exercises two digits and the key
// order in the index.
const QByteArray SUMMARY = " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  1\n"
                           "  => Chi2:  3.67\n"
                           " ==> RELIABILITY FACTORS FOR POINTS WITH BRAGG CONTRIBUTIONS FOR PATTERN:  1\n"
                           "  => Chi2:  3.13\n"
                           " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  2\n"
                           "  => Chi2:  2.5\n"
                           " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN: 10\n"
                           "  => Chi2:  1.25\n";

// Gives each test its own temporary folder, deleted with the object. The member dir must stay
// declared before qcf, because members are initialised in declaration order and qcf is built from
// dir.
struct Folder {
    QTemporaryDir dir;
    QString qcf = dir.filePath(QStringLiteral("job.qcf"));
    // Only computes the path and creates nothing, so tests can also use it to check that the
    // folder does not exist.
    QDir history() const { return QDir(history::history_dir(qcf)); }
    QString in_history(const char* name) const { return history().filePath(QString::fromLatin1(name)); }
    QString beside(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST(HistoryArchive, FirstArchiveCopiesTheFilesByteForByteAndIndexesThem)
{
    Folder f;
    write(f.qcf, REFINED);
    write(f.beside("job.prf"), "pattern\r\n");
    write(f.beside("job.sum"), SUMMARY);

    const history::Entry entry = history::archive(f.qcf, QStringLiteral("caf\u00e9"));
    EXPECT_EQ(entry.number, 1);
    EXPECT_EQ(entry.path, f.in_history("0001.qcf"));
    // REFINED holds CR LF ends and a Latin-1 byte, so a copy that went through text decoding could
    // differ here.
    EXPECT_EQ(read(entry.path), REFINED);
    EXPECT_EQ(entry.prf_path, f.in_history("0001.prf"));
    EXPECT_EQ(read(f.in_history("0001.prf")), QByteArray("pattern\r\n"));
    EXPECT_EQ(entry.statistics.global_chi2, 4.97);
    EXPECT_EQ(entry.statistics.phases.size(), 2);
    // Two phases come from the 2 under Nph in the value row; without an NPATT row the file counts
    // as one pattern.
    EXPECT_EQ(entry.shape, (history::Shape{2, 1}));
    // For pattern 1 the Bragg figure 3.13 wins over 3.67; patterns 2 and 10 fall back to the
    // figure for all points.
    EXPECT_EQ(entry.pattern_chi2, (QMap<int, double>{{1, 3.13}, {2, 2.5}, {10, 1.25}}));
    // The copy is new: its time is the moment of archiving, not the source's.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")).match(entry.timestamp).hasMatch());
    EXPECT_EQ(QFileInfo(entry.path).lastModified().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), entry.timestamp);

    // Two-space indentation, keys sorted as text (10 before 2), non-ASCII escaped, final LF.
    const QByteArray expected = "{\n"
                                "  \"entries\": {\n"
                                "    \"0001\": {\n"
                                "      \"label\": \"caf\\u00e9\",\n"
                                "      \"pattern_chi2\": {\n"
                                "        \"1\": 3.13,\n"
                                "        \"10\": 1.25,\n"
                                "        \"2\": 2.5\n"
                                "      },\n"
                                "      \"timestamp\": \"" + entry.timestamp.toLatin1() + "\"\n"
                                "    }\n"
                                "  }\n"
                                "}\n";
    EXPECT_EQ(read(f.in_history("history.json")), expected);
    // Nothing is left beside the final names.
    EXPECT_EQ(f.history().entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("0001.prf"), QStringLiteral("0001.qcf"), QStringLiteral("history.json")}));

    // The listing reads the same entry back.
    const QList<history::Entry> listed = history::entries(f.qcf);
    ASSERT_EQ(listed.size(), 1);
    // Whole entries are compared, so what archive() returns must equal what a later listing
    // rebuilds from the files and the index.
    EXPECT_EQ(listed[0], entry);
}

TEST(HistoryArchive, ACalculationAndAMultiPatternFileArchiveNoPatternFile)
{
    Folder f;
    write(f.qcf, "COMM calc\nNPATT 2 1 1\n");
    // With two patterns declared, a numbered pattern file is not taken, unlike in the
    // single-pattern test that follows.
    write(f.beside("job_1.prf"), "p1\n");
    write(f.beside("job.sum"), " BRAGG R-Factors and weight fractions for Pattern #  1\n");
    const history::Entry entry = history::archive(f.qcf);
    EXPECT_EQ(entry.prf_path, std::nullopt);
    EXPECT_TRUE(entry.pattern_chi2.isEmpty());
    EXPECT_EQ(entry.shape, (history::Shape{0, 2}));
    EXPECT_FALSE(QFileInfo::exists(f.in_history("0001.prf")));
    // A summary without any Chi2 leaves the key out of the record instead of writing an empty
    // object.
    EXPECT_FALSE(read(f.in_history("history.json")).contains("pattern_chi2"));
}

// A single pattern written in the multi-pattern layout leaves "<stem>.prf" from the program,
// or "<stem>_1.prf" from an older run: the entry holds the one the pattern dock shows.
TEST(HistoryArchive, ASinglePatternInTheMultiPatternLayoutKeepsItsPatternFile)
{
    const QByteArray single = "COMM one X-ray pattern\nNPATT 1 1\nW_PAT 1.0\n";
    // Ten minutes is far more than the resolution of file times, so which file is newer does not
    // depend on how fast the two were written.
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-600);
    const struct {
        const char* name;
        bool plain;
        bool numbered;
        bool numbered_newer;
        QByteArray archived; // empty: no pattern file in the entry
    } cases[] = {
        {"the program's own name", true, false, false, "plain\n"},
        {"the numbered name alone", false, true, false, "numbered\n"},
        {"both, the plain one newer", true, true, false, "plain\n"},
        {"both, the numbered one newer", true, true, true, "numbered\n"},
        {"neither", false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        write(f.qcf, single);
        if (c.plain)
            write(f.beside("job.prf"), "plain\n");
        if (c.numbered)
            write(f.beside("job_1.prf"), "numbered\n");
        if (c.plain && c.numbered) {
            // The file that must lose is aged: with numbered_newer set, job.prf is moved back and
            // "numbered" is the content expected in the archive.
            QFile older(f.beside(c.numbered_newer ? "job.prf" : "job_1.prf"));
            // ReadWrite keeps the content, where WriteOnly would truncate it; the file has to be
            // open for its time to be set.
            ASSERT_TRUE(older.open(QIODevice::ReadWrite));
            ASSERT_TRUE(older.setFileTime(earlier, QFileDevice::FileModificationTime));
        }
        const history::Entry entry = history::archive(f.qcf);
        if (c.archived.isEmpty()) {
            EXPECT_EQ(entry.prf_path, std::nullopt);
            continue;
        }
        // Whichever source was chosen, the copy carries the plain name 0001.prf. The assertion
        // also guards the dereference on the next line.
        ASSERT_EQ(entry.prf_path, f.in_history("0001.prf"));
        EXPECT_EQ(read(*entry.prf_path), c.archived);
    }
}

// A single-crystal refinement's ".sum" gives its pattern's Chi2 from the integrated intensities.
TEST(HistoryArchive, ASingleCrystalsChi2IsKept)
{
    Folder f;
    write(f.qcf, "COMM crystal\n!Job Npr Nph\n   1   0   1\n");
    write(f.beside("job.sum"), read(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/crystal.sum")));
    EXPECT_EQ(history::archive(f.qcf).pattern_chi2, (QMap<int, double>{{1, 3.411}}));
    EXPECT_EQ(history::entries(f.qcf).first().pattern_chi2, (QMap<int, double>{{1, 3.411}}));
}

TEST(HistoryArchive, NumbersAreNeverHandedOutAgainWhileTheIndexRemembersThem)
{
    Folder f;
    write(f.qcf, REFINED);
    for (int i = 0; i < 3; ++i)
        history::archive(f.qcf);
    ASSERT_TRUE(QFile::remove(f.in_history("0002.qcf")));
    EXPECT_EQ(history::next_number(f.qcf), 4);
    ASSERT_TRUE(QFile::remove(f.in_history("0003.qcf")));
    // Only 0001.qcf is left on disk, yet the index still records 3, so the next number stays 4.
    EXPECT_EQ(history::next_number(f.qcf), 4);
    EXPECT_EQ(history::archive(f.qcf).number, 4);
    EXPECT_EQ(history::entries(f.qcf).size(), 2);

    // Without the index, one past the highest file present.
    ASSERT_TRUE(QFile::remove(f.in_history("history.json")));
    ASSERT_TRUE(QFile::remove(f.in_history("0004.qcf")));
    // Files 2, 3 and 4 and the index are gone; the highest remaining file is 1, which gives 2.
    EXPECT_EQ(history::next_number(f.qcf), 2);
}

TEST(HistoryArchive, WhatAFailedArchiveLeftBehindKeepsItsNumber)
{
    // An archive stopped after taking number 3 and copying its pattern file, before the
    // control file: the index holds the number, the pattern file lies alone.
    Folder f;
    write(f.qcf, REFINED);
    history::archive(f.qcf);
    history::archive(f.qcf);
    write(f.in_history("history.json"),
          "{\"entries\": {\"0001\": {}, \"0002\": {}, \"0003\": {\"timestamp\": \"\", \"label\": \"\"}}}");
    write(f.in_history("0003.prf"), "stale pattern\n");
    // The listing goes by control files, so number 3, known only from the index and a pattern
    // file, is not shown.
    EXPECT_EQ(history::entries(f.qcf).size(), 2);
    EXPECT_EQ(history::next_number(f.qcf), 4);

    // Even with the index gone, the lone pattern file keeps its number from a new state,
    // which would otherwise be shown with an old pattern.
    ASSERT_TRUE(QFile::remove(f.in_history("history.json")));
    const history::Entry entry = history::archive(f.qcf);
    // The control files alone would give 3, but 0003.prf occupies it. No job.prf lies beside the
    // source, so entry 4 has no pattern file of its own.
    EXPECT_EQ(entry.number, 4);
    EXPECT_EQ(entry.prf_path, std::nullopt);
}

TEST(HistoryArchive, AFailingWriteIsReportedAndLeavesNoEntry)
{
    Folder f;
    write(f.qcf, REFINED);
    // A folder bearing the index's name blocks the write whatever permissions the test runs with,
    // and mkpath also creates the history folder.
    ASSERT_TRUE(QDir().mkpath(f.in_history("history.json"))); // the index cannot be written
    try {
        history::archive(f.qcf);
        FAIL() << "archive succeeded";
    } catch (const history::ArchiveError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not write "))) << e.message().toStdString();
    }
    // No control file copy may remain after the failure, since the listing would count it as an
    // entry.
    EXPECT_TRUE(history::entries(f.qcf).isEmpty());

    // A control file that cannot be read fails before anything is written.
    Folder g;
    // g.qcf was never written, so the source itself is what cannot be read.
    EXPECT_THROW(history::archive(g.qcf), history::ArchiveError);
    // Accepts a history folder that is absent or one that is empty.
    EXPECT_FALSE(g.history().exists() && !g.history().isEmpty());
}

TEST(HistoryArchive, ForeignAndBrokenFilesAreSkipped)
{
    Folder f;
    write(f.qcf, REFINED);
    history::archive(f.qcf);
    for (const char* name : {"123.qcf", "00003.qcf", "0004.qcf.bak", "notes.txt", "0005.txt", ".0006.qcf"})
        write(f.in_history(name), "x\n");
    write(f.in_history("0007.QCF"), "COMM upper case\n");
    // The length is passed because the data starts with a zero byte, where a C string would end:
    // three bytes plus the seven of " binary" make 10.
    write(f.in_history("0008.qcf"), QByteArray("\x00\xff\xfe binary", 10));
    ASSERT_TRUE(f.history().mkdir(QStringLiteral("0009.qcf")));

    const QList<history::Entry> listed = history::entries(f.qcf);
    QList<int> numbers;
    for (const history::Entry& e : listed)
        numbers << e.number;
    // The upper-case suffix of number 7 is accepted, and number 8 is listed although its content
    // is no control file.
    EXPECT_EQ(numbers, (QList<int>{1, 7, 8}));
    EXPECT_TRUE(listed[2].statistics.is_empty());
    // Entries without an index record take their file's time.
    EXPECT_FALSE(listed[1].timestamp.isEmpty());
    // The folder 0009.qcf is not listed but still takes its number, so the next one is 10 and not
    // 9.
    EXPECT_EQ(history::next_number(f.qcf), 10);
}

TEST(HistoryArchive, DamagedIndexCostsLabelsNotEntries)
{
    // The damage moves inwards: no JSON at all, a wrong top level, a wrong "entries" value, and a
    // wrong single record.
    const char* indexes[] = {"not json", "[1, 2]", "{\"entries\": [1]}", "{\"entries\": {\"0001\": 5}}"};
    for (const char* index : indexes) {
        SCOPED_TRACE(index);
        Folder f;
        write(f.qcf, REFINED);
        history::archive(f.qcf, QStringLiteral("first"));
        write(f.in_history("history.json"), index);
        const QList<history::Entry> listed = history::entries(f.qcf);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].label, QString());
        EXPECT_FALSE(listed[0].timestamp.isEmpty());
        // With the index unusable the number comes from 0001.qcf on disk, and archiving goes on
        // despite the damage.
        EXPECT_EQ(history::archive(f.qcf).number, 2);
    }
}

TEST(HistoryArchive, TheIndexKeepsUnknownRecordKeysAndSkipsBadValues)
{
    Folder f;
    write(f.qcf, REFINED);
    history::archive(f.qcf);
    write(f.in_history("history.json"),
          "{\"other\": 1, \"entries\": {\"0001\": {\"timestamp\": \"2024-03-01T10:22:33\", \"label\": \"a\", "
          "\"note\": [1, 2.5, true, null, \"x\"], \"pattern_chi2\": {\"1\": \"high\", \"x\": 2, \"2\": 4}}, \"abc\": {}}}");
    const QList<history::Entry> listed = history::entries(f.qcf);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].timestamp, QStringLiteral("2024-03-01T10:22:33"));
    // "high" is no figure and "x" is no pattern number; each is dropped alone, and the good pair
    // for pattern 2 survives.
    EXPECT_EQ(listed[0].pattern_chi2, (QMap<int, double>{{2, 4.0}}));
    EXPECT_EQ(history::next_number(f.qcf), 2); // "abc" is no number

    // A second archive makes the index be written again, which shows what survives reading and
    // rewriting.
    history::archive(f.qcf);
    const QByteArray index = read(f.in_history("history.json"));
    // An unknown key inside a record is carried over with its value types intact and indented to
    // its depth, while the unknown top-level key is dropped, as the next check shows.
    EXPECT_TRUE(index.contains("\"note\": [\n        1,\n        2.5,\n        true,\n        null,\n        \"x\"\n      ]"))
        << index.toStdString();
    EXPECT_FALSE(index.contains("\"other\""));
    EXPECT_TRUE(index.contains("\"0002\""));
}

TEST(HistoryArchive, ShapesAndSegments)
{
    EXPECT_EQ(history::shape_of({QStringLiteral("COMM x")}), (history::Shape{0, 1}));
    // A declared count of 0 is still taken as one pattern; the 3 under Nph gives the phases.
    EXPECT_EQ(history::shape_of({QStringLiteral("NPATT 0"), QStringLiteral("!Nph"), QStringLiteral(" 3")}), (history::Shape{3, 1}));

    auto entry = [](int number, history::Shape shape) {
        history::Entry e;
        e.number = number;
        e.shape = shape;
        return e;
    };
    // A new group starts wherever the shape differs from the entry before. Entry 4 has the shape
    // of 1 and 2 but does not rejoin them, so the groups are {1, 2}, {3} and {4}.
    const QList<QList<history::Entry>> groups =
        history::segments({entry(1, {1, 1}), entry(2, {1, 1}), entry(3, {2, 1}), entry(4, {1, 1})});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].size(), 2);
    EXPECT_EQ(groups[1][0].number, 3);
    EXPECT_EQ(groups[2][0].number, 4);
    EXPECT_TRUE(history::segments({}).isEmpty());
}

TEST(HistoryArchive, LabelsRestoreAndClear)
{
    Folder f;
    write(f.qcf, REFINED);
    write(f.beside("job.prf"), "old pattern\n");
    const history::Entry first = history::archive(f.qcf);
    history::set_label(f.qcf, 1, QStringLiteral("before the strain model"));
    EXPECT_EQ(history::entries(f.qcf)[0].label, QStringLiteral("before the strain model"));

    write(f.qcf, "COMM changed\n");
    write(f.beside("job.prf"), "new pattern\n");
    // Both working files were overwritten above, so restoring has to bring back the control file
    // and the pattern file together.
    history::restore(f.qcf, first);
    EXPECT_EQ(read(f.qcf), REFINED);
    EXPECT_EQ(read(f.beside("job.prf")), QByteArray("old pattern\n"));

    history::clear(f.qcf);
    EXPECT_FALSE(f.history().exists());
    history::clear(f.qcf); // nothing to clear
    // Labelling without a history must neither fail nor create the folder.
    history::set_label(f.qcf, 1, QStringLiteral("x"));
    EXPECT_FALSE(f.history().exists());
}

} // namespace

} // namespace test_history_archive
