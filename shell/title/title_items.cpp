/*
 * Turns the bytes of an item file into records, a record back into bytes, and a list of records
 * into the buttons of one page. The parser builds a local list and hands it over only when all
 * records pass, so the expansion starts from grid and cell sizes that were already checked. The
 * expansion drops records of other pages, walks each remaining grid and tests gallery cells
 * against the names and flags of the TitleData it is given. Nothing is kept between calls, and
 * both steps leave their output list empty when they fail.
 */
#include "shell/title/title_items.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "shell/title/title_data.h"

namespace {

// The blocks join without gaps: three source pairs of 8 bytes run from 140 to 164, where the
// script starts, and the four values from 228 end at 244, the record size.
constexpr size_t kFlagsAt = 96, kGridAt = 100, kSourcesAt = 140, kScriptAt = 164, kLabelAt = 196,
                 kValuesAt = 228;

// Does no bounds check; the caller must hold a whole record.
int32_t I32(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(ReadLE32(record + offset));
}

void PutI32(std::vector<uint8_t>& out, size_t offset, int32_t value) {
    WriteLE32(out.data() + offset, static_cast<uint32_t>(value));
}

// A text field up to its NUL; false when the field has none.
bool Field(const uint8_t* record, size_t offset, std::string* text) {
    const uint8_t* field = record + offset;
    // The search stops after 32 bytes, so a field without a NUL is not read on into the next one.
    // The longest text is therefore 31 bytes.
    const void* nul = std::memchr(field, 0, kTitleItemTextField);
    if (!nul) return false;
    text->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(nul) - field);
    return true;
}

void PutField(std::vector<uint8_t>& out, size_t offset, const std::string& text) {
    // Relies on `out` starting as zeros: at most 31 bytes are copied, so the last byte stays the
    // NUL that Field looks for. Longer text is cut.
    std::memcpy(out.data() + offset, text.data(), std::min(text.size(), kTitleItemTextField - 1));
}

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Offsets arrive in 64 bits and each edge is clamped after the addition. With dx 2147483647 and
// width 10 the right edge stays at 2147483647 instead of wrapping to a negative number.
TitleRect Cell(int32_t width, int32_t height, int64_t dx, int64_t dy) {
    return {Saturate(dx), Saturate(dy), Saturate(dx + width), Saturate(dy + height)};
}

// Both ends are allowed. A grid with 0 columns passes and simply makes no items.
bool InRange(int32_t v, int32_t limit) {
    return v >= 0 && v <= limit;
}

// The gallery state of the name at the counter: 2 flagged, 1 not, -1 no such name.
int32_t GalleryState(const TitleData& data, int64_t index) {
    // kGalleryNone equals neither gallery condition, so a cell whose counter is negative or beyond
    // the last name is left out of the page.
    if (index < 0 || static_cast<uint64_t>(index) >= data.names.size()) return kGalleryNone;
    const std::string& name = data.names[static_cast<size_t>(index)];
    if (name.empty() || name[0] == '*') return kGalleryNone;
    // Any set bit counts, so a scenario with one part played is already seen. A name without a
    // flag byte counts as unseen.
    const bool flagged = static_cast<uint64_t>(index) < data.flagBytes.size() &&
                         data.flagBytes[static_cast<size_t>(index)] != 0;
    return flagged ? kGallerySeen : kGalleryUnseen;
}

}  // namespace

bool ParseTitleItemRecords(std::span<const uint8_t> file, std::vector<TitleItemRecord>* records,
                           std::string* why) {
    records->clear();
    std::vector<TitleItemRecord> out;
    // Rounds down: 500 bytes give two records and the last 12 bytes are ignored. Fewer than 244
    // bytes give no records and still succeed.
    const size_t count = file.size() / kTitleItemRecordSize;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = file.data() + i * kTitleItemRecordSize;
        TitleItemRecord rec;
        const std::string at = "record " + std::to_string(i) + ": ";
        for (int look = 0; look < 3; ++look) {
            if (!Field(r, look * kTitleItemTextField, &rec.pictures[look])) {
                if (why) *why = at + "a picture name has no terminating NUL";
                return false;
            }
            // "*" is no picture: the look falls back to a lower one.
            if (rec.pictures[look] == "*") rec.pictures[look].clear();
        }
        if (!Field(r, kScriptAt, &rec.script) || !Field(r, kLabelAt, &rec.label)) {
            if (why) *why = at + "the script or the label has no terminating NUL";
            return false;
        }
        // The writer turns "title" back into "*", so the default survives a round trip. An empty
        // script stays empty here, but is written as "*" and then reads back as "title".
        if (rec.script == "*") rec.script = "title";
        if (rec.label == "*") rec.label.clear();
        rec.flags = ReadLE32(r + kFlagsAt);
        rec.columns = I32(r, kGridAt);
        rec.rows = I32(r, kGridAt + 4);
        rec.maxCells = I32(r, kGridAt + 8);
        rec.order = I32(r, kGridAt + 12);
        rec.cellWidth = I32(r, kGridAt + 16);
        rec.cellHeight = I32(r, kGridAt + 20);
        rec.stepX = I32(r, kGridAt + 24);
        rec.stepY = I32(r, kGridAt + 28);
        rec.x = I32(r, kGridAt + 32);
        rec.y = I32(r, kGridAt + 36);
        for (int look = 0; look < 3; ++look) {
            rec.sourceX[look] = I32(r, kSourcesAt + 8 * look);
            rec.sourceY[look] = I32(r, kSourcesAt + 8 * look + 4);
        }
        rec.leftValue = I32(r, kValuesAt);
        rec.rightValue = I32(r, kValuesAt + 4);
        rec.galleryCondition = I32(r, kValuesAt + 8);
        rec.pageFilter = I32(r, kValuesAt + 12);
        // Bounds the walk in ExpandTitleItems to 256 x 256 = 65536 cells a record and refuses
        // negative sizes. The cell maximum and the order are not checked: a maximum of 0 or less
        // makes no cells, and an unknown order puts every cell on one spot.
        if (!InRange(rec.columns, kTitleGridLimit) || !InRange(rec.rows, kTitleGridLimit)) {
            if (why)
                *why = at + "a grid of " + std::to_string(rec.columns) + " x " +
                       std::to_string(rec.rows) + " cells";
            return false;
        }
        if (!InRange(rec.cellWidth, kTitleCellLimit) || !InRange(rec.cellHeight, kTitleCellLimit)) {
            if (why)
                *why = at + "a cell of " + std::to_string(rec.cellWidth) + " x " +
                       std::to_string(rec.cellHeight);
            return false;
        }
        out.push_back(std::move(rec));
    }
    *records = std::move(out);
    return true;
}

std::vector<uint8_t> WriteTitleItemRecord(const TitleItemRecord& rec) {
    std::vector<uint8_t> out(kTitleItemRecordSize, 0);
    for (int look = 0; look < 3; ++look)
        PutField(out, look * kTitleItemTextField,
                 rec.pictures[look].empty() ? "*" : rec.pictures[look]);
    PutField(out, kScriptAt, rec.script.empty() || rec.script == "title" ? "*" : rec.script);
    PutField(out, kLabelAt, rec.label.empty() ? "*" : rec.label);
    WriteLE32(out.data() + kFlagsAt, rec.flags);
    // The sequence is the file layout, four bytes an entry from offset 100, and must match the
    // reads in ParseTitleItemRecords: stepX is entry 6, so it lands at 124.
    const int32_t grid[] = {rec.columns,    rec.rows,  rec.maxCells, rec.order, rec.cellWidth,
                            rec.cellHeight, rec.stepX, rec.stepY,    rec.x,     rec.y};
    for (size_t i = 0; i < std::size(grid); ++i) PutI32(out, kGridAt + 4 * i, grid[i]);
    for (int look = 0; look < 3; ++look) {
        PutI32(out, kSourcesAt + 8 * look, rec.sourceX[look]);
        PutI32(out, kSourcesAt + 8 * look + 4, rec.sourceY[look]);
    }
    PutI32(out, kValuesAt, rec.leftValue);
    PutI32(out, kValuesAt + 4, rec.rightValue);
    PutI32(out, kValuesAt + 8, rec.galleryCondition);
    PutI32(out, kValuesAt + 12, rec.pageFilter);
    return out;
}

bool TitleRecordOnPage(int32_t filter, int32_t page) {
    if (filter == 0) return true;
    if (filter > 0) return page == filter;
    // Widened before negating, because the smallest 32-bit value has no positive counterpart. Page
    // -1 passes every negative filter but no positive one.
    return int64_t{page} != -int64_t{filter};
}

bool ExpandTitleItems(const std::vector<TitleItemRecord>& records, int32_t page,
                      const TitleData& data, std::vector<TitleItemSpec>* items, std::string* why) {
    items->clear();
    for (const TitleItemRecord& rec : records) {
        if (!TitleRecordOnPage(rec.pageFilter, page)) continue;
        int64_t name = page != 0 ? rec.leftValue : -1;
        // Kept in 64 bits so that counting up past the 32-bit maximum saturates when stored
        // instead of overflowing.
        int64_t left = rec.leftValue, right = rec.rightValue;
        int64_t cells = 0;
        // Order 2 walks the columns outside; every other order walks the rows outside.
        const bool by_columns = rec.order == kTitleOrderColumns;
        const int32_t outer = by_columns ? rec.columns : rec.rows;
        const int32_t inner = by_columns ? rec.rows : rec.columns;
        // Both loops test the maximum, and visited cells count even when the gallery condition
        // rejects them. With 3 columns, 2 rows and a maximum of 4, row order visits three cells of
        // the first row and one of the second.
        for (int32_t o = 0; o < outer && cells < rec.maxCells; ++o) {
            for (int32_t n = 0; n < inner && cells < rec.maxCells; ++n, ++cells) {
                int32_t column = by_columns ? o : n, row = by_columns ? n : o;
                if (rec.order == kTitleOrderDiagonal) {
                    // A grid of 3 columns and 1 row gives the spots 0, 1 and 2 down the diagonal.
                    // In a 2 x 2 grid the last three cells share spot 1.
                    column = row = std::max(column, row);
                } else if (rec.order != kTitleOrderRows && rec.order != kTitleOrderColumns) {
                    column = row = 0;
                }
                bool create = true;
                int64_t balloon = -1;
                if (rec.galleryCondition != kGalleryNone) {
                    // The balloon index is the index of the tested name. The counter advances for
                    // rejected cells too, so each picture keeps its place in the grid whatever
                    // else has been seen.
                    balloon = name;
                    create = GalleryState(data, name) == rec.galleryCondition;
                    ++name;
                }
                if (create) {
                    // Tested before adding: 4096 items are accepted, one more fails and empties
                    // the list, so the caller gets no partial page.
                    if (items->size() == kTitleItemLimit) {
                        if (why) *why = "more than " + std::to_string(kTitleItemLimit) + " items";
                        items->clear();
                        return false;
                    }
                    TitleItemSpec item;
                    for (int look = 0; look < 3; ++look) {
                        item.pictures[look] = rec.pictures[look];
                        // Source rectangles advance by the cell size, the item by its step. With
                        // cell width 100 and step 120, column 2 reads from 200 and is placed at
                        // 240, each plus its own start.
                        item.sources[look] =
                            Cell(rec.cellWidth, rec.cellHeight,
                                 int64_t{column} * rec.cellWidth + rec.sourceX[look],
                                 int64_t{row} * rec.cellHeight + rec.sourceY[look]);
                    }
                    item.flags = rec.flags;
                    item.rect =
                        Cell(rec.cellWidth, rec.cellHeight, int64_t{column} * rec.stepX + rec.x,
                             int64_t{row} * rec.stepY + rec.y);
                    item.script = rec.script;
                    item.label = rec.label;
                    // Pictures not seen yet cannot be clicked.
                    item.leftValue = rec.galleryCondition == kGalleryUnseen ? -1 : Saturate(left);
                    item.rightValue = Saturate(right);
                    item.balloonIndex = Saturate(balloon);
                    items->push_back(std::move(item));
                }
                // -1 means no value and stays so over the whole grid. Other values advance for
                // skipped cells too: a start of 10 gives the third cell 12, created or not.
                if (left != -1) ++left;
                if (right != -1) ++right;
            }
        }
    }
    return true;
}
