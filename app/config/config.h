#ifndef TESRA_CONFIG_H
#define TESRA_CONFIG_H

#include <QString>
#include <QVariant>

// Every key of settings.ini that the program reads, with its default, in one table.
// The file lies in the process's current directory unless the window was started with a settings
// folder of its own (setFolder).
namespace Config {

inline const QString kFileName = QStringLiteral("settings.ini");

// Where every settings object opens the file: kFileName itself (relative, so in the current
// directory) until setFolder names a folder, then the file of that name in it.
QString filePath();
// An empty folder goes back to the current directory.
void setFolder(const QString &folder);

enum class Key {
    AutoPathSave,   // bool, default true
    PathSavePerso,  // text, default empty
    NbRendu,        // int, default 0
    NbExecution,    // int, default 0
    Connexion,      // bool, default false: no statistics until the user has agreed
    BaseDirCount,   // "BaseDirPath/nbDir", int, default 0
    BaseDirSubfolders, // "BaseDirPath/subfolders", the stored folders whose subfolders are included; default none
    SiteUrl,        // the product's web address
    ServiceUrl,     // base address of the maker's web service; empty: no request is ever sent
    SocialUrl,      // the program's page on the social network
    WebExampleUrl,  // the example page of the web export
    LastDirRef,     // folder the reference chooser was last used in
    LastDirBase,    // folder the library chooser was last used in
    LastDirSave,    // folder the output-folder chooser of the preferences was last used in
    ExportWebZoom,  // bool, default false: the window's "Exportation web zoomable"
    IndexSizeLimit, // the library index's largest size in MiB; default 0: automatic
    PrintEnabled,   // "Print/enabled", bool, default false: the mosaic is sized from its block and tile sizes
    PrintWidth,     // "Print/width", double, default 60 (0: follows the height)
    PrintHeight,    // "Print/height", double, default 90 (0: follows the width)
    PrintUnit,      // "Print/unit", "cm" or "in", default "cm"
    PrintDpi,       // "Print/dpi", int 50..1200, default 300
    PrintTileCm,    // "Print/tileCm", double, default 2
    OutputFormat,   // "Output/format", "jpeg", "png" or "tiff", default "jpeg"
    OutputJpegQuality, // "Output/jpegQuality", int 1..100, default 90
    OutputTiffCompression, // "Output/tiffCompression", "deflate" or "lzw", default "deflate"
    MatchingMethod, // "Matching/method", "classic" or "likeness", default "classic"
    MatchingPull,   // "Matching/pull", int 0..100 (percent), default 50
    MatchingRefine, // "Matching/refine", bool, default true
    MatchingMaxUses, // "Matching/maxUses", int, default 0: no limit
    MatchingEveryPhoto, // "Matching/everyPhoto", bool, default false
};

QString keyName(Key key);
QVariant defaultValue(Key key);

// Reads one key from the settings file, or its default when the file or the key is missing, or
// when the file's name is not a regular file (see settingsfile.h).
QVariant value(Key key);
QString text(Key key);

// Writes one key to settings.ini at once; false when the file is not usable or the write failed.
bool setValue(Key key, const QVariant &value);

// "BaseDirPath/dir" followed by the index in decimal.
QString baseDirKey(int index);

} // namespace Config

#endif
