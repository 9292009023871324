/*
 * Builds the service's request strings by plain concatenation and interprets its reply, keeping no
 * state between calls. A stored base goes through serviceBase first, and the three URL builders
 * then append a path and their values to the result. The id from drawRunId is passed to each
 * builder as the s value, so requests of one run can be matched. Reply bytes take the opposite
 * path, through announcesNewVersion, which reduces them to a yes or no.
 */
#include "webservice.h"

#include <random>

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString drawRunId(qint64 seconds)
{
    // The lower-case run really lacks the "x": the service has always received ids from this
    // alphabet, and the modulus below must stay 51 with it.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // sizeof also counts the terminating NUL, so 52 bytes give 51 letters.
    constexpr unsigned alphabetSize = sizeof(alphabet) - 1;
    static_assert(alphabetSize == 51, "the run-id alphabet has 51 letters");

    // The standard fixes this generator's output for a given seed, so the same second yields the
    // same id on every platform.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(seconds));
    QString id;
    // Remainder 0 picks "a", 24 "z", 25 "A" and 50 "Z".
    for (int i = 0; i < 5; ++i)
        id += QLatin1Char(alphabet[generator() % alphabetSize]);
    return id;
}

QString versionCheckUrl(const QString &base, const QString &programVersion, int nbExecution,
                        int nbRendu, const QString &langue, const QString &runId, bool connexion)
{
    // Text values are inserted as they come, without percent-encoding, so callers must pass text
    // that fits a query string. The last key, k, is sent with an empty value.
    return base + QStringLiteral("/data/verifVersion.php?version=") + programVersion
           + QStringLiteral("&n1=") + QString::number(nbExecution)
           + QStringLiteral("&n2=") + QString::number(nbRendu)
           + QStringLiteral("&l=") + langue
           + QStringLiteral("&s=") + runId
           + QStringLiteral("&c=") + flag(connexion)
           + QStringLiteral("&k=");
}

QString directoryStatisticsUrl(const QString &base, int nbImages, qint64 elapsedMs,
                               const QString &runId)
{
    return base + QStringLiteral("/data/donneesUtilisationRepertoire.php?nbImages=")
           + QString::number(nbImages)
           + QStringLiteral("&tpsAjoutRep=") + QString::number(elapsedMs)
           + QStringLiteral("&s=") + runId;
}

QString renderStatisticsUrl(const QString &base, const RenderStatistics &stats)
{
    return base + QStringLiteral("/data/donneesUtilisationRendu.php?tpsRendu=")
           + QString::number(stats.renderTime)
           + QStringLiteral("&paramAvance=") + flag(stats.paramAvance)
           + QStringLiteral("&nbTiles=") + QString::number(stats.nbTiles)
           + QStringLiteral("&blockSize=") + QString::number(stats.blockSize)
           + QStringLiteral("&imgBaseSize=") + QString::number(stats.imgBaseSize)
           + QStringLiteral("&ratio=") + ratioText(stats.ratio)
           + QStringLiteral("&border=") + QString::number(stats.borderSize)
           + QStringLiteral("&distance=") + QString::number(stats.distanceMin)
           + QStringLiteral("&flip=") + QString::number(stats.flip)
           + QStringLiteral("&color=") + QString::number(stats.colorLevel)
           + QStringLiteral("&tileVariable=") + flag(stats.tileVariable)
           + QStringLiteral("&nbPasse=") + QString::number(stats.nbPasse)
           + QStringLiteral("&exportWeb=") + flag(stats.exportWeb)
           + QStringLiteral("&s=") + stats.runId
           + QStringLiteral("&res=") + QString::number(stats.resolution);
}

QString ratioText(float ratio)
{
    // Six digits hide the float's rounding error, and trailing zeros are dropped, so 1.0 gives
    // "1". The decimal separator is a point whatever the user's locale.
    return QString::number(double(ratio), 'g', 6);
}

QString serviceBase(const QString &stored)
{
    QString base = stored.trimmed();
    // A loop, because several slashes may end the text; a lone "/" is reduced to the empty string.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

bool announcesNewVersion(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? body : body.left(nul));
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    bool ok = false;
    // "1:abc" gives 1 and true, "0:abc" gives false; with ":abc" the part before the colon is
    // empty, so ok becomes false.
    const int code = text.left(colon).toInt(&ok);
    return ok && code == 1;
}
