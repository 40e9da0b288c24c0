// Icons: the drawn masks exist at every size, tint exactly, and the application icon follows the desktop.
#include "ui/icons.h"

#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace test_icons {

using namespace edit_orvel::ui;

namespace {

// Checks the mask files on disk, the tinting that colours them, the themed icons made from them
// and the application icon, mostly by comparing pixels. Two tests open mask files straight from
// the toolbar folder, and the rest ask the icons functions for finished icons. The theme
// preference and the application palette are shared by the whole process, so tests that depend on
// the preference set it first. The tests that go dark put back the light preference or the earlier
// palette before they end.
const QStringList TOOLBAR_NAMES = {"new-file", "open",     "save",    "convert", "template", "strategy",
                                   "run",      "sequential", "kill",  "close",   "minimize", "maximize",
                                   "restore",  "reset",    "background", "excluded_regions", "settings"};

TEST(Icons, EveryToolbarNameHasAWhiteMaskAtEverySize)
{
    for (const QString& name : TOOLBAR_NAMES) {
        EXPECT_TRUE(icons::has_toolbar_icon(name)) << name.toStdString();
        for (int size : icons::TOOLBAR_SIZES) {
            QImage mask(QDir(icons::toolbar_dir()).filePath(QStringLiteral("%1-%2.png").arg(name).arg(size)));
            ASSERT_FALSE(mask.isNull()) << name.toStdString() << size;
            EXPECT_EQ(mask.size(), QSize(size, size));
            // Format_ARGB32 keeps colour apart from alpha, so a white pixel at half alpha still
            // reads 255 in its channels. A premultiplied format would give about 128 and fail the
            // test for white.
            mask = mask.convertToFormat(QImage::Format_ARGB32);
            int strongest = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QRgb p = mask.pixel(x, y);
                    if (qAlpha(p) > 0) {
                        // The AND of the three channels is 255 just when all three are: 255 & 255
                        // & 254 gives 254. Fully transparent pixels are skipped, since their
                        // colour is not seen.
                        EXPECT_EQ(qRed(p) & qGreen(p) & qBlue(p), 255) << name.toStdString();
                    }
                    strongest = std::max(strongest, qAlpha(p));
                }
            // The shape must read at every size, not fade into anti-aliasing.
            EXPECT_GE(strongest, 200) << name.toStdString() << " at " << size;
        }
    }
    EXPECT_FALSE(icons::has_toolbar_icon(QStringLiteral("no-such-icon")));
}

TEST(Icons, TintTakesTheMaskAlphaAndNothingOfItsColour)
{
    const QString path = QDir(icons::toolbar_dir()).filePath(QStringLiteral("run-32.png"));
    const QImage mask = QImage(path).convertToFormat(QImage::Format_ARGB32);
    const QImage tinted = icons::tinted(path, QColor(QStringLiteral("#CF222E"))).toImage().convertToFormat(QImage::Format_ARGB32);
    // The loop reads the tinted image at the mask's coordinates, so the sizes have to agree before
    // it starts.
    ASSERT_EQ(tinted.size(), mask.size());
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            const QRgb m = mask.pixel(x, y);
            const QRgb t = tinted.pixel(x, y);
            EXPECT_NEAR(qAlpha(t), qAlpha(m), 1);
            // Colour is compared at full alpha alone, because a colour stored premultiplied comes
            // back rounded at low alpha. QColor::name() gives lower-case digits, hence #cf222e for
            // the tint passed as #CF222E.
            if (qAlpha(m) == 255) {
                EXPECT_EQ(QColor(t).name(), QStringLiteral("#cf222e"));
            }
        }
    EXPECT_TRUE(icons::tinted(QStringLiteral("/no/such/mask.png"), Qt::red).isNull());
}

TEST(Icons, ToolbarIconHasNormalAndDisabledTints)
{
    // The colours expected below belong to the light theme, so it is chosen before the icon is
    // made.
    theme::set_preference(QStringLiteral("light"));
    const QIcon icon = icons::toolbar_icon(QStringLiteral("save"));
    EXPECT_EQ(icon.availableSizes().size(), icons::TOOLBAR_SIZES.size());
    const QImage normal = icon.pixmap(32, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(32, QIcon::Disabled).toImage();
    // Scans row by row for the first fully opaque pixel, passing over softened edges whose colour
    // may be rounded. With none it returns an empty string, which matches no expected colour.
    const auto first_opaque = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return QColor(image.pixel(x, y)).name();
        return QString();
    };
    EXPECT_EQ(first_opaque(normal), QStringLiteral("#1b2430"));
    EXPECT_EQ(first_opaque(disabled), QStringLiteral("#626d7a"));
    const QIcon danger = icons::toolbar_icon(QStringLiteral("kill"), theme::color(QStringLiteral("danger")));
    EXPECT_EQ(first_opaque(danger.pixmap(32).toImage()), QStringLiteral("#b03060"));
}

TEST(Icons, ThemedTargetsAreGivenTheirIconAgainAfterASwitch)
{
    theme::set_preference(QStringLiteral("light"));
    QWidget owner;
    auto* button = new QToolButton(&owner);
    auto* action = new QAction(&owner);
    icons::set_toolbar_icon(button, QStringLiteral("maximize"));
    icons::set_toolbar_icon(action, QStringLiteral("kill"), theme::color(QStringLiteral("danger")));
    icons::set_toolbar_icon(button, QStringLiteral("restore")); // a later swap keeps one callback
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();
    // Compared with an icon made after the switch, so a button still holding its light icon, or
    // the earlier "maximize", would differ.
    const QImage shown = button->icon().pixmap(48).toImage();
    const QImage expected = icons::toolbar_icon(QStringLiteral("restore")).pixmap(48).toImage();
    EXPECT_EQ(shown, expected);
    const QImage kill = action->icon().pixmap(48).toImage();
    EXPECT_EQ(kill, icons::toolbar_icon(QStringLiteral("kill"), theme::color(QStringLiteral("danger"))).pixmap(48).toImage());
    theme::set_preference(QStringLiteral("light"));
    theme::refresh();
}

// Copies of one QIcon share a cache key, while two icons built separately from the same files have
// different ones. Equal keys therefore show that both calls hand out the same icon.
TEST(Icons, AppIconIsOneIconForTheApplicationAndItsWindows)
{
    // Shared, so that its images are decoded once however many windows show it.
    EXPECT_EQ(icons::app_icon().cacheKey(), icons::app_icon().cacheKey());
}

TEST(Icons, IconDecodedAsideDrawsAsTheFilesDo)
{
    // Two sizes of different colours and a file that is no image: drawn on first use or
    // decoded on a pool thread, the icon has the sizes and pixels an icon of the files has.
    QTemporaryDir dir;
    QStringList files;
    for (const auto& [size, colour] : {std::pair{16, QColor(200, 30, 30)}, std::pair{32, QColor(30, 30, 200, 128)}}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is saved. For size 16 the filled part is 12 by 8 pixels at (2, 2), which
        // leaves a clear border.
        QPainter(&image).fillRect(2, 2, size - 4, size / 2, colour);
        files << dir.filePath(QStringLiteral("app-%1.png").arg(size));
        ASSERT_TRUE(image.save(files.last()));
    }
    QFile junk(dir.filePath(QStringLiteral("app-64.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    files << junk.fileName();
    // The reference: a plain QIcon given the same files, the broken one included, so both icons
    // face the same input.
    QIcon from_files;
    for (const QString& file : files)
        from_files.addFile(file);

    for (const bool on_pool : {false, true}) {
        SCOPED_TRACE(on_pool ? "on the pool" : "on first use");
        const QIcon icon = icons::icon_decoded_aside(files, on_pool);
        EXPECT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), from_files.availableSizes());
        // 16 and 32 have a file of their own; 24 and 48 do not, so they also compare how a size is
        // picked and scaled.
        for (const int size : {16, 24, 32, 48})
            EXPECT_EQ(icon.pixmap(size).toImage(), from_files.pixmap(size).toImage()) << size;
        const QIcon copy = icon; // a copy draws from the same images
        EXPECT_EQ(copy.pixmap(32).toImage(), from_files.pixmap(32).toImage());
    }
    EXPECT_TRUE(icons::icon_decoded_aside({}, true).isNull());
}

TEST(Icons, AppIconTakesTheSetOfTheDesktopNotOfThePreference)
{
    const auto files_of = [](const QIcon& icon) { return icon.availableSizes().size(); };
    theme::set_preference(QStringLiteral("light"));
    const QIcon light = icons::app_icon();
    EXPECT_EQ(files_of(light), 7);
    const QImage light_image = light.pixmap(256).toImage();

    // Kept so that the application palette can be put back as soon as the dark icon has been
    // taken, before the checks.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QApplication::setPalette(dark);
    const QIcon on_dark = icons::app_icon(); // still under the "light" preference
    QApplication::setPalette(before);
    EXPECT_EQ(files_of(on_dark), 7);
    EXPECT_NE(on_dark.pixmap(256).toImage(), light_image);
    // QImage equality also compares the pixel format, so the file's image is converted to that of
    // the drawn pixmap first.
    EXPECT_EQ(on_dark.pixmap(256).toImage(), QImage(QDir(icons::icons_dir()).filePath(QStringLiteral("app-dark-256.png"))).convertToFormat(on_dark.pixmap(256).toImage().format()));
}

} // namespace

} // namespace test_icons
