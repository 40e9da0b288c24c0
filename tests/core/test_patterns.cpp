// Patterns in both layouts, instrument types, Job and Ins rows, data-file names and resolution.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "qt_printers.h"
#include "core/errors.h"
#include "core/instruments.h"
#include "core/patterns.h"
#include "core/text.h"
#include "thread_clock.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace test_patterns {

namespace pt = edit_orvel::core::patterns;
namespace in = edit_orvel::core::instruments;
using edit_orvel::core::InvalidRequestError;

namespace {

using fixture_lines::L;

QStringList read_fixture(const char* name)
{
    return fixture_lines::read_fixture_raw(QStringLiteral("patterns/") + QLatin1String(name));
}

// Column order matters here: Job is the first name and Cry the fifteenth, and classic_row puts its
// two arguments at those same places among its 19 values. A name added to or taken from this
// header needs the same change in the row.
const char* MAIN_HEADER = "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut";
// The per-pattern layout has 14 columns, with Job first and Int last; per_pattern_row fills those
// two and must keep the same count.
const char* PER_PATTERN_HEADER = "!Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int";
const char* CW = "! Lambda1  Lambda2    Ratio    Bkpos    Wdt    Cthm     muR   AsyLim";
const char* CW_VALUES = " 1.540560 1.544390  0.50000   40.000  8.0000  0.7998  0.0000   40.00";

// A classic main row with the given Job and Cry tokens.
QString classic_row(const char* job, const char* cry)
{
    // Both tokens are padded to four characters because %2 follows the previous 0 directly: "1"
    // becomes "   1" and stays a token of its own, while a value of four characters or more would
    // run into that 0. A longer Job is not cut, and three blanks still follow it.
    return QStringLiteral("%1   7   1   4   1   0   0   0   0   0   0   0   0   0%2   0   0   0   1")
        .arg(QString::fromLatin1(job).rightJustified(4), QString::fromLatin1(cry).rightJustified(4));
}

// A per-pattern main values row with the given Job and Int.
QString per_pattern_row(const char* job, const char* integrated, int pattern)
{
    // The trailing comment names the pattern the row belongs to. The two strings go in with one
    // arg call, which leaves %3 for the number in the second call.
    return QStringLiteral("%1   7   4   1   0   0   0   0   0   0   0   0   0%2  !-> Patt#: %3")
        .arg(QString::fromLatin1(job).rightJustified(4), QString::fromLatin1(integrated).rightJustified(4))
        .arg(pattern);
}

// What one found pattern should look like. header_line is a zero-based index into the lines of the
// case, or -1 when the pattern has no instrument header, and data_file stays empty when no name is
// declared.
struct Expected {
    QString type;
    int header_line;
    QString data_file;
};

} // namespace

// The table holds four types but offers three for selection. Lookups do not fail on a strange key:
// "Neutron" and the empty key both get an answer, so callers can pass on whatever type text they
// have.
TEST(InstrumentTypes, TableAndFallback)
{
    EXPECT_EQ(in::TYPES().size(), 4);
    EXPECT_EQ(in::label(in::CW), QStringLiteral("Constant wavelength"));
    EXPECT_EQ(in::color(in::TOF), QStringLiteral("A6551B"));
    EXPECT_EQ(in::label(in::SINGLE_CRYSTAL), QStringLiteral("Single crystal"));
    EXPECT_TRUE(in::uses_irf(in::CW));
    EXPECT_TRUE(in::uses_irf(in::TOF));
    EXPECT_FALSE(in::uses_irf(in::SINGLE_CRYSTAL));
    // Any key the table does not know is shown as "Not specified".
    EXPECT_EQ(in::get(u"Neutron").key, in::UNKNOWN);
    EXPECT_EQ(in::color(u""), QStringLiteral("8A8A8A"));
    const auto selectable = in::selectable();
    ASSERT_EQ(selectable.size(), 3);
    EXPECT_EQ(selectable.last().key, in::SINGLE_CRYSTAL);
}

// The reference is accepted with or without the # sign, with a colon, with or without an arrow,
// with varying blanks and in capitals. The word Pattern followed by a number is not enough by
// itself, as the last row shows; otherwise free comment text could assign a header to the wrong
// pattern.
TEST(PatternOf, References)
{
    struct C { const char* text; std::optional<int> number; };
    const C cases[] = {
        {"!2Theta/TOF/E(Kev)   Background  for Pattern#  2", 2},
        {"! Excluded regions for Pattern #  2", 2},
        {"!     Thmin  Step  Thmax -> Patt# 2", 2},
        {"!     Thmin  Step  Thmax  -> Patt#: 12", 12},
        {"!Irf Npr Jtyp  FOR PATTERN 7", 7},
        {"!  Zero Code SyCos Code ->Patt#  3", 3},
        {"! Lambda1 Lambda2 Cthm", std::nullopt},
        {"! Pattern 2 is not a reference", std::nullopt},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pt::pattern_of(QString::fromLatin1(c.text)), c.number);
    }
}

// The type comes from two sources that can disagree: the instrument header found in the lines, and
// the Cry or Int flag in the main row. A flag of 1 overrides a powder header and makes the pattern
// single crystal, yet header_line still points at the powder header, as in the classic case with
// Cry 1, where it stays 2.
TEST(FindPatterns, BothLayoutsAndEveryInstrumentType)
{
    struct Case {
        const char* name;
        QStringList lines;
        QList<Expected> expected;
    };
    // This header is used twice in one case, at indexes 2 and 4, and the expected header_line of 2
    // shows that a later block does not replace an earlier one.
    const QString sc_header = QStringLiteral("!-------> Scale, Extinction and  Cell Parameters for Pattern #  1");
    // Results are ordered by pattern number, not by place in the file: with the header of pattern
    // 2 at index 1 and that of pattern 1 at index 3, the list is CW at 3, then TOF at 1. Headers
    // that name no pattern are handed out in file order, and a pattern left without one becomes
    // unknown with -1. The data-file list skips its empty line, so b.dat is the name of pattern 2.
    const QList<Case> cases = {
        {"classic CW header naming no pattern",
         QStringList{QString::fromLatin1(MAIN_HEADER), classic_row("0", "0"), QString::fromLatin1(CW),
                     QString::fromLatin1(CW_VALUES)},
         {{in::CW, 2, {}}}},
        {"classic TOF",
         L({"!  Bkpos    Wdt    Iabscor", "  5000.000  8.0000     1"}),
         {{in::TOF, 0, {}}}},
        {"classic single-crystal blocks, the first one wins",
         QStringList{QString::fromLatin1(MAIN_HEADER), classic_row("0", "1"), sc_header, QStringLiteral("!x"), sc_header},
         {{in::SINGLE_CRYSTAL, 2, {}}}},
        {"classic Cry 1 turns a CW pattern into single crystal, keeping the header",
         QStringList{QString::fromLatin1(MAIN_HEADER), classic_row("0", "1"), QString::fromLatin1(CW)},
         {{in::SINGLE_CRYSTAL, 2, {}}}},
        {"classic Cry 0 keeps the powder kind",
         QStringList{QString::fromLatin1(CW), QString::fromLatin1(MAIN_HEADER), classic_row("0", "0")},
         {{in::CW, 0, {}}}},
        {"no instrument header at all",
         L({"COMM nothing", "!"}),
         {{in::UNKNOWN, -1, {}}}},
        {"NPATT 0 still gives one pattern",
         L({"NPATT 0", "! Lambda1 x Cthm"}),
         {{in::CW, 1, {}}}},
        {"multi-pattern headers naming patterns 2 then 1",
         L({"NPATT 2 1 1", "!  Bkpos Wdt Iabscor -> Patt#  2", "5000 8 1",
            "! Lambda1 Lambda2 Cthm -> Patt#  1", "1.54 1.54 0.8"}),
         {{in::CW, 3, {}}, {in::TOF, 1, {}}}},
        {"multi-pattern Int 1 makes pattern 2 single crystal though a powder header names it",
         QStringList{QStringLiteral("NPATT 2 1 1"), QString::fromLatin1(PER_PATTERN_HEADER),
                     per_pattern_row("0", "0", 1), per_pattern_row("1", "1", 2), QStringLiteral("!"),
                     QStringLiteral("! Lambda1 Cthm -> Patt#  1"), QStringLiteral("! Lambda1 Cthm -> Patt#  2")},
         {{in::CW, 5, {}}, {in::SINGLE_CRYSTAL, 6, {}}}},
        {"unnamed headers count by their position; a third pattern has none",
         L({"NPATT 3 1 1 1", "! Lambda1 Cthm", "! Bkpos Iabscor"}),
         {{in::CW, 1, {}}, {in::TOF, 2, {}}, {in::UNKNOWN, -1, {}}}},
        {"multi-pattern data-file list gives each pattern its name",
         L({"NPATT 2", "!File names of data(patterns) files", "a.dat", "", "b.dat", "!"}),
         {{in::UNKNOWN, -1, QStringLiteral("a.dat")}, {in::UNKNOWN, -1, QStringLiteral("b.dat")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<pt::Pattern> got = pt::find_patterns(c.lines);
        // A failed ASSERT leaves the whole test, not just this case. It has to come before the
        // loop, which uses the index of got to read expected and would run past the end of a
        // shorter list.
        ASSERT_EQ(got.size(), c.expected.size());
        for (qsizetype k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k + 1);
            // Pattern numbers count from one while the list counts from zero, so got[0] is pattern
            // 1.
            EXPECT_EQ(got[k].number, k + 1);
            EXPECT_EQ(got[k].instrument_type, c.expected[k].type);
            EXPECT_EQ(got[k].header_line, c.expected[k].header_line);
            EXPECT_EQ(got[k].data_file, c.expected[k].data_file);
            // The title is built from the label of the expected type, so a pattern whose type was
            // changed by Cry or Int must carry the new type in its title too.
            EXPECT_EQ(got[k].title, QStringLiteral("Pattern %1 - %2").arg(k + 1).arg(in::label(c.expected[k].type)));
        }
    }
}

// Two numbers are kept apart here: declared_pattern_count reports what the NPATT line says,
// however large, and find_patterns returns no more patterns than the file gives evidence for. Code
// that allocates or loops should go by the second.
TEST(FindPatterns, AnAbsurdCountIsReadAsWrittenButMakesNoPhantomPatterns)
{
    // A count read from the file never sizes the list alone: each pattern needs lines of
    // its own. "NPATT 2000000000" once reserved 176 GB and aborted.
    struct Case {
        const char* name;
        QStringList lines;
        int declared;
        qsizetype patterns;
    };
    // Flags, instrument headers and data-file names each count as evidence. "NPATT 9000" with five
    // flags gives 5 patterns although 10001 lines follow or hold it, and "NPATT 3000000" with two
    // headers gives 2. The smaller number wins in the other direction as well: "NPATT 2" with
    // three flags gives 2. With no evidence beyond the count itself, one pattern remains.
    const QList<Case> cases = {
        {"two thousand million in a one-line file", L({"NPATT 2000000000"}), 2000000000, 1},
        // Past what the lines could hold, only the patterns the file writes count.
        {"the largest count a whole number holds", L({"NPATT 2147483647", "! Lambda1 Cthm"}), 2147483647, 1},
        {"three million in three lines", L({"NPATT 3000000", "! Lambda1 Cthm", "! Bkpos Iabscor"}), 3000000, 2},
        {"two thousand million over rows of two patterns",
         L({"NPATT 2000000000 1 1", "!File names of data(patterns) files", "a.dat", "b.dat", "!", "", "", ""}),
         2000000000, 2},
        // However many lines the file has: a count above what it writes makes no pattern.
        {"three over lines that write one", L({"NPATT 3", "!", "!", "!"}), 3, 1},
        {"nine thousand over ten thousand lines that write five", [] {
             QStringList lines{QStringLiteral("NPATT 9000 1 1 1 1 1")};
             for (int i = 0; i < 10000; ++i)
                 lines << QStringLiteral("! a comment line");
             return lines;
         }(), 9000, 5},
        {"a count the file writes is kept", L({"NPATT 3 1 1 1", "!", "!", "!"}), 3, 3},
        {"a count below what the file writes is kept", L({"NPATT 2 1 1 1", "!"}), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock starts right before the call and is read right after it, so the checks further
        // down do not add to the measured time. The limit fails an implementation that still loops
        // up to the declared count, even if it returns the right list.
        thread_clock::ThreadClock clock;
        const QList<pt::Pattern> got = pt::find_patterns(c.lines);
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(pt::declared_pattern_count(c.lines), c.declared);
        // This must be an ASSERT, because first() and last() below may not be called on an empty
        // list.
        ASSERT_EQ(got.size(), c.patterns);
        EXPECT_EQ(got.first().number, 1);
        EXPECT_EQ(got.last().number, int(c.patterns));
    }
}

TEST(FindPatterns, UnknownTitleNamesNotSpecified)
{
    const auto got = pt::find_patterns(L({"COMM x"}));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].title, QStringLiteral("Pattern 1 - Not specified"));
}

// One file runs through all the readers together, so their answers must agree on which pattern is
// which: the Job of 1, the Ins of 4 and crystal.int all belong to pattern 3. The name "bank 2.dat"
// has a blank inside and must come back whole.
TEST(FindPatterns, ThreePatternFixture)
{
    const QStringList lines = read_fixture("three_patterns.qcf");
    const auto got = pt::find_patterns(lines);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].instrument_type, in::CW);
    EXPECT_EQ(got[1].instrument_type, in::TOF);
    EXPECT_EQ(got[2].instrument_type, in::SINGLE_CRYSTAL);
    EXPECT_EQ(got[0].data_file, QStringLiteral("first.dat"));
    EXPECT_EQ(got[1].data_file, QStringLiteral("bank 2.dat"));
    EXPECT_EQ(got[2].data_file, QStringLiteral("crystal.int"));
    // header_line is an index into the same lines that were passed in, so it can be used to look
    // up the header text directly.
    EXPECT_TRUE(lines[got[1].header_line].contains(QLatin1String("Iabscor")));
    EXPECT_EQ(pt::declared_pattern_count(lines), 3);
    EXPECT_EQ(pt::declared_jobs(lines), (QList<int>{0, -1, 1}));
    EXPECT_EQ(pt::declared_ins(lines), (QList<int>{10, 10, 4}));
    EXPECT_EQ(pt::declared_ins_for(lines, 3), 4);
    // A pattern number past the last row gives no value, which keeps it distinct from an Ins that
    // is written as 0.
    EXPECT_EQ(pt::declared_ins_for(lines, 4), std::nullopt);
    // Asked for the first few only, the walk gives exactly those.
    for (qsizetype first = 0; first <= 4; ++first) {
        // QList::first(n) requires n to be within the list, hence the cap at 3. A limit of 0 gives
        // an empty list, and a limit of 4 gives the same three values as no limit.
        EXPECT_EQ(pt::declared_jobs(lines, first), (QList<int>{0, -1, 1}).first(std::min<qsizetype>(first, 3))) << first;
        EXPECT_EQ(pt::declared_ins(lines, first), (QList<int>{10, 10, 4}).first(std::min<qsizetype>(first, 3))) << first;
    }
}

// A run counts as a calculation when at least one Job was read and each one read is a calculating
// kind, such as 2, 3 or -3. Jobs 2 and 1 therefore give false, and so does a file without a Job.
TEST(DeclaredRows, JobsInsAndCalculations)
{
    struct C {
        const char* name;
        QStringList lines;
        QList<int> jobs;
        bool calculation;
    };
    // These lines hold no NPATT line: the header and its rows are enough for the Jobs to be found.
    const auto multi = [](const char* a, const char* b) {
        return QStringList{QString::fromLatin1(PER_PATTERN_HEADER), per_pattern_row(a, "0", 1), per_pattern_row(b, "0", 2)};
    };
    // A Job that cannot be read is dropped, not replaced by a placeholder. With "x" and "-1" the
    // result is one entry, -1, which belongs to pattern 2 though it stands at index 0, so
    // positions in this list match pattern numbers only when all rows are readable. The value
    // 3.0E+10 has a valid number form but exceeds 2147483647, and is dropped as well. A header on
    // the last line has no row after it, and the reader must not step past the end.
    const QList<C> cases = {
        {"Jobs 2 and -3 calculate", multi("2", "-3"), {2, -3}, true},
        {"Jobs 2 and 1: one pattern is fitted", multi("2", "1"), {2, 1}, false},
        {"no Job declared", L({"COMM x"}), {}, false},
        {"a classic Job 3", QStringList{QString::fromLatin1(MAIN_HEADER), classic_row("3", "0")}, {3}, true},
        {"a Job written 2.0 reads as 2", QStringList{QString::fromLatin1(MAIN_HEADER), classic_row("2.0", "0")}, {2}, true},
        {"an unreadable Job is left out", multi("x", "-1"), {-1}, false},
        {"a Job past the whole-number range is left out", multi("3.0E+10", "-1"), {-1}, false},
        {"a classic header as the last line gives nothing", QStringList{QString::fromLatin1(MAIN_HEADER)}, {}, false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pt::declared_jobs(c.lines), c.jobs);
        EXPECT_EQ(pt::is_pattern_calculation(c.lines), c.calculation);
    }
}

TEST(DeclaredRows, ClassicInsIsCutAtItsComment)
{
    // Ins is the eleventh column, and the eleventh value of the row is 6.
    const QStringList lines = L({
        "!Ipr Ppl Ioc Mat Qcf Ls1 Ls2 Ls3 NLI Prf Ins Rpa Sym Hkl Fou Sho Ana",
        "   0   0   1   0   1   0   4   0   0   3   6   0   0   0   0   0   1",
    });
    EXPECT_EQ(pt::declared_ins_for(lines, 1), 6);
    // Five values stand before the exclamation mark, so there is no eleventh one. Without the cut,
    // a number out of the comment text would be taken for Ins.
    const QStringList short_row = L({"!Ipr Ppl Ioc Mat Qcf Ls1", "   0   0   1   0   1 ! 0 0 0 0 0 10"});
    EXPECT_EQ(pt::declared_ins_for(short_row, 1), std::nullopt);
}

TEST(DataFiles, DeclaredNames)
{
    struct C {
        const char* name;
        QStringList lines;
        QStringList names;
    };
    // The list starts after its header and ends at the next comment line. Empty lines inside it
    // are skipped and outer blanks trimmed, while a blank within a name is kept. The Files comment
    // is consulted when the list yields no name, and an empty name there counts as no declaration
    // rather than as one empty entry.
    const QList<C> cases = {
        {"a list with a blank line between two names",
         L({"!File names of data(patterns) files", "  first.dat", "", "my second.dat  ", "!"}),
         {QStringLiteral("first.dat"), QStringLiteral("my second.dat")}},
        {"the classic comment ends the name at a comma",
         L({"COMM x", "! Files => DAT-file: a.dat,  QCF-file: a"}), {QStringLiteral("a.dat")}},
        {"the classic comment with spacing of its own",
         L({"!File=>  something DAT-file :b.int"}), {QStringLiteral("b.int")}},
        {"an empty list falls back to the comment",
         L({"!File names of data", "!", "! Files => DAT-file: c.dat"}), {QStringLiteral("c.dat")}},
        {"a comment with an empty name declares nothing", L({"! Files => DAT-file: ,  QCF-file: a"}), {}},
        {"nothing declared", L({"COMM x"}), {}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pt::_data_files(c.lines), c.names);
    }
    const QStringList list = cases[0].lines;
    EXPECT_EQ(pt::declared_data_file(list, 2), QStringLiteral("my second.dat"));
    // Pattern 3 has no entry in a list of two. QString compares null and empty as equal, so this
    // check accepts either one.
    EXPECT_EQ(pt::declared_data_file(list, 3), QString());
    // Without a pattern number the call answers for pattern 1.
    EXPECT_EQ(pt::declared_data_file(list), QStringLiteral("first.dat"));
}

// The run takes the first declared name that exists, then the control file's own stem with .dat,
// then with .int. A single pattern is stricter: it looks at its own declared name, and only
// pattern 1 may use the stem, and then only if nothing is declared. So with gone.dat declared and
// sample.dat on disk, the run gets sample.dat and pattern 1 gets nothing.
TEST(DataFiles, ResolutionOrder)
{
    const QString folder = QStringLiteral("/work/run");
    const QString qcf = folder + QStringLiteral("/sample.qcf");
    struct C {
        const char* name;
        QStringList declared;      // lines of the data-file list
        QStringList existing;      // paths the fake file system holds
        std::optional<QString> run;    // resolve_data_file
        std::optional<QString> first;  // resolve_data_file_for pattern 1
        std::optional<QString> second; // resolve_data_file_for pattern 2
    };
    const QString stem_dat = folder + QStringLiteral("/sample.dat");
    const QString stem_int = folder + QStringLiteral("/sample.int");
    const QList<C> cases = {
        {"declared relative name beside the control file", {QStringLiteral("a.dat")},
         {folder + QStringLiteral("/a.dat"), stem_dat}, folder + QStringLiteral("/a.dat"),
         folder + QStringLiteral("/a.dat"), std::nullopt},
        {"declared absolute name as it stands", {QStringLiteral("/data/a.dat")}, {QStringLiteral("/data/a.dat")},
         QStringLiteral("/data/a.dat"), QStringLiteral("/data/a.dat"), std::nullopt},
        {"declared name missing: the run takes the stem, pattern 1 takes nothing",
         {QStringLiteral("gone.dat")}, {stem_dat}, stem_dat, std::nullopt, std::nullopt},
        {".dat before .int", {}, {stem_int, stem_dat}, stem_dat, stem_dat, std::nullopt},
        {".int when there is no .dat", {}, {stem_int}, stem_int, stem_int, std::nullopt},
        {"the first declared name that exists", {QStringLiteral("gone.dat"), QStringLiteral("b.dat")},
         {folder + QStringLiteral("/b.dat"), stem_dat}, folder + QStringLiteral("/b.dat"), std::nullopt,
         folder + QStringLiteral("/b.dat")},
        {"pattern 2 with nothing declared never takes the stem", {QStringLiteral("gone.dat")}, {stem_dat},
         stem_dat, std::nullopt, std::nullopt},
        {"nothing exists", {QStringLiteral("a.dat"), QStringLiteral("b.dat")}, {}, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // The list header and its closing line are written even when a case declares no names, so
        // those cases also cover an empty list.
        QStringList lines{QStringLiteral("NPATT 2"), QStringLiteral("!File names of data(patterns) files")};
        lines += c.declared;
        lines << QStringLiteral("!");
        // The lookup compares whole strings, so the resolver must ask for exactly
        // "/work/run/a.dat"; a doubled slash or a leftover "./" would count as a missing file.
        const QSet<QString> disk(c.existing.begin(), c.existing.end());
        const pt::ExistsFn exists = [&](const QString& p) { return disk.contains(p); };
        EXPECT_EQ(pt::resolve_data_file(lines, qcf, exists), c.run);
        EXPECT_EQ(pt::resolve_data_file_for(lines, qcf, 1, exists), c.first);
        EXPECT_EQ(pt::resolve_data_file_for(lines, qcf, 2, exists), c.second);
    }
}

// The NPATT flags as written, up to the first token that is no whole number.
TEST(DataFiles, PatternFlags)
{
    // The first number after NPATT is the count, and the flags start behind it, one per pattern in
    // order.
    const struct {
        const char* line;
        QList<bool> flags;
        // A pattern without a flag is not excluded. In "NPATT 3 0 x 0" reading stops at x, so
        // pattern 1 is excluded but the last 0 has no effect on pattern 3. The second row shows
        // the same for pattern 4, which lies beyond its three flags.
        QList<bool> excluded;  // patterns 1 to 4
    } cases[] = {
        {"NPATT 5 1 0 0 0 0 <- Flags for patterns (1:refined, 0: excluded)", {true, false, false, false, false}, {false, true, true, true}},
        {"NPATT   3   1   1   0", {true, true, false}, {false, false, true, false}},
        {"NPATT 2", {}, {false, false, false, false}},
        {"NPATT 3 0 x 0", {false}, {true, false, false, false}},
        {"   0   7   1   4   1   0   0   0", {}, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The COMM line in front makes sure the flags are found when NPATT is not the first line.
        const QStringList lines{QStringLiteral("COMM flags"), QString::fromLatin1(c.line)};
        EXPECT_EQ(pt::declared_pattern_flags(lines), c.flags);
        QList<bool> excluded;
        for (int n = 1; n <= 4; ++n)
            excluded << pt::is_excluded_by_flag(lines, n);
        EXPECT_EQ(excluded, c.excluded);
    }
}

// The refined patterns the program would read a missing data file for: a pattern its flag
// excludes or a calculation needs none; the classic layout and a single pattern are left to
// the one data file of the run.
TEST(DataFiles, MissingDataFilesOfTheRefinedPatterns)
{
    const QString folder = QStringLiteral("/work/run");
    const QString qcf = folder + QStringLiteral("/banks.qcf");
    // Builds a multi-pattern file with one main row per Job, so the length of jobs sets the number
    // of rows. names may be shorter, which leaves the last patterns without a data file.
    auto file_of = [](const char* npatt, const QStringList& jobs, const QStringList& names) {
        QStringList lines{QStringLiteral("COMM banks"), QString::fromLatin1(npatt), QString::fromLatin1(PER_PATTERN_HEADER)};
        // The byte array made from each Job lives until the end of the full statement, long enough
        // for per_pattern_row to copy the characters; keeping the pointer in a variable would
        // leave it dangling.
        for (qsizetype n = 0; n < jobs.size(); ++n)
            lines << per_pattern_row(jobs[n].toLatin1().constData(), "0", int(n) + 1);
        lines << QStringLiteral("!") << QStringLiteral("!File names of data(patterns) files") << names << QStringLiteral("!");
        return lines;
    };
    const QStringList jobs{QStringLiteral("-1"), QStringLiteral("-1"), QStringLiteral("-1")};
    const QStringList names{QStringLiteral("b1.dat"), QStringLiteral("b2.dat"), QStringLiteral("b3.dat")};
    const struct {
        const char* name;
        QStringList lines;
        QStringList existing;
        // Each entry pairs the pattern number, counted from one, with the name as declared and
        // without the folder. A pattern that names no file is reported with an empty name, as in
        // the case where names holds two entries for three patterns.
        QList<pt::MissingDataFile> missing;
    } cases[] = {
        {"every file there", file_of("NPATT 3 1 1 1", jobs, names), {QStringLiteral("b1.dat"), QStringLiteral("b2.dat"), QStringLiteral("b3.dat")}, {}},
        {"two missing", file_of("NPATT 3 1 1 1", jobs, names), {QStringLiteral("b2.dat")},
         {{1, QStringLiteral("b1.dat")}, {3, QStringLiteral("b3.dat")}}},
        {"an excluded pattern needs none", file_of("NPATT 3 1 0 1", jobs, names), {QStringLiteral("b1.dat"), QStringLiteral("b3.dat")}, {}},
        {"a calculation needs none", file_of("NPATT 3 1 1 1", {QStringLiteral("-1"), QStringLiteral("-3"), QStringLiteral("-1")}, names),
         {QStringLiteral("b1.dat"), QStringLiteral("b3.dat")}, {}},
        {"a pattern that names none", file_of("NPATT 3 1 1 1", jobs, names.mid(0, 2)), {QStringLiteral("b1.dat"), QStringLiteral("b2.dat")},
         {{3, QString()}}},
        {"a single pattern", file_of("NPATT 1 1", jobs.mid(0, 1), names.mid(0, 1)), {}, {}},
        {"the classic layout", L({"! Files => DAT-file: gone.dat,  QCF-file: banks"}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases give bare names, but relative names are looked up in the folder of the control
        // file, so the folder is put in front here.
        QSet<QString> disk;
        for (const QString& name : c.existing)
            disk.insert(folder + QLatin1Char('/') + name);
        EXPECT_EQ(pt::missing_data_files(c.lines, qcf, [&](const QString& p) { return disk.contains(p); }), c.missing);
    }
}

// No lookup function is passed, so real files in the test data folder decide. The declared
// missing.dat is not there, and the stem of the control file leads to beside.dat.
TEST(DataFiles, ResolutionAsksTheFileSystemByDefault)
{
    const QString folder = QStringLiteral(EDIT_ORVEL_TESTDATA "/patterns");
    const QStringList lines = L({"! Files => DAT-file: missing.dat,  QCF-file: beside"});
    // The expected path goes through cleanPath because the comparison is on text, and the folder
    // given by the build may hold parts such as "..".
    EXPECT_EQ(pt::resolve_data_file(lines, folder + QStringLiteral("/beside.qcf")),
              QDir::cleanPath(folder + QStringLiteral("/beside.dat")));
    EXPECT_EQ(pt::resolve_data_file(lines, folder + QStringLiteral("/nothing.qcf")), std::nullopt);
}

// A pattern's name is written where declared_data_file would look for it. If that place does not
// exist, as with a list too short or pattern 0, the lines come back unchanged and nothing is
// thrown, so a caller has to compare the result with its input to learn whether the name was
// stored.
TEST(SetDataFile, WritesWhereThePatternsNameBelongs)
{
    struct C {
        const char* name;
        QStringList lines;
        int pattern;
        QStringList expected;
    };
    // In a list the whole line is replaced, which drops its indentation, and empty lines do not
    // count: pattern 2 is the entry at index 4 in the first case. In the Files comment just the
    // name is exchanged, so spacing, the QCF-file part and trailing text survive. A new comment
    // goes right after the COMM line, found in small letters too, or to the top when there is
    // none.
    const QList<C> cases = {
        {"list: the second name, the blank line kept, indentation gone",
         L({"NPATT 2", "!File names of data", "  a.dat", "", "    b.dat", "!"}), 2,
         L({"NPATT 2", "!File names of data", "  a.dat", "", "new.dat", "!"})},
        {"list too short for the pattern", L({"!File names of data", "a.dat", "!"}), 2,
         L({"!File names of data", "a.dat", "!"})},
        {"classic comment: only the name changes",
         L({"COMM x", "!  Files => DAT-file: a.dat, QCF-file: run ! more"}), 1,
         L({"COMM x", "!  Files => DAT-file: new.dat, QCF-file: run ! more"})},
        {"classic comment indented", L({"   ! Files => DAT-file:a.dat"}), 1, L({"   ! Files => DAT-file:new.dat"})},
        {"no comment: a new one after the COMM line", L({"! top", "comm sample", "!Job"}), 1,
         L({"! top", "comm sample", "! Files => DAT-file: new.dat,  QCF-file: ", "!Job"})},
        {"no comment and no COMM line: a new first line", L({"!Job"}), 1,
         L({"! Files => DAT-file: new.dat,  QCF-file: ", "!Job"})},
        // The one name of a file without a list is pattern 1's; pattern 2 has no place.
        {"multi-pattern without a list, pattern 2, comment present",
         L({"NPATT 2", "! Files => DAT-file: a.dat,  QCF-file: x"}), 2,
         L({"NPATT 2", "! Files => DAT-file: a.dat,  QCF-file: x"})},
        {"multi-pattern without a list or comment, pattern 2", L({"COMM x", "NPATT 2"}), 2, L({"COMM x", "NPATT 2"})},
        {"multi-pattern without a list, pattern 1 writes the comment",
         L({"NPATT 2", "! Files => DAT-file: a.dat,  QCF-file: x"}), 1,
         L({"NPATT 2", "! Files => DAT-file: new.dat,  QCF-file: x"})},
        {"pattern 0", L({"! Files => DAT-file: a.dat"}), 0, L({"! Files => DAT-file: a.dat"})},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = c.lines;
        const QStringList got = pt::set_data_file(c.lines, QStringLiteral("new.dat"), c.pattern);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(c.lines, before);
        // Unchanged lines mean the pattern had no place, so there is nothing to read back.
        // Otherwise the reader must return the very name that was written.
        if (got != before) {
            EXPECT_EQ(pt::declared_data_file(got, c.pattern), QStringLiteral("new.dat"));
        }
    }
}

// Which names are allowed depends on where they are stored. In the Files comment "a,b.dat" would
// read back as "a". In the list " a.dat" would lose its blank, and an empty entry would be
// skipped, so the name after it would move up to the pattern before.
TEST(SetDataFile, RefusesNamesThatCannotBeReadBack)
{
    const QStringList classic = L({"COMM x", "! Files => DAT-file: a.dat,  QCF-file: x"});
    const QStringList list = L({"NPATT 1", "!File names of data", "a.dat", "!"});
    struct C {
        const char* name;
        // The rows point to the two lists above instead of copying them, so those lists must
        // outlive the table.
        const QStringList* lines;
        const char* file_name;
    };
    const C refused[] = {
        {"a blank in the classic comment", &classic, "my data.dat"},
        {"a comma in the classic comment", &classic, "a,b.dat"},
        {"a tab in the classic comment", &classic, "a\tb.dat"},
        {"an empty name", &classic, ""},
        {"an empty list entry would shift the later patterns", &list, "   "},
        {"a list entry beginning with ! would end the list", &list, "!a.dat"},
        {"a list entry with surrounding blanks", &list, " a.dat"},
        {"a name over two lines", &list, "a\nb.dat"},
    };
    for (const C& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(pt::set_data_file(*c.lines, QString::fromLatin1(c.file_name), 1), InvalidRequestError);
    }
    // The list keeps a whole line, so a blank inside a name reads back whole there.
    const QStringList got = pt::set_data_file(list, QStringLiteral("C:/My Data/run 1.dat"), 1);
    EXPECT_EQ(pt::declared_data_file(got, 1), QStringLiteral("C:/My Data/run 1.dat"));
    // A refusal needs a place to refuse for: without one the lines simply come back.
    EXPECT_EQ(pt::set_data_file(list, QStringLiteral("a b"), 2), list);
}

} // namespace test_patterns
