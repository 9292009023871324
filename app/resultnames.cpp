/*
 * Picks output names so that a render replaces an existing file only if this run wrote it or the
 * user agreed. Two records drive this: the stem settled for each folder and reference, and the
 * full paths written so far. The queries read these and the disk; saved() fills both, so it must
 * follow a successful save.
 */
#include "resultnames.h"

#include "driver.h"
#include "mosaicstate.h"

#include <QFileInfo>

namespace {

// A name is taken by anything at it, a dangling link included.
bool taken(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, hence the second test.
    return info.exists() || info.isSymLink();
}

QString withStem(const MosaicState &state, const QString &stem, const char *suffix)
{
    return state.pathSave + QLatin1Char('/') + stem + QLatin1String(suffix);
}

// The mosaic's own name, with the suffix of its format.
QString mosaicWithStem(const MosaicState &state, const QString &stem)
{
    return state.pathSave + QLatin1Char('/') + stem + QLatin1Char('.') + mosaicSuffix(state.mosaicFile.format);
}

} // namespace

QString ResultNames::key(const MosaicState &state)
{
    // Without the separator, "/a" with "/b/c" and "/a/b" with "/c" would share a key.
    return state.pathSave + QLatin1Char('\n') + state.pathRef;
}

QString ResultNames::settledStem(const MosaicState &state) const
{
    return stems.value(key(state));
}

bool ResultNames::mustAsk(const MosaicState &state) const
{
    if (stems.contains(key(state)))
        return false;
    const QString stem = defaultOutputStem(state.pathRef);
    const QString jpg = mosaicWithStem(state, stem);
    const QString html = withStem(state, stem, ".html");
    const QString zoom = withStem(state, stem, "_web");
    if (taken(jpg) && !written.contains(jpg))
        return true;
    if (state.exportWebZoom && taken(zoom) && !written.contains(zoom))
        return true;
    return state.exportWeb && taken(html) && !written.contains(html);
}

QString ResultNames::keepBothStem(const MosaicState &state) const
{
    const QString stem = defaultOutputStem(state.pathRef);
    for (int n = 2;; ++n) {
        // arg() applies to the suffix alone, so a "%1" inside the stem stays untouched.
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n);
        // Tested whatever exports are on: a lone "X (2).html" already moves the whole set to "X
        // (3)".
        if (!taken(mosaicWithStem(state, candidate)) && !taken(withStem(state, candidate, ".html"))
            && !taken(withStem(state, candidate, "_web")))
            return candidate;
    }
}

void ResultNames::saved(const MosaicState &state)
{
    const QString stem = state.outputStem.isEmpty() ? defaultOutputStem(state.pathRef) : state.outputStem;
    stems.insert(key(state), stem);
    written.insert(mosaicWithStem(state, stem));
    if (state.exportWeb)
        written.insert(withStem(state, stem, ".html"));
    if (state.exportWebZoom)
        written.insert(withStem(state, stem, "_web"));
}
