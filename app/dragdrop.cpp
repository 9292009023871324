// Dropping files on the window: a picture becomes the reference, folders join the library.
#include "fenprinc.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

struct Dropped {
    QStringList folders;
    QString picture; // the first picture of the kinds the reference chooser offers
    bool isEmpty() const { return folders.isEmpty() && picture.isEmpty(); }
};

Dropped droppedPaths(const QMimeData *data)
{
    static const QStringList pictureSuffixes{"png", "jpg", "jpeg", "bmp"};
    Dropped dropped;
    if (!data || !data->hasUrls())
        return dropped;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir())
            dropped.folders.append(info.absoluteFilePath());
        else if (dropped.picture.isEmpty() && info.isFile()
                 && pictureSuffixes.contains(info.suffix().toLower()))
            dropped.picture = info.absoluteFilePath();
    }
    return dropped;
}

// The window only reads what is dropped: taken as a move, the file manager would delete the
// pictures once the drop is over. A copy, else a link; a source that offers nothing but a move is
// refused.
bool acceptAsCopyOrLink(QDropEvent *event)
{
    if (droppedPaths(event->mimeData()).isEmpty() || !(event->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
        event->ignore();
        return false;
    }
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

} // namespace

void FenPrinc::dragEnterEvent(QDragEnterEvent *event)
{
    acceptAsCopyOrLink(event);
}

void FenPrinc::dragMoveEvent(QDragMoveEvent *event)
{
    acceptAsCopyOrLink(event);
}

void FenPrinc::dropEvent(QDropEvent *event)
{
    if (!acceptAsCopyOrLink(event))
        return;
    const Dropped dropped = droppedPaths(event->mimeData());

    // The analysis and the messages run dialogs of their own: not inside the drop, which the
    // desktop holds open until it returns.
    QTimer::singleShot(0, this, [this, dropped] {
        for (const QString &folder : dropped.folders)
            offerLibraryFolder(folder, SubfolderRule::Ask);
        if (!dropped.picture.isEmpty())
            setReference(dropped.picture);
    });
}
