#ifndef TESRA_SETTINGSFILE_H
#define TESRA_SETTINGSFILE_H

#include <QString>

// Whether settings.ini may be opened at all. The toolkit's INI reader blocks forever on a named
// pipe, and its writer replaces whatever the name points at with a new regular file (a device node
// included, when running as root). So the file is read and written only when the name is missing,
// is a regular file that can be read, or is a symbolic link that ends at one.
namespace SettingsFile {

struct Check {
    bool usable = true;
    QString reason; // translated, for the user, when not usable
};

Check check(const QString &path);

} // namespace SettingsFile

#endif
