// Standalone start of the editor.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Edit Orvel - Tessorak QCF Editor");
    QApplication::setOrganizationName("Tessorak");
    QMainWindow window;
    window.setWindowTitle("Edit Orvel - Tessorak QCF Editor v0.4.0");
    window.resize(1100, 750);
    window.show();
    return app.exec();
}
