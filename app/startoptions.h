#ifndef TESRA_STARTOPTIONS_H
#define TESRA_STARTOPTIONS_H

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class FenPrinc;

// The window program's command line: where its settings file lives and the files it opens.
//
//   tesra [--settings-dir FOLDER | --user-settings] [PICTURE | FOLDER ...]
//
// Without an option settings.ini is the file of the current directory. A start from the desktop's
// menu or file manager has whatever current directory the launcher had, so the desktop entry
// passes --user-settings: the per-user application data folder, made on the first start.
struct StartOptions {
    Q_DECLARE_TR_FUNCTIONS(StartOptions)

public:
    enum class Action {
        Start,   // build the window
        Help,    // print `message` on standard output and end with status 0
        Version, // the same
        Error,   // print `message` on standard error and end with status 2
    };

    Action action = Action::Start;
    QString message;

    // Absolute; empty for the current directory.
    QString settingsFolder;
    // The file arguments, absolute and in the order given.
    QStringList paths;

    // The first argument is the program's name, as in QCoreApplication::arguments(). Texts are
    // translated, so the translators go in first.
    static StartOptions parse(const QStringList &arguments);

    // Makes settingsFolder when it is missing and points every settings object at it. False, with
    // the reason in *error, when the folder cannot be made (nothing is changed then).
    bool useSettingsFolder(QString *error) const;

    // Hands each path to the window as its choosers would: a folder joins the library (with its
    // subfolders when it holds no pictures itself), anything else becomes the reference (an
    // unreadable one is reported as from the chooser). Called once the window is built and shown.
    void openPaths(FenPrinc &window) const;
};

#endif
