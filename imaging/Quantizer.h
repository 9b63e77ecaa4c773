#pragma once

#include <cstdint>

#include "imaging/Raster.h"

// Octree colour quantizer: builds a palette of at most colourLimit colours from one frame.
// Every pixel colour is filed into an eight-way tree by the bits of its red, green and blue
// values; whenever the tree holds more leaves than allowed, the children of one inner node are
// merged into it. The palette is the mean colour of each leaf, in tree order.
//
// One quantizer serves one frame on one thread; quantizers share nothing but constant tables.
class CQuantizer {
public:
    CQuantizer(unsigned colourLimit, unsigned colourBits);
    virtual ~CQuantizer();
    CQuantizer(const CQuantizer&) = delete;
    CQuantizer& operator=(const CQuantizer&) = delete;

    // Adds every pixel of a CRaster pixel block (header, palette, bottom-up rows), bottom row
    // first. Refuses (false, nothing added) a null block and depths other than 1, 4, 8 and 24.
    // Returns false as well when a tree node could not be allocated: the feed stops before the
    // pixel that needed it, and the tree keeps exactly the pixels fed until then.
    bool FeedImage(const uint8_t* pixelBlock);

    // Writes one entry per leaf, in tree order, from table[0]; the rest of the table is left
    // as it was. At most the colour limit given to the constructor is written.
    void ExportPalette(RGBQuad* table) const;

    unsigned LeafCount() const { return leafCount; }

private:
    static constexpr int kLevels = 9;  // tree levels 0..8

    struct OctreeNode {
        bool isLeaf = false;
        uint64_t pixelCount = 0;
        uint64_t redSum = 0;
        uint64_t greenSum = 0;
        uint64_t blueSum = 0;
        uint64_t alphaSum = 0;
        OctreeNode* children[8] = {};
        OctreeNode* nextReducible = nullptr;
    };

    bool FeedTrueColourRows(const uint8_t* pixelRows, int64_t width, int64_t height, size_t rowStride);
    // kNoteLeaf: remember the leaf for InsertColour's shortcut (a leaf noted earlier stays right
    // until a merge forgets it, so walks that do not note one leave it usable).
    template <bool kNoteLeaf>
    [[gnu::always_inline]] bool InsertByWalk(OctreeNode*& link, uint32_t childIndices, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    [[gnu::noinline]] OctreeNode* GrowPath(OctreeNode** at, unsigned level, uint32_t childIndices);
    bool InsertColour(OctreeNode*& link, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    void NewNode(OctreeNode* node, unsigned level);
    bool ReduceOneNode();
    void ReduceToLimit();
    static void CollectLeafColours(const OctreeNode* node, RGBQuad* table, unsigned& entry, unsigned limit);
    static void FreeTree(OctreeNode*& link);
    OctreeNode* TakeNode();
    static void AddToLeaf(OctreeNode& leaf, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    void GiveBackNode(OctreeNode* node);
    static unsigned ReadPackedIndex(int64_t x, int64_t y, unsigned bitsPerPixel, size_t rowStride,
                                    const uint8_t* pixelRows);

    OctreeNode* root = nullptr;
    OctreeNode* spareNodes = nullptr;  // released nodes, linked through nextReducible
    OctreeNode* lastLeaf = nullptr;    // the leaf of the last colour, until the next merge
    uint32_t lastLeafIndices = 0;
    unsigned lastLeafLevel = 0;
    unsigned leafCount = 0;
    OctreeNode* reducibleLists[kLevels] = {};
    // For each choice of the first three children, the node at level 3 below them once a walk has
    // met it: the walk starts there. A merge at a shallower level may release such nodes, so it
    // forgets them all.
    static constexpr unsigned kShortcutLevel = 3;
    OctreeNode* shortcuts[1u << (3 * kShortcutLevel)] = {};
    unsigned treeLimit;
    unsigned outputLimit;
    unsigned colourBits;
};
