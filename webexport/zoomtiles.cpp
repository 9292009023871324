/*
 * Collects tiles in drawing order and numbers each distinct path at its first appearance, so that
 * a tile's photo number is the path's index in the list.
 */
#include "zoomtiles.h"

#include "placement.h"

void ZoomTiles::add(const QString &path, int x, int y, int width, int height)
{
    auto found = numbers.constFind(path);
    if (found == numbers.constEnd()) {
        // The size before the append is the index the path will get.
        found = numbers.insert(path, static_cast<int>(paths.size()));
        paths.append(path);
    }
    list.append(Tile{x, y, width, height, found.value()});
}

ZoomTiles ZoomTiles::fromPlacements(const PlacementList &list)
{
    ZoomTiles tiles;
    tiles.list.reserve(static_cast<qsizetype>(list.tiles.size()));
    for (const Placement &placement : list.tiles) {
        const QRect &r = placement.rect;
        tiles.add(list.variantOf(placement).path, r.x(), r.y(), r.width(), r.height());
    }
    return tiles;
}
