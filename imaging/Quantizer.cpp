#include <array>
#include "imaging/Quantizer.h"

#include <cstring>
#include <new>

namespace {

// The child taken at tree level l is decided by bit 7 - l of each channel (the level masks 128, 64,
// ... 1): red * 4 + green * 2 + blue. Bit k of a channel is moved to bit 3k here, so that the
// child indices of all eight levels of one colour sit side by side in one word.
constexpr auto kSpreadBits = [] {
    std::array<uint32_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned bit = 0; bit < 8; ++bit)
            table[v] |= ((v >> bit) & 1u) << (3 * bit);
    }
    return table;
}();

uint32_t ChildIndexWord(uint8_t red, uint8_t green, uint8_t blue)
{
    return (kSpreadBits[red] << 2) | (kSpreadBits[green] << 1) | kSpreadBits[blue];
}

unsigned ChildIndexAt(uint32_t word, unsigned level)
{
    return (word >> (3 * (7 - level))) & 7u;
}

uint8_t RoundedMean(uint64_t sum, uint64_t count)
{
    double mean = static_cast<double>(sum) / static_cast<double>(count) + 0.5;
    if (mean > 255.0)
        mean = 255.0;
    return static_cast<uint8_t>(mean);
}

}  // namespace

CQuantizer::CQuantizer(unsigned colourLimit, unsigned bits)
    : treeLimit(colourLimit < 16 ? 16 : colourLimit),
      outputLimit(colourLimit),
      colourBits(bits < 8 ? bits : 8)
{
}

CQuantizer::~CQuantizer()
{
    FreeTree(root);
    while (spareNodes != nullptr) {
        OctreeNode* next = spareNodes->nextReducible;
        delete spareNodes;
        spareNodes = next;
    }
}

// Merged leaves are kept for the next new node: a photograph merges and creates nodes all the
// time, and the allocator would otherwise see two calls per merged leaf.
CQuantizer::OctreeNode* CQuantizer::TakeNode()
{
    if (spareNodes == nullptr)
        return new (std::nothrow) OctreeNode();
    OctreeNode* node = spareNodes;
    spareNodes = node->nextReducible;
    *node = OctreeNode();
    return node;
}

void CQuantizer::GiveBackNode(OctreeNode* node)
{
    node->nextReducible = spareNodes;
    spareNodes = node;
}

bool CQuantizer::FeedImage(const uint8_t* pixelBlock)
{
    if (pixelBlock == nullptr)
        return false;
    RasterHeader header;
    std::memcpy(&header, pixelBlock, sizeof header);
    const unsigned bitsPerPixel = header.bitCount;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24)
        return false;
    if (header.width <= 0 || header.height <= 0)
        return true;

    const int64_t width = header.width;
    const int64_t height = header.height;
    const size_t rowStride = static_cast<size_t>(((bitsPerPixel * width + 31) / 32) * 4);
    const auto* palette = reinterpret_cast<const RGBQuad*>(pixelBlock + sizeof(RasterHeader));
    const uint8_t* pixelRows = pixelBlock + header.size + static_cast<size_t>(header.clrUsed) * sizeof(RGBQuad);

    // Reducing after every single pixel makes the palette depend on the feeding order, which
    // is therefore fixed: storage row 0 (the bottom of the picture) first, left to right.
    if (bitsPerPixel == 24)
        return FeedTrueColourRows(pixelRows, width, height, rowStride);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            const RGBQuad& colour = palette[ReadPackedIndex(x, y, bitsPerPixel, rowStride, pixelRows)];
            if (!InsertColour(root, colour.red, colour.green, colour.blue, colour.reserved))
                return false;
            ReduceToLimit();
        }
    }
    return true;
}

void CQuantizer::ReduceToLimit()
{
    while (leafCount > treeLimit) {
        if (!ReduceOneNode())
            break;
    }
}

template <bool kNoteLeaf>
inline bool CQuantizer::InsertByWalk(OctreeNode*& link, uint32_t childIndices, uint8_t red, uint8_t green, uint8_t blue,
                              uint8_t alpha)
{
    OctreeNode** at = &link;
    OctreeNode* node = *at;
    unsigned level = 0;
    OctreeNode*& shortcut = shortcuts[childIndices >> (3 * (8 - kShortcutLevel))];
    if (shortcut != nullptr) {
        node = shortcut;
        level = kShortcutLevel;
    } else {
        while (node != nullptr && !node->isLeaf && level < kShortcutLevel) {
            at = &node->children[ChildIndexAt(childIndices, level)];
            node = *at;
            ++level;
        }
        if (level == kShortcutLevel && node != nullptr)
            shortcut = node;
    }
    while (node != nullptr && !node->isLeaf) {
        at = &node->children[ChildIndexAt(childIndices, level)];
        node = *at;
        ++level;
    }
    if (node == nullptr) {
        node = GrowPath(at, level, childIndices);
        if (node == nullptr)
            return false;
        level = colourBits;
    }
    if constexpr (kNoteLeaf) {
        lastLeaf = node;
        lastLeafIndices = childIndices;
        lastLeafLevel = level;
    }
    AddToLeaf(*node, red, green, blue, alpha);
    return true;
}

// Every pixel walks the tree from its level-3 node. Skipping the walk for a pixel that ends in
// the last pixel's leaf was tried: whether it does is as good as random in a photograph, and the
// guesses the processor got wrong cost more than the walks saved.
bool CQuantizer::FeedTrueColourRows(const uint8_t* pixelRows, int64_t width, int64_t height, size_t rowStride)
{
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* pixel = pixelRows + static_cast<size_t>(y) * rowStride;
        for (int64_t x = 0; x < width; ++x, pixel += 3) {
            if (!InsertByWalk<false>(root, ChildIndexWord(pixel[2], pixel[1], pixel[0]), pixel[2], pixel[1], pixel[0], 0))
                return false;
            ReduceToLimit();
        }
    }
    return true;
}

bool CQuantizer::InsertColour(OctreeNode*& link, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    const uint32_t childIndices = ChildIndexWord(red, green, blue);
    // Neighbouring pixels often end in the same leaf. While no merge has changed the tree, a
    // colour whose child indices agree with the last one's down to that leaf's level ends there.
    if (lastLeaf != nullptr && ((childIndices ^ lastLeafIndices) >> (3 * (8 - lastLeafLevel))) == 0) {
        AddToLeaf(*lastLeaf, red, green, blue, alpha);
        return true;
    }
    return InsertByWalk<true>(link, childIndices, red, green, blue, alpha);
}

// Out of the walk's way: new paths are rare once the tree has filled.
CQuantizer::OctreeNode* CQuantizer::GrowPath(OctreeNode** at, unsigned level, uint32_t childIndices)
{
    // The whole missing path down to the leaf is allocated before any of it is linked in, so a
    // failed allocation leaves the tree exactly as it was: no inner node without a leaf below
    // it, and no leaf count for a leaf that does not exist.
    OctreeNode* path[kLevels] = {};
    const unsigned missing = colourBits - level + 1;
    for (unsigned k = 0; k < missing; ++k) {
        path[k] = TakeNode();
        if (path[k] == nullptr) {
            for (unsigned j = 0; j < k; ++j)
                GiveBackNode(path[j]);
            return nullptr;
        }
    }
    for (unsigned k = 0; k < missing; ++k, ++level) {
        NewNode(path[k], level);
        *at = path[k];
        if (!path[k]->isLeaf)
            at = &path[k]->children[ChildIndexAt(childIndices, level)];
    }
    return path[missing - 1];
}

void CQuantizer::AddToLeaf(OctreeNode& leaf, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    leaf.pixelCount += 1;
    leaf.redSum += red;
    leaf.greenSum += green;
    leaf.blueSum += blue;
    leaf.alphaSum += alpha;
}

void CQuantizer::NewNode(OctreeNode* node, unsigned level)
{
    if (level == colourBits) {
        node->isLeaf = true;
        ++leafCount;
    } else {
        node->nextReducible = reducibleLists[level];
        reducibleLists[level] = node;
    }
}

bool CQuantizer::ReduceOneNode()
{
    // The deepest level holding a reducible node wins, and within it the newest node (the list
    // head); the root is merged only when nothing deeper is left.
    int level = static_cast<int>(colourBits) - 1;
    while (level > 0 && reducibleLists[level] == nullptr)
        --level;
    if (level < 0 || reducibleLists[level] == nullptr)
        return false;

    OctreeNode* node = reducibleLists[level];
    reducibleLists[level] = node->nextReducible;
    if (static_cast<unsigned>(level) < kShortcutLevel)
        std::memset(shortcuts, 0, sizeof shortcuts);
    lastLeaf = nullptr;  // the merge may release it, or make an ancestor the leaf of its colours
    node->nextReducible = nullptr;

    uint64_t red = 0, green = 0, blue = 0, alpha = 0;
    unsigned children = 0;
    for (OctreeNode*& child : node->children) {
        if (child == nullptr)
            continue;
        red += child->redSum;
        green += child->greenSum;
        blue += child->blueSum;
        alpha += child->alphaSum;
        node->pixelCount += child->pixelCount;
        GiveBackNode(child);
        child = nullptr;
        ++children;
    }
    node->isLeaf = true;
    node->redSum = red;
    node->greenSum = green;
    node->blueSum = blue;
    node->alphaSum = alpha;
    leafCount = leafCount + 1 - children;
    return true;
}

void CQuantizer::ExportPalette(RGBQuad* table) const
{
    if (table == nullptr)
        return;
    unsigned entry = 0;
    CollectLeafColours(root, table, entry, outputLimit);
}

// Depth-first in child order 0..7, so the palette comes out in tree order: the red bit weighs
// most, then green, then blue.
void CQuantizer::CollectLeafColours(const OctreeNode* node, RGBQuad* table, unsigned& entry, unsigned limit)
{
    if (node == nullptr || entry >= limit)
        return;
    if (node->isLeaf) {
        RGBQuad& out = table[entry++];
        out.red = RoundedMean(node->redSum, node->pixelCount);
        out.green = RoundedMean(node->greenSum, node->pixelCount);
        out.blue = RoundedMean(node->blueSum, node->pixelCount);
        out.reserved = RoundedMean(node->alphaSum, node->pixelCount);
        return;
    }
    for (const OctreeNode* child : node->children)
        CollectLeafColours(child, table, entry, limit);
}

void CQuantizer::FreeTree(OctreeNode*& link)
{
    if (link == nullptr)
        return;
    for (OctreeNode*& child : link->children)
        FreeTree(child);
    delete link;
    link = nullptr;
}

unsigned CQuantizer::ReadPackedIndex(int64_t x, int64_t y, unsigned bitsPerPixel, size_t rowStride,
                                     const uint8_t* pixelRows)
{
    const uint8_t* row = pixelRows + static_cast<size_t>(y) * rowStride;
    switch (bitsPerPixel) {
    case 8:
        return row[x];
    case 4: {
        const uint8_t byte = row[(x * 4) / 8];
        return (x % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    }
    default:
        return (row[x / 8] >> (7 - (x % 8))) & 1;
    }
}
