#ifndef TESRA_PARAMPANEL_H
#define TESRA_PARAMPANEL_H

// The automatic parameters without widgets: what the window computes for a reference, a mode and a
// ratio, shared by the window and the command line.
struct AutoParams {
    int blockSize = 20;
    int imgBaseSize = 50;
    int borderSize = 5;
    int nbPasse = 4;
};

// The values the window shows after choosing a reference of refWidth x refHeight in the given mode
// and ratio (the advanced group unchecked).
AutoParams automaticParameters(int refWidth, int refHeight, float ratio, bool variable);

// The block size a variable-mode launch uses: raised so that nbPasse passes keep blocks of at least
// 4 pixels each way.
int launchBlockSize(int blockSize, int nbPasse, float ratio);

#endif
