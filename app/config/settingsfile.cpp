#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace SettingsFile {

Check check(const QString &path)
{
    // exists(), isFile() and isDir() follow a symbolic link to its end.
    const QFileInfo info(path);
    Check result;
    if (!info.isSymLink() && !info.exists())
        return result;
    // A file that cannot be read would count as a first start, and the close would then write
    // the defaults over the user's settings.
    if (info.isFile() && info.isReadable())
        return result;

    result.usable = false;
    const char *reason = nullptr;
    if (info.isFile()) {
        reason = QT_TRANSLATE_NOOP("SettingsFile", "le fichier ne peut pas être lu (permission refusée).");
    } else if (!info.exists()) {
        reason = QT_TRANSLATE_NOOP("SettingsFile", "c'est un lien symbolique vers %1, qui n'existe pas.");
    } else if (info.isDir()) {
        reason = info.isSymLink()
            ? QT_TRANSLATE_NOOP("SettingsFile", "c'est un lien symbolique vers le dossier %1.")
            : QT_TRANSLATE_NOOP("SettingsFile", "c'est un dossier.");
    } else {
        reason = info.isSymLink()
            ? QT_TRANSLATE_NOOP("SettingsFile",
                                "c'est un lien symbolique vers %1, qui n'est pas un fichier "
                                "ordinaire (tube nommé, périphérique ou socket).")
            : QT_TRANSLATE_NOOP("SettingsFile",
                                "ce n'est pas un fichier ordinaire (tube nommé, périphérique ou "
                                "socket).");
    }
    result.reason = QCoreApplication::translate("SettingsFile", reason);
    if (info.isSymLink() && !info.isFile())
        result.reason = result.reason.arg(QDir::toNativeSeparators(info.symLinkTarget()));
    return result;
}

} // namespace SettingsFile
