// Dialogs that must show what they hold at their own sizes: an error line that takes room
// from the dialog rather than from its cards, columns that are not pushed behind a scroll
// bar, drop-down labels that are not cut, a file preview whose columns line up.
#include <gtest/gtest.h>

#include "core/instrument_qcf.h"
#include "core/irf_catalogue.h"
#include "core/text.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.height() > before; }, 5000)) << dialog.height() << " " << before;
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->viewport()->height() == viewport_before; }, 5000))
        << scroll->viewport()->height() << " " << viewport_before;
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
    // The description starts well inside the view and has room to say something.
    EXPECT_LT(description_left, tree->viewport()->width() / 2);
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    // A cut name still shows whole in its tooltip.
    const QTreeWidgetItem* first = tree->topLevelItem(0)->child(0);
    EXPECT_EQ(first->toolTip(0), first->text(0));
}

TEST(DialogFit, SaveIrfPreviewUsesAFixedWidthFont)
{
    SaveIrfDialog dialog(xray(), 1, QStringLiteral("xray.qcf"));
    EXPECT_TRUE(QFontInfo(dialog.preview->font()).fixedPitch());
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
