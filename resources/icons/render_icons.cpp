// Renders the icon sources in src/ into the PNG files the program loads (run render_icons.sh).
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

bool render(const QByteArray& svg, int size, const QString& out)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image.save(out);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir here(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    int failures = 0;

    // The application icon: the dark set is the same drawing with its line work turned light.
    const QByteArray app_svg = read(here.filePath(QStringLiteral("src/app.svg")));
    QByteArray dark_svg = app_svg;
    dark_svg.replace("#1B2430", "#E6EAF0");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        failures += !render(app_svg, size, here.filePath(QStringLiteral("app-%1.png").arg(size)));
        failures += !render(dark_svg, size, here.filePath(QStringLiteral("app-dark-%1.png").arg(size)));
    }

    // Toolbar masks: white shapes whose alpha is all the program uses.
    const QDir sources(here.filePath(QStringLiteral("src/toolbar")));
    here.mkpath(QStringLiteral("toolbar"));
    for (const QString& name : sources.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        const QByteArray svg = read(sources.filePath(name));
        const QString stem = name.chopped(4);
        for (int size : {16, 24, 32, 48})
            failures += !render(svg, size, here.filePath(QStringLiteral("toolbar/%1-%2.png").arg(stem).arg(size)));
    }
    if (failures)
        std::fprintf(stderr, "%d icon(s) could not be rendered\n", failures);
    return failures ? 1 : 0;
}
