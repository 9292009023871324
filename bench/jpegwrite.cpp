// tesra-bench-jpegwrite: the yardstick for the render. It takes a finished mosaic, holds it in the
// pixel format the render leaves it in (6 bits per channel unless told otherwise) and times nothing
// but writing it as a quality-90 JPEG file, which is the least any render of that image must spend
// after the drawing.
//
//   tesra-bench-jpegwrite [--repeat N] [--format rgb666|rgb32] IMAGE OUTDIR
//
// Prints key=value lines on stdout: width, height, format, bytes (of the JPEG written), ms (best
// run), median_ms. The file written goes into OUTDIR and is removed afterwards.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times writing a picture as a quality-90 JPEG file."));
    parser.addHelpOption();
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"), QStringLiteral("Timed writes after one warm-up write."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption formatOpt(QStringLiteral("format"), QStringLiteral("Pixel format held in memory: rgb666 or rgb32."),
                                       QStringLiteral("F"), QStringLiteral("rgb666"));
    parser.addOption(repeatOpt);
    parser.addOption(formatOpt);
    parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("Picture to write."));
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Folder for the written file."));
    parser.process(app);

    bool okRepeat = false;
    const int repeat = parser.value(repeatOpt).toInt(&okRepeat);
    const QString formatName = parser.value(formatOpt);
    const QStringList args = parser.positionalArguments();
    if (!okRepeat || repeat < 1 || args.size() != 2 || (formatName != "rgb666" && formatName != "rgb32")) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    const QImage::Format format = formatName == "rgb666" ? QImage::Format_RGB666 : QImage::Format_RGB32;

    QImageReader reader(args[0]);
    reader.setAllocationLimit(0); // a mosaic is far above the toolkit's default cap
    const QImage image = reader.read().convertToFormat(format);
    if (image.isNull()) {
        std::fprintf(stderr, "tesra-bench-jpegwrite: cannot read %s: %s\n", qPrintable(args[0]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    if (!QFileInfo(args[1]).isDir()) {
        std::fprintf(stderr, "tesra-bench-jpegwrite: %s is not a folder\n", qPrintable(args[1]));
        return 1;
    }
    const QString out = QDir(args[1]).absoluteFilePath(QStringLiteral("tesra-bench-jpegwrite.jpg"));

    std::vector<qint64> times;
    for (int run = 0; run <= repeat; ++run) { // run 0 warms the encoder and the file system
        QElapsedTimer timer;
        timer.start();
        QImageWriter writer(out, "jpg");
        writer.setQuality(90);
        if (!writer.write(image)) {
            std::fprintf(stderr, "tesra-bench-jpegwrite: cannot write %s: %s\n", qPrintable(out),
                         qPrintable(writer.errorString()));
            return 1;
        }
        if (run > 0)
            times.push_back(timer.elapsed());
    }
    const qint64 bytes = QFileInfo(out).size();
    QFile::remove(out);

    std::sort(times.begin(), times.end());
    std::printf("width=%d\nheight=%d\nformat=%s\nbytes=%lld\nms=%lld\nmedian_ms=%lld\n", image.width(),
                image.height(), qPrintable(formatName), static_cast<long long>(bytes),
                static_cast<long long>(times.front()), static_cast<long long>(times[times.size() / 2]));
    return 0;
}
