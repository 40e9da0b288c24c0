// Windows at the sizes a user meets them: the opening size and the least the window allows.
// What must hold there is what a user needs to read: every text whole, and the room going
// to what the window is for.
#include "core/text.h"
#include "ui/run/live_pattern_view.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/theme.h"
#include "ui/widgets/equalizer.h"
#include "ui_support.h"

#include <QApplication>
#include <QTest>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace edit_orvel;
using namespace edit_orvel::ui;

namespace windows_whole_at_size {

QString cycle_text(int number, double chi2)
{
    return QStringLiteral(" => CYCLE:%1\n"
                          " => Conventional Rietveld R-factors for Pattern:  1\n"
                          " => Rp:   14.2   Rwp:   18.9   Rexp:   9.87   Chi2:   3.67\n"
                          " => Global user-weigthed Chi2 (Bragg contrib.):  %2\n")
        .arg(number, 4)
        .arg(chi2);
}

QByteArray snapshot_of(int cycle)
{
    QByteArray out = QStringLiteral(" OBS-CALC  Pattern#  1  at  CYCLE:%1\n").arg(cycle, 4).toLatin1();
    for (int x = 5; x <= 175; x += 5)
        out += QStringLiteral("%1 %2 %3 %4 %5\n").arg(x).arg(100 + x).arg(98 + x).arg(2).arg(50).toLatin1();
    out += "REFLECTION LIST\n   28.5  1  ( 1 1 1)  0  1\n";
    return out;
}

void save_png(QWidget& widget, const QString& name)
{
    if (qEnvironmentVariableIsSet("EDIT_ORVEL_SHOTS"))
        widget.grab().save(qEnvironmentVariable("EDIT_ORVEL_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class WindowsWhole : public ::testing::Test {
protected:
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }
};

TEST_F(WindowsWhole, ProgressWindowGivesItsPlotTheRoomAtItsOpeningSize)
{
    QTemporaryDir dir;
    QByteArray bytes = test_support::read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"));
    test_support::write_file(dir, QStringLiteral("x.qcf"), bytes);
    RefinementProgressPanel panel(QStringLiteral("x.qcf"), std::nullopt, 15);
    panel.set_output_folder(dir.path());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Before any pattern: the strip's card holds its placeholder, not the whole window.
    QTest::qWait(0);
    QWidget* waiting = qobject_cast<QScrollArea*>(panel.splitter->widget(0))->widget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting->height() < panel.height() / 3; })) << waiting->height();
    save_png(panel, QStringLiteral("progress_empty"));
    for (int i = 1; i <= 4; ++i) {
        test_support::write_file(dir, QStringLiteral("x_01.plt"), snapshot_of(i));
        for (const QString& line : cycle_text(i, 20.0 - i).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            panel.append_line(line + QLatin1Char('\n'));
        panel.flush_pending();
    }
    ASSERT_FALSE(panel.live_view->isHidden());
    EXPECT_EQ(panel.size(), QSize(820, 760));
    // The plot gets what the strip leaves: more than half of the window, and the strip's
    // card ends below its rows (no empty band inside it).
    QWidget* card = qobject_cast<QScrollArea*>(panel.splitter->widget(0))->widget();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.live_view->height() > panel.height() / 2; })) << panel.live_view->height();
    EXPECT_LE(card->height() - panel.strip->geometry().bottom(), 40) << card->height();
    EXPECT_GE(panel.strip->height(), panel.strip->sizeHint().height());
    save_png(panel, QStringLiteral("progress_running"));
    // The transcript shares the room with the plot; back in the strip the plot has it again.
    panel.mode_button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.text_view->height() > panel.height() / 4; })) << panel.text_view->height();
    EXPECT_GT(panel.live_view->height(), panel.height() / 4);
    panel.mode_button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.live_view->height() > panel.height() / 2; })) << panel.live_view->height();
}

} // namespace windows_whole_at_size
