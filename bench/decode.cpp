// tesra-bench-decode: the yardstick for the library analysis. It decodes the same picture files the
// analysis would, on the global thread pool and with nothing else around it (no shrinking, no
// signatures), so that the analysis can be judged against the bare cost of decoding.
//
//   tesra-bench-decode [--threads N] [--repeat N] DIR...
//
// Prints key=value lines on stdout: files, decoded, pixels, threads, ms (best run), median_ms.

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Decoded {
    bool ok = false;
    qint64 pixels = 0;
};

Decoded decodeOne(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(0); // the bench corpus is ordinary photos; never let the cap decide
    const QImage image = reader.read();
    Decoded d;
    d.ok = !image.isNull();
    d.pixels = qint64(image.width()) * image.height();
    return d;
}

QStringList pictureFiles(const QStringList &dirs)
{
    const QStringList filters{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                              QStringLiteral("*.gif")};
    QStringList files;
    for (const QString &d : dirs) {
        const QDir dir(d);
        const QStringList names = dir.entryList(filters, QDir::Files | QDir::Readable,
                                                QDir::Name | QDir::IgnoreCase);
        for (const QString &n : names)
            files << dir.absoluteFilePath(n);
    }
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Decodes every picture of the folders in parallel and times it."));
    parser.addHelpOption();
    const QCommandLineOption threadsOpt(QStringLiteral("threads"), QStringLiteral("Worker threads, 0 = all cores."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption repeatOpt(QStringLiteral("repeat"), QStringLiteral("Timed runs after one warm-up run."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    parser.addOption(threadsOpt);
    parser.addOption(repeatOpt);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Picture folders."), QStringLiteral("DIR..."));
    parser.process(app);

    bool okThreads = false, okRepeat = false;
    int threads = parser.value(threadsOpt).toInt(&okThreads);
    const int repeat = parser.value(repeatOpt).toInt(&okRepeat);
    if (!okThreads || threads < 0 || !okRepeat || repeat < 1 || parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    if (threads == 0)
        threads = QThread::idealThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(threads);

    const QStringList files = pictureFiles(parser.positionalArguments());
    if (files.isEmpty()) {
        std::fprintf(stderr, "tesra-bench-decode: no picture files found\n");
        return 1;
    }

    std::vector<qint64> times;
    QList<Decoded> results;
    for (int run = 0; run <= repeat; ++run) { // run 0 warms the page cache and the decoder
        QElapsedTimer timer;
        timer.start();
        results = QtConcurrent::blockingMapped(files, decodeOne);
        if (run > 0)
            times.push_back(timer.elapsed());
    }

    int decoded = 0;
    qint64 pixels = 0;
    for (const Decoded &d : results) {
        decoded += d.ok ? 1 : 0;
        pixels += d.pixels;
    }
    std::sort(times.begin(), times.end());
    std::printf("files=%lld\ndecoded=%d\npixels=%lld\nthreads=%d\nms=%lld\nmedian_ms=%lld\n",
                static_cast<long long>(files.size()), decoded, static_cast<long long>(pixels), threads,
                static_cast<long long>(times.front()), static_cast<long long>(times[times.size() / 2]));
    return 0;
}
