// Dialogs that must show what they hold at their own sizes: an error line that takes room
// from the dialog rather than from its cards, columns that are not pushed behind a scroll
// bar, drop-down labels that are not cut, a file preview whose columns line up.
#include <gtest/gtest.h>

#include "core/instrument_qcf.h"
#include "core/irf_catalogue.h"
#include "core/text.h"
#include "ui/dialogs/atoms_dialog.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/dialogs/refinement_summary_dialog.h"
#include "ui/theme.h"
#include "ui/widgets/editor_table.h"
#include "ui/widgets/panel_kit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace test_dialog_fit {

namespace core = edit_orvel::core;
using namespace edit_orvel::ui;

namespace {

QStringList lines_of(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return core::text::split_lines(QString::fromUtf8(f.readAll()));
}

QStringList xray()
{
    return lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/xray_cw_rietveld.qcf"));
}

// Runs the event loop until `done` holds or `ms` have passed; answers `done`.
template <class Fn>
bool wait_until(Fn done, int ms = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(DialogFit, InstrumentDialogGrowsForItsErrorLine)
{
    const QStringList lines = xray();
    const auto* kind = core::instrument_qcf::current_kind(lines, 1, 0);
    ASSERT_NE(kind, nullptr);
    InstrumentParametersDialog dialog(lines, *kind, 1, 0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::processEvents();
    const int before = dialog.height();
    const int viewport_before = scroll->viewport()->height();
    const bool scrolled_before = scroll->verticalScrollBar()->isVisible();

    dialog.edits.first()->setText(QStringLiteral("abc"));
    dialog.accept();
    ASSERT_FALSE(dialog.error_label->isHidden());
    // Waited for with a failing check: QtTest's waiting macros only return from a test here.
    EXPECT_TRUE(wait_until([&] { return dialog.height() > before; })) << dialog.height() << " after " << before;
    EXPECT_TRUE(wait_until([&] { return scroll->viewport()->height() == viewport_before; }))
        << scroll->viewport()->height() << " instead of " << viewport_before;
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), scrolled_before);
    // A second refusal with the line already shown does not grow the dialog again.
    const int grown = dialog.height();
    dialog.accept();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.height(), grown);
}

TEST(DialogFit, IrfLibraryShowsItsDescriptionColumnAtItsOwnSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("IRF_Files/High resolution powder diffractometer"))));
    write(dir.filePath(QStringLiteral("IRF_Files/High resolution powder diffractometer/"
                                      "silicon_standard_bragg_brentano_long_name_2019.irf")),
          "PROF 12\n");
    write(dir.filePath(QStringLiteral("IRF_Files/High resolution powder diffractometer/table.irf")),
          "a tabulated table\n 1 2 3\n");
    const auto entries = core::irf_catalogue::read_folder(dir.filePath(QStringLiteral("IRF_Files")));
    ASSERT_FALSE(entries.isEmpty());
    IrfLibraryDialog dialog(entries, dir.filePath(QStringLiteral("IRF_Files")));
    EXPECT_EQ(dialog.size(), QSize(720, 480));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* tree = dialog.tree;
    const int description_left = tree->header()->sectionViewportPosition(2);
    // The description starts inside the view and has room to say something: a quarter of it
    // at least, once the long name is whole.
    EXPECT_LE(description_left, tree->viewport()->width() - tree->viewport()->width() / 4);
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    // A cut name still shows whole in its tooltip.
    const QTreeWidgetItem* first = tree->topLevelItem(0)->child(0);
    EXPECT_EQ(first->toolTip(0), first->text(0));
}

// With room to spare, nothing is cut: the widths follow the window, not the size it opened at.
TEST(DialogFit, IrfLibraryShowsNamesAndKindsWholeInALargeWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("IRF_Files/Lab"))));
    QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/instrument/si.irf"), dir.filePath(QStringLiteral("IRF_Files/Lab/si_lab_bragg_brentano.irf")));
    const auto entries = core::irf_catalogue::read_folder(dir.filePath(QStringLiteral("IRF_Files")));
    ASSERT_EQ(entries.size(), 1);
    ASSERT_TRUE(entries.first().usable());
    IrfLibraryDialog dialog(entries, dir.filePath(QStringLiteral("IRF_Files")));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* tree = dialog.tree;
    const QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
    const QFontMetrics metrics(tree->font());
    const auto whole = [&](int column, int extra) { return tree->columnWidth(column) >= metrics.horizontalAdvance(item->text(column)) + extra; };
    // At 720 pixels the name and the kind "Constant wavelength - pseudo-Voigt (Npr=7)" are
    // whole, with a quarter of the width left for the description.
    EXPECT_TRUE(whole(0, tree->indentation()));
    EXPECT_TRUE(whole(1, 0));

    dialog.resize(1400, 800);
    EXPECT_TRUE(wait_until([&] { return whole(0, tree->indentation()) && whole(1, 0); }));
    EXPECT_LT(tree->header()->sectionViewportPosition(2), tree->viewport()->width() / 2);
    // Made narrow, the kind gives way, not the name.
    dialog.resize(520, 480);
    EXPECT_TRUE(wait_until([&] { return !whole(1, 0); }));
    EXPECT_TRUE(whole(0, tree->indentation()));
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
}

// A phase with a long name gives up width, not the numbers beside it: Brindley, the last
// column, stays in view at the window's own size, with the name cut and whole in its tooltip.
TEST(DialogFit, SummaryKeepsTheBrindleyColumnInViewBesideALongPhaseName)
{
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/ceo2.out"), dir.filePath(QStringLiteral("mix.out")));
    QFile sum(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/ceo2.sum"));
    ASSERT_TRUE(sum.open(QIODevice::ReadOnly));
    QByteArray bytes = sum.readAll();
    const QByteArray name = "Hematite alpha-Fe2O3, corundum type, from ICSD 15840 (R -3 c) at 295 K";
    bytes.replace("=> Phase:  2     Si", "=> Phase:  2     " + name);
    write(dir.filePath(QStringLiteral("mix.sum")), bytes);

    RefinementSummaryDialog dialog(nullptr, dir.filePath(QStringLiteral("mix.qcf")));
    dialog.tabs->setCurrentIndex(2);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(760, 560));
    QTableWidget* table = dialog.bragg_table;
    ASSERT_EQ(table->rowCount(), 2);
    const int brindley = table->columnCount() - 1;
    EXPECT_TRUE(wait_until([&] { return table->horizontalHeader()->length() <= table->viewport()->width(); }));
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    const QFontMetrics values(table->item(0, brindley)->font());
    EXPECT_GE(table->columnWidth(brindley), values.horizontalAdvance(table->item(0, brindley)->text()));
    EXPECT_EQ(table->item(1, 1)->toolTip(), QStringLiteral("2  ") + QString::fromLatin1(name));

    // A wider window gives the name its whole width back.
    dialog.resize(1500, 560);
    EXPECT_TRUE(wait_until([&] { return table->columnWidth(1) >= QFontMetrics(table->font()).horizontalAdvance(table->item(1, 1)->text()); }));
}

// The preview shows the file's columns: it takes the kit's fixed-width font, in which a
// narrow and a wide letter take one advance (whatever the system names as its fixed font).
TEST(DialogFit, SaveIrfPreviewUsesAFixedWidthFont)
{
    SaveIrfDialog dialog(xray(), 1, QStringLiteral("xray.qcf"));
    EXPECT_EQ(dialog.preview->font(), panel::fixed_font());
    const QFontMetrics metrics(dialog.preview->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << QFontInfo(dialog.preview->font()).family().toStdString();
    EXPECT_EQ(dialog.preview->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST(DialogFit, ProfileModelCombosShowTheirItemsWhole)
{
    ProfileParametersDialog dialog(lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/phase/two_phases.qcf")), 1, 1,
                                   QStringLiteral("Pattern 1 profile parameters"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    int checked = 0;
    for (QComboBox* combo : {dialog.size_combo, dialog.strain_combo}) {
        if (!combo)
            continue;
        ++checked;
        // The first item, the one most files hold, is not cut.
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(0)), combo->width() - 24)
            << combo->itemText(0).toStdString();
        EXPECT_GT(combo->width(), combo->fontMetrics().horizontalAdvance(QStringLiteral("0 - None - no size-broadening selection")));
    }
    EXPECT_GT(checked, 0);
}

// Made as small as the window lets it be, a dialog still shows every title and line whole.
TEST(DialogFit, AtTheirLeastSizeTheInstrumentAndSummaryWindowsCutNoText)
{
    const QStringList lines = xray();
    const auto* kind = core::instrument_qcf::current_kind(lines, 1, 0);
    ASSERT_NE(kind, nullptr);
    InstrumentParametersDialog instrument(lines, *kind, 1, 0);
    instrument.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&instrument));
    instrument.edits.first()->setText(QStringLiteral("abc"));
    instrument.accept();
    instrument.resize(1, 1);
    QLabel* error = instrument.error_label;
    EXPECT_TRUE(wait_until([&] { return instrument.width() < 600 && error->isVisible(); }));
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << error->text().toStdString();
    // The line reads on two lines at most, not a word a line.
    EXPECT_LE(error->heightForWidth(error->width()), 2 * error->fontMetrics().lineSpacing() + 4);
    for (QAbstractButton* button : instrument.buttons->buttons())
        EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();

    QTemporaryDir dir;
    QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/ceo2.out"), dir.filePath(QStringLiteral("ceo2.out")));
    QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/summary/ceo2.sum"), dir.filePath(QStringLiteral("ceo2.sum")));
    RefinementSummaryDialog summary(nullptr, dir.filePath(QStringLiteral("ceo2.qcf")));
    summary.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&summary));
    summary.resize(1, 1);
    QTabBar* bar = summary.tabs->tabBar();
    EXPECT_TRUE(wait_until([&] { return summary.width() < 760; }));
    // Every tab's title in view, none behind the bar's arrows.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
    EXPECT_GE(summary.height(), 300);
}

// Made as small as it goes, the atoms dialog still shows its table's header and its first
// rows whole, in each of its tables.
TEST(DialogFit, AtItsLeastSizeTheAtomsDialogShowsWholeRows)
{
    AtomsDialog dialog(lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/phase/two_phases.qcf")), 1, QStringLiteral("Phase 1"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(1, 1);
    EXPECT_TRUE(wait_until([&] { return dialog.size() == dialog.minimumSize(); }));
    QTableWidget* table = dialog.position_table;
    ASSERT_GE(table->rowCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(table->horizontalHeader()->isHidden());
    for (int row = 0; row < std::min(table->rowCount(), int(EditorTable::LEAST_ROWS)); ++row) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        EXPECT_LE(cell.bottom(), table->viewport()->height()) << "row " << row << " in a view " << table->viewport()->height() << " high";
    }
}

// A dialog opens larger with a larger font, as what it shows is larger, and within its screen.
TEST(DialogFit, OpeningSizesGrowWithTheFontWithinTheScreen)
{
    const QStringList lines = lines_of(QStringLiteral(EDIT_ORVEL_TESTDATA "/phase/two_phases.qcf"));
    const auto opened = [&](int points) {
        const QFont before = QApplication::font();
        if (points > 0) {
            QFont font = before;
            font.setPointSize(points);
            QApplication::setFont(font);
        }
        AtomsDialog dialog(lines, 1, QStringLiteral("Phase 1"));
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QSize size = dialog.size();
        EXPECT_TRUE(dialog.screen()->availableGeometry().contains(dialog.frameGeometry())) << points << " pt";
        QApplication::setFont(before);
        return size;
    };
    const QSize usual = opened(0);
    EXPECT_EQ(usual, QSize(920, 540));
    const QSize large = opened(16);
    EXPECT_GT(large.width(), usual.width() * 3 / 2);
    EXPECT_GT(large.height(), usual.height() * 3 / 2);
}
} // namespace test_dialog_fit
