// Draws icons from their SVG files into PNG files at build time, so that the window can start without the SVG
// library: the icons it shows at start are read as pictures, and only an icon asked for at another size is drawn
// from its SVG file when the program runs (the same way, so both look alike to the pixel).
//
//     render_icons <icon folder> <output folder> <name> <colour> <width> <height> [<name> <colour> ...]
//
// <name> is an SVG file of the icon folder without ".svg"; <colour> replaces the white the files are drawn in
// ("ffffff" keeps it), or is "own" for the file's own colours. The output is "<name>-<colour>-<w>x<h>.png".
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3 || (argc - 3) % 4 != 0) {
        std::fprintf(stderr, "usage: render_icons <icon folder> <output folder> {<name> <colour> <width> <height>}\n");
        return 2;
    }
    const QDir icons(QString::fromLocal8Bit(argv[1]));
    const QDir output(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "render_icons: cannot make %s\n", argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; i += 4) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QByteArray colour = argv[i + 1];
        const QSize size(std::atoi(argv[i + 2]), std::atoi(argv[i + 3]));
        QFile file(icons.filePath(name + QStringLiteral(".svg")));
        if (size.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "render_icons: cannot read %s at %sx%s\n", qPrintable(file.fileName()), argv[i + 2],
                         argv[i + 3]);
            return 1;
        }
        QByteArray svg = file.readAll();
        if (colour != "own") svg.replace("#ffffff", "#" + colour);
        QSvgRenderer renderer(svg);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString target = output.filePath(QStringLiteral("%1-%2-%3x%4.png")
                                                   .arg(name, QString::fromLatin1(colour))
                                                   .arg(size.width())
                                                   .arg(size.height()));
        if (!renderer.isValid() || !image.save(target, "PNG")) {
            std::fprintf(stderr, "render_icons: cannot draw %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
