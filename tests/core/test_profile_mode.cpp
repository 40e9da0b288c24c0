// The Rietveld / profile-matching switch and the Irf guard of profile-matching phases.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"
#include "core/atoms.h"
#include "core/jbt_conversion.h"
#include "core/profile_matching_irf.h"

namespace test_profile_mode {

namespace jc = edit_orvel::core::jbt_conversion;
namespace guard = edit_orvel::core::profile_matching_irf;
namespace atoms = edit_orvel::core::atoms;
using fixture_lines::line_of;

namespace {

QStringList pm_file()
{
    return fixture_lines::read_fixture(QStringLiteral("phase/profile_matching.qcf"));
}

// An existence test that knows only the given paths.
guard::ExistsTest only(QStringList present)
{
    // The list is captured by value, so the returned test stays valid after the argument has gone.
    // No real disk is touched.
    return [present](const QString& p) { return present.contains(p); };
}

// The directory and the base name pm both matter: phase 1's reflection file is looked for as
// pm1.hkl or HKL1.hkl in /data/run.
const QString PATH = QStringLiteral("/data/run/pm.qcf");

} // namespace

TEST(JbtConversion, CapabilitiesAndBothDirections)
{
    // In this fixture phase 1 has Jbt 2 and phase 2 has Jbt 0, so each conversion is open to
    // exactly one of them. Phase 3 does not exist, and its Jbt is reported as a question mark.
    const QStringList lines = pm_file();
    EXPECT_TRUE(jc::can_convert_to_rietveld(lines, 1).allowed);
    EXPECT_TRUE(jc::can_convert_to_profile_matching(lines, 2).allowed);
    EXPECT_EQ(jc::can_convert_to_profile_matching(lines, 1).reason,
              QStringLiteral("This phase's own Jbt=2 isn't Rietveld - only a Jbt=0 phase can move to Profile Matching."));
    EXPECT_EQ(jc::can_convert_to_rietveld(lines, 2).reason,
              QStringLiteral("This phase's own Jbt=0 isn't Profile Matching - only a Jbt=2 phase can move to Rietveld."));
    EXPECT_EQ(jc::can_convert_to_rietveld(lines, 3).reason,
              QStringLiteral("This phase's own Jbt=? isn't Profile Matching - only a Jbt=2 phase can move to Rietveld."));

    // To profile matching: the atom goes, Nat 0, Jbt 2, the header stays.
    const QStringList pm = jc::convert_to_profile_matching(lines, 2);
    // The one atom of phase 2 takes two lines, and both are removed.
    EXPECT_EQ(pm.size(), lines.size() - 2);
    EXPECT_EQ(atoms::phase_row_value(pm, 2, QStringLiteral("Nat")), 0);
    EXPECT_EQ(atoms::phase_row_value(pm, 2, QStringLiteral("Jbt")), 2);
    EXPECT_NE(line_of(pm, "!Atom"), -1);
    // The conversion checks Jbt itself and throws for Jbt 1, so a caller that skips the capability
    // check still cannot convert such a phase.
    EXPECT_THROW(jc::convert_to_profile_matching(atoms::set_jbt(lines, 2, 1), 2), atoms::UnsupportedPhaseError);

    // To Rietveld: a header after the space-group line, Jbt 0, still no atoms.
    const QStringList rv = jc::convert_to_rietveld(lines, 1);
    const int sg = line_of(lines, "F m -3 m");
    // The inserted header is the only added line, hence the size of plus one below.
    EXPECT_EQ(rv[sg + 1], atoms::CANONICAL_ATOM_HEADER);
    EXPECT_EQ(rv.size(), lines.size() + 1);
    EXPECT_EQ(atoms::phase_row_value(rv, 1, QStringLiteral("Jbt")), 0);
    EXPECT_TRUE(atoms::find_atoms(rv, 1).isEmpty());
    // No mismatch means that Nat agrees with the atoms found, here none.
    EXPECT_EQ(atoms::count_mismatch(rv, 1), std::nullopt);
    // A profile-matching phase that keeps atoms only changes its Jbt.
    const QStringList back = jc::convert_to_rietveld(atoms::set_jbt(lines, 2, 2), 2);
    EXPECT_EQ(back, lines);
}

TEST(IrfGuard, ResetsOnlyProfileMatchingPhasesWithoutTheirFile)
{
    const QStringList lines = pm_file();
    // The last two numbers of this prefix are Jbt 2 and Irf 2. The row of phase 2 below has Jbt 0
    // and the same Irf, so only Jbt separates the two cases.
    const int row1 = line_of(lines, "   0   0   0 0.0 0.0 1.0   2   2");
    const int row2 = line_of(lines, "   1   0   0 0.0 0.0 1.0   0   2");

    const guard::GuardResult none = guard::guard_all_phases(lines, PATH, only({}));
    // Each reset pairs the phase number with the Irf it had before, so phase 1 with Irf 2 gives
    // {1, 2}.
    EXPECT_EQ(none.resets, QList<guard::IrfReset>({{1, 2}}));
    // Only the Irf digit turns to 0; the spacing and the other values of the row stay.
    EXPECT_EQ(none.lines[row1], QStringLiteral("   0   0   0 0.0 0.0 1.0   2   0   0   0   0         0.000   0   7   0"));
    EXPECT_EQ(none.lines[row2], lines[row2]);   // Jbt 0 keeps Irf 2
    for (int i = 0; i < lines.size(); ++i) {
        if (i != row1) {
            EXPECT_EQ(none.lines[i], lines[i]) << i;
        }
    }

    // Either name is enough on its own to keep the phase as it is.
    for (const char* present : {"/data/run/pm1.hkl", "/data/run/HKL1.hkl"}) {
        const guard::GuardResult kept = guard::guard_all_phases(lines, PATH, only({QString::fromLatin1(present)}));
        EXPECT_TRUE(kept.resets.isEmpty()) << present;
        EXPECT_EQ(kept.lines, lines) << present;
    }
    // Another phase's file does not count; an unsaved document is left alone.
    EXPECT_EQ(guard::guard_all_phases(lines, PATH, only({QStringLiteral("/data/run/HKL2.hkl")})).resets.size(), 1);
    // An empty path gives no directory to search, so a missing file cannot be concluded and
    // nothing is reset, although the existence test knows no file at all.
    const guard::GuardResult unsaved = guard::guard_all_phases(lines, QString(), only({}));
    EXPECT_EQ(unsaved.lines, lines);
    EXPECT_TRUE(unsaved.resets.isEmpty());
}

TEST(IrfGuard, IrfValuesThatReadNoFileAndADuplicatedPhase)
{
    const QStringList lines = pm_file();
    const int row1 = line_of(lines, "   0   0   0 0.0 0.0 1.0   2   2");
    for (const char* irf : {"0", "-1", "4", "-4"}) {
        QStringList l = lines;
        // The new value is right-justified to two characters after two blanks, so 0 and -1 both
        // end in the column where the old 2 stood and the rest of the row does not move.
        l[row1].replace(QStringLiteral("2   2   0   0   0"), QStringLiteral("2  ") + QString::fromLatin1(irf).rightJustified(2) + QStringLiteral("   0   0   0"));
        const guard::GuardResult r = guard::guard_all_phases(l, PATH, only({}));
        EXPECT_TRUE(r.resets.isEmpty()) << irf;
        EXPECT_EQ(r.lines, l) << irf;
    }
    // Phase 1 duplicated as phase 2 (its file present): only the copy is reset.
    QStringList dup = lines.mid(0, line_of(lines, "!  Data for PHASE number:   2") - 1);
    const int start = line_of(lines, "!  Data for PHASE number:   1") - 1;
    QStringList copy = lines.mid(start, line_of(lines, "!  Data for PHASE number:   2") - 1 - start);
    copy[1].replace(QStringLiteral("number:   1"), QStringLiteral("number:   2"));
    // The old phase 2 follows the copy and is still headed number 2. Its Jbt 0 keeps it out of the
    // resets, so the single {2, 2} comes from the copy, for which pm2.hkl is absent.
    dup << copy << lines.mid(line_of(lines, "!  Data for PHASE number:   2") - 1);
    const guard::GuardResult r = guard::guard_all_phases(dup, PATH, only({QStringLiteral("/data/run/pm1.hkl")}));
    EXPECT_EQ(r.resets, QList<guard::IrfReset>({{2, 2}}));
}

TEST(IrfGuard, MultiPatternRowsEachResetPhaseListedOnce)
{
    QStringList lines = fixture_lines::read_fixture(QStringLiteral("multipattern/classic_two_phases-multi.qcf"));
    // Phase 1 made profile matching with Irf 2 on its per-pattern row.
    const int row = line_of(lines, "   2   0   0   0   0   0   0       611.6934");
    // The fourth value is Jbt, now 2, and Nat becomes 0. This row holds no Irf: that stands on the
    // row for each pattern, changed next.
    lines[row] = QStringLiteral("   0   0   0   2   0   0   0       611.6934   0    0");
    const int irf = line_of(lines, "!Irf Npr Jtyp  for Pattern#  1") + 1;
    lines[irf] = QStringLiteral("    2    5    1");
    const guard::GuardResult r = guard::guard_all_phases(lines, PATH, only({}));
    EXPECT_EQ(r.resets, QList<guard::IrfReset>({{1, 2}}));
    EXPECT_EQ(r.lines[irf], QStringLiteral("    0    5    1"));
}

TEST(IrfGuard, SeveralPatternsResetEveryRowThatReadsAFileAndListThePhaseOnce)
{
    // Phase 1 has rows for patterns 1, 2 and 3, phase 2 for patterns 1 and 3.
    QStringList lines = fixture_lines::read_fixture(QStringLiteral("multipattern/multi_three.qcf"));
    // The start index is what makes the second phase reachable, since both phases repeat the same
    // header texts. The first match at or after it is returned.
    const auto find_from = [&lines](const QString& needle, int from) {
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].contains(needle))
                return i;
        return -1;
    };
    const int row1 = find_from(QStringLiteral("!Nat Dis Ang Jbt"), 0) + 1;
    // The search starts on phase 1's value row, already past its header, so the next match is the
    // header of phase 2.
    const int row2 = find_from(QStringLiteral("!Nat Dis Ang Jbt"), row1) + 1;
    lines[row1] = QStringLiteral("   2   0   0   2   0   0   0        0.00000   0    0");
    lines[row2] = QStringLiteral("   1   0   0   2   0   0   0        0.00000   0    0");
    // The header is looked for from the phase row downwards, so ask only for patterns the phase
    // has. Pattern 2 is not asked for phase 2, which has no such row.
    const auto irf_row = [&find_from](int phase_row, int pattern) {
        return find_from(QStringLiteral("!Irf Npr Jtyp  for Pattern#  %1").arg(pattern), phase_row) + 1;
    };
    const int p1_1 = irf_row(row1, 1), p1_2 = irf_row(row1, 2), p1_3 = irf_row(row1, 3);
    const int p2_1 = irf_row(row2, 1), p2_3 = irf_row(row2, 3);
    lines[p1_1] = QStringLiteral("    0    7    0");  // reads no file: kept
    lines[p1_2] = QStringLiteral("    3    7    1");
    lines[p1_3] = QStringLiteral("    1    7    1");
    lines[p2_1] = QStringLiteral("    2    7    0");
    lines[p2_3] = QStringLiteral("    4    7    1");  // reads no file: kept

    const guard::GuardResult r = guard::guard_all_phases(lines, PATH, only({}));
    // Each phase once, with the first Irf reset.
    EXPECT_EQ(r.resets, QList<guard::IrfReset>({{1, 3}, {2, 2}}));
    EXPECT_EQ(r.lines[p1_1], QStringLiteral("    0    7    0"));
    EXPECT_EQ(r.lines[p1_2], QStringLiteral("    0    7    1"));
    EXPECT_EQ(r.lines[p1_3], QStringLiteral("    0    7    1"));
    EXPECT_EQ(r.lines[p2_1], QStringLiteral("    0    7    0"));
    EXPECT_EQ(r.lines[p2_3], QStringLiteral("    4    7    1"));
    for (int i = 0; i < lines.size(); ++i)
        if (i != p1_2 && i != p1_3 && i != p2_1) {
            EXPECT_EQ(r.lines[i], lines[i]) << i;
        }

    // The second phase's reflection file beside the file keeps all of its rows.
    const guard::GuardResult kept = guard::guard_all_phases(lines, PATH, only({QStringLiteral("/data/run/pm2.hkl")}));
    EXPECT_EQ(kept.resets, QList<guard::IrfReset>({{1, 3}}));
    EXPECT_EQ(kept.lines[p2_1], lines[p2_1]);
}

} // namespace test_profile_mode
