#ifndef TESRA_APPIDENTITY_H
#define TESRA_APPIDENTITY_H

#include <QIcon>
#include <QString>

// How the desktop knows the program: the id of its desktop entry, which also names its icon in
// the icon theme and its AppStream metadata.
namespace AppIdentity {

QString desktopId();

// The theme's icon of that name where the icon theme has it (an installed program), the bundled
// picture ":/icone" otherwise (a program started from its build tree).
QIcon icon();

} // namespace AppIdentity

#endif
