// The window's side of the web service: the version check, the two statistics reports and the
// answers. Requests go out on the toolkit's asynchronous network access and are answered on the
// GUI thread; nothing waits for the service, nothing is retried, and a silent or broken service
// changes nothing.
#include "fenprinc.h"

#include "appstate.h"
#include "config.h"
#include "webservice.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// A service that accepts the connection and then never answers would otherwise keep its reply
// (and the manager of a statistics report) alive until the program ends.
constexpr int kTransferTimeoutMs = 30000;

QString storedServiceBase()
{
    return serviceBase(Config::text(Config::Key::ServiceUrl));
}

QNetworkReply *get(QNetworkAccessManager *manager, const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kTransferTimeoutMs);
    return manager->get(request);
}

} // namespace

void FenPrinc::sendVersionCheck()
{
    const QString base = storedServiceBase();
    if (base.isEmpty())
        return;

    // The one manager that stays: it belongs to the window. Its replies are released by
    // telechargementFini.
    auto *manager = new QNetworkAccessManager(this);
    get(manager, versionCheckUrl(base, mosaicState.programVersion, mosaicState.nbExecution,
                                 mosaicState.nbRendu, mosaicState.langue, mosaicState.runId,
                                 mosaicState.connexion));
    connect(manager, &QNetworkAccessManager::finished, this, &FenPrinc::telechargementFini);
}

void FenPrinc::telechargementFini(QNetworkReply *reply)
{
    reply->deleteLater();
    // A reply that failed (refused connection, time-out, an error page of the server) says
    // nothing about the versions, whatever its body holds.
    if (reply->error() != QNetworkReply::NoError)
        return;
    if (announcesNewVersion(reply->readAll()))
        ouvrirInviteNewVersion();
}

void FenPrinc::sendDirectoryStatistics(int nbImages, qint64 elapsedMs)
{
    if (!mosaicState.connexion)
        return;
    const QString base = storedServiceBase();
    if (base.isEmpty())
        return;

    // One manager per report; it goes once its only reply has been read.
    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &FenPrinc::telechargementFini);
    connect(manager, &QNetworkAccessManager::finished, manager, &QObject::deleteLater);
    get(manager, directoryStatisticsUrl(base, nbImages, elapsedMs, mosaicState.runId));
}

void FenPrinc::sendRenderStatistics(int renderTime)
{
    if (!mosaicState.connexion)
        return;
    const QString base = storedServiceBase();
    if (base.isEmpty())
        return;

    RenderStatistics stats;
    stats.renderTime = renderTime;
    stats.paramAvance = mosaicState.paramAvance;
    stats.nbTiles = mosaicState.nbTiles;
    stats.blockSize = mosaicState.blockSize;
    stats.imgBaseSize = mosaicState.imgBaseSize;
    stats.ratio = mosaicState.ratio;
    stats.borderSize = mosaicState.borderSize;
    stats.distanceMin = mosaicState.distanceMin;
    stats.flip = mosaicState.flip;
    stats.colorLevel = mosaicState.colorLevel;
    stats.tileVariable = mosaicState.tileVariable;
    stats.nbPasse = mosaicState.nbPasse;
    stats.exportWeb = mosaicState.exportWeb;
    stats.runId = mosaicState.runId;
    stats.resolution = qint64(mosaicState.refWidth) * mosaicState.refHeight;

    // The answer to this report is not read: the reply and its manager only have to go.
    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, manager, [manager](QNetworkReply *reply) {
        reply->deleteLater();
        manager->deleteLater();
    });
    get(manager, renderStatisticsUrl(base, stats));
}
