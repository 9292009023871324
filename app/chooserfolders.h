#ifndef TESRA_CHOOSERFOLDERS_H
#define TESRA_CHOOSERFOLDERS_H

#include <QString>

// Where each file chooser of the program opens: the folder it was last used in (kept in
// settings.ini, one key per chooser), else the chooser's historical folder when it exists on this
// machine, else the user's Pictures folder, else the home folder.
namespace ChooserFolders {

enum class Chooser {
    Reference, // the reference picture ("..." and Ctrl+N)
    Library,   // "Ajouter un répertoire"
    Output,    // the custom output folder of the preferences
};

QString startFolder(Chooser chooser);

// Records what the user chose: the reference picture's file, or the folder that was chosen.
void remember(Chooser chooser, const QString &chosenPath);

} // namespace ChooserFolders

#endif
