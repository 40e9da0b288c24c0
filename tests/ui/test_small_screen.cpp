// Windows on the screen they are shown on, however small it is or however large the font:
// each opens within the screen's free area, its least size no larger than that area, with
// its buttons in view and whole. The harness's desktop screen runs these as every test; the
// build runs them again on a 1600 by 1000 screen at twice the density (800 by 500 for the
// windows), where the windows' own least sizes would not fit.
#include "dialog_families.h"
#include "scan_data.h"
#include "standin_run_fixture.h"

#include "ui/main_window.h"
#include "ui/prompter.h"
#include "ui/run/refinement_progress_panel.h"
#include "ui/widgets/panel_kit.h"
#include "ui/widgets/pattern_plot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace test_small_screen {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using namespace edit_orvel::ui::test_support;

namespace {

// The application font at `points` while it lives, and the one before it back after.
class FontInForce {
public:
    explicit FontInForce(int points) : before_(QApplication::font())
    {
        if (points <= 0)
            return;
        QFont font = before_;
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    ~FontInForce() { QApplication::setFont(before_); }
    FontInForce(const FontInForce&) = delete;
    FontInForce& operator=(const FontInForce&) = delete;

private:
    QFont before_;
};

QString size_text(const QSize& size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// Whether a shown window lies within its screen's free area with every dialog button of it
// (those of `extra` too) in view and as wide as its text needs, its least size within the area.
::testing::AssertionResult within_screen(QWidget* window, const QList<QAbstractButton*>& extra = {})
{
    const QRect area = window->screen()->availableGeometry();
    if (window->minimumSize().width() > area.width() || window->minimumSize().height() > area.height())
        return ::testing::AssertionFailure() << "least size " << size_text(window->minimumSize()).toStdString() << " on a screen of "
                                             << size_text(area.size()).toStdString();
    if (!area.contains(window->frameGeometry()))
        return ::testing::AssertionFailure() << "frame " << size_text(window->frameGeometry().size()).toStdString() << " at "
                                             << window->frameGeometry().x() << "," << window->frameGeometry().y() << " past "
                                             << size_text(area.size()).toStdString();
    QList<QAbstractButton*> buttons = extra;
    for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>())
        if (box->isVisible() && box->window() == window)
            buttons << box->buttons();
    for (QAbstractButton* button : buttons) {
        if (!button->isVisible())
            continue;
        const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect in_window(button->mapTo(window, QPoint(0, 0)), button->size());
        if (!area.contains(on_screen) || !window->rect().contains(in_window))
            return ::testing::AssertionFailure() << "'" << button->text().toStdString() << "' at " << in_window.x() << ","
                                                 << in_window.y() << " in a window of " << size_text(window->size()).toStdString();
        if (button->width() < button->minimumSizeHint().width())
            return ::testing::AssertionFailure() << "'" << button->text().toStdString() << "' cut to " << button->width() << " of "
                                                 << button->minimumSizeHint().width();
    }
    return ::testing::AssertionSuccess();
}

// The usual font and a user's large one.
constexpr int FONTS[] = {0, 16};

} // namespace

class SmallScreen : public WindowTest {};

// Every dialog family, opened over the main window as its command opens it.
TEST_F(SmallScreen, EveryDialogOpensWithinTheScreenWithItsButtonsInView)
{
    for (const int points : FONTS) {
        FontInForce font(points);
        std::unique_ptr<PrfPlot> plot;
        for (const DialogFamily& family : dialog_families(dir, plot)) {
            SCOPED_TRACE(std::string(family.name) + (points ? ", 16 pt" : ", usual font"));
            std::unique_ptr<QDialog> dialog(family.make(window.get()));
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            EXPECT_TRUE(wait_for([&] { return bool(within_screen(dialog.get())); }, 1000)) << within_screen(dialog.get()).message();
            dialog->close();
        }
    }
}

// The main window's first size and its least, as the program opens it.
TEST_F(SmallScreen, MainWindowOpensWithinTheScreen)
{
    for (const int points : FONTS) {
        SCOPED_TRACE(points ? "16 pt" : "usual font");
        FontInForce font(points);
        make_window();
        window->open_path(file(QStringLiteral("ceo2.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
        panel::fit_into_screen(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(wait_for([&] { return bool(within_screen(window.get())); }, 1000)) << within_screen(window.get()).message();
    }
}

// The toolkit's file dialog, as the program asks for a file: larger with a larger font, as
// what it shows is larger, and within the screen with its buttons in view.
TEST_F(SmallScreen, FileDialogOpensLargerWithALargerFontWithinTheScreen)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    DialogPrompter real;
    const auto opened = [&](int points) {
        FontInForce font(points);
        QSize size;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || size.isValid())
                return;
            size = dialog->size();
            EXPECT_TRUE(within_screen(dialog)) << within_screen(dialog).message() << " at " << points << " pt";
            dialog->reject();
        });
        poll.start();
        real.open_files(window.get(), QStringLiteral("Open file"), dir.path(), QStringLiteral("Tessorak QCF (*.qcf)"));
        return size;
    };
    const QSize usual = opened(0);
    const QSize large = opened(16);
    ASSERT_TRUE(usual.isValid());
    ASSERT_TRUE(large.isValid());
    const QSize room = panel::screen_room(window.get());
    // Grown in both directions, unless the screen stops it.
    EXPECT_TRUE(large.width() > usual.width() || large.width() >= room.width());
    EXPECT_TRUE(large.height() > usual.height() || large.height() >= room.height());
}

class SmallScreenRun : public StandInRunTest {};

// The run window, floated beside the main window during a run: within the screen with its
// buttons in view, from the first cycles to the run's end.
TEST_F(SmallScreenRun, RunWindowOpensWithinTheScreenWithItsButtonsInView)
{
    for (const int points : FONTS) {
        SCOPED_TRACE(points ? "16 pt" : "usual font");
        FontInForce font(points);
        make_window();
        window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
        file(QStringLiteral("x.dat"), scan_data::xy_sigma(20.0, 0.05, 120.0));
        window->open_path(file(QStringLiteral("x.qcf"), read_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/ceo2.qcf"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        scenario("converge", {{"TSK9_CONVERGE_AT", "4"}});
        RefinementProgressPanel* panel = run_to_end();
        ASSERT_NE(panel, nullptr);
        QWidget* floating = panel->window();
        ASSERT_NE(floating, window.get());
        const QList<QAbstractButton*> buttons = panel->buttons->buttons();
        EXPECT_TRUE(wait_for([&] { return bool(within_screen(floating, buttons)); }, 2000)) << within_screen(floating, buttons).message();
        panel->reject();
    }
}

} // namespace test_small_screen
