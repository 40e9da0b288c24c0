// A main window whose Tessorak installation holds the stand-in refinement program as
// bin/tsk9, with the helpers that start a run from the window and wait for its end. Shared by
// the run, strategy and sequential tests.
#pragma once

#include "window_fixture.h"

#include "ui/run/refinement_progress_panel.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <initializer_list>
#include <utility>

namespace edit_orvel::ui::test_support {

class StandInRunTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QFile::link(QStringLiteral(EDIT_ORVEL_TSK9), QDir(install.path()).filePath(QStringLiteral("bin/tsk9"))));
        window->settings->setValue(QStringLiteral("tessorak/root"), install.path());
    }
    void TearDown() override
    {
        for (const char* name : {"TSK9_SCENARIO", "TSK9_CONVERGE_AT", "TSK9_CYCLE_MS", "TSK9_HANG_SECONDS", "TSK9_SINGULAR_PARAM",
                                 "TSK9_SINGULAR_NAME", "TSK9_SINGULAR_FORM", "TSK9_EXIT_CODE", "TSK9_PAUSE_MS", "TSK9_PID_FILE",
                                 "TSK9_NO_INSERT", "TSK9_PRF_SHAPE", "TSK9_FAIL_FROM"})
            qunsetenv(name);
        WindowTest::TearDown();
    }

    // The stand-in's scenario for the runs that follow, and any more of its settings.
    static void scenario(const char* name, std::initializer_list<std::pair<const char*, const char*>> more = {})
    {
        qputenv("TSK9_SCENARIO", name);
        for (const auto& [key, value] : more)
            qputenv(key, value);
    }
    // Run Tessorak on the current tab: its window, or nothing when the run did not start.
    RefinementProgressPanel* start()
    {
        window->refine_current();
        return window->refinement_window();
    }
    // Starts a run and waits for its end.
    RefinementProgressPanel* run_to_end(int ms = 20000)
    {
        RefinementProgressPanel* panel = start();
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return nullptr;
        EXPECT_TRUE(wait_for([&] { return panel->finished(); }, ms));
        return panel;
    }

    QTemporaryDir install;
};

} // namespace edit_orvel::ui::test_support
