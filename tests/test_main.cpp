// Test entry: a QApplication (offscreen) for every layer, so UI tests can build widgets.
#include <gtest/gtest.h>
#include <QCoreApplication>
#ifdef EDIT_ORVEL_UI_TESTS
#include <QApplication>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef EDIT_ORVEL_UI_TESTS
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
