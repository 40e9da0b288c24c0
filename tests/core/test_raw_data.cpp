// Raw data readers: one small constructed file per format, the columns that must never
// be split at blanks, and the refusals of files that do not hold what they declare.
#include <gtest/gtest.h>

#include "core/raw_data.h"
#include "qt_printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <string>

namespace test_raw_data {

namespace raw = edit_orvel::core::raw_data;
using Values = QList<double>;

namespace {

// Turns the outcome of a read into text, so that one comparison covers both the refusal and its
// wording. A successful read gives (read). Only UnsupportedFormat is caught: another exception
// escapes and fails the test.
QString refusal(const QByteArray& bytes, int ins, int bank = 1, bool tof = false)
{
    try {
        raw::read_bytes(bytes, ins, bank, tof);
    } catch (const raw::UnsupportedFormat& e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

// A text padded with blanks to `width` characters.
std::string pad(const std::string& s, std::size_t width)
{
    // The sizes are unsigned, so the comparison comes first; without it a text longer than the
    // width would wrap round to a huge count. Such a text is returned whole and not cut.
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// Ends each row with a line feed, the last one too.
QByteArray lines(std::initializer_list<std::string> rows)
{
    std::string out;
    for (const std::string& r : rows)
        out += r + "\n";
    return QByteArray::fromStdString(out);
}

// The expected sigma where a format gives no errors: the square root of each intensity.
Values roots(std::initializer_list<double> v)
{
    Values out;
    for (double d : v)
        out << std::sqrt(d);
    return out;
}

} // namespace

TEST(RawData, DescribeAndUnknownFormats)
{
    EXPECT_EQ(raw::describe(12), "GSAS standard data file");
    EXPECT_EQ(raw::describe(5), "Unknown (Ins=5)");
    // The format number is checked first, so the refusal names the format and not the data.
    EXPECT_EQ(refusal("1 2 3\n", 5), "Unknown (Ins=5) is not a data format this editor can read yet.");
    EXPECT_EQ(refusal("1 2 3\n", -1), "Unknown (Ins=-1) is not a data format this editor can read yet.");
    // A missing file is a refusal of the same kind, never another error.
    EXPECT_THROW(raw::read(QStringLiteral("/nonexistent/data.dat"), 10), raw::UnsupportedFormat);
}

TEST(RawData, FreeFormat)
{
    // The comment line is skipped but gives the title; the blank line counts as a line.
    raw::RawPattern p = raw::read_bytes("! Ceria scan\n\n10 1 12\n 5 6\n7 8 9\n", 0);
    EXPECT_EQ(p.title, "! Ceria scan");
    EXPECT_EQ(p.x, (Values{10, 11, 12}));
    EXPECT_EQ(p.y, (Values{5, 6, 7}));
    EXPECT_EQ(p.sigma, roots({5, 6, 7}));
    EXPECT_EQ(p.ins, 0);
    // CR-only and CR LF line ends read alike.
    EXPECT_EQ(raw::read_bytes("T\r10 1 12\r5 6 7\r", 0).y, (Values{5, 6, 7}));
    EXPECT_EQ(raw::read_bytes("T\r\n10 1 12\r\n5 6 7\r\n", 0).y, (Values{5, 6, 7}));

    // The BANK variant: the count among characters 5-41, T_i and step in 47-90.
    const std::string bank = "BANK" + pad(" 1     3", 37) + "     " + " 10.0 0.5";
    p = raw::read_bytes(lines({"title", bank, "1 2 3"}), 0);
    EXPECT_EQ(p.x, (Values{10, 10.5, 11}));
    EXPECT_EQ(refusal(lines({"BANK 1"}), 0),
              "This file's BANK line does not hold the point count and range Ins=0's Argonne variant expects.");

    // The range line comes ninth here, outside the seven lines searched. In the next check six
    // lines stand before it, so it is the seventh and is still found.
    EXPECT_EQ(refusal("a\nb\nc\nd\ne\nf\ng\nh\n10 1 12\n5 6 7\n", 0),
              "Could not find a T_i/step/T_f line in the first 7 lines of this file.");
    EXPECT_EQ(refusal("a\nb\nc\nd\ne\nf\n10 1 12\n5 6 7\n", 0), "(read)");
    EXPECT_EQ(refusal("10 1 12\n5 6\n", 0).isEmpty(), false);
    // Three points are called for and two are given. This and the next two checks ask only for a
    // refusal and leave its wording open.
    EXPECT_NE(refusal("10 1 12\n5 6\n", 0), "(read)");
    EXPECT_NE(refusal("10 1 12\n5 x 7\n", 0), "(read)");
    // A header count of two thousand million is refused as data running out, not allocated.
    EXPECT_NE(refusal("0 1e-6 2000\n5 6 7\n", 0), "(read)");
}

TEST(RawData, WeightIntensityPairsAreCutByColumn)
{
    // Weight 10 packed against intensity 144: (10, 144), never one number 10144.
    const QByteArray file = lines({"10.0 0.5 11.0", "10   144 0     0 2    16"});
    const raw::RawPattern p = raw::read_bytes(file, 1);
    EXPECT_EQ(p.x, (Values{10, 10.5, 11}));
    EXPECT_EQ(p.y, (Values{144, 1, 16}));  // an intensity of 0 counts as 1
    // Sigma is the root of intensity over weight: 144 / 10 = 14.4, then 1 / 1, then 16 / 2 = 8.
    EXPECT_EQ(p.sigma, (Values{std::sqrt(14.4), 1, std::sqrt(8.0)}));  // a weight of 0 as 1
    EXPECT_TRUE(p.title.isEmpty());

    EXPECT_EQ(refusal("10 x\n", 1), "Ins=1 expects T_i, step, T_f on the first line.");
    // A step of 0 would leave the number of points undefined, so it is refused before the pairs
    // are read.
    EXPECT_EQ(refusal("10 0 11\n", 1), "Ins=1's first line does not describe a real range.");
    EXPECT_EQ(refusal("10 0.5 11\n10   144 0     0\n", 1),
              "This file has fewer (weight, intensity) pairs than its own T_i/step/T_f line calls for.");
    // Pairs read on across lines; a short tail of a line is dropped.
    EXPECT_EQ(raw::read_bytes("10 0.5 11\n10   144 0     0 7\n 2    16\n", 1).y, (Values{144, 1, 16}));
}

TEST(RawData, Ins3And6Headers)
{
    // The fourth header line: 23 blanks, then numbers eight wide with one blank after each. The
    // first is the start, 5, and the seventh the step, 0.25. The others hold their own index, so
    // taking a wrong one would give different x values.
    std::string numbers = std::string(23, ' ');
    for (int k = 0; k < 10; ++k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%8.3f ", k == 0 ? 5.0 : k == 6 ? 0.25 : double(k));
        numbers += buf;
    }
    // Pairs are ten characters here, two for the weight and eight for the intensity. In the second
    // line the word rest begins at character 21, outside the title, which is cut by column and
    // then trimmed.
    const QByteArray ins3 = lines({"header", " QRN title here     rest", "line 3", numbers, "   3", " 1     100 2     200",
                                   " 0      50"});
    raw::RawPattern p = raw::read_bytes(ins3, 3);
    EXPECT_EQ(p.title, "QRN title here");
    EXPECT_EQ(p.x, (Values{5, 5.25, 5.5}));
    EXPECT_EQ(p.y, (Values{100, 200, 50}));
    // 100 / 1 and 200 / 2 both give 100, so sigma is 10 twice. The last weight is 0 and counts as
    // 1, which leaves the root of 50.
    EXPECT_EQ(p.sigma, (Values{10, 10, std::sqrt(50.0)}));
    EXPECT_EQ(refusal("a\nb\nc\nd\n", 3), "Ins=3 file is too short to hold its header.");
    EXPECT_EQ(refusal(lines({"h", "t", "l", "   no numbers here", "   3"}), 3),
              "Ins=3's 4th line does not hold the 12 instrument numbers this format expects.");
    EXPECT_EQ(refusal(lines({"h", "t", "l", numbers, "  x"}), 3), "Ins=3's 5th line does not give a point count.");

    const std::string step = std::string(16, ' ') + "    0.05";
    // An intensity of -1000 ends the data, so the 999 after it is not read.
    const QByteArray ins6 = lines({"  K4M scan  ", step, "   10.00", "monitors", " 1   100 1   200 1   300 1   400", " 1 -1000 1   999"});
    p = raw::read_bytes(ins6, 6);
    EXPECT_EQ(p.title, "K4M scan");
    EXPECT_EQ(p.y, (Values{100, 200, 300, 400}));
    // Compared with a tolerance, as 0.05 has no exact binary form: 10 + 3 * 0.05.
    EXPECT_DOUBLE_EQ(p.x[3], 10.15);
    // Without the end marker every pair read is kept.
    EXPECT_EQ(raw::read_bytes(lines({"t", step, "   10.00", "m", " 1   100 1   200 1   300 1   400 1     0"}), 6).y,
              (Values{100, 200, 300, 400, 1}));
    // Three pairs stand before the marker. The 500 after it does not make up the fourth.
    EXPECT_EQ(refusal(lines({"t", step, "   10.00", "m", " 1   100 1   200 1   300 1 -1000 1   500"}), 6),
              "Found fewer than four intensities before Ins=6's end marker (or none at all).");
    EXPECT_EQ(refusal(lines({"t", "short", "   10.00", "m"}), 6),
              "Ins=6's step/thmin columns (line 2 chars 17-24, line 3 chars 1-8) do not hold numbers.");
}

TEST(RawData, Ins8PointFloor)
{
    std::string fields;
    // Each field is five blanks and three digits, eight characters, so cutting the text at 80
    // below falls between the tenth and eleventh fields.
    for (int i = 0; i < 21; ++i)
        fields += "     " + std::to_string(100 + i);
    const raw::RawPattern p = raw::read_bytes(lines({" DMC run ", "comment", "10 1 30", fields.substr(0, 80), fields.substr(80)}), 8);
    // The sum is 21.005 and its fraction is dropped, giving 21 points, just enough to pass the
    // floor of 20.
    EXPECT_EQ(p.x.size(), 21);  // (30 - 10) / 1 + 1.005
    EXPECT_EQ(p.y.first(), 100);
    EXPECT_EQ(p.y.last(), 120);
    EXPECT_EQ(p.title, "DMC run");
    // From 10 to 28 makes 19 points. The data would be enough, so the floor alone causes the
    // refusal.
    EXPECT_EQ(refusal(lines({"t", "c", "10 1 28", fields}), 8),
              "Ins=8 refuses a pattern with fewer than 20 points, the same floor Tessorak's own reader uses.");
    // From 10 to 40 makes 31 points against 21 values.
    EXPECT_EQ(refusal(lines({"t", "c", "10 1 40", fields}), 8),
              "This file has fewer intensity values than its own T_i/step/T_f line calls for.");
    EXPECT_EQ(refusal(lines({"t", "c", "10 0 40"}), 8).contains("step"), true);
    EXPECT_EQ(refusal(lines({"t", "c"}), 8), "Ins=8 file is too short to hold its header.");
}

TEST(RawData, Ins10ScaledColumns)
{
    // The first six lines are the header, blank ones included. INTER 2 10 multiplies x by 2 and
    // both intensity and error by 10.
    const QByteArray file = lines({"XYE scan", "TEMP 300", "INTER 2 10", "", "", "",
                                   "1 4", "! comment", "2 0.9 0.3", "0 0 0", "3 text", "4 -1"});
    const raw::RawPattern p = raw::read_bytes(file, 10);
    EXPECT_EQ(p.title, "XYE scan");
    // The comment, the row of zeros and the row with a word are passed over, so x comes from 1, 2
    // and 4, doubled.
    EXPECT_EQ(p.x, (Values{2, 4, 8}));
    EXPECT_EQ(p.y, (Values{40, 9, -10}));
    // sigma: the third column scaled, else the root of the scaled intensity (0 below 0).
    EXPECT_EQ(p.sigma, (Values{std::sqrt(40.0), 3, 0}));
    // One row follows the six header lines, and a pattern needs two.
    EXPECT_EQ(refusal(lines({"1", "2", "3", "4", "5", "6", "1 2"}), 10),
              "Found fewer than two X/Y rows after Ins=10's six header lines.");
}

TEST(RawData, Ins12Banks)
{
    // Four channels from 1000 in steps of 5. The scattering variable is in hundredths, so x starts
    // at 10 and rises by 0.05.
    const std::string std_bank = "BANK 1 4 1 CONST 1000 5 0 0 STD";
    const std::string row = "     100     400       9      16";
    raw::RawPattern p = raw::read_bytes(lines({"GSAS title", std_bank, row}), 12);
    EXPECT_EQ(p.x, (Values{10, 10.05, 10.1, 10.15}));
    EXPECT_EQ(p.y, (Values{100, 400, 9, 16}));
    EXPECT_EQ(p.sigma, (Values{10, 20, 3, 4}));
    EXPECT_EQ(p.title, "GSAS title");
    // The last argument marks time-of-flight data, for which x is kept as written and not divided
    // by 100.
    p = raw::read_bytes(lines({"GSAS title", std_bank, row}), 12, 1, true);
    EXPECT_EQ(p.x, (Values{1000, 1005, 1010, 1015}));
    // Eight-character fields are never split at blanks: "12345678" is one intensity.
    p = raw::read_bytes(lines({"t", "BANK 1 2 1 CONST 1000 5 0 0", "12345678     1.5"}), 12);
    EXPECT_EQ(p.y, (Values{12345678, 1.5}));

    // ESD rows alternate intensity and error, so the errors are taken as given and no root is
    // drawn.
    p = raw::read_bytes(lines({"t", "BANK 1 2 1 CONST 1000 5 0 0 ESD", "     100       5     400       7"}), 12);
    EXPECT_EQ(p.y, (Values{100, 400}));
    EXPECT_EQ(p.sigma, (Values{5, 7}));

    // Triples of 8, 7 and 5 characters. Dividing x by 32 gives 10, 11 and 13, so the steps are 1
    // and 2.
    const std::string ralf = "BANK 1 3 1 RALF 0 0 0 0 ALT";
    p = raw::read_bytes(lines({"t", ralf, "   320.0  100.0  5.0   352.0  200.0  6.0", "   416.0  300.0  7.0"}), 12);
    EXPECT_EQ(p.x, (Values{10, 11}));
    // Each value is multiplied by 1000 and divided by the step to the next point: 100 * 1000 / 1
    // and 200 * 1000 / 2. The errors 5 and 6 become 5000 and 3000. The third point has no next one
    // and is dropped.
    EXPECT_EQ(p.y, (Values{100000, 100000}));
    EXPECT_EQ(p.sigma, (Values{5000, 3000}));
    // With CONST the same triples are not rescaled, so the intensities stay 100 and 200 and the
    // last point is kept.
    p = raw::read_bytes(lines({"t", "BANK 1 2 1 CONST 0 0 0 0 ALT", "   320.0  100.0  5.0   352.0  200.0  6.0"}), 12);
    EXPECT_EQ(p.x, (Values{10, 11}));
    EXPECT_EQ(p.y, (Values{100, 200}));

    struct Case {
        const char* name;
        QByteArray bytes;
        int bank;
        const char* message;
    };
    // Each case breaks one condition. The data row holds four fields: too few for the five
    // channels of the short STD case, and too few for the short ESD case, where three channels
    // need six. In the repeated case the first two x are equal, which makes a step of zero.
    const Case cases[] = {
        {"repeated x", lines({"t", ralf, "   320.0  100.0  5.0   320.0  200.0  6.0   416.0  300.0  7.0"}), 1,
         "This BANK's scattering-variable column repeats a value, so RALF's counts-per-unit-time rescale cannot divide "
         "by its spacing."},
        {"bank 2", lines({"t", std_bank, row}), 2,
         "Reading a specific bank of a multi-bank GSAS Ins=12 file is not grounded against a real example yet - only "
         "bank 1 is read."},
        {"BANK on line 8", lines({"1", "2", "3", "4", "5", "6", "7", std_bank, row}), 1,
         "No BANK line found in the first 7 lines of this file."},
        {"few items", lines({"t", "BANK 1 4 1"}), 1, "This BANK line does not hold enough fields."},
        {"binning", lines({"t", "BANK 1 4 1 LOG6 1 1 0 0 STD", row}), 1,
         "BANK binning type 'LOG6' is not one Tessorak itself reads for a GSAS file."},
        {"data type", lines({"t", "BANK 1 4 1 CONST 1 1 0 0 FXYE", row}), 1,
         "BANK data type 'FXYE' is not one Tessorak itself reads for a GSAS file."},
        {"RALF with STD", lines({"t", "BANK 1 4 1 RALF 1 1 0 0 STD", row}), 1,
         "Tessorak only reads BINTYP=CONST for a STD GSAS file."},
        {"short STD", lines({"t", "BANK 1 5 1 CONST 1 1 0 0 STD", row}), 1,
         "Fewer intensity values than this BANK's own channel count."},
        {"short ESD", lines({"t", "BANK 1 3 1 CONST 1 1 0 0 ESD", row}), 1,
         "Fewer (intensity, esd) values than this BANK's own channel count."},
        {"short ALT", lines({"t", ralf, "   320.0  100.0  5.0"}), 1, "Fewer x/y/esd triples than this BANK's own channel count."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.bytes, 12, c.bank), c.message) << c.name;
    // A channel count or a start value that is no number must be refused; the wording is left
    // open.
    EXPECT_NE(refusal(lines({"t", "BANK 1 many 1 CONST 1 1 0 0 STD", row}), 12), "(read)");
    EXPECT_NE(refusal(lines({"t", "BANK 1 4 1 CONST x 1 0 0 STD", row}), 12), "(read)");
}

TEST(RawData, Ins14Sections)
{
    // Lines starting with # give settings or are passed over, so the title is the first line
    // without one. A section runs from its BANK line to the next, and a ! line inside it is
    // skipped.
    const QByteArray file = lines({"# fac_y 2", "# other", "ISIS title", "BANK 1", "1 2 3", "2 3 4", "BANK 2", "5 6 7",
                                   "! note", "6 7 8", "BANK 3", "9 9 9", "10 10 10"});
    raw::RawPattern p = raw::read_bytes(file, 14, 2);
    EXPECT_EQ(p.title, "ISIS title");
    EXPECT_EQ(p.x, (Values{5, 6}));
    // The factor 2 from the fac_y line applies to intensity and error alike: 6 and 7 give 12 and
    // 14, and the errors 7 and 8 give 14 and 16.
    EXPECT_EQ(p.y, (Values{12, 14}));
    EXPECT_EQ(p.sigma, (Values{14, 16}));
    // Without a fac_y line intensities are scaled by 1000.
    p = raw::read_bytes(lines({"t", "BANK 1", "1 2 3", "2 3 4 5"}), 14);
    EXPECT_EQ(p.y, (Values{2000, 3000}));
    EXPECT_EQ(refusal(file, 14, 4), "Could not find BANK section 4.");
    // Section 2 is found but has a single triple, which is not enough for a pattern.
    EXPECT_EQ(refusal(lines({"t", "BANK 1", "1 2 3", "BANK 2", "1 2 3"}), 14, 2),
              "BANK section 2 does not hold enough x/y/esd triples.");
    EXPECT_NE(refusal(lines({"# fac_y lots", "BANK 1", "1 2 3", "2 3 4"}), 14), "(read)");
}

TEST(RawData, Ins14RalfBankOfBinWidthCountsIsReadPerUnitTime)
{
    // A reduced time-of-flight bank: its header says y holds counts multiplied by the bin
    // widths, so the reading is 1000 * y / dx with dx the step to the next point, and the
    // last point, which has no step, is dropped (as Ins 12's RALF banks are read).
    const std::string head = "# with Y multiplied by the bin widths.";
    const std::string bank = "BANK 1 4 4 RALF 8000 96 8000 0.0005 FXYE";
    const QByteArray file = lines({"GEM run 1234", "# 1 Histograms", head, bank, "8000.0 40.0 2.0", "8004.0 10.0 1.0",
                                   "8012.0 16.0 4.0", "8020.0 5.0 1.0"});
    const raw::RawPattern p = raw::read_bytes(file, 14);
    EXPECT_EQ(p.x, (Values{8000, 8004, 8012}));
    // The steps are 4, 8 and 8, so 40 * 1000 / 4 = 10000, 10 * 1000 / 8 = 1250 and 16 * 1000 / 8 =
    // 2000. The errors are divided by the same steps.
    EXPECT_EQ(p.y, (Values{10000, 1250, 2000}));
    EXPECT_EQ(p.sigma, (Values{500, 125, 500}));

    // The same rows read as before whenever either mark is missing.
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Both the header sentence and the RALF binning are needed for the rescale. With one of them
    // missing, the plain factor of 1000 applies and the last point is kept.
    const Case plain[] = {
        {"no bin-width header", lines({"t", bank, "8000.0 40.0 2.0", "8004.0 10.0 1.0"})},
        {"binned CONST", lines({"t", head, "BANK 1 2 2 CONST 8000 4 0 0 FXYE", "8000.0 40.0 2.0", "8004.0 10.0 1.0"})},
    };
    for (const Case& c : plain)
        EXPECT_EQ(raw::read_bytes(c.bytes, 14).y, (Values{40000, 10000})) << c.name;
    // The first two x values are equal, so the step to divide by would be zero.
    EXPECT_EQ(refusal(lines({"t", head, bank, "8000.0 40.0 2.0", "8000.0 10.0 1.0", "8004.0 1.0 1.0"}), 14),
              "This BANK's scattering-variable column repeats a value, so RALF's counts-per-unit-time rescale "
              "cannot divide by its spacing.");
}

// A row inside a bank that is no x, y and esd is named, never passed over: dropping it
// would make its neighbours' bins one step too wide.
TEST(RawData, Ins14RowsThatCannotBeReadAreNamedAndFixedColumnsAreCutByColumn)
{
    const std::string head = "# with Y multiplied by the bin widths.";
    const std::string bank = "BANK 1 4 4 RALF 8000 96 8000 0.0005 FXYE";
    EXPECT_EQ(refusal(lines({"GEM run 1234", head, bank, "8000.0 40.0 2.0", "8004.0 10.0 1.0", "8008.0 ****** 1.0",
                             "8012.0 16.0 4.0", "8020.0 5.0 1.0"}),
                      14),
              "Line 6, inside BANK section 1, cannot be read as x, y and esd: '8008.0 ****** 1.0'.");
    EXPECT_EQ(refusal(lines({"t", "BANK 1", "1 2 3", "2 3", "3 4 5"}), 14),
              "Line 4, inside BANK section 1, cannot be read as x, y and esd: '2 3'.");

    // Fixed-width columns of 14: a y of fourteen characters runs into its x.
    const auto row = [](double x, double y, double e) { return std::string(QString::asprintf("%14.5f%14.5f%14.5f", x, y, e).toLatin1()); };
    const std::vector<std::string> rows = {row(8000, 40, 2), row(8004, 12345678.5, 1), row(8012, 16, 4),
                                           row(8020, 5, 1)};
    // Confirms the premise of the test. 8004.00000 takes ten characters after four blanks, so the
    // 24 characters from offset 4 are the rest of x and the whole of y.
    ASSERT_EQ(rows[1].substr(4, 24).find(' '), std::string::npos);   // no blank between x and y
    // A fac_y of 1 keeps the values as written, so they can be compared directly.
    const raw::RawPattern p = raw::read_bytes(lines({"t", "# fac_y 1", "BANK 1 4 4 CONST 8000 4 0 0 FXYE", rows[0], rows[1],
                                                     rows[2], rows[3]}),
                                              14);
    EXPECT_EQ(p.x, (Values{8000, 8004, 8012, 8020}));
    EXPECT_EQ(p.y, (Values{40, 12345678.5, 16, 5}));
    EXPECT_EQ(p.sigma, (Values{2, 1, 4, 1}));

    // Rows of free width give no columns: such a row is named.
    EXPECT_EQ(refusal(lines({"t", "BANK 1", "8000 40 2", "8004.5 10 1", "8008.512345678.5 1"}), 14),
              "Line 5, inside BANK section 1, cannot be read as x, y and esd: '8008.512345678.5 1'.");
}

TEST(RawData, NegativeWeightsAreRefusedWithTheirPoint)
{
    // sigma = sqrt(y / w) has no value for a weight below zero: the point is named rather
    // than drawn with no error bar (a weight of 0 still counts as 1).
    std::string numbers = std::string(23, ' ');
    for (int k = 0; k < 10; ++k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%8.3f ", k == 0 ? 5.0 : k == 6 ? 0.25 : double(k));
        numbers += buf;
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        int ins;
    };
    // In both files the second pair has weight -1, written directly against the intensity before
    // it: characters 9-16 for Ins 1 and 11-20 for Ins 3. Points are counted from 1 in the message.
    const Case cases[] = {
        {"Ins 1", lines({"10.0 0.5 11.0", " 1   144-1   100 2    16"}), 1},
        {"Ins 3", lines({"header", " title", "line 3", numbers, "   3", " 1     100-1     200", " 0      50"}), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.bytes, c.ins), "Point 2 has a negative weight (-1), which gives no standard deviation.")
            << c.name;
}

TEST(RawData, ValuesThatDoNotStayFiniteAreRefusedWithTheirRow)
{
    // Every number reads, but the scale or the step carries it past the largest double.
    struct Case {
        const char* name;
        QByteArray bytes;
        int ins;
        const char* message;
    };
    const Case cases[] = {
        {"Ins 14 intensity near the largest number", lines({"t", "BANK 1", "1 2 3", "2 1.5E+308 4"}), 14,
         "Line 4 holds an intensity or esd too large to be a number once scaled by fac_y."},
        {"Ins 14 esd near the largest number", lines({"t", "BANK 1", "1 2 1.5E+308", "2 3 4"}), 14,
         "Line 3 holds an intensity or esd too large to be a number once scaled by fac_y."},
        {"Ins 14 fac_y that overflows a plain value", lines({"# fac_y 1E+306", "BANK 1", "1 2 3", "2 300 4"}), 14,
         "Line 4 holds an intensity or esd too large to be a number once scaled by fac_y."},
        {"Ins 10 INTER factor", lines({"INTER 1 1E+300", "", "", "", "", "", "1 2 3", "2 1E+10 4"}), 10,
         "Line 8 holds a value too large to be a number once scaled by the INTER factors."},
        {"Ins 12 RALF rescale", lines({"t", "BANK 1 3 1 RALF 0 0 0 0 ALT", "   320.0" "1.0E305" "  5.0" "   320.1" "  200.0" "  6.0",
                                       "   416.0  300.0  7.0"}),
         12, "Channel 1's counts per unit time are too large to be a number."},
        {"Ins 0 steps past the largest number", lines({"0 1E308 1.7E308", "1 2 3"}), 0,
         "Point 3 of this file does not give a finite number."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.bytes, c.ins), c.message) << c.name;

    // Large values that stay finite are read as they stand.
    const raw::RawPattern p = raw::read_bytes(lines({"# fac_y 1", "BANK 1", "1 1.5E+308 1.5E+308", "2 3 4"}), 14);
    EXPECT_EQ(p.y, (Values{1.5e308, 3}));
    EXPECT_EQ(p.sigma, (Values{1.5e308, 4}));
}

TEST(RawData, ByteOrderMarkIsNoPartOfTheTitle)
{
    // Files saved by desktop editors often start with a UTF-8 byte-order mark; the title and
    // the numbers read as they would without it.
    std::string ins8;
    for (int i = 0; i < 21; ++i)
        ins8 += "     " + std::to_string(100 + i);
    // One small file for each format, all with the title on the first line, where the mark is put.
    const struct {
        const char* name;
        QByteArray bytes;
        int ins;
        const char* title;
    } cases[] = {
        {"free format", lines({"Ceria scan", "10 1 12", "5 6 7"}), 0, "Ceria scan"},
        {"Ins=6", lines({"  K4M scan  ", std::string(16, ' ') + "    0.05", "   10.00", "m",
                         " 1   100 1   200 1   300 1   400", " 1 -1000 1   999"}),
         6, "K4M scan"},
        {"Ins=8", lines({" DMC run ", "comment", "10 1 30", ins8}), 8, "DMC run"},
        {"Ins=10", lines({"XYE scan", "TEMP 300", "INTER 2 10", "", "", "", "1 4", "2 0.9 0.3"}), 10, "XYE scan"},
        {"Ins=12", lines({"GSAS title", "BANK 1 4 1 CONST 1000 5 0 0 STD", "     100     400       9      16"}), 12,
         "GSAS title"},
        {"Ins=14", lines({"ISIS title", "BANK 1", "1 2 3", "2 3 4"}), 14, "ISIS title"},
    };
    for (const auto& c : cases) {
        const raw::RawPattern plain = raw::read_bytes(c.bytes, c.ins);
        // The three bytes of the mark go before the very first character. The same file is also
        // read without them, so x and y are compared with a real reading and not with numbers
        // copied here.
        const raw::RawPattern marked = raw::read_bytes(QByteArray("\xEF\xBB\xBF") + c.bytes, c.ins);
        EXPECT_EQ(marked.title, QLatin1String(c.title)) << c.name;
        EXPECT_EQ(marked.x, plain.x) << c.name;
        EXPECT_EQ(marked.y, plain.y) << c.name;
    }
}

TEST(RawData, ReadFromDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("scan.xy"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte E9 followed by a blank is not valid UTF-8, so the title comes out right only if the
    // text is then taken as Latin-1. The blank also ends the hexadecimal escape in the literal.
    f.write("Caf\xe9 scan\n10 1 11\n1 2\n");  // Latin-1 title
    // Closing writes out what is still buffered, so the reader, which opens the file by its path,
    // finds all of it.
    f.close();
    const raw::RawPattern p = raw::read(dir.filePath("scan.xy"), 0);
    EXPECT_EQ(p.title, QString::fromUtf8("Café scan"));
    EXPECT_EQ(p.y, (Values{1, 2}));
}

} // namespace test_raw_data
