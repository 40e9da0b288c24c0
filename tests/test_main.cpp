// Test entry: a QApplication (offscreen) for every layer, so UI tests can build widgets.
#include <gtest/gtest.h>
#include <QCoreApplication>
#ifdef EDIT_ORVEL_UI_TESTS
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef EDIT_ORVEL_UI_TESTS
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        platform = "offscreen";
    // The offscreen screen is an ordinary desktop's (1920 by 1200), not the plugin's own
    // 800 by 800, on which windows that fit a desktop would be made smaller to fit it.
    // EDIT_ORVEL_TEST_SCREEN=WIDTHxHEIGHT gives it another size (a small or dense screen).
    int screen_width = 1920;
    int screen_height = 1200;
    if (const QByteArray wanted = qgetenv("EDIT_ORVEL_TEST_SCREEN"); !wanted.isEmpty()) {
        const QList<QByteArray> sides = wanted.split('x');
        if (sides.size() == 2 && sides[0].toInt() > 0 && sides[1].toInt() > 0) {
            screen_width = sides[0].toInt();
            screen_height = sides[1].toInt();
        }
    }
    QTemporaryDir screen_dir;
    if (platform == "offscreen" && screen_dir.isValid()) {
        const QString config = QDir(screen_dir.path()).filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QStringLiteral(R"({"screens":[{"name":"OffscreenScreen","x":0,"y":0,"width":%1,"height":%2,)"
                                      R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                           .arg(screen_width)
                           .arg(screen_height)
                           .toLatin1());
            file.close();
            platform += ":configfile=" + QFile::encodeName(config);
        }
    }
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
