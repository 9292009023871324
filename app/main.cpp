#include "appstate.h"
#include "fenprinc.h"
#include "localisation.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    mosaicState.langue = Localisation::systemLanguage();

    // Installed before the window exists, so that every text it builds is already translated;
    // declared before it, so that they outlive it.
    QTranslator applicationTranslator;
    QTranslator toolkitTranslator;
    Localisation::installTranslators(mosaicState.langue, applicationTranslator, toolkitTranslator);

    FenPrinc fenetre;
    fenetre.show();
    return app.exec();
}
