#ifndef TESRA_WEBSERVICE_H
#define TESRA_WEBSERVICE_H

#include <QByteArray>
#include <QString>

// The plain side of the maker's web service: the run identifier, the three request addresses and
// the reading of an answer. Nothing here touches the network, so it can be checked on its own; the
// main window sends the addresses and hands the answers back.
//
// Every address is the service's base address (scheme, host and any path prefix, as stored in
// settings.ini) followed by a fixed path and a query string whose keys and order are part of the
// service's interface: they must not change.

// Five letters drawn from a 51-letter alphabet (the lower-case run has no "x") by a std::mt19937
// seeded with the given time in seconds. Two runs started in the same second get the same id.
QString drawRunId(qint64 seconds);

// The version check, sent at every start whatever the statistics consent says.
QString versionCheckUrl(const QString &base, const QString &programVersion, int nbExecution,
                        int nbRendu, const QString &langue, const QString &runId, bool connexion);

// After a tile directory has been analysed: its picture count and how long the analysis took.
QString directoryStatisticsUrl(const QString &base, int nbImages, qint64 elapsedMs,
                               const QString &runId);

// The parameters of a finished render, as the fields hold them once the render is over.
struct RenderStatistics {
    int renderTime = 0; // milliseconds
    bool paramAvance = false;
    int nbTiles = 0;
    int blockSize = 0;
    int imgBaseSize = 0;
    float ratio = 0.0f;
    int borderSize = 0;
    int distanceMin = 0;
    int flip = 0;
    int colorLevel = 0;
    bool tileVariable = false;
    int nbPasse = 0;
    bool exportWeb = false;
    QString runId;
    qint64 resolution = 0; // pixels of the reference
};

QString renderStatisticsUrl(const QString &base, const RenderStatistics &stats);

// The ratio as the service expects it: "g" format, 6 significant digits (4/3 gives "1.33333").
QString ratioText(float ratio);

// The service's base address as stored, without surrounding blanks or trailing "/" (the paths
// begin with one). Empty means: send nothing at all.
QString serviceBase(const QString &stored);

// The service answers "<code>:<anything>"; code 1 means a newer version is online. The body is read
// up to its first NUL byte; no colon, an empty body or a code that is not a number means nothing.
bool announcesNewVersion(const QByteArray &body);

#endif
