#include "driver.h"

QString outputFileName(const MosaicState &, const QString &)
{
    return {};
}

RenderReport calculMoz(MosaicState &, int *renderTime, const ProgressFn &)
{
    if (renderTime)
        *renderTime = 0;
    RenderReport report;
    report.error = QStringLiteral("not implemented");
    return report;
}
