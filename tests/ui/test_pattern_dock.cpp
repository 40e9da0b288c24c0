// The pattern dock's content: which patterns of a control file it shows (pattern files,
// raw data in their stead, stale pattern files left out), its tabs, its empty state, and
// that it reads only what changed.
#include "core/text.h"
#include "ui/panels/prf_panel.h"
#include "ui_support.h"
#include "thread_clock.h"

#include <QDateTime>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace edit_orvel::ui {
namespace test_pattern_dock {
namespace {

using test_support::read_file;
using test_support::write_file;

QByteArray testdata(const QString& relative)
{
    return read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + relative);
}

// Ins 10 data: six header lines, then x, y, sigma.
QByteArray ins10_data(double from, double to, int n)
{
    QByteArray out = "Raw data\n\n\n\n\n\n";
    for (int i = 0; i < n; ++i) {
        const double x = from + (to - from) * i / (n - 1);
        out += QByteArray::number(x, 'f', 3) + " " + QByteArray::number(100 + i % 17) + " 10\n";
    }
    return out;
}

QStringList lines_of(const QString& path)
{
    return core::text::split_lines(QString::fromUtf8(read_file(path)));
}

class PatternDockTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::reset_settings(); }
    QString file(const QString& name, const QByteArray& bytes) { return write_file(dir, name, bytes); }
    QString classic()
    {
        return file("ceo2.qcf", testdata("patterns/classic_powder.qcf"));
    }
    QString multi() { return file("multi.qcf", testdata("patterns/three_patterns.qcf")); }

    QTemporaryDir dir;
    PrfPanel panel;
};

TEST_F(PatternDockTest, StartsEmptyWithOneTabForPatternOne)
{
    EXPECT_EQ(panel.tab_patterns(), QList<int>{1});
    EXPECT_TRUE(panel.tab_bar()->isHidden());
    EXPECT_EQ(panel.current_pattern(), 1);
    EXPECT_FALSE(panel.plot()->data());
    EXPECT_FALSE(panel.path());
    for (const char* icon : {"reset", "background", "excluded_regions", "settings"}) {
        ASSERT_TRUE(panel.button(icon)) << icon;
        EXPECT_EQ(panel.button(icon)->size(), QSize(30, 30));
    }
    EXPECT_EQ(panel.button("settings")->toolTip(),
              QStringLiteral("Pattern settings...\nWhat is drawn, how, and where things sit."));
}

TEST_F(PatternDockTest, ClassicFileShowsItsPatternFileAlone)
{
    const QString qcf = classic();
    const QString prf = file("ceo2.prf", testdata("pattern_files/powder.prf"));
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    EXPECT_EQ(panel.tab_patterns(), QList<int>{1});
    EXPECT_TRUE(panel.tab_bar()->isHidden());
    EXPECT_EQ(panel.path(), prf);
    EXPECT_EQ(panel.plot()->view(), QStringLiteral("powder"));
}

// One X-ray pattern written in the multi-pattern layout: the program leaves "<stem>.prf"
// beside it, and the dock shows it refined, not the raw data; an older run's "<stem>_1.prf"
// is shown only where it is the newer.
TEST_F(PatternDockTest, ASinglePatternInTheMultiPatternLayoutShowsItsPlainPatternFile)
{
    const QString qcf = file("ceo2.qcf", testdata("multipattern/classic_cw-multi.qcf"));
    file("ceo2.dat", ins10_data(10, 120, 300));
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    ASSERT_EQ(panel.sources().size(), 1);
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("raw"));

    const QString plain = file("ceo2.prf", testdata("pattern_files/powder.prf"));
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    ASSERT_EQ(panel.sources().size(), 1);
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("prf"));
    EXPECT_EQ(panel.path(), plain);
    EXPECT_EQ(panel.plot()->view(), QStringLiteral("powder"));
    EXPECT_TRUE(panel.tab_bar()->isHidden());

    // An older numbered file beside it changes nothing; made newer, it is the one shown.
    const QString numbered = file("ceo2_1.prf", testdata("pattern_files/powder.prf"));
    {
        QFile old(numbered);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    EXPECT_EQ(panel.path(), plain);
    {
        QFile old(plain);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-1200), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    EXPECT_EQ(panel.path(), numbered);
}

TEST_F(PatternDockTest, MultiPatternFileGetsATabPerPatternWithRawDataInsteadOfAMissingPatternFile)
{
    const QString qcf = multi();
    file("multi_1.prf", testdata("pattern_files/powder.prf"));
    file("multi_2.prf", testdata("pattern_files/powder.prf"));
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    EXPECT_EQ(panel.tab_patterns(), (QList<int>{1, 2}));
    EXPECT_FALSE(panel.tab_bar()->isHidden());
    EXPECT_EQ(panel.tab_bar()->tabText(0), QStringLiteral("Pattern 1"));
    EXPECT_EQ(panel.tab_bar()->tabText(1), QStringLiteral("Pattern 2"));

    // Pattern 1's pattern file gone, its data file there: a raw tab for it.
    QFile::remove(dir.filePath("multi_1.prf"));
    file("first.dat", ins10_data(10, 60, 200));
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    ASSERT_EQ(panel.sources().size(), 2);
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("raw"));
    EXPECT_EQ(panel.sources()[0].extra, (std::pair{10, false}));
    EXPECT_EQ(panel.sources()[1].kind, QStringLiteral("prf"));
    EXPECT_EQ(panel.plot_for(1)->view(), QStringLiteral("raw"));
    EXPECT_EQ(panel.plot_for(2)->view(), QStringLiteral("powder"));
    // The raw tab of a time-of-flight pattern says so.
    QFile::remove(dir.filePath("multi_2.prf"));
    file("bank 2.dat", ins10_data(1000, 9000, 100));
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    EXPECT_EQ(panel.sources()[1].extra, (std::pair{10, true}));
    EXPECT_EQ(panel.plot_for(2)->x_label(), QStringLiteral("Time of flight (microseconds)"));
}

TEST_F(PatternDockTest, AnAbsurdPatternCountLooksOnlyAtThePatternsTheFileWrites)
{
    // Raw data stand in for a pattern only through its Ins row: "NPATT 2000000000" must
    // not walk two thousand million pattern numbers on the interface thread.
    const QString qcf = multi();
    file("first.dat", ins10_data(10, 60, 200));
    QStringList lines = lines_of(qcf);
    const qsizetype npatt = lines.indexOf(QStringLiteral("NPATT      3       1   1   1 <- Flags for patterns (1:refined, 0: excluded)"));
    ASSERT_GE(npatt, 0);
    lines[npatt] = QStringLiteral("NPATT 2000000000");
    thread_clock::ThreadClock clock;
    EXPECT_TRUE(panel.update_for(qcf, lines));
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(panel.sources().size(), 1);
    EXPECT_EQ(panel.sources()[0].number, 1);
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("raw"));
}

TEST_F(PatternDockTest, UnsavedDataFileChangeDropsThePatternFileAndShowsTheNewDataRaw)
{
    const QString qcf = classic();
    file("ceo2.prf", testdata("pattern_files/powder.prf"));
    file("other.dat", ins10_data(20, 120, 300));
    QStringList lines = lines_of(qcf);
    ASSERT_TRUE(panel.update_for(qcf, lines));
    panel.plot()->set_limits({30, 40}, {0, 50});

    lines[1].replace(QStringLiteral("ceo2.dat"), QStringLiteral("other.dat"));
    EXPECT_TRUE(panel.update_for(qcf, lines));
    ASSERT_EQ(panel.sources().size(), 1);
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("raw"));
    EXPECT_FALSE(panel.path());
    // The raw tab opens at its whole range, and that is its home view.
    EXPECT_NEAR(panel.plot()->x_limits().first, 20, 1e-9);
    EXPECT_NEAR(panel.plot()->x_limits().second, 120, 1e-9);
    panel.plot()->reset_view();
    EXPECT_NEAR(panel.plot()->x_limits().first, 20, 1e-9);

    // The saved text names the same file again: the pattern file is current.
    EXPECT_TRUE(panel.update_for(qcf, lines_of(qcf)));
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("prf"));
}

TEST_F(PatternDockTest, AccentedDataFileNameSavedAsUtf8IsNotStale)
{
    QByteArray text = testdata("patterns/classic_powder.qcf");
    text.replace("ceo2.dat", QString::fromUtf8("cérine.dat").toUtf8());
    const QString qcf = file("ceo2.qcf", text);
    file("ceo2.prf", testdata("pattern_files/powder.prf"));
    const QStringList lines = core::text::split_lines(QString::fromUtf8(text));
    EXPECT_TRUE(panel.update_for(qcf, lines));
    ASSERT_EQ(panel.sources().size(), 1);
    EXPECT_EQ(panel.sources()[0].kind, QStringLiteral("prf"));
}

TEST_F(PatternDockTest, SameSourcesReadNothingAndKeepTheZoomSwitchingBackReadsNothingAgain)
{
    const QString a = classic();
    file("ceo2.prf", testdata("pattern_files/powder.prf"));
    const QString b = file("b.qcf", testdata("patterns/classic_powder.qcf"));
    file("b.prf", testdata("pattern_files/powder.prf"));
    ASSERT_TRUE(panel.update_for(a, lines_of(a)));
    const int read = panel.files_read();
    panel.plot()->set_limits({10.01, 10.03}, {90, 110});
    EXPECT_TRUE(panel.update_for(a, lines_of(a)));
    EXPECT_EQ(panel.files_read(), read);
    EXPECT_NEAR(panel.plot()->x_limits().first, 10.01, 1e-9);

    // Tab switches between two files: each file is read once.
    ASSERT_TRUE(panel.update_for(b, lines_of(b)));
    ASSERT_TRUE(panel.update_for(a, lines_of(a)));
    ASSERT_TRUE(panel.update_for(b, lines_of(b)));
    EXPECT_EQ(panel.files_read(), read + 1);

    // A pattern file rewritten under the same name is read again.
    QByteArray changed = testdata("pattern_files/powder.prf");
    changed.replace("Ceria at room temperature", "Ceria, refined again");
    file("b.prf", changed);
    ASSERT_TRUE(panel.update_for(b, lines_of(b)));
    EXPECT_EQ(panel.plot()->title(), QStringLiteral("Ceria, refined again"));

    // Forgetting the sources reads every file again (after a run).
    panel.set_path(std::nullopt);
    const int before = panel.files_read();
    ASSERT_TRUE(panel.update_for(b, std::nullopt));
    EXPECT_EQ(panel.files_read(), before + 1);
}

TEST_F(PatternDockTest, NothingToShowAnswersFalseWithOneEmptyTab)
{
    const QString qcf = multi();
    file("multi_1.prf", testdata("pattern_files/powder.prf"));
    file("multi_2.prf", testdata("pattern_files/powder.prf"));
    ASSERT_TRUE(panel.update_for(qcf, lines_of(qcf)));

    EXPECT_FALSE(panel.show_prf(std::nullopt));
    EXPECT_EQ(panel.tab_patterns(), QList<int>{1});
    EXPECT_FALSE(panel.plot()->data());
    EXPECT_FALSE(panel.show_prf(dir.filePath("missing.prf")));
    EXPECT_TRUE(panel.tab_bar()->isHidden());

    // A document never saved: nothing beside it, no raw data.
    EXPECT_FALSE(panel.update_for(std::nullopt, lines_of(qcf)));
    EXPECT_FALSE(panel.plot()->data());

    // A pattern file that cannot be read leaves nothing shown.
    const QString broken = file("broken.qcf", testdata("patterns/classic_powder.qcf"));
    file("broken.prf", "not a pattern\n");
    EXPECT_FALSE(panel.update_for(broken, std::nullopt));

    EXPECT_TRUE(panel.show_prf(dir.filePath("multi_2.prf")));
    EXPECT_EQ(panel.path(), dir.filePath("multi_2.prf"));
}

} // namespace
} // namespace test_pattern_dock
} // namespace edit_orvel::ui
