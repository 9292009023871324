#include "placement.h"

#include "variants.h"

#include <algorithm>

PlacementList PlacementList::forState(const MosaicState &state, QSize size)
{
    PlacementList list;
    list.size = size;
    // The likeness method's only colour change is its RGB shift.
    list.color = state.color && state.method != MatchMethod::Likeness;
    list.hueFactor = state.hueFactor;
    list.saturationFactor = state.saturationFactor;
    list.valueFactor = state.valueFactor;
    list.ratio = state.ratio;
    list.perTile = variantsPerTile(state.flip);
    list.index = state.index;
    return list;
}

std::vector<size_t> PlacementList::crossing(const QRect &region) const
{
    std::vector<size_t> found;
    if (region.isEmpty())
        return found;
    for (const PlacementPass &pass : passes) {
        const auto begin = tiles.begin() + static_cast<std::ptrdiff_t>(pass.first);
        const auto end = begin + static_cast<std::ptrdiff_t>(pass.count);
        // A pass's tiles go by rows from the top, all of one height: the first whose bottom
        // reaches the region, up to the first whose top is below it.
        auto from = std::partition_point(begin, end, [&](const Placement &p) { return p.rect.bottom() < region.top(); });
        for (auto it = from; it != end && it->rect.top() <= region.bottom(); ++it) {
            if (it->rect.intersects(region))
                found.push_back(static_cast<size_t>(it - tiles.begin()));
        }
    }
    return found;
}
