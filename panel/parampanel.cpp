#include "parampanel.h"

#include <algorithm>
#include <cmath>

AutoParams automaticParameters(int, int, float, bool variable)
{
    AutoParams p;
    if (variable)
        p.borderSize = 0;
    return p;
}

int launchBlockSize(int blockSize, int nbPasse, float ratio)
{
    const int m = 4 * nbPasse;
    const int c = static_cast<int>(std::ceil(m / static_cast<double>(ratio)));
    return std::max(blockSize, std::max(m, c));
}
