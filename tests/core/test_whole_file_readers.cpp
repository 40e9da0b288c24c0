// The one-pass readers of every phase agree with the readers of one phase, on files of every layout.
#include "core/atoms.h"
#include "core/cell_parameters.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "fixture_lines.h"

#include <gtest/gtest.h>

namespace test_whole_file_readers {

using namespace edit_orvel::core;
using fixture_lines::read_fixture;

namespace {

// Compares two ways of reading the same lines: readers that cover all phases in one pass and
// readers that are asked for one phase by number. The test body runs once per fixture file and
// goes through its comparisons twice, on the lines as read and then on the same list with the
// first phase's count edited. The one-phase readers count phases from 1 while the lists of the
// one-pass readers are indexed from 0, hence the k + 1 and k - 1 in the loops.
struct FileCase {
    const char* name;
    const char* path; // under testdata/
};

bool phase_jbt_is_read(const QStringList& lines)
{
    // A row that gives no Jbt counts as not read, like one whose Jbt is outside SUPPORTED_JBT.
    const auto jbt = atoms::phase_row_value(lines, 1, QStringLiteral("Jbt"));
    return jbt && atoms::SUPPORTED_JBT.contains(*jbt);
}

class WholeFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(WholeFile, EveryPhaseReadsAsItsOwnReaderReadsIt)
{
    QStringList lines = read_fixture(QString::fromLatin1(GetParam().path));
    // A fixture that cannot be opened gives an empty list; stopping here keeps two empty results
    // from agreeing.
    ASSERT_FALSE(lines.isEmpty());
    // A second copy with the first phase's Nat one too high, so that a mismatch is compared too.
    const int nat_row = atoms::declared_count_line(lines, 1).value_or(-1);
    // The unedited round has to come first, because the edit changes `lines` in place and is not
    // undone.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "Nat raised" : "as written");
        if (broken && nat_row >= 0) {
            QStringList tokens = lines[nat_row].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The count is the row's first token: "5 0 0" becomes "   6   0   0", with the other
            // tokens' text kept.
            tokens[0] = QString::number(tokens[0].toInt() + 1);
            lines[nat_row] = QStringLiteral("   ") + tokens.join(QStringLiteral("   "));
        }
        const QList<structure::Section> phases = structure::phase_sections(lines);
        const QList<atoms::AtomCountCheck> checks = atoms::count_checks(lines);
        for (int k = 0; k < checks.size(); ++k) {
            EXPECT_EQ(checks[k].phase_number, k + 1);
            EXPECT_EQ(checks[k].mismatch, atoms::count_mismatch(lines, k + 1)) << "phase row " << k + 1;
            EXPECT_EQ(checks[k].count_line, atoms::declared_count_line(lines, k + 1)) << "phase row " << k + 1;
        }
        // The loop above is bounded by the one-pass list itself, so only a question one row past
        // its end shows a list that stopped early.
        EXPECT_FALSE(atoms::declared_count_line(lines, int(checks.size()) + 1).has_value()) << "every row was read";
        // A phase whose atoms are read shows the raised Nat (profile matching has none to read).
        if (broken && nat_row >= 0 && phase_jbt_is_read(lines)) {
            EXPECT_TRUE(checks.value(0).mismatch.has_value());
        }

        const auto blocks = single_crystal::find_all_blocks(lines);
        // Fatal on a mismatch, since the loop below indexes `blocks` by phase number.
        ASSERT_EQ(blocks.size(), phases.size());
        EXPECT_EQ(single_crystal::find_all_blocks(lines, phases), blocks);
        const QSet<int> cells = cell_parameters::phases_with_refinable_cell(lines, structure::find_profile_sections(lines));
        for (int k = 1; k <= phases.size(); ++k) {
            EXPECT_EQ(blocks[k - 1], single_crystal::find_blocks(lines, k)) << "phase " << k;
            EXPECT_EQ(cells.contains(k), cell_parameters::can_refine_cell(lines, k)) << "phase " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, WholeFile,
    ::testing::Values(FileCase{"ClassicOnePhase", "../templates/xray_cw_rietveld.qcf"},
                      FileCase{"ClassicTwoPhases", "multipattern/classic_two_phases.qcf"},
                      FileCase{"JointPowderAndCrystal", "../templates/joint_powder_single_crystal.qcf"},
                      FileCase{"SingleCrystal", "../templates/single_crystal_xray.qcf"},
                      FileCase{"MultiThree", "multipattern/multi_three.qcf"},
                      FileCase{"MultiSingleCrystal", "multipattern/multi_sc.qcf"},
                      FileCase{"ProfileMatching", "phase/profile_matching.qcf"}),
    [](const ::testing::TestParamInfo<FileCase>& row) { return std::string(row.param.name); });

} // namespace

} // namespace test_whole_file_readers
