#ifndef TESRA_CONFIG_H
#define TESRA_CONFIG_H

#include <QString>
#include <QVariant>

// Every key of settings.ini that the program reads, with its default, in one table.
// The file is opened by its relative name, so it lies in the process's current directory.
namespace Config {

inline const QString kFileName = QStringLiteral("settings.ini");

enum class Key {
    AutoPathSave,   // bool, default true
    PathSavePerso,  // text, default empty
    NbRendu,        // int, default 0
    NbExecution,    // int, default 0
    Connexion,      // bool, default true
    BaseDirCount,   // "BaseDirPath/nbDir", int, default 0
    SiteUrl,        // the product's web address
    JqueryUrl,      // jQuery 1.8.2 on a public CDN
    ServiceUrl,     // base address of the maker's web service; empty: no request is ever sent
    SocialUrl,      // the program's page on the social network
    WebExampleUrl,  // the example page of the web export
};

QString keyName(Key key);
QVariant defaultValue(Key key);

// Reads one key from settings.ini, or its default when the file or the key is missing.
QVariant value(Key key);
QString text(Key key);

// "BaseDirPath/dir" followed by the index in decimal.
QString baseDirKey(int index);

} // namespace Config

#endif
