// Shared helpers of the interface tests.
#include "ui_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace edit_orvel::ui::test_support {

// The request is recorded before the queue is looked at, so a test can inspect questions it
// scripted no answer for. files() and input() follow the same pattern, each taking its answers
// from the front.
QMessageBox::StandardButton ScriptedPrompter::message(QWidget*, const MessageRequest& request)
{
    messages << request;
    if (buttons.empty())
        return request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    const QMessageBox::StandardButton answer = buttons.front();
    buttons.pop_front();
    return answer;
}

QStringList ScriptedPrompter::files(QWidget*, const FileRequest& request)
{
    file_requests << request;
    if (chosen_files.empty())
        return {};
    QStringList answer = chosen_files.front();
    chosen_files.pop_front();
    return answer;
}

std::optional<QVariant> ScriptedPrompter::input(QWidget*, const InputRequest& request)
{
    input_requests << request;
    if (inputs.empty())
        return std::nullopt;
    // A queued nullopt cancels this one question while later entries still get their turn.
    std::optional<QVariant> answer = inputs.front();
    inputs.pop_front();
    return answer;
}

int ScriptedPrompter::exec(QDialog& dialog)
{
    // The handler's return value becomes the dialog's result, so a handler that accepts the dialog
    // must also return that result.
    if (on_exec)
        return on_exec(dialog);
    return QDialog::Rejected;
}

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    // The QFile destructor flushes and closes on return, so callers can read the path at once.
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString cycle_block(int number, double chi2)
{
    // The cycle number is padded to four columns: 3 gives "CYCLE:   3". Only the last Chi2 comes
    // from the argument.
    return QStringLiteral(" => CYCLE:%1\n"
                          " => Conventional Rietveld R-factors for Pattern:  1\n"
                          " => Rp:   14.2   Rwp:   18.9   Rexp:   9.87   Chi2:   3.67\n"
                          " => Global user-weigthed Chi2 (Bragg contrib.):  %2\n")
        .arg(number, 4)
        .arg(chi2);
}

bool wait_for_paints_done(QWidget* view, int ms)
{
    // Paints delivered before this point do not count, so a view with no paint pending runs into
    // the timeout and yields false.
    PaintWatch watch(view);
    if (!QTest::qWaitFor([&] { return watch.paints > 0; }, ms))
        return false;
    // Each pass delivers what the last paint's pass posted (a delayed layout, the update it
    // asks for) before the next is counted quiet.
    for (int quiet = 0; quiet < 3;) {
        const int before = watch.paints;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Any paint restarts the count; three passes in a row must bring none.
        quiet = watch.paints == before ? quiet + 1 : 0;
    }
    return true;
}

void reset_settings()
{
    // Static, so the folder outlives every call; clear() is what separates one test's settings
    // from the next.
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    QSettings(QStringLiteral("Tessorak"), QStringLiteral("Tessorak Editor")).clear();
}

namespace {

// Keeps every test away from the real user's settings file.
class SettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { reset_settings(); }
};

// Initialising this variable registers the environment before main() runs; googletest owns and
// deletes the object.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

} // namespace

} // namespace edit_orvel::ui::test_support
