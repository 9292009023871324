// Automatic parameters and pass fitting: the window's members hand over to its ParamPanel.
#include "fenprinc.h"

#include "parampanel.h"

void FenPrinc::paramAuto()
{
    panel().paramAuto();
}

void FenPrinc::trouveUnCertainNombreDePasse(int nbPasseSouhaite)
{
    panel().trouveUnCertainNombreDePasse(nbPasseSouhaite);
}

void FenPrinc::fitTileSizeToPasses()
{
    panel().fitTileSizeToPasses();
}

int FenPrinc::nearestIndex(int value, const int *table, int count)
{
    return ::nearestIndex(value, table, count);
}
