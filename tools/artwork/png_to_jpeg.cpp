// Usage: png_to_jpeg IN.png OUT.jpg
// Converts one of tools/artwork's pictures to JPEG (quality 88), the format
// the setup guide names for its backgrounds. Built by hand:
//   g++ -std=c++17 -fPIC png_to_jpeg.cpp $(pkg-config --cflags --libs Qt6Gui) -o png_to_jpeg
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_to_jpeg IN.png OUT.jpg\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "png_to_jpeg: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!image.convertToFormat(QImage::Format_RGB32)
             .save(QString::fromLocal8Bit(argv[2]), "JPG", 88)) {
        std::fprintf(stderr, "png_to_jpeg: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
