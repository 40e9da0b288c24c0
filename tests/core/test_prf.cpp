// Pattern files: the powder and single-crystal readers, ticks and labels, masks, the
// files beside a control file, and a generated file of many rows.
#include <gtest/gtest.h>

#include "core/file_bytes.h"
#include "core/prf.h"
#include "core/prf_plot.h"
#include "pattern_generator.h"
#include "qt_printers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace test_prf {

namespace prf = edit_orvel::core::prf;
using prf::Array;
using prf::BraggReflection;
using prf::PatternData;
using prf::Range;

namespace {

QString prf_fixture(const char* name)
{
    return QStringLiteral(EDIT_ORVEL_TESTDATA "/pattern_files/") + QString::fromUtf8(name);
}

QByteArray B(const char* text)
{
    return QByteArray(text);
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A small powder file: header block of `head`, then the table lines.
QByteArray powder(const char* head, const char* table)
{
    return QByteArray("Title\n") + head + "  2Theta   Yobs    Ycal   Yobs-Ycal   Backg\n" + table;
}

QString failure_of(const QByteArray& bytes, PatternData (*reader)(const QByteArray&))
{
    try {
        reader(bytes);
    } catch (const prf::PatternFormatError& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(PrfPowder, FixtureReadsEveryPart)
{
    const PatternData d = prf::parse_prf(prf_fixture("powder.prf"));
    EXPECT_EQ(d.title, "Ceria at room temperature");
    EXPECT_EQ(d.axis_type, "cw");
    EXPECT_EQ(d.wavelength, 1.5406);
    EXPECT_EQ(d.tof_calibration, std::nullopt);
    // The row with an overflowed Ycal field is skipped, the blank line ignored.
    EXPECT_EQ(d.two_theta, (Array{10.00, 10.01, 10.02, 10.04, 10.05}));
    EXPECT_EQ(d.yobs, (Array{100, 102, 104, 108, 110}));
    // Differences 5 6 4 8 9 centred on their median 6.
    EXPECT_EQ(d.ydiff, (Array{-1, 0, -2, 2, 3}));
    ASSERT_TRUE(d.backg.has_value());
    EXPECT_EQ(*d.backg, (Array{90, 90.5, 91, 92, 92.5}));

    ASSERT_TRUE(d.prf_header.has_value());
    const prf::PrfHeaderMetadata& h = *d.prf_header;
    EXPECT_EQ(h.n_phases, 2);
    EXPECT_EQ(h.reflection_counts, (QList<int>{3, 1}));
    EXPECT_EQ(h.propagation_vector_counts, (QList<int>{1, 1}));
    EXPECT_EQ(h.propagation_vectors, (QList<QStringList>{{"k1  0.0000  0.0000  0.0000"}, {"k2  0.5000  0.0000  0.0000"}}));
    EXPECT_FALSE(h.superspace);
    EXPECT_EQ(d.exclusions, (QList<Range>{{9.0, 10.01}, {9.0, 10.03}}));
    EXPECT_EQ(*d.excluded_mask, (prf::Mask{true, true, true, false, false}));

    EXPECT_EQ(d.phases, (QStringList{"1", "2"}));
    ASSERT_EQ(d.reflections.size(), 4);
    EXPECT_EQ(d.reflections[1].hkl, "2  0  0");
    EXPECT_EQ(d.reflections[1].selector, 1);
    EXPECT_EQ(d.reflections[1].propagation_vector, 1);
    EXPECT_EQ(d.reflections[1].selector_kind, "propagation_vector");
    EXPECT_EQ(d.reflections[3].phase, 2);
    // K values 0, 1 and 2: the K index is shown; coincident reflections share a tick.
    EXPECT_EQ(d.bragg, (QList<Array>{{20.5, 30.25}, {25.0}}));
    EXPECT_EQ(d.bragg_hkl[0], (QList<QStringList>{{"1  1  1 [nuclear]", "2  0  0 [magnetic k1]"}, {"2  2  0 [magnetic k2]"}}));
    EXPECT_EQ(d.bragg_hkl[1], (QList<QStringList>{{"1  0  0 [nuclear]"}}));
    EXPECT_EQ(d.bragg_types, (QList<QList<QList<int>>>{{{0, 1}, {1}}, {{0}}}));
}

TEST(PrfPowder, DifferenceColumnAndBackground)
{
    // Without a difference column: Yobs - Ycal (3, 1, 8), centred on 3. A row cut after
    // three numbers drops the background of the whole file.
    PatternData d = prf::parse_prf_bytes(powder("", "10 13 10\n11 12 11\n12 18 10\n"));
    EXPECT_EQ(d.ydiff, (Array{0, -2, 5}));
    EXPECT_FALSE(d.backg.has_value());
    // With one, that column (not Yobs - Ycal) minus its median (even count: the mean of
    // the middle two).
    d = prf::parse_prf_bytes(powder("", "10 13 10 1 5\n11 12 11 2 5\n12 18 10 4 5\n13 1 1 10 5\n"));
    EXPECT_EQ(d.ydiff, (Array{-2, -1, 1, 7}));
    EXPECT_EQ(d.backg, (Array{5, 5, 5, 5}));
    d = prf::parse_prf_bytes(powder("", "10 13 10 1 5\n11 12 11 2\n"));
    EXPECT_FALSE(d.backg.has_value());
    EXPECT_EQ(d.two_theta.size(), 2);
}

TEST(PrfPowder, RowsThatCannotBeReadAreSkippedNeverShifted)
{
    const PatternData d = prf::parse_prf_bytes(powder("", "10 1 2 3 4\n"
                                                          "11 x 2 3 4\n"      // text where Yobs belongs
                                                          "12 1\n"            // too few fields
                                                          "13 1 2 z 4\n"      // a present 4th field not a number
                                                          "14 1 2 3 nan\n"    // nor a present 5th
                                                          "text 1 2 3 4\n"    // first field not a number
                                                          "15 1 2 3 4 extra\n"
                                                          "16 1 2 3 4.5e"));  // cut short mid-number
    EXPECT_EQ(d.two_theta, (Array{10, 15}));
    EXPECT_EQ(d.backg, (Array{4, 4}));
}

TEST(PrfPowder, Failures)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", B(""), "File is empty."},
        {"binary", QByteArray("\x00\x01\xff\xfe\x89PNG\r\n\x1a\n", 12), "Column header '2Theta Yobs Ycal ...' not found."},
        {"header words reversed", B("T\n1 0 1.5\n1 0 0\n2Theta Ycal Yobs\n10 1 2\n"),
         "Column header '2Theta Yobs Ycal ...' not found."},
        {"header only", B("T\n  2Theta Yobs Ycal\n"), "No numeric data rows found."},
        {"reflections only", B("T\n2Theta Yobs\n 20.5 (1 0 0) 0 1 : 1\n"), "No numeric data rows found."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_of(c.bytes, prf::parse_prf_bytes), c.message) << c.name;
    EXPECT_THROW(prf::parse_prf(QStringLiteral("/nonexistent/file.prf")), edit_orvel::core::file_bytes::FileError);
}

TEST(PrfPowder, TableHeaderForms)
{
    struct Case {
        const char* line;
        bool header;
    };
    const Case cases[] = {
        {"2Theta Yobs Ycal", true},         {"   2THETA   yobs  Ycal", true},
        {"T.O.F. Yobs Ycal", true},         {"T . O . F Yobs", true},
        {"TOF Yobs", true},                 {"2theta\tYobs", true},
        {"2Theta Ycal Yobs", false},        {"2Theta Yobsx", false},
        {"2ThetaYobs", false},              {"x 2Theta Yobs", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prf::is_powder_prf_table_header(QString::fromUtf8(c.line)), c.header) << c.line;

    EXPECT_EQ(prf::parse_prf_bytes(B("T\n  T.O.F.   Yobs   Ycal\n1000 1 2\n")).axis_type, "tof");
    EXPECT_EQ(prf::parse_prf_bytes(B("T\n  2THETA   Yobs   Ycal\n10 1 2\n")).axis_type, "cw");
}

TEST(PrfPowder, HeaderBlockThatDoesNotAddUp)
{
    // Line 3 gives fewer than 2n + 1 integers: no exclusions, phases from the reflections.
    PatternData d = prf::parse_prf_bytes(powder("3 0 1.54\n1 1 0\n",
                                                "10 1 2\n 20.0 (1 0 0) 0 1 : 3\n 21.0 (1 1 0) 0 1 : 1\n"));
    EXPECT_EQ(d.prf_header->n_phases, 0);
    EXPECT_TRUE(d.exclusions.isEmpty());
    EXPECT_EQ(d.phases, (QStringList{"1", "3"}));
    EXPECT_EQ(d.wavelength, 1.54);
    // No reflection rows at all: no ticks.
    d = prf::parse_prf_bytes(powder("3 0 1.54\n1 1 0\n", "10 1 2\n"));
    EXPECT_TRUE(d.bragg.isEmpty());
    // Region lines with equal bounds or text are dropped but still count; negative
    // wavelength is not taken; TOF calibration needs dtt1 > 0.
    d = prf::parse_prf_bytes(powder("1 0 -1 0 5.0 4000.5 -0.2\n0 0 4\n5 5\n a b\n 8 7\n 1 2\n 3 4\n", "10 1 2\n"));
    EXPECT_EQ(d.exclusions, (QList<Range>{{7, 8}, {1, 2}}));
    EXPECT_EQ(d.wavelength, std::nullopt);
    EXPECT_EQ(d.tof_calibration, (prf::TofCalibration{5.0, 4000.5, -0.2}));
    d = prf::parse_prf_bytes(powder("1 0 -1 0 5.0 0 -0.2\n0 0 0\n", "10 1 2\n"));
    EXPECT_EQ(d.tof_calibration, std::nullopt);
    // Reading the header block never passes the table header.
    const QStringList lines = {"T", "1 0 1", "0 1 3", "superspace vector", "1 2", "2Theta Yobs", "3 4"};
    const prf::PrfHeaderMetadata m = prf::read_prf_header_metadata(lines, 5);
    EXPECT_TRUE(m.superspace);
    EXPECT_EQ(m.exclusions, (QList<Range>{{1, 2}}));
}

TEST(PrfPowder, ReflectionRowForms)
{
    const PatternData d = prf::parse_prf_bytes(powder("", "10 1 2\n"
                                                          " 20.0 (1 0 0) -1 2:3\n"     // three integers
                                                          " 21.0 (1 1 0)   2 : 1\n"    // older two-integer form
                                                          " 22.0 () (2 0 0) 1 1 : x\n" // first non-empty pair; no tail
                                                          " 23.0 ( ) 1\n"));           // no hkl at all
    ASSERT_EQ(d.reflections.size(), 4);
    const BraggReflection& a = d.reflections[0];
    EXPECT_EQ(a.selector, -1);
    EXPECT_EQ(a.wavelength_index, 2);
    EXPECT_EQ(a.phase, 3);
    EXPECT_EQ(d.reflections[1].selector, std::nullopt);
    EXPECT_EQ(d.reflections[1].wavelength_index, 2);
    EXPECT_EQ(d.reflections[2].hkl, "2 0 0");
    EXPECT_EQ(d.reflections[2].phase, 1);
    EXPECT_EQ(d.reflections[2].wavelength_index, 1);
    EXPECT_EQ(d.reflections[3].hkl, "?");
    // A wavelength index 2 anywhere puts " [lambdaN]" on every label.
    EXPECT_EQ(d.bragg_hkl[0], (QList<QStringList>{{"1 1 0 [lambda2]"}, {"2 0 0 [lambda1]"}, {"? [lambda1]"}}));
    EXPECT_EQ(d.bragg_hkl[1], (QList<QStringList>{{"1 0 0 [lambda2] [magnetic]"}}));
}

TEST(PrfPowder, SuperspaceLabelsByTypeName)
{
    const PatternData d = prf::parse_prf_bytes(powder("", "10 1 2\n"
                                                          " 20.0 (1 0 0 1) 2 1 : 1\n"
                                                          " 21.0 (1 0 0 0) 7 1 : 1\n"
                                                          " 22.0 (1 0 0 0) 1 1 : 1\n"));
    EXPECT_TRUE(d.prf_header->superspace);
    EXPECT_EQ(d.reflections[0].selector_kind, "reflection_type");
    EXPECT_EQ(d.reflections[0].reflection_type, 2);
    EXPECT_EQ(d.reflections[0].propagation_vector, std::nullopt);
    EXPECT_EQ(d.bragg_hkl[0], (QList<QStringList>{{"1 0 0 1 [nuclear+magnetic]"}, {"1 0 0 0"}, {"1 0 0 0 [magnetic]"}}));
    EXPECT_EQ(d.bragg_types[0], (QList<QList<int>>{{2}, {7}, {1}}));
}

TEST(PrfTicks, GroupingAgainstTheGroupsFirstPosition)
{
    using Rows = QList<std::pair<double, QString>>;
    auto [p1, l1] = prf::group_reflections_by_position(Rows{{10.000005, "b"}, {10.0, "c"}, {10.0, "a"}});
    EXPECT_EQ(p1, (Array{10.0}));
    EXPECT_EQ(l1, (QList<QStringList>{{"a", "c", "b"}}));
    auto [p2, l2] = prf::group_reflections_by_position(Rows{{10.0, "a"}, {10.00002, "b"}});
    EXPECT_EQ(p2.size(), 2);
    // A chain 0, 0.000008, 0.000016 splits: each row is compared with the group's first.
    auto [p3, l3] = prf::group_reflections_by_position(Rows{{0.000016, "z"}, {0.0, "x"}, {0.000008, "y"}});
    EXPECT_EQ(p3, (Array{0.0, 0.000016}));
    EXPECT_EQ(l3, (QList<QStringList>{{"x", "y"}, {"z"}}));
}

TEST(PrfTicks, LabelsAndTooltips)
{
    BraggReflection r;
    r.hkl = "1 0 0";
    r.wavelength_index = 2;
    r.propagation_vector = 3;
    EXPECT_EQ(prf::format_powder_reflection_hkl(r, true, true), "1 0 0 [lambda2] [magnetic k3]");
    EXPECT_EQ(prf::format_powder_reflection_hkl(r, false), "1 0 0 [magnetic]");
    EXPECT_EQ(prf::_reflection_type_code(r), 1);
    r.propagation_vector.reset();
    EXPECT_EQ(prf::format_powder_reflection_hkl(r, false), "1 0 0");
    EXPECT_EQ(prf::_reflection_type_code(r), -1);

    EXPECT_EQ(prf::format_hkl_tooltip_label("1 0 0 [nuclear]"), "  (1 0 0) [nuclear]");
    EXPECT_EQ(prf::format_hkl_tooltip_label("1 0 0 [lambda2] [magnetic]"), "  (1 0 0) [lambda2] [magnetic]");
    EXPECT_EQ(prf::format_hkl_tooltip_label("2 2 0"), "  (2 2 0)");
}

TEST(PrfMasks, RangesAndRuns)
{
    const Array x{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(prf::ranges_to_mask(x, {{2, 3}, {3, 5}, {8, 9}}),
              (prf::Mask{false, true, true, true, true, false, false, true}));
    const prf::Mask four{false, true, true, true, true, false, true, true};
    EXPECT_TRUE(prf::mask_to_ranges(x, four).isEmpty());
    EXPECT_EQ(prf::mask_to_ranges(x, four, 2), (QList<Range>{{2, 5}, {7, 8}}));
    const prf::Mask all(8, true);
    EXPECT_EQ(prf::mask_to_ranges(x, all), (QList<Range>{{1, 8}}));
}

TEST(PrfTitle, ByteOrderMarkIsNoPartOfIt)
{
    const QByteArray bom("\xEF\xBB\xBF");
    const struct {
        const char* name;
        QByteArray bytes;
        PatternData (*reader)(const QByteArray&);
        const char* title;
    } cases[] = {
        {"powder", bom + powder("", "  10.0 1 2 3 4\n  10.1 1 2 3 4\n"), &prf::parse_prf_bytes, "Title"},
        {"powder, spaced", bom + QByteArray("  Ceria  \n  2Theta Yobs Ycal Yobs-Ycal Backg\n10 1 2 3 4\n"),
         &prf::parse_prf_bytes, "Ceria"},
        {"single crystal", bom + QByteArray("Crystal A\n Sinthet/lambda Gobs Gcal sigma x h k l\n 0.12 150 148 2 0 1 0 0\n"), &prf::parse_mono_prf_bytes,
         "Crystal A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reader(c.bytes).title, QLatin1String(c.title)) << c.name;
}

TEST(PrfMono, FixtureAndFailures)
{
    // The title holds "Gobs" and is taken for the header; rows still read from below it.
    const PatternData d = prf::parse_mono_prf(prf_fixture("mono.prf"));
    EXPECT_EQ(d.title, "Single crystal Gobs example");
    EXPECT_EQ(d.stl, (Array{0.12, 0.12, 0.25}));  // the seven-field row is skipped
    EXPECT_EQ(d.gobs, (Array{150, 80, 40}));
    EXPECT_EQ(d.gcal, (Array{148, 81, 38}));
    EXPECT_EQ(d.sigma, (Array{2, 1.5, 1}));
    EXPECT_EQ(d.hkl, (QStringList{"1 0 0", "0 1 0", "1 1 0"}));
    EXPECT_EQ(d.dubious, (prf::Mask{false, true, false}));
    EXPECT_EQ(d.phases, QStringList{"1"});
    EXPECT_EQ(d.bragg, (QList<Array>{{0.12, 0.25}}));
    EXPECT_EQ(d.bragg_hkl, (QList<QList<QStringList>>{{{"0 1 0 [dubious]", "1 0 0"}, {"1 1 0"}}}));

    EXPECT_EQ(failure_of(B(""), prf::parse_mono_prf_bytes), "File is empty.");
    EXPECT_EQ(failure_of(B("T\n1 2 3 4 5 6 7 8\n"), prf::parse_mono_prf_bytes), "Monocrystal header not found.");
    EXPECT_EQ(failure_of(B("T\nSinthet Gobs\n1 2 3 4 5 6 7\n"), prf::parse_mono_prf_bytes),
              "No data rows found in monocrystal PRF.");

    const auto [amp_obs, amp_calc] = prf::mono_scatter_series({4, -1}, {9, 0}, true);
    EXPECT_EQ(amp_obs, (Array{2, 0}));
    EXPECT_EQ(amp_calc, (Array{3, 0}));
    EXPECT_EQ(prf::mono_scatter_series({4, -1}, {9, 0}).first, (Array{4, -1}));
}

TEST(PrfMono, DetectingTheShape)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* type;
    };
    const Case cases[] = {
        {"mono fixture", QByteArray(), "mono"},
        {"powder fixture", QByteArray(), "powder"},
        {"mono word below the powder header", B("T\n2Theta Yobs\n 1 2 3\nGcal\n"), "powder"},
        {"Gcal in a line above the header", B("T\n\n  Gcal  \n2Theta Yobs\n"), "mono"},
        // The title is free text: a powder pattern titled with a single-crystal word.
        {"title naming Gobs", B("Gobs and Gcal compared\n1 0 1\n0 0 0\n2Theta Yobs\n10 1 2\n"), "powder"},
        {"nothing", B("just text\n"), "powder"},
    };
    for (const Case& c : cases) {
        const QString type = c.bytes.isNull()
            ? prf::detect_prf_type(prf_fixture(QByteArray(c.name).startsWith("mono") ? "mono.prf" : "powder.prf"))
            : prf::detect_prf_type_bytes(c.bytes);
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST(PrfFilesBeside, ClassicAndMultiPattern)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString classic = dir.filePath("ceria.qcf");
    write_file(classic, "COMM ceria\n!Job Npr Nph\n 0 7 1\n");
    EXPECT_TRUE(edit_orvel::core::prf_plot::prf_files_beside(classic).isEmpty());
    write_file(dir.filePath("ceria.prf"), "x");
    write_file(dir.filePath("ceria_1.prf"), "x");
    EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(classic),
              (QList<std::pair<int, QString>>{{1, dir.filePath("ceria.prf")}}));

    const QString multi = dir.filePath("joint.qcf");
    write_file(multi, "COMM joint\nNPATT 3 1 1 1\n");
    write_file(dir.filePath("joint_3.prf"), "x");
    write_file(dir.filePath("joint_2.prf"), "x");
    write_file(dir.filePath("joint_02.prf"), "x");   // leading zero: not a pattern file
    write_file(dir.filePath("joint_4.prf"), "x");    // beyond NPATT
    write_file(dir.filePath("joint.prf"), "x");
    QDir(dir.path()).mkdir("joint_1.prf");            // a folder is not a file
    EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(multi),
              (QList<std::pair<int, QString>>{{2, dir.filePath("joint_2.prf")}, {3, dir.filePath("joint_3.prf")}}));

    // An absurd count costs nothing.
    write_file(multi, "NPATT 2000000000 1\n");
    EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(multi).size(), 3);
    EXPECT_TRUE(edit_orvel::core::prf_plot::prf_files_beside(QString()).isEmpty());
    // An unreadable control file reads as the classic layout.
    EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(dir.filePath("ceria.missing")),
              (QList<std::pair<int, QString>>{{1, dir.filePath("ceria.prf")}}));
}

// A single pattern in the multi-pattern layout: the program writes "<stem>.prf", an older run
// "<stem>_1.prf"; whichever exists is pattern 1, the newer where both do.
TEST(PrfFilesBeside, ASinglePatternInTheMultiPatternLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString single = dir.filePath("xray.qcf");
    const QString plain = dir.filePath("xray.prf");
    const QString numbered = dir.filePath("xray_1.prf");
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-600);
    const auto age = [&](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    };
    const QList<std::pair<int, QString>> plain_one{{1, plain}};
    const QList<std::pair<int, QString>> numbered_one{{1, numbered}};
    for (const char* header : {"NPATT 1 1\nW_PAT 1.0\n", "NPATT   1  1 <- Flags for patterns\n", "NPATT 0\n"}) {
        SCOPED_TRACE(header);
        QFile::remove(plain);
        QFile::remove(numbered);
        write_file(single, header);
        EXPECT_TRUE(edit_orvel::core::prf_plot::prf_files_beside(single).isEmpty());
        write_file(plain, "x");
        EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(single), plain_one);
        QFile::remove(plain);
        write_file(numbered, "x");
        EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(single), numbered_one);
        write_file(plain, "x");
        age(numbered);
        EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(single), plain_one);
        write_file(numbered, "x");
        age(plain);
        EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(single), numbered_one);
    }
    // Two patterns never take the plain name for their first.
    write_file(single, "NPATT 2 1 1\n");
    EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(single), numbered_one);
    QFile::remove(numbered);
    EXPECT_TRUE(edit_orvel::core::prf_plot::prf_files_beside(single).isEmpty());
}

// The count is read from the file's own lines whatever ends them, as the format layer reads
// them: only a line opening with NPATT counts, the first one. The file is read a block at a
// time: a count line cut by a block's end, or longer than a block, still reads whole.
TEST(PrfFilesBeside, TheCountIsReadUnderEveryLineEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString multi = dir.filePath("joint.qcf");
    write_file(dir.filePath("joint_2.prf"), "x");
    write_file(dir.filePath("joint.prf"), "x");
    const QList<std::pair<int, QString>> second{{2, dir.filePath("joint_2.prf")}};
    const QList<std::pair<int, QString>> classic{{1, dir.filePath("joint.prf")}};
    constexpr int BLOCK = 64 * 1024;
    const QByteArray comment = "COMM " + QByteArray(BLOCK - 9, 'c') + "\n"; // NPATT starts 3 bytes before the end
    const struct {
        const char* name;
        QByteArray text;
        bool multi_pattern;
    } cases[] = {
        {"CR LF", "COMM joint\r\nNPATT 2 1 1\r\n", true},
        {"CR", "COMM joint\rNPATT 2 1 1\r", true},
        {"blanks, lower case, unended", "COMM joint\n \t npatt 2 1 1", true},
        {"a Latin-1 no-break space is a blank", "COMM joint\n\xa0NPATT 2 1 1\n", true},
        {"not opening a line", "COMM joint NPATT 2\n! NPATT 2\n", false},
        {"the first one counts", "COMM joint\nNPATT 2 1\nNPATT 1 1\n", true},
        {"one without a count is passed over", "COMM joint\nNPATT\nNPATT 2 1 1\n", true},
        {"the first count decides even when too large to read", "NPATT 99999999999 1\nNPATT 2 1 1\n", false},
        {"another word", "COMM joint\nNPATTERNS\n", false},
        {"cut by the first block's end", comment + "NPATT 2 1 1\n", true},
        {"blanks before it cut off", "COMM\n" + QByteArray(BLOCK, ' ') + "NPATT 2 1 1\n", true},
        {"longer than a block", "NPATT 2" + QByteArray(2 * BLOCK, ' ') + "1 1\n", true},
        {"mentioned past a block's end", "COMM " + QByteArray(BLOCK, 'c') + " NPATT 2\n", false},
        {"the last line, unended, past a block", comment + "NPATT 2 1 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(multi, c.text);
        EXPECT_EQ(edit_orvel::core::prf_plot::prf_files_beside(multi), c.multi_pattern ? second : classic);
    }
}

TEST(PrfLarge, GeneratedFileFirstMiddleAndLastRows)
{
    // Big enough to be read in several stretches; CR LF line ends on a second copy.
    edit_orvel::bench::PatternFileOptions o;
    o.rows = 300000;
    o.reflections = 20000;
    o.phases = 3;
    const QByteArray bytes = edit_orvel::bench::generate_prf(o);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_file(dir.filePath("big.prf"), bytes);
    QByteArray crlf = bytes;
    crlf.replace("\n", "\r\n");

    for (const PatternData& d : {prf::parse_prf(dir.filePath("big.prf")), prf::parse_prf_bytes(crlf)}) {
        ASSERT_EQ(d.two_theta.size(), o.rows);
        ASSERT_TRUE(d.backg.has_value());
        // The generator's differences are 0.5 - (i % 7) + ... centred; check Yobs - Ycal
        // through the raw columns instead, and the x, Yobs, Ycal, background of each row.
        for (long long i : {0LL, o.rows / 2, o.rows - 1}) {
            const auto r = edit_orvel::bench::generated_row(i, o.rows);
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(d.two_theta[i], r.x);
            EXPECT_EQ(d.yobs[i], r.yobs);
            EXPECT_EQ(d.ycalc[i], r.ycalc);
            EXPECT_EQ((*d.backg)[i], r.backg);
        }
        EXPECT_EQ(d.ydiff[1] - d.ydiff[0],
                  edit_orvel::bench::generated_row(1, o.rows).diff - edit_orvel::bench::generated_row(0, o.rows).diff);
        ASSERT_EQ(d.reflections.size(), o.reflections);
        EXPECT_EQ(d.reflections.last().two_theta,
                  edit_orvel::bench::generated_reflection_position(o.reflections - 1, o.reflections));
        EXPECT_EQ(d.phases, (QStringList{"1", "2", "3"}));
        qsizetype ticks = 0;
        for (const Array& b : d.bragg) {
            ticks += b.size();
            EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
        }
        EXPECT_EQ(ticks, o.reflections);
        EXPECT_EQ(d.exclusions.size(), 1);
    }
}

TEST(PrfLarge, FileBeyondTheCapIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_file(dir.filePath("p.prf"), QByteArray(4096, 'x'));
    try {
        edit_orvel::core::file_bytes::read_file(dir.filePath("p.prf"), 1024);
        FAIL() << "read a file over the cap";
    } catch (const edit_orvel::core::file_bytes::FileError& e) {
        EXPECT_TRUE(e.message().contains("far more than any pattern or data file")) << e.message().toStdString();
    }
}

namespace test_prf_inline {

// A tabular file as the program writes it with the reflections on the data rows: line 2
// gives the phases, the points, the wavelengths and the zero; line 3 the reflections of
// each phase first; the caption has a Bragg column.
QByteArray inline_file(const char* line2, const char* line3, const char* axis, const char* rows)
{
    return QByteArray("Two phases  CELL: 5.4 5.4 5.4 90 90 90  SPGR: F m -3 m  TEMP: 295\n") + line2 + "\n" + line3
        + "\n" + axis + "\tYobs\tYcal\tYobs-Ycal\tBackg\tBragg\tPosr\t(hkl)\tK\n" + rows;
}

const char* const TWO_PHASE_ROWS =
    "     17.4700\t  2992.0\t  2719.0\t -4778.7\t  2015.2\t     18.1894\t       0\t(  1  1  1)\t  0  1\n"
    "     17.4800\t  2990.0\t  2720.0\t -4780.0\t  2015.0\t     19.0100\t   -1262\t(  1  0  0)\t  0  1\n"
    "     17.4900\t  2980.0\t  2721.0\t -4791.0\t  2014.8\t     21.0000\t       0\t(  2  0  0)\t  0  1\n"
    "     17.5000\t  2970.0\t  2722.0\t -4802.0\t  2014.6\t     27.5000\t   -1262\t(  1  1  0)\t  0  1\n"
    "     17.5100\t  2960.0\t  2723.0\t -4813.0\t  2014.4\t     30.0000\t       0\t(  2  2  0)\t  0  1\n"
    "     17.5200\t  2950.0\t  2724.0\t -4824.0\t  2014.2\n"
    "     17.5300\t  2940.0\t  2725.0\t -4835.0\t  2014.0\n";

struct Expected {
    qsizetype points;
    QList<int> phases;   // of every reflection, in file order
    QStringList ids;
    QList<qsizetype> ticks;  // per phase
};

} // namespace test_prf_inline

// Every point and every reflection of the inline shape is read, each reflection with the
// phase of its tick row; the colon forms keep naming their phase.
TEST(PrfPowder, ReflectionsOnTheDataRows)
{
    using namespace test_prf_inline;
    const struct {
        const char* name;
        QByteArray bytes;
        Expected expected;
    } cases[] = {
        {"two phases, constant wavelength",
         inline_file("  2   7     1.22530     1.22530    -0.31920     0.00000     0.00000    0", "    3    2    0    0    0",
                     "2Theta", TWO_PHASE_ROWS),
         {7, {1, 2, 1, 2, 1}, {"1", "2"}, {3, 2}}},
        {"one phase, time of flight, magnetic tail",
         inline_file("  1   4     0.00000     0.00000    -7.2     0.00000     0.00000    0", "    2    0    0", "T.O.F.",
                     "  8000.0\t 10.0\t 9.0\t -40.0\t 5.0\t  8100.5\t 0\t(  1  1  0)\t  2  1\n"
                     "  8010.0\t 11.0\t 9.5\t -39.5\t 5.1\t  9100.5\t 0\t(  1  0  0)\t  2  1\n"
                     "  8020.0\t 12.0\t 9.8\t -38.0\t 5.2\n"
                     "  8030.0\t 13.0\t 9.9\t -37.0\t 5.3\n"),
         {4, {1, 1}, {"1"}, {2}}},
        // The first phase has no reflections, so no row of its own: the one row is phase 2.
        {"a phase without reflections",
         inline_file("  2   3  1.5 1.5 0 0 0 0", "    0    2    0    0    0", "2Theta",
                     " 10.0 1 2 3 4  11.0 0 (1 0 0) 0 1\n 10.1 1 2 3 4  12.0 0 (1 1 0) 0 1\n 10.2 1 2 3 4\n"),
         {3, {2, 2}, {"1", "2"}, {0, 2}}},
        // Line 3 does not add up to the rows: the rows, top down, are phases 1 and 2.
        {"counts that disagree",
         inline_file("  2   3  1.5 1.5 0 0 0 0", "    5    0    0    0    0", "2Theta",
                     " 10.0 1 2 3 4  11.0 -50 (1 0 0) 0 1\n 10.1 1 2 3 4  12.0 0 (1 1 0) 0 1\n 10.2 1 2 3 4\n"),
         {3, {2, 1}, {"1", "2"}, {1, 1}}},
        // After the data, with tick rows and tails without a colon.
        {"reflections after the data, no colon",
         inline_file("  2   2  1.5 1.5 0 0 0 0", "    1    1    0    0    0", "2Theta",
                     " 10.0 1 2 3 4\n 10.1 1 2 3 4\n  11.0 0 (1 0 0) 0 1\n  12.0 -300 (1 1 0) 0 1\n"),
         {2, {1, 2}, {"1", "2"}, {1, 1}}},
        // The colon names the phase whatever row the tick is on.
        {"colon forms",
         inline_file("  2   2  1.5 1.5 0 0 0 0", "    1    1    0    0    0", "2Theta",
                     " 10.0 1 2 3 4\n 10.1 1 2 3 4 11.0 -50 (1 0 0) 0 1 : 2\n  12.0 -100 (1 1 0) 0 1 : 1\n"),
         {2, {2, 1}, {"1", "2"}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PatternData d = prf::parse_prf_bytes(c.bytes);
        EXPECT_EQ(d.two_theta.size(), c.expected.points);
        EXPECT_EQ(d.yobs.size(), c.expected.points);
        ASSERT_TRUE(d.backg.has_value());
        QList<int> phases;
        for (const BraggReflection& r : d.reflections)
            phases << r.phase;
        EXPECT_EQ(phases, c.expected.phases);
        EXPECT_EQ(d.phases, c.expected.ids);
        QList<qsizetype> ticks;
        for (const Array& b : d.bragg)
            ticks << b.size();
        EXPECT_EQ(ticks, c.expected.ticks);
    }

    // The data columns of a row that carries a reflection, and the reflection itself.
    const PatternData d = prf::parse_prf_bytes(
        inline_file("  2   7     1.22530     1.22530    -0.31920     0.00000     0.00000    0", "    3    2    0    0    0",
                    "2Theta", TWO_PHASE_ROWS));
    EXPECT_EQ(d.two_theta.first(), 17.47);
    EXPECT_EQ(d.yobs.first(), 2992.0);
    EXPECT_EQ(d.ycalc.first(), 2719.0);
    EXPECT_EQ(d.backg->first(), 2015.2);
    EXPECT_EQ(d.two_theta.last(), 17.53);
    EXPECT_EQ(d.wavelength, 1.2253);
    EXPECT_EQ(d.reflections.first().two_theta, 18.1894);
    EXPECT_EQ(d.reflections.first().hkl, "1  1  1");
    EXPECT_EQ(d.bragg[1], (Array{19.01, 27.5}));
    EXPECT_EQ(d.prf_header->reflection_counts, (QList<int>{3, 2}));
}

// A pattern file of an older, non-tabular layout has no caption row and stays refused.
TEST(PrfPowder, OlderLayoutWithoutACaptionIsRefused)
{
    const QByteArray older("Ceria old layout\n"
                           "   10.0000    0.0100   50.0000\n"
                           "    100.0    102.0    104.0    106.0    108.0    110.0\n"
                           "     95.0     96.0    100.0    101.0    100.0    101.0\n");
    EXPECT_EQ(failure_of(older, prf::parse_prf_bytes), "Column header '2Theta Yobs Ycal ...' not found.");
}
} // namespace test_prf
