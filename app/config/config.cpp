/*
 * Reads and writes single settings through one static table that ties each Key to its stored name
 * and its default. value() and setValue() both ask SettingsFile::check first, then open a
 * QSettings that lasts for that one call. The only state that changes between calls is the folder
 * behind filePath(), so setFolder must run before the reads and writes it is meant to affect.
 */
#include "config.h"

#include <QSettings>

#include "settingsfile.h"

namespace Config {

namespace {

// Returned by reference so that setFolder can assign to it; a local static is built on first use,
// whatever the order of start-up.
QString &folderSetting()
{
    static QString folder;
    return folder;
}

struct Entry {
    Key key;
    const char *name;
    QVariant def;
};

const Entry &entry(Key key)
{
    static const Entry table[] = {
        {Key::AutoPathSave, "autoPathSave", true},
        {Key::PathSavePerso, "pathSavePerso", QString()},
        {Key::NbRendu, "nbRendu", 0},
        {Key::NbExecution, "nbExecution", 0},
        {Key::Connexion, "connexion", false},
        {Key::BaseDirCount, "BaseDirPath/nbDir", 0},
        {Key::BaseDirSubfolders, "BaseDirPath/subfolders", QStringList()},
        {Key::SiteUrl, "siteUrl", QStringLiteral("https://tesra.example.org")},
        {Key::ServiceUrl, "serviceUrl", QString()},
        {Key::SocialUrl, "socialUrl", QStringLiteral("https://www.facebook.com/")},
        {Key::WebExampleUrl, "webExampleUrl", QStringLiteral("https://tesra.example.org/exemple-web")},
        {Key::LastDirRef, "lastDirRef", QString()},
        {Key::LastDirBase, "lastDirBase", QString()},
        {Key::LastDirSave, "lastDirSave", QString()},
        {Key::ExportWebZoom, "exportWebZoom", false},
        {Key::IndexSizeLimit, "indexSizeLimit", 0},
        {Key::PrintEnabled, "Print/enabled", false},
        {Key::PrintWidth, "Print/width", 60.0},
        {Key::PrintHeight, "Print/height", 90.0},
        {Key::PrintUnit, "Print/unit", QStringLiteral("cm")},
        {Key::PrintDpi, "Print/dpi", 300},
        {Key::PrintTileCm, "Print/tileCm", 2.0},
        {Key::OutputFormat, "Output/format", QStringLiteral("jpeg")},
        {Key::OutputJpegQuality, "Output/jpegQuality", 90},
        {Key::OutputTiffCompression, "Output/tiffCompression", QStringLiteral("deflate")},
        {Key::MatchingMethod, "Matching/method", QStringLiteral("classic")},
        {Key::MatchingPull, "Matching/pull", 50},
        {Key::MatchingRefine, "Matching/refine", true},
        {Key::MatchingMaxUses, "Matching/maxUses", 0},
        {Key::MatchingEveryPhoto, "Matching/everyPhoto", false},
    };
    // Searched by key, so the order of the rows is free, but every Key needs a row: running past
    // the end is undefined behaviour.
    for (const Entry &e : table) {
        if (e.key == key)
            return e;
    }
    Q_UNREACHABLE();
}

} // namespace

QString keyName(Key key)
{
    return QString::fromLatin1(entry(key).name);
}

QVariant defaultValue(Key key)
{
    return entry(key).def;
}

QString filePath()
{
    const QString &folder = folderSetting();
    return folder.isEmpty() ? kFileName : folder + QLatin1Char('/') + kFileName;
}

void setFolder(const QString &folder)
{
    folderSetting() = folder;
}

QVariant value(Key key)
{
    const Entry &e = entry(key);
    if (!SettingsFile::check(filePath()).usable)
        return e.def;
    QSettings settings(filePath(), QSettings::IniFormat);
    // A stored value comes back from an INI file as text or a list of texts, while a default keeps
    // its type from the table, so callers convert the result.
    return settings.value(QString::fromLatin1(e.name), e.def);
}

bool setValue(Key key, const QVariant &value)
{
    if (!SettingsFile::check(filePath()).usable)
        return false;
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(entry(key).name), value);
    // QSettings delays its writes; sync() forces this one out, so that status() below can report a
    // failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString text(Key key)
{
    return value(key).toString();
}

QString baseDirKey(int index)
{
    return QStringLiteral("BaseDirPath/dir") + QString::number(index);
}

} // namespace Config
