// The background, instrument and pattern dialogs are dressed in the theme's view palette:
// under a dark theme they must not stay light around their dark tables and cards, and a
// theme change while one is open re-dresses it.
#include <gtest/gtest.h>

#include "core/background.h"
#include "core/global_commands.h"
#include "core/instrument_qcf.h"
#include "core/patterns.h"
#include "ui/dialogs/background_dialogs.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/pattern_dialogs.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFile>
#include <functional>
#include <memory>

namespace test_pattern_dialogs_theme {

namespace theme = edit_orvel::ui::theme;
namespace core = edit_orvel::core;
using namespace edit_orvel::ui;

namespace {

QStringList template_lines(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

QColor view_window()
{
    return theme::view_palette(QApplication::palette()).color(QPalette::Window);
}

} // namespace

TEST(PatternDialogTheme, EveryDialogTakesTheViewPaletteAndFollowsAThemeChange)
{
    const QString before = theme::preference();
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();

    const QStringList xray = template_lines("xray_cw_rietveld.qcf");
    const QStringList joint = template_lines("joint_xray_neutron.qcf");
    const auto* kind = core::instrument_qcf::current_kind(xray, 1, 0);
    ASSERT_NE(kind, nullptr);
    const auto zone = core::global_commands::find_block(xray, 1);
    ASSERT_TRUE(zone.has_value());
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    const Case cases[] = {
        {"background", [&] { return std::make_unique<BackgroundDialog>(xray, core::background::blocks_for(xray, 1).first()); }},
        {"background type", [&] { return std::make_unique<BackgroundTypeDialog>(xray); }},
        {"excluded regions", [&] { return std::make_unique<ExcludedRegionsDialog>(xray); }},
        {"instrument", [&] { return std::make_unique<InstrumentParametersDialog>(xray, *kind, 1, 0); }},
        {"library", [&] { return std::make_unique<IrfLibraryDialog>(QList<core::irf_catalogue::CatalogueEntry>{}); }},
        {"save irf", [&] { return std::make_unique<SaveIrfDialog>(xray); }},
        {"radiation", [&] { return std::make_unique<ExperimentTypeDialog>(xray, 1); }},
        {"wavelength", [&] { return std::make_unique<WavelengthDialog>(QStringLiteral("A wavelength is needed.")); }},
        {"global commands", [&] { return std::make_unique<GlobalCommandsDialog>(xray, 1, zone->instrument_type); }},
        {"weights", [&] { return std::make_unique<WeightsDialog>(joint, core::patterns::find_patterns(joint)); }},
    };
    ASSERT_NE(view_window(), QApplication::palette().color(QPalette::Window));
    for (const Case& c : cases) {
        theme::set_preference(QStringLiteral("dark"));
        theme::refresh();
        const std::unique_ptr<QDialog> dialog = c.make();
        EXPECT_EQ(dialog->palette().color(QPalette::Window), view_window()) << c.name;
        theme::set_preference(QStringLiteral("light"));
        theme::refresh();
        EXPECT_EQ(dialog->palette().color(QPalette::Window), view_window()) << c.name;
    }
    theme::set_preference(before);
    theme::refresh();
}

} // namespace test_pattern_dialogs_theme
