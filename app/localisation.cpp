#include "localisation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Localisation {

QString languageFromLocaleName(const QString &localeName)
{
    return localeName.section(QLatin1Char('_'), 0, 0);
}

QString systemLanguage()
{
    return languageFromLocaleName(QLocale::system().name());
}

void installTranslators(const QString &langue, QTranslator &application, QTranslator &toolkit)
{
    // A failed load is not an error: the texts simply stay in their source language. The French
    // catalogue holds only the singular and plural forms of the French texts that count.
    const bool french = langue == QLatin1String("fr");
    (void)application.load(french ? QStringLiteral("tesra_fr") : QStringLiteral("tesra_en"),
                           QStringLiteral(":/"));
    QCoreApplication::installTranslator(&application);

    // French too: the toolkit's own dialogs have French texts in qt_fr.
    (void)toolkit.load(QStringLiteral("qt_") + langue,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(&toolkit);
}

} // namespace Localisation
