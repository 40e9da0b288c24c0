// The Create menu's conversions and the installation folder, through the main window.
#include "ui/dialogs/qcf_creation_dialog.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace edit_orvel::ui {
namespace {

class CreateCommandTest : public test_support::WindowTest {};

TEST_F(CreateCommandTest, LocateConfirmsOnlyAFolderThatHoldsTheProgramsItself)
{
    // A converter on PATH must not make a wrong folder look right.
    QDir().mkpath(dir.filePath("path_bin"));
    file("path_bin/cif2qcf", "#!/bin/sh\n");
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", dir.filePath("path_bin").toLocal8Bit() + ":" + old_path);
    QDir().mkpath(dir.filePath("wrong"));
    prompter->chosen_files.push_back({dir.filePath("wrong")});
    window->locate_tessorak();
    qputenv("PATH", old_path);
    ASSERT_EQ(message_titles(), QStringList{"No Tessorak programs found"});
    EXPECT_EQ(prompter->messages.first().text,
              QStringLiteral("That folder was saved, but none of the expected programs were found inside it.\n\nLooked for: cif2qcf, mcif2qcf"));
    EXPECT_EQ(window->tessorak_roots(), QStringList{dir.filePath("wrong")});

    QDir().mkpath(dir.filePath("suite/bin"));
    file("suite/bin/mcif2qcf", "#!/bin/sh\n");
    prompter->chosen_files.push_back({dir.filePath("suite")});
    window->locate_tessorak();
    EXPECT_EQ(status(), QStringLiteral("Tessorak folder set. Found: mcif2qcf"));
    window->locate_tessorak(); // cancelled
    EXPECT_EQ(window->tessorak_roots(), QStringList{dir.filePath("suite")});
}

TEST_F(CreateCommandTest, ThreeCifFilesAreConvertedAndOpened)
{
    QStringList inputs;
    for (const char* name : {"Si.cif", "CeO2.cif", "Al2O3.cif"}) {
        const QString target = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif/") + QString::fromLatin1(name), target));
        inputs << target;
    }
    prompter->chosen_files.push_back(inputs);
    QString title;
    prompter->on_exec = [&](QDialog& dialog) {
        auto& batch = dynamic_cast<QcfCreationDialog&>(dialog);
        title = batch.windowTitle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !batch.running(); }, 10000));
        return int(QDialog::Accepted);
    };
    const int before = window->tabs->count();
    window->run_conversion(QStringLiteral("cif2qcf"));
    EXPECT_EQ(title, QStringLiteral("Creating .qcf files from CIF"));
    ASSERT_EQ(prompter->file_requests.size(), 1);
    EXPECT_EQ(prompter->file_requests.first().title, QStringLiteral("From CIF"));
    EXPECT_EQ(prompter->file_requests.first().filter, QStringLiteral("Crystallographic Information File (*.cif);;All files (*)"));
    EXPECT_EQ(window->tabs->count(), before + 3);
    EXPECT_EQ(status(), QStringLiteral("3 of 3 converted, 3 opened"));
    EXPECT_TRUE(QFile::exists(dir.filePath("Si.qcf")));
}

} // namespace
} // namespace edit_orvel::ui
