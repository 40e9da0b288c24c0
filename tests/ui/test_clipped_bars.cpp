// Scroll bars drawn with the painter kept to the bar look exactly as the style alone draws
// them outside their handle: bare, inside a window with a style sheet (the tree's, the run
// windows'), and through the run windows' palette keeper. Their handle stands out from its
// groove in either theme.
#include "ui/run/transcript_view.h"
#include "ui/theme.h"
#include "ui/widgets/clipped_bars.h"

#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace test_clipped_bars {

using namespace edit_orvel::ui;

struct BarCase {
    const char* name;
    const char* sheet; // the window's style sheet, or none
    std::function<void(QScrollBar*)> apply;
};

class ClippedBars : public ::testing::TestWithParam<BarCase> {};

// The bar's image with its handle's rectangle painted over in one colour: what is compared.
QImage without_handle(QScrollBar* bar)
{
    QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    for (int y = handle.top(); y <= handle.bottom(); ++y)
        for (int x = handle.left(); x <= handle.right(); ++x)
            if (image.rect().contains(x, y))
                image.setPixel(x, y, 0xFF000000u);
    return image;
}

TEST_P(ClippedBars, DrawTheBarAsTheStyleAloneDoesOutsideItsHandle)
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
        const QImage before = without_handle(bar);
        c.apply(bar);
        ASSERT_TRUE(bar->testAttribute(Qt::WA_SetStyle));
        EXPECT_EQ(without_handle(bar), before);
        bar->setValue(10);
        EXPECT_NE(without_handle(bar), before);
    }
}

double channel(int value)
{
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double contrast(QRgb a, QRgb b)
{
    const auto l = [](QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); };
    return (std::max(l(a), l(b)) + 0.05) / (std::min(l(a), l(b)) + 0.05);
}

// The handle's middle against the groove far from it, in both themes, on the view palette.
TEST(ClippedBarHandle, StandsOutFromItsGrooveInBothThemes)
{
    const QString before = theme::preference();
    for (const char* scheme : {"light", "dark"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        QScrollBar bar(Qt::Vertical);
        theme::apply_view_palette(&bar);
        bar.resize(16, 400);
        bar.setRange(0, 1000);
        bar.setPageStep(100);
        bar.setValue(0);
        clipped_bars::draw_clipped(&bar);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        const QImage image = bar.grab().toImage();
        const QRgb handle = image.pixel(image.width() / 2, 40);
        const QRgb groove = image.pixel(image.width() / 2, image.height() - 60);
        EXPECT_GE(contrast(handle, groove), 3.0) << scheme << ": " << QColor(handle).name().toStdString() << " on "
                                                 << QColor(groove).name().toStdString();
    }
    theme::set_preference(before);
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
