// tesra-bench-windowstart: how long the main window takes to appear and answer, with the library
// folders that settings.ini in the current directory stores. Run it in a folder whose settings.ini
// lists the folders (bench/scale.sh writes one); the window is built exactly as the program builds
// it, under the offscreen platform.
//
// Prints key=value lines: shown_ms (process start to the window shown), responsive_ms (to the first
// event the window's event loop handles after it is shown), analysed_ms (to the end of the pass
// over the stored folders), longest_wait_ms (the longest the window's event loop went without
// handling a 20 ms timer between show and that end), dialogs (progress dialogs that appeared),
// folders, pictures.

#include "appstate.h"
#include "fenprinc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);

    // Every progress dialog that shows, counted once.
    struct DialogCounter : QObject {
        QList<QObject *> seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<QProgressDialog *>(watched) && !seen.contains(watched))
                seen.append(watched);
            return false;
        }
    } dialogs;
    app.installEventFilter(&dialogs);

    qint64 shown = 0;
    qint64 responsive = 0;
    qint64 analysed = 0;
    qint64 longestWait = 0;
    {
        FenPrinc window;
        window.show();
        shown = clock.elapsed();
        QTimer::singleShot(0, &app, [&] { responsive = clock.elapsed(); });
        qint64 lastTick = clock.elapsed();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] {
            longestWait = std::max(longestWait, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        tick.start(20);
        auto end = [&] {
            analysed = clock.elapsed();
            longestWait = std::max(longestWait, clock.elapsed() - lastTick);
            QCoreApplication::exit(0);
        };
        QObject::connect(&window, &FenPrinc::startAnalysisFinished, &app, end);
        if (!window.startAnalysisRunning())
            QTimer::singleShot(0, &app, end);
        app.exec();
    }
    long long pictures = 0;
    for (const BaseDir &dir : std::as_const(mosaicState.baseDirs))
        pictures += dir.images.size();
    std::printf("shown_ms=%lld\nresponsive_ms=%lld\nanalysed_ms=%lld\nlongest_wait_ms=%lld\ndialogs=%lld\nfolders=%lld\npictures=%lld\n",
                static_cast<long long>(shown), static_cast<long long>(responsive), static_cast<long long>(analysed),
                static_cast<long long>(longestWait), static_cast<long long>(dialogs.seen.size()),
                static_cast<long long>(mosaicState.baseDirs.size()), pictures);
    return 0;
}
