// The history listing reads only some rows of each archived file: what it makes of them must
// be what the whole file says, whatever its line ends and layout.
#include "core/history.h"
#include "core/statistics.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_history_listing {

using namespace edit_orvel::core;

namespace {

struct ListingCase {
    const char* name;
    QByteArray bytes;
};

// Phase headers with and without statistics, an Nph header not first among the headers,
// its value row under it, the multi-pattern count, a magnetic R and an unreadable figure.
const QByteArray BODY = "COMM title = with an equals sign\n"
                        "! Current global Chi2 (Bragg contrib.) =      11.02\n"
                        "NPATT   2   1   1\n"
                        "!Job Npr Nph Nba Nex\n"
                        "   0   7   3   0   0\n"
                        "!  Zero    Code\n"
                        "  0.01 0.00\n"
                        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  1:     3.82  Magnetic R-Factor: 9.25\n"
                        "Corundum\n"
                        "!  Data for PHASE number:   1  ==> Current R_Bragg for Pattern#  2:   ********\n"
                        "!  data for phase number:   2\n"
                        "Silicon\n"
                        "!  Data for PHASE number:   3  ==> Current Chi2 for Pattern#  1:     1.5\n";

QByteArray with_ends(QByteArray bytes, const char* end, bool final_end)
{
    bytes.replace("\n", end);
    if (!final_end)
        bytes.chop(qsizetype(qstrlen(end)));
    return bytes;
}

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, AgreesWithTheWholeFile)
{
    QTemporaryDir dir;
    const QString qcf = dir.filePath(QStringLiteral("job.qcf"));
    ASSERT_TRUE(QDir().mkpath(history::history_dir(qcf)));
    QFile copy(QDir(history::history_dir(qcf)).filePath(QStringLiteral("0001.qcf")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(GetParam().bytes);
    copy.close();

    const QStringList whole = text::split_any_line_end(QString::fromLatin1(GetParam().bytes));
    const QList<history::Entry> listed = history::entries(qcf);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].statistics, statistics::read(whole));
    EXPECT_EQ(listed[0].shape, history::shape_of(whole));
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, Listing,
    ::testing::Values(ListingCase{"lf", BODY}, ListingCase{"crlf", with_ends(BODY, "\r\n", true)},
                      ListingCase{"cr", with_ends(BODY, "\r", true)}, ListingCase{"no_final_end", with_ends(BODY, "\n", false)},
                      // Only the first phase header is there yet: fewer phases than declared.
                      ListingCase{"mid_write", BODY.left(BODY.indexOf("Corundum"))},
                      ListingCase{"nph_on_the_last_row", QByteArray("!Job Npr Nph")}, ListingCase{"empty", QByteArray()}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_history_listing
