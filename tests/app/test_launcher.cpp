// The embedding entry inside a host application of this test program's own (offscreen).
#include "app/launcher.h"
#include "ui/main_window.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "../ui/ui_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace edit_orvel {
namespace test_launcher {
namespace {

using launcher::launch_editor;
using ui::test_support::ScriptedPrompter;
using ui::test_support::write_file;

// Run as a child of the test below, before any application object exists.
const bool PROBE = [] {
    // RefusesAndCreatesNothing sets this variable for the child process it starts; in an ordinary
    // run the initialiser returns false here and the tests go on as usual.
    if (!qEnvironmentVariableIsSet("EDIT_ORVEL_PROBE_WITHOUT_APP"))
        return false;
    try {
        launch_editor();
        std::puts("no error");
    } catch (const std::runtime_error& e) {
        // The refusal's text goes to standard output, where the parent test reads it and trims the
        // line end that puts adds.
        std::puts(e.what());
    }
    // _Exit does not flush the C streams, so without this line the text could stay in the buffer
    // and the parent would read nothing.
    std::fflush(stdout);
    // The child ends during static initialisation, before main is entered, so it runs no test of
    // its own.
    std::_Exit(0);
}();

const char* HOST_STYLESHEET = "QLineEdit { background: #101010; border: 2px solid red; border-radius: 4px; }\n"
                              "QPushButton:hover { background: #202020; }";

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::test_support::reset_settings();
        ui::theme::set_preference(QStringLiteral("light"));
        qApp->setStyleSheet(QString::fromLatin1(HOST_STYLESHEET));
    }
    void TearDown() override
    {
        if (window) {
            // The modified flags are cleared first, because closing with an edited document would
            // put a question to the user.
            for (ui::QcfEditor* editor : window->documents().editors())
                editor->document()->setModified(false);
            // Closing only hides the window, so a later test gets the same window from
            // launch_editor, emptied of its documents here.
            window->close();
        }
        qApp->setStyleSheet(QString());
        ui::theme::set_preference(QStringLiteral("light"));
        ui::theme::refresh();
    }
    ui::MainWindow* launch(QWidget* owner = nullptr, const QStringList& paths = {}, const QString& workdir = {})
    {
        window = launch_editor(owner, paths, workdir);
        // The member is null at the start of each test, so the first launch installs a fresh
        // prompter and later launches keep it together with the messages it has gathered. The
        // window takes ownership; the raw pointer is kept only to script the answers and read the
        // messages.
        if (!prompter) {
            auto scripted = std::make_unique<ScriptedPrompter>();
            prompter = scripted.get();
            window->set_prompter(std::move(scripted));
        }
        return window;
    }
    int tab_count() const
    {
        return int(window->documents().all().size());
    }

    QTemporaryDir dir;
    ui::MainWindow* window = nullptr;
    ScriptedPrompter* prompter = nullptr;
};

TEST(LauncherWithoutApplication, RefusesAndCreatesNothing)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EDIT_ORVEL_PROBE_WITHOUT_APP"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The child is this same test program, started again with the variable added to a copy of the
    // environment, so the PROBE initialiser answers in it.
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
              QStringLiteral("launch_editor() runs inside an existing Qt application; to start the editor on its own, use "
                             "edit_orvel.app.main()"));
}

TEST_F(LauncherTest, OneWindowPerProcessShownAndNeverTheOwnersChild)
{
    QWidget owner;
    ui::MainWindow* first = launch(&owner);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(launch(), first);
}

TEST_F(LauncherTest, SamePathTwiceGivesOneTabAndReadsNothingAgain)
{
    const QString path = write_file(dir, "a.qcf", "COMM first\n");
    launch(nullptr, {path});
    ASSERT_EQ(tab_count(), 1);
    const QString other = write_file(dir, "b.qcf", "COMM other\n");
    launch(nullptr, {other});
    ASSERT_EQ(tab_count(), 2);
    // The file is replaced by one with other text, so the editor's content at the end tells
    // whether the last launch read the disk again.
    QFile::remove(path);
    write_file(dir, "a.qcf", "COMM changed on disk\n");
    // The "./" stays in the path, so the two spellings differ as strings and the tab is found only
    // if they are recognised as one file.
    launch(nullptr, {dir.filePath("./a.qcf")});
    EXPECT_EQ(tab_count(), 2);
    ASSERT_NE(window->current_editor(), nullptr);
    // The older tab is also brought to the front again, although b.qcf was opened after it.
    EXPECT_EQ(window->current_editor()->toPlainText(), QStringLiteral("COMM first\n"));
}

TEST_F(LauncherTest, RelativePathsAreTakenAgainstTheWorkingFolderGiven)
{
    QDir().mkpath(dir.filePath("work"));
    QDir().mkpath(dir.filePath("cwd"));
    write_file(dir, "work/in_work.qcf", "COMM work\n");
    write_file(dir, "cwd/in_cwd.qcf", "COMM cwd\n");
    const QString absolute = write_file(dir, "elsewhere.qcf", "COMM elsewhere\n");
    const QString original = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("cwd")));
    // The process stands in "cwd" while "work" is given, so in_work.qcf is found only through the
    // argument; the absolute path is not affected by it. The next launch gives no folder and falls
    // back to the current one.
    launch(nullptr, {QStringLiteral("in_work.qcf"), absolute}, dir.filePath("work"));
    launch(nullptr, {QStringLiteral("in_cwd.qcf")});
    // The current folder belongs to the whole process, so it is put back before the checks and the
    // tests that follow.
    QDir::setCurrent(original);
    QStringList opened;
    for (const ui::QcfEditor* editor : window->documents().editors())
        opened << *editor->absolute_path();
    EXPECT_EQ(opened, (QStringList{QDir(dir.filePath("work")).filePath("in_work.qcf"), absolute,
                                   QDir(dir.filePath("cwd")).filePath("in_cwd.qcf")}));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(LauncherTest, DestroyingTheOwnerClosesTheWindowAfterwardsAskingOnce)
{
    auto owner = std::make_unique<QWidget>();
    launch(owner.get(), {write_file(dir, "a.qcf", "COMM a\n")});
    launch(owner.get()); // the same owner again: still one tie
    window->current_editor()->insertPlainText(QStringLiteral("edit "));
    ASSERT_TRUE(window->current_editor()->document()->isModified());
    // Two answers are queued though one question is expected: a second question would still get
    // its answer and then show up in the message count below.
    prompter->buttons = {QMessageBox::Discard, QMessageBox::Discard};
    owner.reset();
    // Not during the owner's destruction: the question comes once the host is back in its loop.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(prompter->messages.isEmpty());
    // qWaitFor runs the event loop, which the postponed close needs in order to happen, and gives
    // up after three seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 3000));
    EXPECT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(tab_count(), 0);

    // A closed window is hidden, not deleted, and the next launch shows it again.
    ui::MainWindow* before = window;
    launch(nullptr, {write_file(dir, "b.qcf", "COMM b\n")});
    EXPECT_EQ(window, before);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tab_count(), 1);
}

TEST_F(LauncherTest, TheWindowAnswersTheHostStylesheetAndFollowsTheTheme)
{
    launch();
    const QString guest = ui::theme::guest_stylesheet(QString::fromLatin1(HOST_STYLESHEET));
    ASSERT_TRUE(window->styleSheet().startsWith(guest + QLatin1Char('\n')));
    // The sheet is the guest rules, one line feed and the window's own rules; the extra 1 skips
    // the line feed. The rest is kept to compare with the sheet after a second launch.
    const QString own = window->styleSheet().mid(guest.size() + 1);
    // A second launch answers the host's stylesheet of that moment and never nests the rules.
    qApp->setStyleSheet(QStringLiteral("QTreeView { color: red; }"));
    launch();
    // Comparing the whole sheet, not just its start, shows that the rules of the first launch were
    // replaced and not left behind.
    EXPECT_EQ(window->styleSheet(), ui::theme::guest_stylesheet(QStringLiteral("QTreeView { color: red; }")) + QLatin1Char('\n') + own);
    qApp->setStyleSheet(QString::fromLatin1(HOST_STYLESHEET));
    launch();

    ui::theme::set_preference(QStringLiteral("dark"));
    ui::theme::refresh();
    EXPECT_TRUE(window->styleSheet().startsWith(ui::theme::guest_stylesheet(QString::fromLatin1(HOST_STYLESHEET))));
    EXPECT_TRUE(window->styleSheet().contains(QStringLiteral("#E6EAF0")));
}

} // namespace
} // namespace test_launcher
} // namespace edit_orvel
