/*
 * Reads the command line into a StartOptions value, whose other two methods then carry it out.
 * parse() prints nothing, ends nothing and creates no folder: it leaves an action and a message
 * for its caller. useSettingsFolder() makes the chosen folder and passes it to Config, and
 * openPaths() sorts the paths between library and reference. Neither looks at action, so the
 * caller has to act on Help, Version and Error first.
 */
#include "startoptions.h"

#include "config.h"
#include "fenprinc.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Absolute and clean, like the choosers' answers; a file: URL (some launchers pass those) is taken
// as its local path.
QString absolutePath(const QString &argument)
{
    QString path = argument;
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

StartOptions StartOptions::parse(const QStringList &arguments)
{
    // Qt builds this path from the organization and application names, so they must be set before
    // parse() runs.
    const QString userFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Crée une mosaïque de photos à partir d'une image de "
                                        "référence et de dossiers de photos."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Affiche cette aide."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     tr("Affiche la version."));
    const QCommandLineOption settingsDir(
        QStringLiteral("settings-dir"),
        tr("Lit et écrit settings.ini dans ce dossier, créé au besoin (par défaut : le dossier "
           "courant)."),
        tr("dossier"));
    const QCommandLineOption userSettings(
        QStringLiteral("user-settings"),
        tr("Lit et écrit settings.ini dans le dossier des données de l'application de "
           "l'utilisateur (%1), créé au besoin.")
            .arg(QDir::toNativeSeparators(userFolder)));
    parser.addOptions({help, version, settingsDir, userSettings});
    parser.addPositionalArgument(
        tr("image|dossier"),
        tr("Une image devient l'image de référence, un dossier est ajouté à la bibliothèque.")
            + QLatin1Char(' ')
            + tr("Un dossier qui ne contient aucune image lui-même est ajouté avec ses "
                 "sous-dossiers."),
        tr("[image|dossier ...]"));

    StartOptions options;
    // Unlike process(), parse() returns on a bad option instead of ending the program. This test
    // comes first, so --help beside an unknown option still gives Error.
    if (!parser.parse(arguments)) {
        options.action = Action::Error;
        options.message = parser.errorText() + QLatin1Char('\n') + parser.helpText();
        return options;
    }
    if (parser.isSet(help)) {
        options.action = Action::Help;
        options.message = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Action::Version;
        options.message = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return options;
    }
    // Tested after help and version, which therefore win even when both folder options are given.
    if (parser.isSet(settingsDir) && parser.isSet(userSettings)) {
        options.action = Action::Error;
        options.message = tr("--settings-dir et --user-settings ne vont pas ensemble.")
            + QLatin1Char('\n');
        return options;
    }
    if (parser.isSet(settingsDir)) {
        const QString folder = parser.value(settingsDir);
        // --settings-dir= counts as set but has an empty value. Let through, it would be confused
        // with the empty settingsFolder that stands for the current directory.
        if (folder.isEmpty()) {
            options.action = Action::Error;
            options.message = tr("--settings-dir demande un nom de dossier.") + QLatin1Char('\n');
            return options;
        }
        options.settingsFolder = absolutePath(folder);
    } else if (parser.isSet(userSettings)) {
        options.settingsFolder = QDir::cleanPath(userFolder);
    }

    const QStringList positional = parser.positionalArguments();
    // Relative names are resolved here, against the current directory at the time of parsing; a
    // later change of directory does not affect them.
    for (const QString &argument : positional)
        options.paths.append(absolutePath(argument));
    return options;
}

bool StartOptions::useSettingsFolder(QString *error) const
{
    if (settingsFolder.isEmpty()) {
        Config::setFolder(QString());
        return true;
    }
    // mkpath() also succeeds when the folder already exists; isDir() then confirms that a folder
    // really stands at that path.
    if (!QDir().mkpath(settingsFolder) || !QFileInfo(settingsFolder).isDir()) {
        // error may be null when the caller only needs the result.
        if (error) {
            *error = tr("Le dossier des paramètres %1 ne peut pas être créé.")
                         .arg(QDir::toNativeSeparators(settingsFolder));
        }
        return false;
    }
    Config::setFolder(settingsFolder);
    return true;
}

void StartOptions::openPaths(FenPrinc &window) const
{
    for (const QString &path : paths) {
        // The disk is consulted now, not in parse(). A path that does not exist is no folder, so
        // it goes to setReference(); with several pictures, each is handed over in turn.
        if (QFileInfo(path).isDir())
            window.offerLibraryFolder(path, FenPrinc::SubfolderRule::Automatic);
        else
            window.setReference(path);
    }
}
