// Instrumental rows read and written by column name, the kind in force, Res, the Npr 10 rows,
// and resolution files parsed and applied.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"

#include "core/errors.h"
#include "core/instrument_parameters.h"
#include "core/instrument_qcf.h"
#include "core/irf.h"
#include "core/multipattern.h"
#include "core/phase_operations.h"
#include "core/structure.h"

#include <QDir>

namespace test_instrument_qcf {

namespace ip = edit_orvel::core::instrument_parameters;
namespace iq = edit_orvel::core::instrument_qcf;
namespace irf = edit_orvel::core::irf;
using fixture_lines::L;
using fixture_lines::line_of;

namespace {

QStringList classic()
{
    return fixture_lines::read_fixture(QStringLiteral("instrument/classic_cw7.qcf"));
}

QStringList multi()
{
    return fixture_lines::read_fixture(QStringLiteral("instrument/multi_two.qcf"));
}

const ip::ProfileKind& kind(const char* key)
{
    return ip::get(QString::fromLatin1(key));
}

// The lines that differ between two files of equal length, as "index: text".
QStringList changed(const QStringList& before, const QStringList& after)
{
    QStringList out;
    EXPECT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i])
            out << QStringLiteral("%1: %2").arg(i).arg(after[i]);
    return out;
}

} // namespace

TEST(InstrumentFieldModel, KindOfAResolutionFileFollowsItsProfileNumber)
{
    struct Case {
        const char* name;
        const char* text;
        const char* kind;   // nullptr: none
    } cases[] = {
        {"truncated", "PROF 7.9 0.5\n", "CW7"},
        {"npr_7_is_never_cw4", "PROF 7\n", "CW7"},
        {"unknown_profile", "PROF 12\n", nullptr},
        {"nprof_when_no_prof", "NPROF 13\n", "TOF13"},
        {"tof9", "PROF 9\n", "TOF9"},
        {"tof10", "PROF 10\n", "TOF10"},
        {"no_number", "PROF abc\nWAVE 1.5\n", nullptr},
        {"not_keywords", "just prose\n1 2 3\n", nullptr},
    };
    for (const Case& c : cases) {
        const ip::ProfileKind* k = ip::for_irf(irf::parse(QString::fromLatin1(c.text)));
        if (c.kind)
            EXPECT_TRUE(k && k->key == QLatin1String(c.kind)) << c.name;
        else
            EXPECT_EQ(k, nullptr) << c.name;
    }
    EXPECT_THROW(ip::get(QStringLiteral("CW9")), edit_orvel::core::OutOfRangeError);
}

TEST(InstrumentRows, ReadFieldsInBothLayouts)
{
    const iq::FieldValues c = iq::read_fields(classic(), kind("CW7"), 1, 1);
    EXPECT_EQ(c.value("Lambda1"), "1.540560");
    EXPECT_EQ(c.value("Bkpos"), "60.000");
    EXPECT_EQ(c.value("Thmin"), "10.0000");
    EXPECT_EQ(c.value("Zero"), "0.04100");
    EXPECT_EQ(c.value("U"), "0.020000");       // the second phase's own half-widths
    EXPECT_EQ(c.value("Asy1"), "0.02000");
    EXPECT_FALSE(c.contains("2nd-muR2"));

    // In the multi-pattern layout each pattern reads its own labelled rows, even when they
    // stand below another pattern's first row.
    const iq::FieldValues m2 = iq::read_fields(multi(), kind("CW7"), 2, 0);
    EXPECT_EQ(m2.value("Lambda1"), "1.594000");
    EXPECT_EQ(m2.value("Zero"), "0.04100");
    EXPECT_EQ(m2.value("U"), "0.400000");
    EXPECT_FALSE(m2.contains("Thmin"));   // the range row has no NCY word there
    EXPECT_EQ(iq::read_fields(multi(), kind("CW7"), 1, 0).value("Lambda1"), "1.910000");

    // A header with a blank before its "!" is found by no rule.
    QStringList indented = classic();
    indented[line_of(indented, "! Lambda1")].prepend(' ');
    EXPECT_FALSE(iq::read_fields(indented, kind("CW7")).contains("Lambda1"));
}

TEST(InstrumentRows, WriteFieldsChangesOnlyTheNamedTokens)
{
    const QStringList before = classic();
    const QStringList after = iq::write_fields(before, kind("CW7"), {{"Lambda1", "1.54100"}, {"U", "0.5"}}, 1, 0);
    EXPECT_EQ(changed(before, after),
              QStringList({"9:   1.54100 1.544390  0.50000   60.000  8.0000  0.7998  0.0000   30.00    0.0000  0.0000",
                           "46:         0.5  -0.021000   0.015000   0.000000   0.052000   0.000000   0.000000    0"}));
}

TEST(InstrumentRows, WriteFieldsRefusesAValueThatIsNotOneNumber)
{
    // Each would break the row for the refinement program: the next value read under the
    // wrong name, a column pulled left, or the row cut in two.
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"two tokens", "1.0 2.0"},
        {"empty", ""},
        {"blanks only", "   "},
        {"line break", "1.5\n2"},
        {"word", "abc"},
        {"number and word", "1.5abc"},
    };
    const QStringList before = classic();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            iq::write_fields(before, kind("CW7"), {{"U", "0.5"}, {"V", QString::fromUtf8(c.value)}}, 1, 0);
            ADD_FAILURE() << "accepted";
        } catch (const edit_orvel::core::InvalidRequestError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral(" V "))) << e.message().toStdString();
        }
    }
    // A number with blanks around it is one token and is written without them.
    const QStringList after = iq::write_fields(before, kind("CW7"), {{"V", " -0.03 "}}, 1, 0);
    EXPECT_EQ(changed(before, after),
              QStringList({"46:    0.012000      -0.03   0.015000   0.000000   0.052000   0.000000   0.000000    0"}));
    // A name the file does not carry is skipped, whatever its value.
    EXPECT_EQ(iq::write_fields(before, kind("CW7"), {{"NoSuchField", "abc"}}, 1, 0), before);
}

TEST(InstrumentRows, EveryWriterRefusesWhatWouldBreakARowAndWritesNothing)
{
    // One rule for the three writers: a value or code is one finite number token. Each
    // call also names a good field first, which must not be written either.
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"word", "abc"},           {"two tokens", "1 2"},     {"empty", ""},
        {"line break", "21.00\n2"}, {"overflowing", "1e999"}, {"number and word", "21.00x"},
    };
    const QStringList lines = classic();
    const int phase_codes = line_of(lines, "     41.000     51.000");
    const int zero_row = line_of(lines, "  0.04100   21.00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = QString::fromUtf8(c.text);
        const auto refused = [&](auto&& call, const char* field) {
            try {
                call();
                ADD_FAILURE() << "accepted";
            } catch (const edit_orvel::core::InvalidRequestError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral(" %1 ").arg(QString::fromLatin1(field))))
                    << e.message().toStdString();
            }
        };
        refused([&] { iq::write_global_codes(lines, kind("CW7"), {{"Lambda", "0.00"}, {"SyCos", bad}}); }, "SyCos");
        refused([&] { iq::write_codes(lines, kind("CW7"), {{"U", "11.00"}, {"V", bad}}, 1, 0); }, "V");
        refused([&] { iq::write_fields(lines, kind("CW7"), {{"U", "0.5"}, {"W", bad}}, 1, 0); }, "W");
    }
    // A code with blanks around it is one token and goes in without them; the neighbours of
    // SyCos on the zero-shift row (SySin, Lambda and their codes) stay where they were.
    const QStringList after = iq::write_global_codes(lines, kind("CW7"), {{"SyCos", " 31.00 "}});
    EXPECT_EQ(changed(lines, after),
              QStringList({QStringLiteral("%1:   0.04100   21.00  0.00000   31.00  0.00000    0.00 0.000000    0.00   0")
                               .arg(zero_row)}));
    EXPECT_EQ(changed(lines, iq::write_codes(lines, kind("CW7"), {{"V", "71.00"}}, 1, 0)),
              QStringList({QStringLiteral("%1:      41.000      71.00     61.000      0.000      0.000      0.000      0.000")
                               .arg(phase_codes)}));
}

TEST(InstrumentRows, AFreshCodeThatWouldNotFitIsRefused)
{
    // Next numbers are counted in 64 bits: one above a parameter of 214,748,365 gives the
    // code 2147483661.00, not a wrapped negative one; one above the largest int is refused.
    QStringList lines = classic();
    const int zero_row = line_of(lines, "  0.04100   21.00");
    struct Case {
        const char* name;
        const char* code;
        const char* expected;   // the fresh SyCos code, nullptr: refused
    };
    const Case cases[] = {
        {"ordinary", "21.00", "81.00"},
        {"code past int", "2147483651.00", "2147483661.00"},
        {"largest but one", "21474836461.00", "21474836471.00"},
        {"largest", "21474836470.00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList with = lines;
        with[zero_row] = iq::pad_to_header_spans(with[zero_row - 1],
                                                 {"0.04100", QString::fromLatin1(c.code), "0.00000", "0.00", "0.00000",
                                                  "0.00", "0.000000", "0.00", "0"});
        if (!c.expected) {
            EXPECT_THROW(iq::assign_free_codes(with, kind("CW7"), {{"SyCos", true}}), edit_orvel::core::InvalidRequestError);
            continue;
        }
        const QStringList out = iq::assign_free_codes(with, kind("CW7"), {{"SyCos", true}});
        EXPECT_EQ(iq::read_global_codes(out, kind("CW7")).value("SyCos"), QString::fromLatin1(c.expected));
    }
}

TEST(InstrumentRows, GlobalCodesNeedACodeColumn)
{
    const QStringList lines = classic();
    const iq::FieldValues codes = iq::read_global_codes(lines, kind("CW7"));
    EXPECT_EQ(codes, (iq::FieldValues{{"Zero", "21.00"}, {"SyCos", "0.00"}, {"SySin", "0.00"}, {"Lambda", "0.00"}}));
    // The wavelength row has no "Code" words: writing a code there leaves it alone.
    EXPECT_EQ(iq::write_global_codes(lines, kind("CW7"), {{"Lambda1", "11.00"}}), lines);
}

TEST(InstrumentRows, AssignFreeCodesKeepsRefinedFieldsAndNumbersNewOnes)
{
    const QStringList lines = classic();   // highest parameter number 7
    const QStringList once = iq::assign_free_codes(lines, kind("CW7"),
                                                   {{"Zero", true}, {"SyCos", true}, {"SySin", true}, {"Lambda", false}});
    const iq::FieldValues codes = iq::read_global_codes(once, kind("CW7"));
    EXPECT_EQ(codes.value("Zero"), "21.00");   // already refined: its number and links stay
    EXPECT_EQ(codes.value("SyCos"), "81.00");
    EXPECT_EQ(codes.value("SySin"), "91.00");
    EXPECT_EQ(codes.value("Lambda"), "0.00");
    // Pressing OK again without a change changes nothing.
    EXPECT_EQ(iq::assign_free_codes(once, kind("CW7"), {{"Zero", true}, {"SyCos", true}, {"SySin", true}, {"Lambda", false}}),
              once);
    const QStringList fixed = iq::assign_free_codes(once, kind("CW7"), {{"Zero", false}});
    EXPECT_EQ(iq::read_global_codes(fixed, kind("CW7")).value("Zero"), "0.00");
}

TEST(InstrumentRows, CurrentKindResAndCwGlobals)
{
    const QStringList c = classic();
    ASSERT_NE(iq::current_kind(c, 1, 0), nullptr);
    EXPECT_EQ(iq::current_kind(c, 1, 0)->key, "CW7");
    EXPECT_EQ(iq::current_kind(c, 1, 2), nullptr);
    QStringList npr5 = c;
    const int row = line_of(npr5, "Al2O3") + 3;
    npr5[row].replace("   7   0", "   5   0");
    EXPECT_EQ(iq::current_kind(npr5, 1, 0), nullptr);
    EXPECT_EQ(iq::phase_count_for(c, 1), 2);

    // The multi-pattern phase row has no Npr: it comes from the "Irf Npr Jtyp" row.
    ASSERT_NE(iq::current_kind(multi(), 2, 0), nullptr);
    EXPECT_EQ(iq::current_kind(multi(), 2, 0)->key, "CW7");

    EXPECT_EQ(iq::declared_res(c), 0);
    EXPECT_FALSE(iq::has_resolution_file(c));
    QStringList res_x = c;
    res_x[3].replace(47, 1, "x");
    EXPECT_EQ(iq::declared_res(res_x), std::nullopt);
    EXPECT_FALSE(iq::has_resolution_file(res_x));
    EXPECT_TRUE(iq::has_cw_globals(c));
    EXPECT_EQ(iq::declared_res(multi(), 2), 0);
}

// The readings made once for every pattern of a file answer what the one-pattern readers
// answer for each pattern, in both layouts, with Res written, absent or unreadable.
TEST(InstrumentRows, EveryPatternReadAtOnceReadsAsEachPatternAlone)
{
    QStringList res_set = multi();
    res_set[line_of(res_set, "!-> Patt#: 2")] =
        QStringLiteral("   1   7   0   0   0   0   0   0   2   0   0   0   0   0  !-> Patt#: 2");
    const struct {
        const char* name;
        QStringList lines;
    } files[] = {
        {"classic", classic()},
        {"multi", multi()},
        {"multi with a Res", res_set},
        {"three patterns", fixture_lines::read_fixture(QStringLiteral("multipattern/multi_three.qcf"))},
        {"single crystal", fixture_lines::read_fixture(QStringLiteral("multipattern/multi_sc.qcf"))},
        {"empty", {}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QList<std::optional<int>> res = iq::declared_res_of_patterns(f.lines, 4);
        const auto profiles = edit_orvel::core::structure::find_profile_sections(f.lines);
        for (int phase = 0; phase < 2; ++phase) {
            const QHash<int, const ip::ProfileKind*> kinds = iq::current_kinds(f.lines, phase, profiles);
            for (int pattern = 1; pattern <= 4; ++pattern) {
                SCOPED_TRACE(pattern);
                EXPECT_EQ(kinds.value(pattern, nullptr), iq::current_kind(f.lines, pattern, phase, profiles));
                if (phase == 0) {
                    EXPECT_EQ(res.value(pattern - 1), iq::declared_res(f.lines, pattern));
                }
            }
        }
    }
    // The edited row is read as written: pattern 2's Res, and only its.
    EXPECT_EQ(iq::declared_res_of_patterns(res_set, 2), (QList<std::optional<int>>{0, 2}));
    EXPECT_TRUE(iq::declared_res_of_patterns(classic(), 0).isEmpty());
}

namespace {

QStringList tof_file()
{
    return L({
        "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut",
        "  -1   9   2   0   0   0   0   0   0   0   0   5   0   0   0   0   0   0   1",
        "!  Bkpos        Wdt    Iabscor for Pattern#  1",
        "       0.000    0.00     0",
        "!    Zero       Code      Dtt1      Code       Dtt2     Code  Dtt_1overd    Code  2ThetaBank  -> Patt#  1",
        "     0.00000    0.00  7000.12345   31.00     0.00000    0.00     1.50000   41.00    90.000",
        "!-------------------------------------------------------------------------------",
        "!  Data for PHASE number:   1",
        "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More",
        "   1   0   0 0.0 0.0 1.0   0   0   0   0   0       0.0000   0  10   0",
        "!-------> Profile Parameters for Pattern #  1",
        "!      Pref1      Pref2        alph0       beta0       alph1       beta1      alphQ     betaQ",
        "  0.0  0.0  0.1  0.2  0.3  0.4  0.0  0.0",
        "  0.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00",
        "!-------------------------------------------------------------------------------",
        "!  Data for PHASE number:   2",
        "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth       ATZ    Nvk Npr More",
        "   1   0   0 0.0 0.0 1.0   0   0   0   0   0       0.0000   0  10   0",
        "!-------> Profile Parameters for Pattern #  1",
        "!      Pref1      Pref2        alph0       beta0       alph1       beta1      alphQ     betaQ",
        "  0.0  0.0  0.1  0.2  0.3  0.4  0.0  0.0",
        "  0.00  0.00  0.00  0.00  0.00  0.00  0.00  0.00",
    });
}

} // namespace

TEST(InstrumentRows, EnteringNpr10AddsItsRowsOnce)
{
    const QStringList once = iq::set_tof10_rows(tof_file(), 1, 0, true);
    EXPECT_EQ(iq::set_tof10_rows(once, 1, 0, true), once);
    EXPECT_EQ(once.mid(4, 5), L({
        "!    Zero       Code      Dtt1      Code       Dtt2     Code   2ThetaBank  -> Patt#  1",
        "     0.00000    0.00      7000.12345 31.00     0.00000  0.00   90.000",
        "!   Zerot/Code    Dtt1t/Code    Dtt2t/Code    x-cross/Code   Width/Code",
        "    0.0000        0.0000        0.0000        0.0000         0.0000",
        "    0.00          0.00          0.00          0.00           0.00",
    }));
    const int thermal = line_of(once, "alph0t");
    ASSERT_GT(thermal, 0);
    EXPECT_EQ(once.mid(thermal, 3), L({
        "!     alph0t      beta0t      alph1t      beta1t",
        "      0.000000    0.000000    0.000000    0.000000",
        "      0.00        0.00        0.00        0.00",
    }));
    EXPECT_EQ(iq::read_fields(once, kind("TOF10"), 1, 0).value("x-cross"), "0.0000");
    EXPECT_EQ(iq::read_global_codes(once, kind("TOF10"), 1).value("Width"), "0.00");
}

TEST(InstrumentRows, LeavingNpr10KeepsSharedRowsWhileAnotherPhaseUsesIt)
{
    QStringList both = iq::set_tof10_rows(iq::set_tof10_rows(tof_file(), 1, 0, true), 1, 1, true);
    const QStringList left_one = iq::set_tof10_rows(both, 1, 0, false);
    EXPECT_GE(line_of(left_one, "Zerot/Code"), 0);
    EXPECT_GE(line_of(left_one, "2ThetaBank  -> Patt#  1"), 0);
    EXPECT_EQ(left_one.size(), both.size() - 3);   // only phase 1's thermal rows went

    // With no phase on Npr 10 any more (Npr rewritten by the caller), the file is restored.
    QStringList npr9 = left_one;
    for (QString& l : npr9)
        l.replace("   0  10   0", "   0   9   0");
    const QStringList restored = iq::set_tof10_rows(npr9, 1, 1, false);
    EXPECT_EQ(line_of(restored, "Zerot"), -1);
    EXPECT_EQ(line_of(restored, "alph0t"), -1);
    EXPECT_EQ(restored[4], iq::ZERO_SHIFT_HEADER_4PAIR.arg(" 1"));
    EXPECT_EQ(restored[5], "     0.00000    0.00      7000.12345 31.00     0.00000  0.00  0.00000       0.00  90.000");
}

TEST(ResolutionFileReader, KeywordLinesTitlesAndUnknownLines)
{
    const irf::IrfFile f = irf::parse(QStringLiteral(
        "Free prose title line\n! comment\n# another\nWAVE 1.54 1.54 0.5 ! inline comment\nPROF 7 0.6\n"
        "PROF 7 0.7\nEND\n 1.0 2.0 3.0\nKEY\n"));
    EXPECT_EQ(f.format, "keyword");
    EXPECT_EQ(*f.values_of("WAVE"), QStringList({"1.54", "1.54", "0.5"}));
    EXPECT_EQ(*f.values_of("prof"), QStringList({"7", "0.7"}));   // the repeated keyword keeps its last values
    EXPECT_EQ(f.unknown, QStringList({"END", " 1.0 2.0 3.0", "KEY"}));
    EXPECT_EQ(f.suggested_type, "CW");

    // A first line that is a keyword line is no title.
    const irf::IrfFile k = irf::parse(QStringLiteral("TITLE2 of this file\nWAVE 1.0\n"));
    EXPECT_TRUE(k.values_of("TITLE2"));

    struct TypeCase {
        const char* text;
        const char* type;
    } types[] = {
        {"PROF 13\n", "CW"},            // a kind of time of flight by Npr, but only 9 and 10 say so
        {"PROF 9\n", "TOF"},
        {"PROF 10.5\n", "TOF"},
        {"WAVE 1.0\nD2TOF 1 2\n", "TOF"},
        {"CTHM 0.8\n", "Unknown"},
    };
    for (const TypeCase& c : types)
        EXPECT_EQ(irf::parse(QString::fromLatin1(c.text)).suggested_type, c.type) << c.text;

    const irf::IrfFile table = irf::parse(QStringLiteral("2theta  fwhm\n10.0 0.1 0.05\n20.0 0.1 0.05\n"));
    EXPECT_EQ(table.format, "unsupported");
    EXPECT_FALSE(table.is_understood());
    EXPECT_EQ(table.unknown.size(), 3);
}

TEST(ApplyResolutionFile, ClassicFileZeroesAdditiveAndCopiesSubstitutedFields)
{
    const QString path = QStringLiteral(EDIT_ORVEL_TESTDATA "/instrument/si.irf");
    const irf::IrfFile f = irf::load(path);
    const auto [once, report] = iq::apply_irf(classic(), f, path);
    EXPECT_EQ(report.zeroed, QStringList({"U", "V", "W", "X", "Y", "GauSiz"}));
    EXPECT_EQ(report.substituted, QStringList({"Lambda1", "Lambda2", "Ratio", "Cthm", "Shape1", "Asy1", "Asy2"}));
    EXPECT_EQ(report.phases, 2);
    for (int phase : {0, 1}) {
        const iq::FieldValues v = iq::read_fields(once, kind("CW7"), 1, phase);
        EXPECT_EQ(v.value("U"), "0");
        EXPECT_EQ(v.value("LorSiz"), "0.000000");   // no source: untouched
        EXPECT_EQ(v.value("Shape1"), "0.6000");
        EXPECT_EQ(v.value("Asy2"), "0.0200");
        EXPECT_EQ(v.value("Thmin"), "10.0000");     // informative: never written
    }
    EXPECT_EQ(iq::declared_res(once), 1);
    const QString stored = QDir::cleanPath(path);
    EXPECT_EQ(once.mid(4, 3), QStringList({"!", "!  Resolution file for Pattern#   1", stored}));

    // Applying again replaces the path under the one header.
    const auto [twice, again] = iq::apply_irf(once, f, QStringLiteral("/elsewhere/../data/other.irf"));
    EXPECT_EQ(twice.size(), once.size());
    EXPECT_EQ(twice[6], "/data/other.irf");
    (void)again;
}

TEST(ApplyResolutionFile, OnlyFiniteNumbersAreWrittenAndTheRestIsNamed)
{
    struct Case {
        const char* held;      // the file's first WAVE value
        const char* written;   // what Lambda1 then holds, or nullptr for left as it was
    } cases[] = {
        {"1.54056", "1.54056"}, {"2.42826D+00", "2.42826E+00"}, {"2.4d-1", "2.4E-1"}, {"********", nullptr},
        {"nan", nullptr},       {"inf", nullptr},               {"1e309", nullptr},   {"1.0E+", nullptr},
    };
    const QString before = iq::read_fields(classic(), kind("CW7"), 1, 0).value("Lambda1");
    for (const Case& c : cases) {
        const irf::IrfFile f =
            irf::parse(QStringLiteral("WAVE %1 1.54439 0.5\nPROF 7 0.6\n").arg(QLatin1String(c.held)));
        const auto [out, report] = iq::apply_irf(classic(), f, QStringLiteral("/irf/x.irf"));
        const QString lambda1 = iq::read_fields(out, kind("CW7"), 1, 0).value("Lambda1");
        if (c.written) {
            EXPECT_EQ(lambda1, c.written) << c.held;
            EXPECT_TRUE(report.substituted.contains("Lambda1")) << c.held;
            EXPECT_TRUE(report.not_numbers.isEmpty()) << c.held;
        } else {
            EXPECT_EQ(lambda1, before) << c.held;
            EXPECT_FALSE(report.substituted.contains("Lambda1")) << c.held;
            EXPECT_EQ(report.not_numbers, QStringList{QStringLiteral("WAVE (\"%1\")").arg(QLatin1String(c.held))})
                << c.held;
        }
        // The other values of the line are written all the same.
        EXPECT_EQ(iq::read_fields(out, kind("CW7"), 1, 0).value("Lambda2"), "1.54439") << c.held;
    }
}

TEST(ApplyResolutionFile, MultiPatternBlocksStayInPatternOrder)
{
    const irf::IrfFile f = irf::parse(QStringLiteral("WAVE 1.8 1.8 0.0\nPROF 7 0.5\n"));
    const QStringList base = multi();
    const auto [p2, r2] = iq::apply_irf(base, f, QStringLiteral("/irf/b.irf"), std::nullopt, 2);
    // Only pattern 2's rows change; pattern 1 keeps its wavelength and half-widths.
    EXPECT_EQ(iq::read_fields(p2, kind("CW7"), 1, 0), iq::read_fields(base, kind("CW7"), 1, 0));
    EXPECT_EQ(iq::read_fields(p2, kind("CW7"), 2, 0).value("Lambda1"), "1.8");
    EXPECT_EQ(iq::declared_res(p2, 2), 1);
    EXPECT_EQ(iq::declared_res(p2, 1), 0);
    const int list = line_of(p2, "!File names of data");
    EXPECT_EQ(p2.mid(list + 3, 3), QStringList({"!", "!  Resolution file for Pattern#   2", "/irf/b.irf"}));
    EXPECT_EQ(r2.phases, 1);

    // A later pattern 1 goes before pattern 2; a comment between pairs is kept.
    QStringList spaced = p2;
    spaced.insert(list + 6, QStringLiteral("! kept comment"));
    const auto [p1, r1] = iq::apply_irf(spaced, f, QStringLiteral("/irf/a.irf"), std::nullopt, 1);
    EXPECT_EQ(p1.mid(list + 4, 5), QStringList({"!  Resolution file for Pattern#   1", "/irf/a.irf",
                                                "!  Resolution file for Pattern#   2", "/irf/b.irf",
                                                "! kept comment"}));
    (void)r1;
}

TEST(ApplyResolutionFile, RefusalsLeaveTheLinesAlone)
{
    const irf::IrfFile cw = irf::parse(QStringLiteral("WAVE 1.5\nPROF 7\n"));
    const irf::IrfFile tof = irf::parse(QStringLiteral("TOFRG 1000 2 20000\nPROF 9\n"));
    QStringList no_job = classic();
    no_job[2] = QStringLiteral("!Job Npr Nph");
    struct Case {
        const char* name;
        QStringList lines;
        irf::IrfFile file;
        int pattern;
        const char* message;
    } cases[] = {
        {"not_keywords", classic(), irf::parse(QStringLiteral("2theta fwhm\n10 0.1\n")), 1,
         "No confirmed .qcf layout for this .irf yet (profile number None). Supported: CW7, TOF9, TOF13, TOF10."},
        {"prof_12", classic(), irf::parse(QStringLiteral("PROF 12\n")), 1,
         "No confirmed .qcf layout for this .irf yet (profile number 12.0). Supported: CW7, TOF9, TOF13, TOF10."},
        {"prof_0_nprof_12", classic(), irf::parse(QStringLiteral("PROF 0\nNPROF 12\n")), 1,
         "No confirmed .qcf layout for this .irf yet (profile number 12.0). Supported: CW7, TOF9, TOF13, TOF10."},
        {"nprof_only", classic(), irf::parse(QStringLiteral("NPROF 3\n")), 1,
         "No confirmed .qcf layout for this .irf yet (profile number 3.0). Supported: CW7, TOF9, TOF13, TOF10."},
        {"no_job_header", no_job, cw, 1,
         "This .qcf's own layout isn't recognised - expected either the single-pattern 'Job Npr Nph ... Aut' header "
         "line or a multi-pattern NPATT declaration."},
        {"classic_pattern_2", classic(), cw, 2,
         "This .qcf has a single pattern, so there is no pattern 2 to load an .irf for."},
        {"multi_pattern_3", multi(), cw, 3, "This .qcf declares 2 pattern(s), so there is no pattern 3 to load an .irf for."},
        {"tof_file_on_cw_pattern", classic(), tof, 1,
         "This .irf describes a time-of-flight instrument (TOF9), but pattern 1 is constant wavelength."},
    };
    for (const Case& c : cases) {
        try {
            iq::apply_irf(c.lines, c.file, QStringLiteral("/x.irf"), std::nullopt, c.pattern);
            ADD_FAILURE() << c.name << " was applied";
        } catch (const edit_orvel::core::FormatError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.name;
        }
    }
    EXPECT_THROW(iq::apply_irf(classic(), cw, QStringLiteral("/tmp/two\nlines.irf")),
                 edit_orvel::core::InvalidRequestError);
}

namespace {

// Two detector banks, each with its own calibration and angle; bank 1 also a d-spacing row.
const char* const TWO_BANKS =
    "GEM, two banks\n"
    "! ----------------------------------------------------  Bank 1\n"
    "NPROF 9\n"
    "TOFRG   1750.0000   5.0000  19995.0000\n"
    "!       Dtt1           Dtt2         Dtt_1overD       Zero\n"
    "D2TOF   20773.01   -1.083   0.0   -4.2\n"
    "TWOTH   152.827\n"
    "   0.30000   1.20000   0.10000\n"
    "! ----------------------------------------------------  Bank 2\n"
    "NPROF 9\n"
    "TOFRG   1000.0000   2.0000   9000.0000\n"
    "D2TOF   1041.14   -0.846\n"
    "TWOTH   27.081\n";

} // namespace

TEST(IrfBanks, EachBankIsReadApart)
{
    struct Case {
        const char* name;
        QString text;
        QList<int> banks;        // the bank numbers read
        const char* last_twoth;  // the file-wide TWOTH (the last written)
    };
    const Case cases[] = {
        {"banners", QString::fromLatin1(TWO_BANKS), {1, 2}, "27.081"},
        {"profile number written again", "NPROF 9\nTWOTH 150.0\nNPROF 9\nTWOTH 90.0\nNPROF 9\nTWOTH 30.0\n", {1, 2, 3}, "30.0"},
        {"one section", "NPROF 9\nTWOTH 150.0\nD2TOF 1 2\n", {}, "150.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const irf::IrfFile file = irf::parse(c.text);
        QList<int> numbers;
        for (const irf::IrfBank& b : file.banks)
            numbers << b.number;
        EXPECT_EQ(numbers, c.banks);
        EXPECT_EQ(file.values_of("TWOTH")->value(0), QString::fromLatin1(c.last_twoth));
    }
    const irf::IrfFile file = irf::parse(QString::fromLatin1(TWO_BANKS));
    EXPECT_EQ(file.bank_alone(0).values_of("TWOTH")->value(0), "152.827");
    EXPECT_EQ(*file.bank_alone(1).values_of("D2TOF"), QStringList({"1041.14", "-0.846"}));
    EXPECT_EQ(irf::find_kind(file.bank_alone(1))->key, "TOF9");
}

TEST(IrfBanks, APatternTakesItsBankAndTheFileZeroesNothingItDoesNotGive)
{
    const irf::IrfFile file = irf::parse(QString::fromLatin1(TWO_BANKS));
    const QStringList lines = tof_file();

    // Pattern 1 takes bank 1: its calibration is written as the file gives it, the decay
    // constants (no ALFBE in the file) keep their values, and bank 2 is named unused.
    const auto [one, report] = iq::apply_irf(lines, file, QStringLiteral("/data/gem.irf"));
    const iq::FieldValues v = iq::read_fields(one, ip::get("TOF9"), 1, 0);
    EXPECT_EQ(v.value("Dtt1"), "20773.01");
    EXPECT_EQ(v.value("Dtt2"), "-1.083");
    EXPECT_EQ(v.value("Dtt_1overd"), "0.0");
    EXPECT_EQ(v.value("Zero"), "-4.2");
    EXPECT_EQ(v.value("2ThetaBank"), "152.827");
    EXPECT_NE(line_of(one, "  0.0  0.0  0.1  0.2  0.3  0.4"), -1);
    EXPECT_TRUE(report.zeroed.isEmpty());
    EXPECT_EQ(report.bank, 1);
    EXPECT_EQ(report.unused_banks, QList<int>{2});

    // Bank 2 chosen: a D2TOF of two values sets Dtt1 and Dtt2 and leaves the rest.
    const auto [two, report2] = iq::apply_irf(lines, file, QStringLiteral("/data/gem.irf"), std::nullopt, 1, 2);
    const iq::FieldValues w = iq::read_fields(two, ip::get("TOF9"), 1, 0);
    EXPECT_EQ(w.value("Dtt1"), "1041.14");
    EXPECT_EQ(w.value("Dtt2"), "-0.846");
    EXPECT_EQ(w.value("Dtt_1overd"), "1.50000");
    EXPECT_EQ(w.value("Zero"), "0.00000");
    EXPECT_EQ(w.value("2ThetaBank"), "27.081");
    EXPECT_EQ(report2.unused_banks, QList<int>{1});

    EXPECT_THROW(iq::apply_irf(lines, file, QStringLiteral("/data/gem.irf"), std::nullopt, 1, 3), iq::UnsupportedLayout);
}

// ZD2TOF gives the calibration as Zero, Dtt1, Dtt2, as one- and two-bank files write it.
TEST(IrfBanks, AZd2tofLineIsReadAsTheCalibration)
{
    const irf::IrfFile file = irf::parse(QStringLiteral(
        "Single bank\nNPROF 9\nTOFRG 5000.0 3.0 15000.0\nZD2TOF  -3.75  7476.91  -1.52\nTWOTH 90.0\n"));
    EXPECT_EQ(file.suggested_type, "TOF");
    EXPECT_EQ(file.value_text("D2TOF", 0), "7476.91");
    EXPECT_EQ(file.value_text("d2tof", 3), "-3.75");
    EXPECT_FALSE(file.value_text("D2TOF", 2));   // no 1/d term in ZD2TOF
    // The fixture's phases at Npr 9, the kind of this file.
    QStringList npr9 = tof_file();
    for (QString& l : npr9)
        if (l.endsWith(QLatin1String("   0  10   0")))
            l.replace(l.size() - 12, 12, QStringLiteral("   0   9   0"));
    const auto [out, report] = iq::apply_irf(npr9, file, QStringLiteral("/data/bank.irf"));
    const iq::FieldValues v = iq::read_fields(out, ip::get("TOF9"), 1, 0);
    EXPECT_EQ(v.value("Zero"), "-3.75");
    EXPECT_EQ(v.value("Dtt1"), "7476.91");
    EXPECT_EQ(v.value("Dtt2"), "-1.52");
    EXPECT_EQ(v.value("Dtt_1overd"), iq::read_fields(npr9, ip::get("TOF9"), 1, 0).value("Dtt_1overd"));
    EXPECT_TRUE(report.kinds_before.isEmpty());   // a Npr 9 file on Npr 9 phases

    // D2TOF, where both are written, is the calibration.
    const irf::IrfFile both = irf::parse(QStringLiteral("NPROF 9\nZD2TOF -3.75 7476.91 -1.52\nD2TOF 7000 -1\n"));
    EXPECT_EQ(both.value_text("D2TOF", 0), "7000");
    EXPECT_FALSE(both.value_text("D2TOF", 3));

    // A Npr 10 file on a pattern whose phases are Npr 9 says what it makes the pattern.
    const irf::IrfFile ten = irf::parse(QStringLiteral("NPROF 10\nTOFRG 5000.0 3.0 15000.0\nZD2TOF -3.75 7476.91 -1.52\n"));
    const auto [as_ten, ten_report] = iq::apply_irf(npr9, ten, QStringLiteral("/data/ten.irf"));
    EXPECT_EQ(ten_report.kind, ip::get("TOF10").label);
    EXPECT_EQ(ten_report.kinds_before, QStringList{ip::get("TOF9").label});
    (void)as_ten;
}

TEST(InstrumentRows, APhaseFindsItsOwnBlockWhenAnEarlierPhaseSitsAPatternOut)
{
    // Three phases made with the editor's own commands; phase 3's pattern-2 half-widths are
    // told apart, then phase 1 stops refining against pattern 2 and loses its block there.
    namespace po = edit_orvel::core::operations;
    QStringList lines = po::duplicate_phase(po::duplicate_phase(multi(), 0), 1);
    ASSERT_EQ(iq::phase_count_for(lines, 2), 3);
    lines = iq::write_fields(lines, kind("CW7"), {{"U", "0.999"}}, 2, 2);
    lines = edit_orvel::core::multipattern::set_phase_pattern_active(lines, 1, 2, false);
    ASSERT_EQ(iq::phase_count_for(lines, 2), 2);

    struct Case {
        int pattern;
        int phase_number;
        std::optional<int> position;
    };
    const Case cases[] = {{1, 1, 0}, {1, 3, 2}, {2, 1, std::nullopt}, {2, 2, 0}, {2, 3, 1}, {2, 4, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(iq::block_position_of_phase(lines, c.pattern, c.phase_number), c.position)
            << "pattern " << c.pattern << ", phase " << c.phase_number;
    // Phase 2 reads its own values, never phase 3's (which "phase number - 1" would name).
    EXPECT_NE(iq::read_fields(lines, kind("CW7"), 2, *iq::block_position_of_phase(lines, 2, 2)).value("U"), "0.999");
    EXPECT_EQ(iq::read_fields(lines, kind("CW7"), 2, *iq::block_position_of_phase(lines, 2, 3)).value("U"), "0.999");
}
} // namespace test_instrument_qcf
