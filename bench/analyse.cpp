// tesra-bench-analyse: the library analysis alone, exactly as the program runs it when a folder is
// added (list, decode, shrink), timed from the first file to the last, so that /usr/bin/time sees
// a process that does nothing else.
//
//   tesra-bench-analyse [--threads N] DIR...
//
// Prints key=value lines on stdout: folders, pictures (files listed), decoded (pictures kept with
// pixels), library_bytes (the pixel memory the library keeps), threads, ms.

#include "tilelibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Analyses picture folders as the library does and times it."));
    parser.addHelpOption();
    const QCommandLineOption threadsOpt(QStringLiteral("threads"), QStringLiteral("Worker threads, 0 = all cores."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(threadsOpt);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Picture folders."), QStringLiteral("DIR..."));
    parser.process(app);

    bool okThreads = false;
    const int threads = parser.value(threadsOpt).toInt(&okThreads);
    const QStringList dirs = parser.positionalArguments();
    if (!okThreads || threads < 0 || dirs.isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    for (const QString &d : dirs) {
        if (!QFileInfo(d).isDir()) {
            std::fprintf(stderr, "tesra-bench-analyse: %s is not a folder\n", qPrintable(d));
            return 1;
        }
    }
    // Exactly what tesra-render does with its --threads: the engine takes the count from the state.
    MosaicState state;
    state.threads = threads;

    QElapsedTimer timer;
    timer.start();
    for (const QString &d : dirs)
        analyseBaseDir(state, QDir(QFileInfo(d).absoluteFilePath()), {});
    const qint64 ms = timer.elapsed();

    qint64 pictures = 0, decoded = 0, bytes = 0;
    for (const BaseDir &entry : state.baseDirs) {
        for (const ImgBase &picture : entry.images) {
            ++pictures;
            if (!picture.img.isNull()) {
                ++decoded;
                bytes += picture.img.sizeInBytes();
            }
        }
    }
    std::printf("folders=%lld\npictures=%lld\ndecoded=%lld\nlibrary_bytes=%lld\nthreads=%d\nms=%lld\n",
                static_cast<long long>(state.baseDirs.size()), static_cast<long long>(pictures),
                static_cast<long long>(decoded), static_cast<long long>(bytes),
                threads == 0 ? QThread::idealThreadCount() : threads,
                static_cast<long long>(ms));
    return 0;
}
