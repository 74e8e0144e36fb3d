// Item record files: the title script builds its pages from files of 244-byte records
// (title sub-command 8), each describing a grid of picture buttons. Little-endian:
//
//   0    32  picture of the normal look, NUL-terminated; "*" for none
//   32   32  picture of the hover look
//   64   32  picture of the selected look
//   96   4   item flags (bit 0 drop shadow, bit 1 highlight, bit 2 grey normal look)
//   100  4   columns               104  4  rows
//   108  4   most grid cells visited
//   112  4   filling order: 1 row by row, 2 column by column, 3 the diagonal, else one spot
//   116  4   cell width            120  4  cell height (of the item and its source rectangles)
//   124  4   item step in x a column   128  4  item step in y a row
//   132  4   item x of the first cell  136  4  item y of the first cell
//   140  8   source x, y of the normal look for the first cell; 148 hover; 156 selected
//   164  32  script started when the item is chosen; "*" for "title"
//   196  32  label; "*" for none
//   228  4   left value of the first cell (-1 none), one more a cell
//   232  4   right value of the first cell (-1 none), one more a cell
//   236  4   gallery condition: -1 none; 2 the cell's gallery name is flagged; 1 it is not
//   240  4   page filter: 0 every page; p > 0 only page p; p < 0 every page but -p
//
// Parsing checks every text field for its NUL and the grid's sizes; a file with a bad
// record is refused whole. Expanding the records for a page gives the items to create,
// without touching the drawing device.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TitleData;

inline constexpr size_t kTitleItemRecordSize = 244;
inline constexpr size_t kTitleItemTextField = 32;
// Largest number of columns or rows of one record and largest cell side: anything bigger is
// no title layout but a damaged file.
inline constexpr int32_t kTitleGridLimit = 256;
inline constexpr int32_t kTitleCellLimit = 4096;
// Most items one file may make, whatever its records ask for.
inline constexpr size_t kTitleItemLimit = 4096;

enum : int32_t {
    kTitleOrderRows = 1,
    kTitleOrderColumns = 2,
    kTitleOrderDiagonal = 3,
};

enum : int32_t {
    kGalleryNone = -1,
    kGalleryUnseen = 1,
    kGallerySeen = 2,
};

enum TitleLook : int { kLookNormal = 0, kLookHover = 1, kLookSelected = 2 };

enum : uint32_t {
    kTitleItemShadow = 0x1,
    kTitleItemHighlight = 0x2,
    kTitleItemGrey = 0x4,
};

struct TitleRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool operator==(const TitleRect&) const = default;
};

struct TitleItemRecord {
    std::string pictures[3];  // "" for none ("*" in the file)
    uint32_t flags = 0;
    int32_t columns = 0, rows = 0, maxCells = 0, order = 0;
    int32_t cellWidth = 0, cellHeight = 0, stepX = 0, stepY = 0, x = 0, y = 0;
    int32_t sourceX[3] = {}, sourceY[3] = {};
    std::string script;  // "title" for "*"
    std::string label;   // "" for "*"
    int32_t leftValue = -1, rightValue = -1;
    int32_t galleryCondition = kGalleryNone;
    int32_t pageFilter = 0;
};

// The records of a file; false (and `why` set) for a damaged one. An empty file has none.
bool ParseTitleItemRecords(std::span<const uint8_t> file, std::vector<TitleItemRecord>* records,
                           std::string* why);
// The record's bytes (for the writer and for tests).
std::vector<uint8_t> WriteTitleItemRecord(const TitleItemRecord& record);

// One item to create: rectangles in the 800 x 600 layout (not yet scaled to the view).
struct TitleItemSpec {
    std::string pictures[3];
    uint32_t flags = 0;
    TitleRect rect;
    TitleRect sources[3];
    std::string script, label;
    int32_t leftValue = -1, rightValue = -1;
    int32_t balloonIndex = -1;
};

// Whether a record is used on the page (-1: no page group).
bool TitleRecordOnPage(int32_t filter, int32_t page);
// The items of the records on the page, gallery cells tested against the names and flags of
// `data`. False (with `why`) when they would be more than kTitleItemLimit.
bool ExpandTitleItems(const std::vector<TitleItemRecord>& records, int32_t page,
                      const TitleData& data, std::vector<TitleItemSpec>* items, std::string* why);
