#ifndef TESRA_RESULTNAMES_H
#define TESRA_RESULTNAMES_H

#include <QHash>
#include <QSet>
#include <QString>

struct MosaicState;

// Which names a render's files get in the window. A mosaic that already exists and that this run
// of the program did not write is only replaced once the user said so; "keep both" gives the new
// files the first free name "<name>_Mosaic (2)", "(3)", ... After the first save for a reference
// and a folder, later renders of it replace their own files silently, as someone trying settings
// expects.
class ResultNames
{
public:
    // The stem already settled for the state's reference and folder, or empty.
    QString settledStem(const MosaicState &state) const;

    // True when the default names hold a file (the JPEG, the page when exportWeb is on, the
    // zoomable page's folder when exportWebZoom is on) that this run did not write, so that the
    // user must be asked.
    bool mustAsk(const MosaicState &state) const;

    // The first "<stem> (n)" from 2 on whose JPEG, page and zoomable page names are all free.
    QString keepBothStem(const MosaicState &state) const;

    // After a successful save with state.outputStem (empty: the default).
    void saved(const MosaicState &state);

private:
    static QString key(const MosaicState &state);
    QHash<QString, QString> stems;
    QSet<QString> written;
};

#endif
