#ifndef TESRA_LOCALISATION_H
#define TESRA_LOCALISATION_H

#include <QString>

class QTranslator;

// The interface language. The source texts are French; the English catalogue compiled into the
// resource bundle (":/tesra_en.qm") replaces them whenever the system's language is not French.
// For French, ":/tesra_fr.qm" gives the singular and plural forms of the texts that count.
namespace Localisation {

// The language part of a locale name: everything before the first "_" ("fr_CA" gives "fr", "C"
// stays "C"). This is the system's language, not the interface's: "de" gives an English interface.
QString languageFromLocaleName(const QString &localeName);

// languageFromLocaleName() of the system locale.
QString systemLanguage();

// Loads the application catalogue into `application` (the French one when `langue` is exactly
// "fr", the English one otherwise), loads the toolkit's own catalogue "qt_" + langue from the
// toolkit's translations directory into `toolkit`, and installs both on the running application,
// loaded or not (an empty translator changes nothing). Both translators must outlive every window.
void installTranslators(const QString &langue, QTranslator &application, QTranslator &toolkit);

} // namespace Localisation

#endif
