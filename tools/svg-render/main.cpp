// Renders an SVG picture into a square PNG of the given size: the icon sizes
// the desktop looks for are made from the one drawing at build time.
//   svg-render <picture.svg> <out.png> <size>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <iostream>

int main(int argc, char** argv) {
    // Painting shapes into an image needs no display (nor a platform plug-in);
    // the drawing has no text.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool sized = false;
    const int size = arguments.size() == 4 ? arguments[3].toInt(&sized) : 0;
    if (!sized || size < 1 || size > 4096) {
        std::cerr << "Usage: svg-render <picture.svg> <out.png> <size 1..4096>\n";
        return 2;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::cerr << "svg-render: cannot read the picture " << arguments[1].toStdString() << "\n";
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(arguments[2], "PNG")) {
        std::cerr << "svg-render: cannot write " << arguments[2].toStdString() << "\n";
        return 1;
    }
    return 0;
}
