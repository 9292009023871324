#include "appidentity.h"
#include "appstate.h"
#include "fenprinc.h"
#include "localisation.h"
#include "singleinstance.h"
#include "startoptions.h"
#include "toolkitthreads.h"
#include "workpool.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    // A mosaic that outgrows the limit on file sizes is refused by the write (EFBIG), which the
    // window reports, rather than the process being killed in the middle of a save.
    ::signal(SIGXFSZ, SIG_IGN);
    // Left undestroyed when a thread the system refused is lost in a pool (see workpool.h): its
    // destructor would wait for that thread for ever.
    const std::unique_ptr<QApplication, void (*)(QApplication *)> app(new QApplication(argc, argv), [](QApplication *application) {
        if (!WorkPool::lostThread())
            delete application;
    });
    // The toolkit's threads and the window's own, made now while no other thread runs; the
    // engine's workers as many as the open-file limit lets work at once.
    mosaicState.threads = prepareThreadsForRun(mosaicState.threads);
    WorkPool::prepare();
    // The per-user data folder is named after the program, whatever name it was started by; the
    // desktop entry's id lets the desktop match the window with its menu entry and icon.
    QCoreApplication::setApplicationName(QStringLiteral("tesra"));
    QCoreApplication::setApplicationVersion(mosaicState.programVersion);
    QGuiApplication::setDesktopFileName(AppIdentity::desktopId());

    mosaicState.langue = Localisation::systemLanguage();

    // Installed before the window exists, so that every text it builds is already translated;
    // declared before it, so that they outlive it.
    QTranslator applicationTranslator;
    QTranslator toolkitTranslator;
    Localisation::installTranslators(mosaicState.langue, applicationTranslator, toolkitTranslator);

    const StartOptions options = StartOptions::parse(QCoreApplication::arguments());
    switch (options.action) {
    case StartOptions::Action::Help:
    case StartOptions::Action::Version:
        print(stdout, options.message);
        return 0;
    case StartOptions::Action::Error:
        print(stderr, options.message);
        return 2;
    case StartOptions::Action::Start:
        break;
    }
    QString folderError;
    if (!options.useSettingsFolder(&folderError)) {
        print(stderr, folderError + QLatin1Char('\n'));
        QMessageBox::critical(nullptr, QStringLiteral("Tesra"), folderError, QMessageBox::Ok);
        return 1;
    }

    // One window per settings folder: a second start gives it its files and ends.
    SingleInstance instance(options.settingsFolder);
    if (instance.start(options.paths) == SingleInstance::Role::HandedOver)
        return 0;

    // The toolkit draws the window's pictures on its own pool: with no thread there at all it
    // would wait for ever at the first icon. Said instead, before anything is drawn.
    if (!toolkitThreadsAvailable()) {
        print(stderr, QCoreApplication::translate("StartOptions",
                                                  "Le système refuse de créer des fils d'exécution (limite de processus ou de mémoire) : "
                                                  "la fenêtre ne peut pas s'ouvrir.")
                          + QLatin1Char('\n'));
        return 1;
    }

    const QIcon icon = AppIdentity::icon();
    QApplication::setWindowIcon(icon);

    FenPrinc fenetre;
    fenetre.setWindowIcon(icon);
    fenetre.show();
    options.openPaths(fenetre);
    QObject::connect(&instance, &SingleInstance::pathsReceived, &fenetre, &FenPrinc::openFromLaterStart);
    instance.ready();
    return app->exec();
}
