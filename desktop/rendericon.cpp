// Draws the program's icon from its SVG as square PNG files, one per size:
// the window icon built into the program and the sizes installed into the
// desktop's icon theme.
//
//   zurezoza_rendericon ICON.svg OUTPUT_FOLDER SIZE...
//
// Writes OUTPUT_FOLDER/zurezoza-SIZE.png for every SIZE (in pixels).
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "rendericon: %s is not an SVG image that can be drawn\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "rendericon: %s is no size in pixels\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString file = folder + QStringLiteral("/zurezoza-%1.png").arg(size);
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "rendericon: could not write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
