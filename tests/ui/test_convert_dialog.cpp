// The converter-program window with a converter script of the test's own.
#include "ui/dialogs/convert_dialog.h"
#include "ui_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace edit_orvel::ui {
namespace test_convert_dialog {
namespace {

using test_support::write_file;

class ConvertDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conversion.key = QStringLiteral("fake");
        conversion.title = QStringLiteral("From fake...");
        conversion.input_filter = QStringLiteral("Fake (*.fake)");
        conversion.executable = QStringLiteral("fakeconv");
        conversion.arg_template = {QStringLiteral("{input}"), QStringLiteral("{stem}")};
        conversion.stdin_template = QStringLiteral("answer for {stem}\n");
    }
    void install(const QByteArray& body)
    {
        QDir().mkpath(dir.filePath("suite/bin"));
        const QString path = write_file(dir, "suite/bin/fakeconv", "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    bool run(ConvertToQcfDialog& d)
    {
        QTest::mouseClick(d.convert_button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return !d.running(); }, 10000);
    }

    QTemporaryDir dir;
    tools::conversions::Conversion conversion;
};

TEST_F(ConvertDialogTest, RunsTheProgramInTheInputsFolderAndTakesTheFileItMade)
{
    install("read line\necho \"converting $1 as $2: $line\"\necho warn >&2\necho COMM > \"$2.qcf\"\n");
    const QString input = write_file(dir, "x.fake", "data");
    ConvertToQcfDialog d(conversion, nullptr, {dir.filePath("suite")});
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Convert From fake"));
    EXPECT_EQ(d.status->text(), QStringLiteral("Using: %1").arg(dir.filePath("suite/bin/fakeconv")));
    d.input->setText(input);
    ASSERT_TRUE(run(d));
    EXPECT_EQ(d.produced_path, dir.filePath("x.qcf"));
    EXPECT_EQ(d.status->text(), QStringLiteral("Created: %1").arg(dir.filePath("x.qcf")));
    EXPECT_EQ(d.log->toPlainText(), QStringLiteral("converting x.fake as x: answer for x\nwarn"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(ConvertDialogTest, AFileLeftFromBeforeIsNoResultOfAFailedRun)
{
    install("echo broken >&2\nexit 2\n");
    const QString input = write_file(dir, "x.fake", "data");
    write_file(dir, "x.qcf", "COMM older\n");
    ConvertToQcfDialog d(conversion, nullptr, {dir.filePath("suite")});
    d.input->setText(input);
    ASSERT_TRUE(run(d));
    EXPECT_EQ(d.produced_path, std::nullopt);
    EXPECT_EQ(d.status->text(), QStringLiteral("The conversion failed (exit code 2). See the output above."));
    EXPECT_EQ(d.log->toPlainText(), QStringLiteral("broken"));
}

TEST_F(ConvertDialogTest, RefusesBeforeRunningWhatCannotRun)
{
    ConvertToQcfDialog missing(conversion, nullptr, {dir.filePath("suite")});
    EXPECT_TRUE(missing.status->text().startsWith(QStringLiteral("Could not find 'fakeconv' on this computer.\n")));
    EXPECT_FALSE(missing.convert_button->isEnabled());

    install("exit 0\n");
    ConvertToQcfDialog d(conversion, nullptr, {dir.filePath("suite")});
    d.convert();
    EXPECT_EQ(d.status->text(), QStringLiteral("Choose an input file first."));
    d.input->setText(dir.filePath("nothing.fake"));
    d.convert();
    EXPECT_EQ(d.status->text(), QStringLiteral("That file doesn't exist: %1").arg(dir.filePath("nothing.fake")));
    d.input->setText(write_file(dir, "x.fake", "data"));
    ASSERT_TRUE(run(d));
    EXPECT_EQ(d.status->text(), QStringLiteral("The program finished, but no .qcf file was found. Check its output above."));
    EXPECT_EQ(d.log->toPlainText(), QStringLiteral("(the program produced no output)"));
}

} // namespace
} // namespace test_convert_dialog
} // namespace edit_orvel::ui
