// The batch conversion window driven offscreen with converters of the test's own.
#include "ui/dialogs/qcf_creation_dialog.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"
#include "ui_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace edit_orvel::ui {
namespace test_qcf_creation_dialog {
namespace {

namespace lib = tools::conversion_lib;
using test_support::read_file;
using test_support::write_file;

// A converter that writes "<stem>.qcf" beside its input, fails for names holding "bad",
// throws for names holding "boom", and can be held at a gate to keep a conversion in flight.
struct FakeLibrary {
    // Raised on entry by both converters, before the gate, so it counts conversions begun,
    // including those that fail or throw. It is atomic because the test reads it while the worker
    // may be converting.
    std::atomic<int> calls{0};
    // Set this before the conversion to be caught begins; a conversion already past the gate is
    // not stopped by it.
    std::atomic<bool> hold{false};
    // A value of 1 tells a test that the worker is inside the library. It drops back to 0 before
    // the output is written, so 0 does not mean the file exists yet.
    std::atomic<int> in_flight{0};
    // When set, a held conversion goes on by itself after that long (the interface thread
    // may be blocked waiting for it, so nothing else could open the gate).
    std::atomic<int> hold_ms{0};
    // Guards the two lists while a conversion appends to them. Tests read them without the lock,
    // and may do so only after finished() has returned true.
    std::mutex mutex;
    QList<std::optional<lib::ConvertOptions>> seen_options;
    QList<QStringList> combined_inputs;

    void wait_at_gate()
    {
        ++in_flight;
        QElapsedTimer held;
        held.start();
        // With hold_ms at 0 the loop ends only when hold is cleared. With 300 it ends after 300 ms
        // although hold is still true, and the next conversion would be held for as long again.
        while (hold && (hold_ms == 0 || held.elapsed() < hold_ms))
            QThread::msleep(2);
        --in_flight;
    }
    lib::Result one(const QString& input, const std::optional<lib::ConvertOptions>& options)
    {
        ++calls;
        {
            // The lock has a scope of its own so that it is released before the gate; a held
            // conversion must not keep the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            seen_options << options;
        }
        wait_at_gate();
        if (input.contains(QLatin1String("boom")))
            throw std::runtime_error("boom");
        // The reason sits in the middle of a longer log, as a real converter would print it. The
        // window is expected to show just the words after "ERROR: ".
        if (input.contains(QLatin1String("bad")))
            return lib::Result{input, std::nullopt, lib::IMPORT_ERROR, QStringLiteral(" Reading\n => ERROR: cannot read the cell\n"),
                               lib::REASONS()};
        const QString output = lib::default_output(input);
        QFile file(output);
        file.open(QIODevice::WriteOnly);
        // These words differ from what the tests put in existing files, so reading a file back
        // shows whether it was written over.
        file.write("COMM made\n");
        return lib::Result{input, output, 0, QString(), lib::REASONS()};
    }
    // The options are ignored and not recorded here, so seen_options grows through one() alone.
    // The whole batch gives a single result, whose input is the joined list of paths.
    lib::Result all(const QStringList& inputs, const QString& output, const std::optional<lib::ConvertOptions>&)
    {
        ++calls;
        {
            std::lock_guard<std::mutex> lock(mutex);
            combined_inputs << inputs;
        }
        wait_at_gate();
        QFile file(output);
        file.open(QIODevice::WriteOnly);
        file.write("COMM combined\n");
        return lib::Result{inputs.join(QStringLiteral(", ")), output, 0, QString(), lib::REASONS()};
    }
};

class CreationDialogTest : public ::testing::Test {
protected:
    // A fixed theme keeps the colours the same whatever an earlier test or the desktop has chosen.
    void SetUp() override { theme::set_preference(QStringLiteral("light")); }

    // Writes real files and returns their paths in the order of the names. The content is the same
    // throughout, as the fake decides by the path alone.
    QStringList inputs(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names)
            paths << write_file(dir, name, "data_x\n");
        return paths;
    }
    std::unique_ptr<QcfCreationDialog> dialog(const QStringList& paths, bool job_options = true, bool combined = true)
    {
        // The lambdas hold shared pointers of their own, so the library lives as long as a
        // converter does, even when the window is destroyed in the middle of a conversion.
        auto fake = library;
        // Left as constructed when combined is false, which tells the window that this conversion
        // cannot join files.
        QcfCreationDialog::CombinedConverter all;
        if (combined)
            all = [fake](const QStringList& in, const QString& out, const std::optional<lib::ConvertOptions>& o) { return fake->all(in, out, o); };
        return std::make_unique<QcfCreationDialog>(
            QStringLiteral("Creating .qcf files from CIF"), paths,
            [fake](const QString& in, const std::optional<lib::ConvertOptions>& o) { return fake->one(in, o); }, nullptr,
            job_options, all);
    }
    static bool finished(QcfCreationDialog& d)
    {
        // Waiting runs the event loop, which lets the worker's queued signals reach the window. It
        // gives up with false after 5 seconds, so callers assert on it before they look at rows or
        // lists.
        return QTest::qWaitFor([&] { return !d.running(); }, 5000);
    }
    static QStringList chip_texts(const QcfCreationDialog& d)
    {
        // Keeps the order of the chips: the summary of the run comes first and the reasons for
        // failures follow.
        QStringList out;
        for (const panel::Chip* chip : d.outcome_chips())
            out << chip->text();
        return out;
    }
    static QString role_colour(const char* role) { return theme::color(QString::fromLatin1(role)).value(); }

    QTemporaryDir dir;
    // GoogleTest builds a new fixture for each test, so counters start at zero and the folder
    // starts empty.
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
};

TEST_F(CreationDialogTest, ThreeFilesGiveThreeRowsCreatedBesideTheirInputs)
{
    const QStringList paths = inputs({"Si.cif", "CeO2.cif", "LaB6.cif"});
    auto d = dialog(paths);
    d->start();
    // Checked before any event is processed: start() itself must put the window into its running
    // state.
    EXPECT_EQ(d->reject_button->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(finished(*d));
    for (FileRow* row : d->rows) {
        EXPECT_EQ(row->state(), QStringLiteral("created"));
        EXPECT_EQ(row->state_role(), QStringLiteral("panel.ok"));
        EXPECT_EQ(row->detail->text(), QFileInfo(lib::default_output(row->path)).fileName());
    }
    EXPECT_EQ(chip_texts(*d), QStringList{"3 of 3 files converted"});
    EXPECT_EQ(d->outcome_chips().first()->colour.value(), role_colour("panel.ok"));
    EXPECT_EQ(d->created(), 3);
    EXPECT_EQ(d->created_card->value->text(), QStringLiteral("3"));
    EXPECT_EQ(d->status_card->value->text(), QStringLiteral("Finished"));
    EXPECT_EQ(d->reject_button->text(), QStringLiteral("Close"));
    EXPECT_EQ(d->paths_to_open(), (QStringList{dir.filePath("Si.qcf"), dir.filePath("CeO2.qcf"), dir.filePath("LaB6.qcf")}));
    // Unticking a row keeps its file but leaves it out of what is opened.
    d->rows[1]->show->setChecked(false);
    EXPECT_EQ(d->paths_to_open().size(), 2);
    EXPECT_EQ(d->created(), 3);
}

TEST_F(CreationDialogTest, FailuresAreRowsOfTheirOwnAndEveryReasonIsShownOnce)
{
    // Two inputs succeed, two fail with the same words and one throws. Three failures therefore
    // give two reason chips after the summary, three chips in all.
    const QStringList paths = inputs({"Si.cif", "bad1.cif", "CeO2.cif", "bad2.cif", "boom.cif"});
    auto d = dialog(paths);
    d->start();
    ASSERT_TRUE(finished(*d));
    EXPECT_EQ(chip_texts(*d), (QStringList{"2 of 5 files converted", "cannot read the cell", "could not run the conversion: boom"}));
    EXPECT_EQ(d->outcome_chips().first()->colour.value(), role_colour("panel.warn"));
    FileRow* bad = d->rows[1];
    EXPECT_EQ(bad->state(), QStringLiteral("failed"));
    EXPECT_EQ(bad->state_role(), QStringLiteral("panel.bad"));
    EXPECT_FALSE(bad->show->isChecked());
    EXPECT_FALSE(bad->show->isEnabled());
    // Show all must pass over a failed row, which has no file to open.
    QTest::mouseClick(d->show_all_button, Qt::LeftButton);
    EXPECT_FALSE(bad->show->isChecked());
    EXPECT_EQ(d->rows[4]->state(), QStringLiteral("failed"));
    EXPECT_EQ(d->paths_to_open().size(), 2);
}

TEST_F(CreationDialogTest, CombiningConvertsAtOnceIntoOneFileBesideTheFirst)
{
    const QStringList paths = inputs({"a.cif", "b.cif", "c.cif"});
    auto d = dialog(paths);
    d->start();
    ASSERT_TRUE(finished(*d));
    ASSERT_NE(d->combine_box, nullptr);
    d->combine_box->setChecked(true); // starts the new run itself
    ASSERT_TRUE(finished(*d));
    const QString multiphase = dir.filePath("multiphase.qcf");
    // The separate conversions of the first run went through one(), so a single entry here proves
    // that the tick started exactly one combined run.
    ASSERT_EQ(library->combined_inputs.size(), 1);
    EXPECT_EQ(library->combined_inputs.first(), paths);
    for (FileRow* row : d->rows) {
        EXPECT_EQ(row->state(), QStringLiteral("created"));
        EXPECT_EQ(row->detail->text(), QStringLiteral("multiphase.qcf"));
    }
    // Counts files, not rows: three rows share one output, and the three separate files of the
    // first run no longer count.
    EXPECT_EQ(d->created(), 1);
    EXPECT_EQ(d->created_card->value->text(), QStringLiteral("1"));
    EXPECT_EQ(chip_texts(*d), QStringList{"3 files combined into one multiphase .qcf"});
    // The shared file is listed once, although all three rows point to it.
    EXPECT_EQ(d->paths_to_open(), QStringList{multiphase});
}

TEST_F(CreationDialogTest, RowsPastTheSixteenthAreNotIncludedInACombinedFile)
{
    QStringList names;
    for (int i = 1; i <= 18; ++i)
        names << QStringLiteral("p%1.cif").arg(i);
    const QStringList paths = inputs(names);
    auto d = dialog(paths);
    d->start();
    ASSERT_TRUE(finished(*d));
    d->combine_box->setChecked(true);
    ASSERT_TRUE(finished(*d));
    ASSERT_EQ(library->combined_inputs.size(), 1);
    // The first 16 of the 18 paths, p1 to p16. Row 15 is thus the last one included, and rows 16
    // and 17 are refused.
    EXPECT_EQ(library->combined_inputs.first(), paths.mid(0, 16));
    EXPECT_EQ(d->rows[15]->state(), QStringLiteral("created"));
    for (int i : {16, 17}) {
        EXPECT_EQ(d->rows[i]->state(), QStringLiteral("failed"));
        EXPECT_EQ(d->rows[i]->reason, QStringLiteral("not included: at most 16 files go into one combined file"));
        // The first run did make a separate file for this row, but the combined run must clear it
        // from the row.
        EXPECT_FALSE(d->rows[i]->output);
    }
}

TEST_F(CreationDialogTest, ChangedOptionsMarkTheRowsAndConvertAgainUsesThem)
{
    const QStringList paths = inputs({"a.cif", "b.cif"});
    auto d = dialog(paths);
    // Defaults of the first run: X-ray, no single crystal, calculate, wavelength 0.
    EXPECT_EQ(d->options(), (lib::ConvertOptions{0, QString(), lib::XRAY, false, true, 0.0}));
    d->start();
    ASSERT_TRUE(finished(*d));
    d->job_combo->setCurrentIndex(2);
    for (FileRow* row : d->rows) {
        EXPECT_EQ(row->state(), QStringLiteral("not created"));
        EXPECT_EQ(row->state_role(), QStringLiteral("panel.bad"));
        EXPECT_EQ(row->reason, QStringLiteral("Settings changed - click \"Convert again\""));
    }
    EXPECT_EQ(chip_texts(*d), QStringList{"Conditions changed - Convert again is needed"});
    EXPECT_EQ(d->outcome_chips().first()->colour.value(), role_colour("panel.warn"));
    // The files made before still count and still open.
    EXPECT_EQ(d->created(), 2);
    EXPECT_EQ(d->paths_to_open().size(), 2);

    QTest::mouseClick(d->convert_again_button, Qt::LeftButton);
    ASSERT_TRUE(finished(*d));
    // Two conversions from the first run and two from the second; the last entry therefore carries
    // the options chosen in between.
    ASSERT_EQ(library->seen_options.size(), 4);
    EXPECT_EQ(library->seen_options.last()->job, lib::NEUTRON_TOF);
    EXPECT_EQ(chip_texts(*d), QStringList{"2 of 2 files converted"});
}

TEST_F(CreationDialogTest, ControlsOfferedDependOnTheConversionAndTheChoices)
{
    // A combined converter is given here, yet a single file leaves nothing to combine, so the box
    // is not made.
    auto one = dialog(inputs({"only.cif"}));
    ASSERT_NE(one->options_card, nullptr);
    EXPECT_EQ(one->combine_box, nullptr);
    // The window is never shown in this test, so isVisible() would be false for every control;
    // isHidden() tells what the window itself has hidden.
    EXPECT_TRUE(one->wavelength_box->isHidden());
    one->single_crystal_box->setChecked(true);
    EXPECT_FALSE(one->wavelength_box->isHidden());
    // The wavelength is offered only while single crystal and calculate are both ticked, so
    // clearing either one must hide the box and its label.
    one->calculate_box->setChecked(false);
    EXPECT_TRUE(one->wavelength_box->isHidden());
    EXPECT_TRUE(one->wavelength_label->isHidden());

    auto magnetic = dialog(inputs({"m1.mcif", "m2.mcif"}), false, false);
    EXPECT_EQ(magnetic->options_card, nullptr);
    EXPECT_EQ(magnetic->combine_box, nullptr);
    EXPECT_EQ(magnetic->options(), std::nullopt);
}

TEST_F(CreationDialogTest, StopAndEscapeLetTheFileInFlightFinishAndStartNoOther)
{
    const QStringList paths = inputs({"a.cif", "b.cif", "c.cif"});
    auto d = dialog(paths);
    library->hold = true;
    d->start();
    // Escape must arrive while the first file is inside the library; sent earlier, it could stop
    // the run before any file was begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->in_flight == 1; }, 5000));
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible()); // Escape stops, it does not leave the run behind
    // Between the request to stop and the end of the file in flight there is nothing more to ask
    // for, so the button waits disabled.
    EXPECT_FALSE(d->reject_button->isEnabled());
    library->hold = false;
    ASSERT_TRUE(finished(*d));
    EXPECT_EQ(library->calls, 1);
    EXPECT_EQ(d->rows[0]->state(), QStringLiteral("created"));
    EXPECT_EQ(d->rows[1]->state(), QStringLiteral("waiting"));
    EXPECT_EQ(d->rows[2]->state(), QStringLiteral("waiting"));
    EXPECT_EQ(chip_texts(*d).first(), QStringLiteral("1 of 3 files converted"));
    EXPECT_TRUE(d->reject_button->isEnabled());
    EXPECT_EQ(d->reject_button->text(), QStringLiteral("Close"));
    // The button that read "Stop" during the run now closes the window.
    QTest::mouseClick(d->reject_button, Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
}

TEST_F(CreationDialogTest, TheCloseBoxCountsTheFileInFlightOnceWritten)
{
    const QStringList paths = inputs({"a.cif", "b.cif", "c.cif", "d.cif"});
    auto d = dialog(paths);
    QSignalSpy finished_spy(d.get(), &QcfCreationDialog::run_finished);
    library->hold = true;
    library->hold_ms = 300;
    d->start();
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->in_flight == 1; }, 5000));
    // No event loop turns between this call and the checks below, so close() itself must wait for
    // the file and take its result into the row and the count.
    EXPECT_TRUE(d->close());
    EXPECT_FALSE(d->isVisible());
    ASSERT_TRUE(QFile::exists(dir.filePath("a.qcf")));
    EXPECT_EQ(library->calls, 1);
    EXPECT_EQ(d->created(), 1);
    EXPECT_EQ(d->rows[0]->state(), QStringLiteral("created"));
    EXPECT_EQ(chip_texts(*d).value(0), QStringLiteral("1 of 4 files converted"));
    // The result taken in while closing must not be announced a second time by a signal still in
    // the queue.
    EXPECT_EQ(finished_spy.count(), 1);
}

TEST_F(CreationDialogTest, EscapeDuringACombinedConversionStillCountsTheFileItWrites)
{
    const QStringList paths = inputs({"a.cif", "b.cif"});
    auto d = dialog(paths);
    d->start();
    ASSERT_TRUE(finished(*d));
    d->show();
    // Set after the first run has ended, or that run would be held instead of the combined one.
    library->hold = true;
    d->combine_box->setChecked(true); // starts the combined run
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->in_flight == 1; }, 5000));
    // A combined conversion is one call to the library, so stopping cannot leave out a part of it:
    // both rows end as created.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    library->hold = false;
    ASSERT_TRUE(finished(*d));
    ASSERT_TRUE(QFile::exists(dir.filePath("multiphase.qcf")));
    EXPECT_EQ(d->created(), 1);
    for (FileRow* row : d->rows)
        EXPECT_EQ(row->state(), QStringLiteral("created"));
    EXPECT_EQ(chip_texts(*d), QStringList{"2 files combined into one multiphase .qcf"});
    EXPECT_EQ(d->paths_to_open(), QStringList{dir.filePath("multiphase.qcf")});
}

TEST_F(CreationDialogTest, TheWorkerOutlivesAWindowDestroyedWhileItConverts)
{
    const QStringList paths = inputs({"a.cif", "b.cif"});
    auto d = dialog(paths);
    library->hold = true;
    d->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->in_flight == 1; }, 5000));
    d.reset(); // must neither abort the process nor wait for the library
    library->hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->in_flight == 0; }, 5000));
    QTest::qWait(50); // let the worker's queued signals and its own deletion arrive
    // The second file was not begun once the window was gone.
    EXPECT_EQ(library->calls, 1);
}

TEST_F(CreationDialogTest, ExistingFilesAreWrittenOverOnlyWhenAllowed)
{
    const QStringList paths = inputs({"a.cif", "b.cif", "c.cif"});
    write_file(dir, "a.qcf", "refined by hand\n");
    write_file(dir, "b.qcf", "open with changes\n");
    auto d = dialog(paths);
    QList<QStringList> asked;
    OutputGuards guards;
    guards.confirm_overwrite = [&](const QStringList& existing) {
        asked << existing;
        return false;
    };
    // Marks b.qcf alone as open with changes, so a.qcf is left for the overwrite question and
    // c.qcf, which does not exist yet, needs neither.
    guards.open_with_changes = [&](const QString& path) { return QFileInfo(path).fileName() == QLatin1String("b.qcf"); };
    d->set_output_guards(guards);
    d->start();
    ASSERT_TRUE(finished(*d));
    // One question, naming a.qcf alone: a file open with changes is refused outright and not
    // offered for overwriting.
    EXPECT_EQ(asked, QList<QStringList>{QStringList{dir.filePath("a.qcf")}});
    EXPECT_EQ(read_file(dir.filePath("a.qcf")), QByteArray("refined by hand\n"));
    EXPECT_EQ(read_file(dir.filePath("b.qcf")), QByteArray("open with changes\n"));
    EXPECT_EQ(d->rows[0]->reason, QStringLiteral("a.qcf exists - not written over"));
    EXPECT_EQ(d->rows[1]->reason, QStringLiteral("b.qcf is open with unsaved changes - not written over"));
    EXPECT_EQ(d->rows[2]->state(), QStringLiteral("created"));
    EXPECT_EQ(library->calls, 1);

    // Said yes once, the window does not ask again for the files it was allowed or made.
    guards.confirm_overwrite = [&](const QStringList& existing) {
        asked << existing;
        return true;
    };
    d->set_output_guards(guards);
    QTest::mouseClick(d->convert_again_button, Qt::LeftButton);
    ASSERT_TRUE(finished(*d));
    QTest::mouseClick(d->convert_again_button, Qt::LeftButton);
    ASSERT_TRUE(finished(*d));
    // One question from the refused run and one from the first run after it. That second question
    // leaves out c.qcf, which the window made itself, and the third run asks nothing.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), QStringList{dir.filePath("a.qcf")});
    EXPECT_EQ(read_file(dir.filePath("a.qcf")), QByteArray("COMM made\n"));
    // A yes to overwriting does not extend to a file that is open with changes.
    EXPECT_EQ(read_file(dir.filePath("b.qcf")), QByteArray("open with changes\n"));
}

} // namespace
} // namespace test_qcf_creation_dialog
} // namespace edit_orvel::ui
