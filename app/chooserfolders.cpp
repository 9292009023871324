#include "chooserfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "config.h"

namespace ChooserFolders {

namespace {

Config::Key keyOf(Chooser chooser)
{
    switch (chooser) {
    case Chooser::Reference:
        return Config::Key::LastDirRef;
    case Chooser::Library:
        return Config::Key::LastDirBase;
    case Chooser::Output:
        break;
    }
    return Config::Key::LastDirSave;
}

// The folders of the program's first platform. Passed as they are to a chooser, a missing one
// opens the file system's root with its last part typed in as a file name.
QString historicalFolder(Chooser chooser)
{
    return chooser == Chooser::Reference ? QStringLiteral("/In") : QStringLiteral("/Base");
}

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString startFolder(Chooser chooser)
{
    const QString last = Config::text(keyOf(chooser));
    if (isFolder(last))
        return last;
    const QString historical = historicalFolder(chooser);
    if (isFolder(historical))
        return historical;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (isFolder(pictures))
        return pictures;
    return QDir::homePath();
}

void remember(Chooser chooser, const QString &chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    const QFileInfo chosen(chosenPath);
    // A reference is a file: its folder. A library folder: the folder it was picked in, where its
    // neighbours are. The output folder: itself.
    const QString folder =
        chooser == Chooser::Output ? chosen.absoluteFilePath() : chosen.absolutePath();
    Config::setValue(keyOf(chooser), folder);
}

} // namespace ChooserFolders
