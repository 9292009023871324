#ifndef TESRA_WINDOWHOOKS_H
#define TESRA_WINDOWHOOKS_H

#include "mosaicstate.h"

#include <QFileDialog>
#include <QString>
#include <QWidget>

#include <functional>

// The main window asks for files and folders only through these two functions. By default they
// are the toolkit's own dialogs; the tests put a function in their place that answers at once,
// because a file dialog cannot be driven reliably without a real desktop.
namespace WindowHooks {

using OpenFileFn = std::function<QString(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter)>;
using DirectoryFn = std::function<QString(QWidget *parent, const QString &caption,
                                          const QString &dir, QFileDialog::Options options)>;

inline OpenFileFn defaultOpenFile()
{
    return [](QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
}

inline DirectoryFn defaultDirectory()
{
    return [](QWidget *parent, const QString &caption, const QString &dir,
              QFileDialog::Options options) {
        return QFileDialog::getExistingDirectory(parent, caption, dir, options);
    };
}

// Asked after a library folder that has subfolders is chosen or dropped: include them? own and
// below are the pictures the folder holds itself and in its subfolders. The default asks with a
// question box ("Inclure les sous-dossiers") that gives both counts; its default answer keeps the
// pictures (Yes when the folder holds none itself, else No), and Escape cancels the add.
enum class SubfolderAnswer { Include, Exclude, Cancel };
using SubfoldersFn =
    std::function<SubfolderAnswer(QWidget *parent, const QString &folder, int own, int below)>;
SubfolderAnswer defaultAskSubfolders(QWidget *parent, const QString &folder, int own, int below);

inline OpenFileFn getOpenFileName = defaultOpenFile();
inline SubfoldersFn askSubfolders = defaultAskSubfolders;
inline DirectoryFn getExistingDirectory = defaultDirectory();

} // namespace WindowHooks

// "Lancer" can be pressed once a readable reference is chosen and the library holds at least one
// directory. An unreadable reference leaves its size at 0 x 0, which keeps the button off: a render
// of it could only give an empty image.
inline bool launchAllowed(const MosaicState &state)
{
    return !state.pathRef.isEmpty() && state.refWidth > 0 && state.refHeight > 0
        && !state.baseDirs.isEmpty();
}

#endif
