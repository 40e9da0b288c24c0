// Scroll bars drawn with the painter kept to the bar look exactly as the style alone draws
// them: bare, inside a window with a style sheet (the tree's, the run windows'), and through
// the run windows' palette keeper.
#include "ui/run/transcript_view.h"
#include "ui/widgets/clipped_bars.h"

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace test_clipped_bars {

using namespace edit_orvel::ui;

struct BarCase {
    const char* name;
    const char* sheet; // the window's style sheet, or none
    std::function<void(QScrollBar*)> apply;
};

class ClippedBars : public ::testing::TestWithParam<BarCase> {};

TEST_P(ClippedBars, DrawTheBarExactlyAsTheStyleAloneDoes)
{
    const BarCase& c = GetParam();
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation == Qt::Horizontal ? "horizontal" : "vertical");
        QWidget window;
        if (c.sheet)
            window.setStyleSheet(QString::fromLatin1(c.sheet));
        auto* layout = new QVBoxLayout(&window);
        auto* bar = new QScrollBar(orientation, &window);
        layout->addWidget(bar);
        window.resize(orientation == Qt::Horizontal ? QSize(600, 30) : QSize(30, 600));
        bar->setRange(0, 5000);
        bar->setPageStep(300);
        bar->setValue(3100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage before = bar->grab().toImage();
        const QImage window_before = window.grab().toImage();
        c.apply(bar);
        ASSERT_TRUE(bar->testAttribute(Qt::WA_SetStyle));
        EXPECT_EQ(bar->grab().toImage(), before);
        // Painted as part of its window, under the window's clip.
        EXPECT_EQ(window.grab().toImage(), window_before);
        bar->setValue(10);
        EXPECT_NE(bar->grab().toImage(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClippedBars,
    ::testing::Values(BarCase{"Bare", nullptr, [](QScrollBar* bar) { clipped_bars::draw_clipped(bar); }},
                      BarCase{"UnderAStyleSheet", "QWidget { background: #f4f1ea; color: #202020; }",
                              [](QScrollBar* bar) { clipped_bars::draw_clipped(bar); }},
                      BarCase{"ThroughTheRunWindowsPaletteKeeper", "QWidget { background: #1f2126; color: #e0e0e0; }",
                              [](QScrollBar* bar) { run::keep_bar_palette(bar, bar->palette()); }}),
    [](const ::testing::TestParamInfo<BarCase>& row) { return std::string(row.param.name); });

} // namespace test_clipped_bars
