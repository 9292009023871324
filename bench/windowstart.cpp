// tesra-bench-windowstart: how long the main window takes to appear and answer, with the library
// folders that settings.ini in the current directory stores. Run it in a folder whose settings.ini
// lists the folders (bench/scale.sh writes one); the window is built exactly as the program builds
// it, under the offscreen platform.
//
// Prints key=value lines: shown_ms (process start to the window shown), responsive_ms (to the first
// event the window's event loop handles after it is shown), folders, pictures.

#include "appstate.h"
#include "fenprinc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);

    qint64 shown = 0;
    qint64 responsive = 0;
    {
        FenPrinc window;
        window.show();
        shown = clock.elapsed();
        QTimer::singleShot(0, &app, [&] {
            responsive = clock.elapsed();
            QCoreApplication::exit(0);
        });
        app.exec();
    }
    long long pictures = 0;
    for (const BaseDir &dir : std::as_const(mosaicState.baseDirs))
        pictures += dir.images.size();
    std::printf("shown_ms=%lld\nresponsive_ms=%lld\nfolders=%lld\npictures=%lld\n", static_cast<long long>(shown),
                static_cast<long long>(responsive), static_cast<long long>(mosaicState.baseDirs.size()), pictures);
    return 0;
}
