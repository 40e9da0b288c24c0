// Live snapshots: header, powder and single-crystal blocks, excluded points, reflection
// rows, unfinished files, and the bulk pass against the row-by-row reader.
#include <gtest/gtest.h>

#include "core/plt.h"
#include "core/prf_ticks.h"
#include "pattern_generator.h"
#include "qt_printers.h"

#include <QFile>
#include <QTemporaryDir>

namespace test_plt {

namespace plt = edit_orvel::core::plt;
namespace prf = edit_orvel::core::prf;
using prf::Array;
using prf::PatternData;

namespace {

QByteArray fixture_bytes(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/pattern_files/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QString failure_of(const QByteArray& bytes)
{
    try {
        plt::parse_plt_bytes(bytes);
    } catch (const prf::PatternFormatError& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

const char* const HEADER = " OBS-CALC Pattern #  2 at CYCLE:   4\n";

} // namespace

TEST(PltName, PatternNumberFromTheFileName)
{
    EXPECT_EQ(plt::pattern_number("/runs/ceria_07.plt"), 7);
    EXPECT_EQ(plt::pattern_number("C:/runs/ceria_12.PLT"), 12);
    EXPECT_EQ(plt::pattern_number("/runs/ceria_a.plt"), std::nullopt);
    EXPECT_EQ(plt::pattern_number("/runs/ceria.plt"), std::nullopt);
    EXPECT_EQ(plt::pattern_number("/runs/ceria_.plt"), std::nullopt);
    EXPECT_EQ(plt::pattern_number("/runs/ceria_99999999999.plt"), std::nullopt);
}

TEST(PltPowder, FixtureReadsEveryPart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Named for pattern 2; the header says pattern 1 and wins.
    const QString path = dir.filePath("ceria_02.plt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fixture_bytes("snapshot_01.plt"));
    f.close();
    const PatternData d = plt::parse_plt(path);
    EXPECT_EQ(d.kind, "powder");
    EXPECT_EQ(d.title, "Pattern 1, cycle 5");
    EXPECT_EQ(d.pattern, 1);
    EXPECT_EQ(d.cycle, 5);
    EXPECT_EQ(d.two_theta, (Array{10.0, 10.01, 126.8, 10.03}));
    EXPECT_EQ(d.ydiff, (Array{5, 6, 0, 6}));  // as written, no median taken
    EXPECT_EQ(d.backg, (Array{90, 90.5, 0, 91.5}));
    EXPECT_EQ(d.excluded_mask, (prf::Mask{false, false, true, false}));
    EXPECT_TRUE(d.exclusions.isEmpty());
    EXPECT_FALSE(d.prf_header.has_value());
    EXPECT_FALSE(d.axis_type.has_value());
    // The row with a trailing extra field is not a reflection row.
    ASSERT_EQ(d.reflections.size(), 3);
    EXPECT_EQ(d.reflections[1].hkl, "2 0 0");
    EXPECT_EQ(d.phases, (QStringList{"1", "2"}));
    EXPECT_EQ(d.bragg, (QList<Array>{{20.5}, {30.25}}));
    EXPECT_EQ(d.bragg_hkl[0], (QList<QStringList>{{"1 1 1 [nuclear]", "2 0 0 [magnetic k1]"}}));
    EXPECT_EQ(d.bragg_hkl[1], (QList<QStringList>{{"2 2 0 [magnetic k2]"}}));
}

TEST(PltPowder, ExcludedPointsAndBackground)
{
    // x = 0 with zeros is a real point; four fields on one row drop the background.
    PatternData d = plt::parse_plt_bytes(QByteArray(HEADER) + "0 0 0 0 0\n10 1 2 -1 5\n11 1 1 0\nREFLECTION LIST\n");
    EXPECT_EQ(d.excluded_mask, std::nullopt);
    EXPECT_FALSE(d.backg.has_value());
    // Without a background column, zeros in the other three columns mark the point.
    d = plt::parse_plt_bytes(QByteArray(HEADER) + "10 1 2 -1\n126.8 0 0 0\n  reflection   list\n");
    EXPECT_EQ(d.excluded_mask, (prf::Mask{false, true}));
    // With one, the background must be 0 too.
    d = plt::parse_plt_bytes(QByteArray(HEADER) + "10 1 2 -1 3\n126.8 0 0 0 3\nREFLECTION LIST\n");
    EXPECT_EQ(d.excluded_mask, std::nullopt);
    // No reflections: one phase with no ticks.
    EXPECT_EQ(d.phases, QStringList{"1"});
    EXPECT_EQ(d.bragg, QList<Array>{Array()});
    EXPECT_EQ(d.bragg_hkl.size(), 1);
}

TEST(PltPowder, ReflectionRowsOfTheStrictForm)
{
    struct Case {
        const char* row;
        bool read;
    };
    const Case cases[] = {
        {"  12.3456   1  ( 1 0 0)   0   1", true},
        {"-1.5 2 (1 1 1) -2 1   ", true},
        {"12.3 1 (  1   0   0  ) 1 1", true},
        {"12.3 1 (1 0 0) 0 1 7", false},   // trailing extra field
        {"12.3 1 (1 0 0) 0", false},        // cut short
        {"12.3 -1 (1 0 0) 0 1", false},     // phase with a sign
        {"1.2.3 1 (1 0 0) 0 1", false},     // digits and points, but no number
        {"12.3 1 1 0 0 0 1", false},
        {"abc 1 (1 0 0) 0 1", false},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = QByteArray(HEADER) + "10 1 2 3\nREFLECTION LIST\n" + c.row + "\n";
        const PatternData d = plt::parse_plt_bytes(bytes);
        EXPECT_EQ(d.reflections.size(), c.read ? 1 : 0) << c.row;
        // The hand-written matcher and the published pattern agree, apart from rows the
        // pattern admits but whose numbers do not read.
        if (QByteArray(c.row).startsWith("1.2.3"))
            continue;
        EXPECT_EQ(plt::REFLECTION_ROW_RE.match(QString::fromUtf8(c.row)).hasMatch(), c.read) << c.row;
    }
    const PatternData d = plt::parse_plt_bytes(QByteArray(HEADER)
                                               + "10 1 2 3\nREFLECTION LIST\n12.3 1 (  1   0   0  ) 1 2\n");
    EXPECT_EQ(d.reflections[0].hkl, "1 0 0");
    EXPECT_EQ(d.reflections[0].wavelength_index, 2);
    EXPECT_EQ(d.bragg_hkl[0][0], QStringList{"1 0 0 [lambda2] [magnetic]"});
    // Four-part indices label by type name.
    const PatternData s = plt::parse_plt_bytes(QByteArray(HEADER)
                                               + "10 1 2 3\nREFLECTION LIST\n12.3 1 (1 0 0 1) 2 1\n13 1 (1 0 0 0) 0 1\n");
    EXPECT_EQ(s.bragg_hkl[0], (QList<QStringList>{{"1 0 0 1 [nuclear+magnetic]"}, {"1 0 0 0 [nuclear]"}}));
    EXPECT_EQ(s.reflections[0].selector_kind, "reflection_type");
}

// The snapshot reader groups its ticks itself, sharing the labels of repeated indices;
// the ticks must be those the pattern-file grouping gives for the same reflections.
TEST(PltPowder, TicksAreThoseOfThePatternFileGrouping)
{
    struct Case {
        const char* name;
        const char* rows;
    };
    const Case cases[] = {
        // Indices repeated across phases and wavelengths, written with other spacing, and
        // two reflections at one position ordered by label.
        {"phases and wavelengths",
         "20.0 2 (1 0 0) 0 1\n10.0 1 (1 0 0) 0 2\n10.0 1 (0 1 0) 0 1\n10.000001 1 (1 0 0) 0 1\n"
         "30 3 (  1  0  0) 0 1\n15 1 (1 0 0) 0 1\n15 1 (1 0 0) 0 2\n"},
        // Two propagation vectors name their K; the same indices under each.
        {"propagation vectors", "10 1 (1 0 0) 1 1\n10 1 (1 0 0) 2 1\n11 1 (1 0 0) 0 1\n12 2 (0 0 1) 1 1\n12 2 (0 0 1) 1 1\n"},
        // Four-part indices switch every reflection to reflection types.
        {"superspace", "12.3 1 (1 0 0 1) 2 1\n13 1 (1 0 0 0) 0 1\n12.3 1 (1 0 0 1) 9 1\n14 1 (1 0 0) 0 1\n"},
    };
    for (const Case& c : cases) {
        const PatternData d = plt::parse_plt_bytes(QByteArray(HEADER) + "10 1 2 3\nREFLECTION LIST\n" + c.rows);
        PatternData expected = d;
        expected.phases.clear();
        expected.bragg.clear();
        expected.bragg_hkl.clear();
        expected.bragg_types.clear();
        for (prf::BraggReflection& r : expected.reflections) {
            r.selector_kind.clear();
            r.reflection_type.reset();
            r.propagation_vector.reset();
        }
        prf::ticks::label_and_group(expected, prf::ticks::has_superspace_indices(expected.reflections), std::nullopt);
        EXPECT_FALSE(d.bragg.isEmpty()) << c.name;
        EXPECT_EQ(d, expected) << c.name;
    }
    // A tick that gains a second label does not change a one-label tick it shared with.
    const PatternData d = plt::parse_plt_bytes(QByteArray(HEADER)
                                               + "10 1 2 3\nREFLECTION LIST\n5 1 (1 0 0) 0 1\n9 1 (1 0 0) 0 1\n"
                                                 "9 1 (2 0 0) 0 1\n");
    EXPECT_EQ(d.bragg_hkl[0], (QList<QStringList>{{"1 0 0 [nuclear]"}, {"1 0 0 [nuclear]", "2 0 0 [nuclear]"}}));
    EXPECT_EQ(d.bragg_types[0], (QList<QList<int>>{{0}, {0, 0}}));
}

TEST(PltPowder, UnfinishedAndBrokenSnapshots)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // The literal is split after the second NUL so that "\x00CA" does not read as one
    // escape, and its length is the array's own, NULs included.
    static const char BINARY[] = "\x00\xff\x01OBS\x00" "CALC";
    const Case cases[] = {
        {"empty", QByteArray(), "No \"OBS-CALC Pattern # ... CYCLE\" header found."},
        {"binary", QByteArray(BINARY, sizeof BINARY - 1), "No \"OBS-CALC Pattern # ... CYCLE\" header found."},
        {"header without cycle", "OBS-CALC Pattern # 1\n10 1 2 3\nREFLECTION LIST\n",
         "No \"OBS-CALC Pattern # ... CYCLE\" header found."},
        {"marker not written yet", QByteArray(HEADER) + "10 1 2 3\n11 1 2",
         "No \"REFLECTION LIST\" marker found - Tessorak is still writing this pattern."},
        {"no rows", QByteArray(HEADER) + "\n x y z w\nREFLECTION LIST\n", "No numeric data rows found."},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            plt::parse_plt_bytes(c.bytes);
            message = "(no failure)";
        } catch (const prf::PatternFormatError& e) {
            message = e.message().toStdString();
        }
        EXPECT_EQ(message, c.message) << c.name;
    }
    // The same file, once finished, reads.
    EXPECT_EQ(plt::parse_plt_bytes(QByteArray(HEADER) + "10 1 2 3\n11 1 2 3\nREFLECTION LIST\n").two_theta.size(), 2);
    EXPECT_THROW(plt::parse_plt(QStringLiteral("/nonexistent/x_01.plt")), edit_orvel::core::FormatError);
}

TEST(PltMono, SingleCrystalBlock)
{
    const QByteArray caption = "   Sin(Theta)/Lambda    I(obs)   I(calc)  I(obs)-I(calc)\n";
    PatternData d = plt::parse_plt_bytes(QByteArray(HEADER) + "\n" + caption + "0.1 5 4 1 9\n" + caption
                                         + "0.2 6 7 -1\nbad 1 2 3\n0.3 1 2\nREFLECTION LIST\n0.4 1 1 0\n");
    EXPECT_EQ(d.kind, "mono");
    EXPECT_EQ(d.title, "Pattern 2, cycle 4");
    EXPECT_EQ(d.stl, (Array{0.1, 0.2}));
    EXPECT_EQ(d.gobs, (Array{5, 6}));
    EXPECT_EQ(d.gcal, (Array{4, 7}));
    EXPECT_FALSE(d.sigma.has_value());
    EXPECT_TRUE(d.hkl.isEmpty());
    EXPECT_EQ(d.phases, QStringList{"1"});
    EXPECT_EQ(d.bragg, QList<Array>{Array()});
    EXPECT_EQ(d.bragg_hkl, QList<QList<QStringList>>{QList<QStringList>()});
    EXPECT_TRUE(d.two_theta.isEmpty());
    // The live table of a single crystal is often written without rows.
    EXPECT_EQ(failure_of(QByteArray(HEADER) + caption + "\n\n"), "No numeric data rows found.");
}

TEST(PltBulk, BulkPassAndRowByRowGiveTheSameRecord)
{
    edit_orvel::bench::PatternFileOptions o;
    o.rows = 2000;
    o.reflections = 500;
    o.phases = 2;
    const QByteArray complete = edit_orvel::bench::generate_plt(o);
    const QByteArray with_caption = QByteArray(complete).replace("CYCLE:    3\n", "CYCLE:    3\n  2Theta Yobs Ycal Diff Back\n");
    o.background = false;
    const QByteArray four_columns = edit_orvel::bench::generate_plt(o);
    for (const QByteArray& bytes : {complete, with_caption, four_columns}) {
        const PatternData bulk = plt::detail::parse_plt_bytes(bytes, true);
        const PatternData rows = plt::detail::parse_plt_bytes(bytes, false);
        EXPECT_EQ(bulk, rows);
        EXPECT_EQ(bulk.two_theta.size(), 2000);
        EXPECT_EQ(bulk.reflections.size(), 500);
    }
    // A last row still being written is passed over.
    o.background = true;
    o.truncate_last_row = true;
    const PatternData cut = plt::parse_plt_bytes(edit_orvel::bench::generate_plt(o));
    EXPECT_EQ(cut.two_theta.size(), 1999);
    EXPECT_TRUE(cut.backg.has_value());
    const auto last = edit_orvel::bench::generated_row(1998, 2000);
    EXPECT_DOUBLE_EQ(cut.two_theta.last(), last.x);
    EXPECT_EQ(cut.ycalc.last(), last.ycalc);
}

} // namespace test_plt
