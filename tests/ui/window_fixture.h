// A main window on the offscreen platform with scripted questions and settings of its own.
#pragma once

#include "test_window.h"
#include "ui/main_window.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace edit_orvel::ui::test_support {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_settings();
        theme::set_preference(QStringLiteral("light"));
        make_window();
    }

    void TearDown() override
    {
        forget_changes();
        window.reset();
        theme::set_preference(QStringLiteral("light"));
        theme::refresh();
    }

    // A new window with scripted questions, the one before it (if any) let go without a question.
    void make_window()
    {
        forget_changes();
        window = std::make_unique<test_support::TestWindow>();
        auto scripted = std::make_unique<ScriptedPrompter>();
        prompter = scripted.get();
        window->set_prompter(std::move(scripted));
    }

    // So that tearing the window down asks nothing.
    void forget_changes()
    {
        if (!window)
            return;
        for (QTabWidget* view : window->_all_tab_widgets())
            for (int i = 0; i < view->count(); ++i)
                if (auto* editor = qobject_cast<QcfEditor*>(view->widget(i)))
                    editor->document()->setModified(false);
    }

    QString file(const QString& name, const QByteArray& bytes) { return write_file(dir, name, bytes); }
    QString status() const { return window->statusBar()->currentMessage(); }
    QStringList message_titles() const
    {
        QStringList titles;
        for (const MessageRequest& request : prompter->messages)
            titles << request.title;
        return titles;
    }
    // Runs the event loop until `done` holds or `ms` have passed; answers `done`. A check
    // that something does not happen is EXPECT_FALSE(wait_for(it happened, ms)).
    template <class Fn>
    static bool wait_for(Fn done, int ms = 3000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    QTemporaryDir dir;
    std::unique_ptr<test_support::TestWindow> window;
    ScriptedPrompter* prompter = nullptr;
};

} // namespace edit_orvel::ui::test_support
