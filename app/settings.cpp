// Reading settings.ini at start and writing it at close.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "config.h"
#include "resultfiles.h"
#include "settingsfile.h"
#include "tilelibrary.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

QVariant read(const QSettings &settings, Config::Key key)
{
    return settings.value(Config::keyName(key), Config::defaultValue(key));
}

// A path of the file as text. A hand-edited line with an unquoted comma reads back as a list.
QString pathValue(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// The stored library paths in index order, for the indexes below count. Only the keys present are
// visited, so a large count (in the billions) costs nothing, and a missing index is skipped instead
// of adding the process's current directory under an empty name.
QStringList storedDirectories(QSettings &settings, int count)
{
    const QString group =
        Config::keyName(Config::Key::BaseDirCount).section(QLatin1Char('/'), 0, 0);
    const QString stem = Config::baseDirKey(0).section(QLatin1Char('/'), 1).chopped(1);

    settings.beginGroup(group);
    const QStringList keys = settings.childKeys();
    settings.endGroup();

    QList<int> indexes;
    for (const QString &key : keys) {
        if (!key.startsWith(stem))
            continue;
        bool isNumber = false;
        const int index = key.mid(stem.size()).toInt(&isNumber);
        // Only the plain decimal spelling the close writes ("dir7", not "dir07" or "dir+7").
        if (isNumber && index >= 0 && index < count
            && Config::baseDirKey(index) == group + QLatin1Char('/') + key)
            indexes.append(index);
    }
    std::sort(indexes.begin(), indexes.end());

    QStringList paths;
    for (int index : std::as_const(indexes)) {
        const QString path = pathValue(settings.value(Config::baseDirKey(index)));
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// The count of stored paths, or -1 when it is missing or damaged (a word, a negative number, a
// number beyond int).
int storedCount(const QSettings &settings)
{
    const QVariant value = settings.value(Config::keyName(Config::Key::BaseDirCount));
    if (!value.isValid())
        return -1;
    bool isNumber = false;
    const int count = value.toString().trimmed().toInt(&isNumber);
    return isNumber && count >= 0 ? count : -1;
}

// Without a usable count the paths are still there: dir0, dir1, ... as long as they follow on.
QStringList directoriesWithoutCount(QSettings &settings)
{
    QStringList paths;
    for (int i = 0; settings.contains(Config::baseDirKey(i)); ++i) {
        const QString path = pathValue(settings.value(Config::baseDirKey(i)));
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// What the close stores: the current library, in which a folder read at start that is no longer
// there only goes when the user removed it. Read folders keep their order; folders added in this
// run follow.
QStringList libraryToStore(const QStringList &read, const QStringList &current,
                           const QStringList &removed)
{
    QStringList leftCurrent = current;
    QStringList leftRemoved = removed;
    QStringList paths;
    for (const QString &path : read) {
        if (leftCurrent.removeOne(path) || !leftRemoved.removeOne(path))
            paths.append(path);
    }
    return paths + leftCurrent;
}

} // namespace

// A name that is not a regular file is never opened: reading a pipe would block the start, and
// writing would replace the device or pipe the name stands for. The program then runs on the
// defaults and says so once.
bool FenPrinc::settingsFileUsable()
{
    const SettingsFile::Check file = SettingsFile::check(Config::filePath());
    if (!file.usable && !settingsWarningShown) {
        settingsWarningShown = true;
        QMessageBox::warning(
            this, tr("Paramètres non enregistrés"),
            tr("Le fichier de paramètres %1 ne peut pas être utilisé : %2\n\nTesra fonctionne avec "
               "les paramètres par défaut et n'enregistrera rien.")
                .arg(QDir::toNativeSeparators(QFileInfo(Config::filePath()).absoluteFilePath()),
                     file.reason),
            QMessageBox::Ok);
    }
    return file.usable;
}

void FenPrinc::lireSettings()
{
    // An empty in-memory store stands in for an unusable file: every key gets its default.
    const bool usable = settingsFileUsable();
    QSettings settings(usable ? Config::filePath() : QString(), QSettings::IniFormat);

    mosaicState.autoPathSave = read(settings, Config::Key::AutoPathSave).toBool();
    if (!mosaicState.autoPathSave)
        mosaicState.pathSave = pathValue(read(settings, Config::Key::PathSavePerso));
    mosaicState.nbRendu = read(settings, Config::Key::NbRendu).toInt();
    mosaicState.nbExecution = read(settings, Config::Key::NbExecution).toInt();
    mosaicState.connexion = read(settings, Config::Key::Connexion).toBool();
    // As the file has it, so that the close writes the consent whenever it is not that.
    connexionRead = mosaicState.connexion;
    // Before the first normal close nobody has answered the connection window yet.
    if (mosaicState.nbExecution == 0)
        mosaicState.connexion = false;
    rendersRead = mosaicState.nbRendu;

    // The product's address, named in the web page. The page carries its own script: the old
    // script addresses (jqueryUrl, and the plug-ins under serviceUrl) are no longer read.
    mosaicState.siteUrl = read(settings, Config::Key::SiteUrl).toString();
    applyIndexSizeLimit(read(settings, Config::Key::IndexSizeLimit).toInt());

    // Restored without the explanation window, which is for the moment the box is ticked. Only
    // what the window writes turns it on; anything else in the file leaves it off.
    const QVariant zoom = read(settings, Config::Key::ExportWebZoom);
    mosaicState.exportWebZoom = zoom.toString() == QLatin1String("true");
    {
        const QSignalBlocker blocker(ui->exportationWebZoom_checkBox);
        ui->exportationWebZoom_checkBox->setChecked(mosaicState.exportWebZoom);
    }

    const int count = storedCount(settings);
    const QStringList directories =
        count < 0 ? directoriesWithoutCount(settings) : storedDirectories(settings, count);
    libraryRead.clear();
    libraryRemoved.clear();
    librarySubfoldersRead.clear();
    // A key of its own, which a reader that does not know it passes over.
    for (const QString &path : read(settings, Config::Key::BaseDirSubfolders).toStringList())
        librarySubfoldersRead.append(QDir(path).absolutePath());
    // The stored folders are listed at once as rows not analysed yet; one pass on the pool then
    // analyses them in their order while the window is already there.
    QList<WaitingFolder> stored;
    for (const QString &path : directories) {
        libraryRead.append(QDir(path).absolutePath());
        stored.append({path, librarySubfoldersRead.contains(libraryRead.constLast())});
    }
    listWaitingFolders(stored);
    scheduleWaitingFolders();

    // The print and the file: a value out of range or misspelt falls back to its default.
    PrintChoice &print = printChoice;
    print = PrintChoice();
    print.enabled = read(settings, Config::Key::PrintEnabled).toBool();
    auto length = [&](Config::Key key) {
        bool ok = false;
        const double value = read(settings, key).toDouble(&ok);
        return ok && std::isfinite(value) && value >= 0.0 && value <= 100000.0 ? value : Config::defaultValue(key).toDouble();
    };
    print.request.size.width = length(Config::Key::PrintWidth);
    print.request.size.height = length(Config::Key::PrintHeight);
    if (!print.request.size.isSet()) {
        print.request.size.width = Config::defaultValue(Config::Key::PrintWidth).toDouble();
        print.request.size.height = Config::defaultValue(Config::Key::PrintHeight).toDouble();
    }
    print.request.size.unit = read(settings, Config::Key::PrintUnit).toString() == QLatin1String("in") ? LengthUnit::Inch
                                                                                                      : LengthUnit::Centimetre;
    bool ok = false;
    const int dpi = read(settings, Config::Key::PrintDpi).toInt(&ok);
    print.request.dotsPerInch = ok && !checkPrintResolution(dpi).isError() ? dpi : kDefaultPrintDpi;
    const double tileCm = read(settings, Config::Key::PrintTileCm).toDouble(&ok);
    print.request.tileCm = ok && std::isfinite(tileCm) && tileCm >= 0.05 && tileCm <= 100.0 ? tileCm : kDefaultPrintTileCm;
    print.format = mosaicFormatFromName(read(settings, Config::Key::OutputFormat).toString()).value_or(MosaicFormat::Jpeg);
    const int quality = read(settings, Config::Key::OutputJpegQuality).toInt(&ok);
    print.jpegQuality = ok && quality >= kMinJpegQuality && quality <= kMaxJpegQuality ? quality : kMosaicJpegQuality;
    print.tiffCompression = tiffCompressionFromName(read(settings, Config::Key::OutputTiffCompression).toString())
                                .value_or(TiffCompression::Deflate);
    applyPrintChoice();

    MethodChoice &method = methodChoice;
    method = MethodChoice();
    method.method = read(settings, Config::Key::MatchingMethod).toString() == QLatin1String("likeness") ? MatchMethod::Likeness
                                                                                                       : MatchMethod::Classic;
    const int pull = read(settings, Config::Key::MatchingPull).toInt(&ok);
    method.pullPercent = ok && pull >= 0 && pull <= 100 ? pull : 50;
    method.refine = read(settings, Config::Key::MatchingRefine).toBool();
    const int maxUses = read(settings, Config::Key::MatchingMaxUses).toInt(&ok);
    method.maxUses = ok && maxUses >= 0 && maxUses <= 100000 ? maxUses : 0;
    method.useEveryPhoto = read(settings, Config::Key::MatchingEveryPhoto).toBool();
    applyMethodChoice();

    // Start-up parameters, whatever the file holds; none of them is stored.
    mosaicState.borderSize = 5;
    mosaicState.blockSize = 20;
    mosaicState.imgBaseSize = 50;
    mosaicState.ratio = 1.0f;
    ui->horizontalSlider_couleur->setValue(2);
    mosaicState.distanceMin = 1;
}

void FenPrinc::closeEvent(QCloseEvent *event)
{
    // A pass over the stored folders stops here: those it has not done stay stored as they are.
    stopStartAnalysis();
    if (!settingsFileUsable()) {
        event->accept();
        QCoreApplication::exit(0);
        return;
    }

    // Another window may have written the file since this one read it (two started on one
    // settings folder before either knew of the other): what it wrote is read again here, and only
    // what this run changed is written over it. The counters add this run's share.
    QSettings settings(Config::filePath(), QSettings::IniFormat);
    settings.sync();

    const int rendersNow = settings.value(Config::keyName(Config::Key::NbRendu), rendersRead).toInt();
    mosaicState.nbRendu = rendersNow + (mosaicState.nbRendu - rendersRead);
    settings.setValue(Config::keyName(Config::Key::NbRendu), mosaicState.nbRendu);
    mosaicState.nbExecution =
        std::max(mosaicState.nbExecution, settings.value(Config::keyName(Config::Key::NbExecution)).toInt()) + 1;
    settings.setValue(Config::keyName(Config::Key::NbExecution), mosaicState.nbExecution);
    const QString connexionKey = Config::keyName(Config::Key::Connexion);
    if (mosaicState.connexion != connexionRead || !settings.contains(connexionKey))
        settings.setValue(connexionKey, mosaicState.connexion);

    // The library as the file holds it now, with this run's additions and removals applied.
    const int countNow = storedCount(settings);
    const QStringList fileLibrary =
        countNow < 0 ? directoriesWithoutCount(settings) : storedDirectories(settings, countNow);
    QStringList fileNow;
    for (const QString &path : fileLibrary)
        fileNow.append(QDir(path).absolutePath());
    QStringList fileSubfolders;
    for (const QString &path : settings.value(Config::keyName(Config::Key::BaseDirSubfolders)).toStringList())
        fileSubfolders.append(QDir(path).absolutePath());

    QStringList current;
    for (const BaseDir &entry : std::as_const(mosaicState.baseDirs)) {
        const QString path = entry.dir.absolutePath();
        // A folder read at start that the other window removed since goes with it, unless this
        // run added it again.
        if (fileNow.contains(path) || !libraryRead.contains(path) || libraryRemoved.contains(path))
            current.append(path);
    }
    const QStringList library = libraryToStore(fileNow, current, libraryRemoved);
    // The folders whose subfolders are included; one kept but not analysed keeps its choice.
    QStringList subfolders;
    for (const QString &path : library) {
        bool recursive = (librarySubfoldersRead.contains(path) || fileSubfolders.contains(path))
            && !current.contains(path);
        for (const BaseDir &entry : std::as_const(mosaicState.baseDirs))
            recursive = recursive || (entry.recursive && entry.dir.absolutePath() == path);
        if (recursive && !subfolders.contains(path))
            subfolders.append(path);
    }

    const QString countKey = Config::keyName(Config::Key::BaseDirCount);
    if (library != fileNow || countNow != int(library.size()) || !settings.contains(countKey)) {
        settings.setValue(countKey, static_cast<int>(library.size()));
        for (int i = 0; i < library.size(); ++i)
            settings.setValue(Config::baseDirKey(i), library.at(i));
        // Keys of an earlier, longer list go: with a damaged count the paths are read as long as
        // they follow on, and a folder the user removed would come back.
        for (int i = int(library.size()); settings.contains(Config::baseDirKey(i)); ++i)
            settings.remove(Config::baseDirKey(i));
    }
    if (subfolders != fileSubfolders) {
        if (subfolders.isEmpty())
            settings.remove(Config::keyName(Config::Key::BaseDirSubfolders));
        else
            settings.setValue(Config::keyName(Config::Key::BaseDirSubfolders), subfolders);
    }

    const PrintChoice &print = printChoice;
    settings.setValue(Config::keyName(Config::Key::PrintEnabled), print.enabled);
    settings.setValue(Config::keyName(Config::Key::PrintWidth), print.request.size.width);
    settings.setValue(Config::keyName(Config::Key::PrintHeight), print.request.size.height);
    settings.setValue(Config::keyName(Config::Key::PrintUnit),
                      print.request.size.unit == LengthUnit::Inch ? QStringLiteral("in") : QStringLiteral("cm"));
    settings.setValue(Config::keyName(Config::Key::PrintDpi), int(print.request.dotsPerInch));
    settings.setValue(Config::keyName(Config::Key::PrintTileCm), print.request.tileCm);
    settings.setValue(Config::keyName(Config::Key::OutputFormat), mosaicFormatName(print.format));
    settings.setValue(Config::keyName(Config::Key::OutputJpegQuality), print.jpegQuality);
    settings.setValue(Config::keyName(Config::Key::OutputTiffCompression), tiffCompressionName(print.tiffCompression));
    const MethodChoice &method = methodChoice;
    settings.setValue(Config::keyName(Config::Key::MatchingMethod),
                      method.method == MatchMethod::Likeness ? QStringLiteral("likeness") : QStringLiteral("classic"));
    settings.setValue(Config::keyName(Config::Key::MatchingPull), method.pullPercent);
    settings.setValue(Config::keyName(Config::Key::MatchingRefine), method.refine);
    settings.setValue(Config::keyName(Config::Key::MatchingMaxUses), method.maxUses);
    settings.setValue(Config::keyName(Config::Key::MatchingEveryPhoto), method.useEveryPhoto);

    // The library and the counters would be gone at the next start: say so instead of losing them
    // silently. (A file that only had unreadable lines is rewritten and is not an error here.)
    settings.sync();
    if (settings.status() == QSettings::AccessError) {
        QMessageBox::warning(this, tr("Paramètres non enregistrés"),
                             tr("Les paramètres n'ont pas pu être enregistrés dans %1.")
                                 .arg(QDir::toNativeSeparators(
                                     QFileInfo(Config::filePath()).absoluteFilePath())),
                             QMessageBox::Ok);
    }

    event->accept();
    QCoreApplication::exit(0);
}
