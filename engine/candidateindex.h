#ifndef TESRA_CANDIDATEINDEX_H
#define TESRA_CANDIDATEINDEX_H

#include "mosaicstate.h"

#include <cstdint>
#include <vector>

// The tile variants of one pass, arranged so that the candidate scan of a block visits only the few
// that can still change its outcome, and still makes exactly the choice of the plain scan (every
// variant of listImgBase in order, BaseDir after BaseDir, strict improvement only).
//
// Candidates are numbered in that order ("flat" positions). Variants with the same signature form
// one class, which is measured once. Classes are split by their first member's position into
// segments of doubling length (64, 64, 128, 256, ...); each segment of 2048 classes or more files
// them in a grid of their mean colours, a smaller one is read whole. A block's scan takes the segments in order: at the start of a segment the
// running best distance is known exactly, and only the classes of the segment whose proven lower
// bound lies below it are collected, then visited in flat order with the scan's own rules. A class
// left out could not have become the provisional best at its turn: its distance is at least its
// bound, which is at least the running best at the start of the segment, and the running best only
// goes down. A skipped member of a class (its picture excluded by the distance rule) hands the
// class on to its next member, at that member's own position. A segment whose bound would keep too many classes anyway (signatures without the
// structure of pictures, or before any candidate counts) is measured whole instead, vectorised
// across its classes, and visited in flat order all the same.
class CandidateIndex
{
public:
    // threads: as MosaicState::threads, for building it.
    CandidateIndex(const QList<BaseDir> &listImgBase, int perTile, int threads);

    int count() const { return static_cast<int>(dirOf_.size()); }
    // One more than the highest picture number (variant position in its BaseDir / perTile).
    int pictures() const { return pictures_; }
    int dirOf(int flat) const { return dirOf_[flat]; }
    int indexOf(int flat) const { return indexOf_[flat]; }
    int pictureOf(int flat) const { return pictureOf_[flat]; }
    // False when some signature holds a value outside 0..255, which no picture gives; search() is
    // then not to be used.
    bool usable() const { return usable_; }

    // The distance rule of one block: picture q is shown in the block's window (the block itself
    // apart) when seen[q] == stamp.
    struct Exclusions {
        const int *seen;
        int stamp;
    };

    // The flat position the plain scan chooses for a block with this signature, or -1 when it
    // chooses none. Without a rule every candidate competes. With one, a candidate whose picture is
    // excluded is skipped, and so is, once a candidate is the provisional best, every later
    // candidate with its picture number (the block itself shows that picture from then on).
    // Safe to call from several threads at once.
    int search(const int (&mean)[3][16], const Exclusions *rule) const;

    // The signature distance: per cell the Euclidean distance of the colours, rounded down, summed.
    static int distance(const int (&a)[3][16], const int (&b)[3][16]);
    // A lower bound of distance(a, b) from the four quadrants' colour sums (see the .cpp).
    static int lowerBound(const int (&a)[3][16], const int (&b)[3][16]);
    // False when the sums of all 16 cells alone prove distance(a, b) >= best.
    static bool canBeat(const int (&a)[3][16], const int (&b)[3][16], int best);

private:
    struct Segment {
        int begin;       // class slots [begin, end)
        int end;
        int firstFlat;   // flat position of its first class's first member
        bool grid;       // filed in the mean-colour grid (offsets) or scanned as a list
        std::vector<int> offsets; // grid cell -> first slot, kCells + 1 entries, when grid
    };

    // Per class slot (classes ordered by segment, then grid cell): quadrant sums, then the sums of
    // all 16 cells, as 16-bit integers (at most 16 * 255).
    struct Sums {
        int16_t quadrant[4][3];
        int16_t whole[3];
        int16_t pad;
    };

    std::vector<Segment> segments_;
    std::vector<Sums> sums_;              // per slot
    std::vector<uint8_t> signature_;      // per slot, 48 bytes: red, green, blue rows of 16 cells
    std::vector<uint8_t> columns_;        // per segment, the same as 48 rows of its slots' values
    std::vector<int> flatOrder_;          // per segment, its slots by first member's flat position
    std::vector<int> memberBegin_;        // per slot, into members_; memberBegin_[slot + 1] ends it
    std::vector<int> members_;            // flat positions, each class's in increasing order
    std::vector<int> dirOf_;
    std::vector<int> indexOf_;
    std::vector<int> pictureOf_;
    int pictures_ = 0;
    bool usable_ = true;

    friend struct CandidateSearch;
};

#endif
