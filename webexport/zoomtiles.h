#ifndef TESRA_ZOOMTILES_H
#define TESRA_ZOOMTILES_H

#include <QHash>
#include <QList>
#include <QRect>
#include <QStringList>

struct PlacementList;

// Where every drawn tile of a mosaic lies and which photo it shows, in drawing order (a later
// tile is drawn over an earlier one where they meet). Each photo is listed once, however many
// tiles show it; tiles refer to it by its number in photos.
class ZoomTiles
{
public:
    struct Tile {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int photo = 0; // index in photos()
    };

    void add(const QString &path, int x, int y, int width, int height);

    // The tiles of a render, each showing the library picture its variant was made from.
    static ZoomTiles fromPlacements(const PlacementList &list);

    const QList<Tile> &tiles() const { return list; }
    const QStringList &photos() const { return paths; }
    bool isEmpty() const { return list.isEmpty(); }

private:
    QList<Tile> list;
    QStringList paths;
    QHash<QString, int> numbers;
};

#endif
