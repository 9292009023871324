// Reading settings.ini at start and writing it at close.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "config.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <algorithm>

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
// visited, so a damaged count (negative, or in the billions) costs nothing, and a missing index is
// skipped instead of adding the process's current directory under an empty name.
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

} // namespace

void FenPrinc::lireSettings()
{
    QSettings settings(Config::filePath(), QSettings::IniFormat);

    mosaicState.autoPathSave = read(settings, Config::Key::AutoPathSave).toBool();
    if (!mosaicState.autoPathSave)
        mosaicState.pathSave = pathValue(read(settings, Config::Key::PathSavePerso));
    mosaicState.nbRendu = read(settings, Config::Key::NbRendu).toInt();
    mosaicState.nbExecution = read(settings, Config::Key::NbExecution).toInt();
    mosaicState.connexion = read(settings, Config::Key::Connexion).toBool();

    // Addresses the web page refers to, and the service the statistics go to.
    mosaicState.siteUrl = read(settings, Config::Key::SiteUrl).toString();
    mosaicState.jqueryUrl = read(settings, Config::Key::JqueryUrl).toString();
    mosaicState.serviceUrl = read(settings, Config::Key::ServiceUrl).toString();

    const int count = read(settings, Config::Key::BaseDirCount).toInt();
    const QStringList directories = storedDirectories(settings, count);
    for (const QString &path : directories)
        addBaseDir(path);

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
    QSettings settings(Config::filePath(), QSettings::IniFormat);

    settings.setValue(Config::keyName(Config::Key::NbRendu), mosaicState.nbRendu);
    ++mosaicState.nbExecution;
    settings.setValue(Config::keyName(Config::Key::NbExecution), mosaicState.nbExecution);
    settings.setValue(Config::keyName(Config::Key::Connexion), mosaicState.connexion);

    // Keys of an earlier, longer list stay in the file; the count says how many are read back.
    settings.setValue(Config::keyName(Config::Key::BaseDirCount),
                      static_cast<int>(mosaicState.baseDirs.size()));
    for (int i = 0; i < mosaicState.baseDirs.size(); ++i)
        settings.setValue(Config::baseDirKey(i), mosaicState.baseDirs.at(i).dir.absolutePath());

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
