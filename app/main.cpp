#include "appidentity.h"
#include "appstate.h"
#include "fenprinc.h"
#include "localisation.h"
#include "singleinstance.h"
#include "startoptions.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>

namespace {

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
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

    const QIcon icon = AppIdentity::icon();
    QApplication::setWindowIcon(icon);

    FenPrinc fenetre;
    fenetre.setWindowIcon(icon);
    fenetre.show();
    options.openPaths(fenetre);
    QObject::connect(&instance, &SingleInstance::pathsReceived, &fenetre, &FenPrinc::openFromLaterStart);
    instance.ready();
    return app.exec();
}
