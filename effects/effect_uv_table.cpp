/*
 * Expands a short list of rectangles into a full table indexed by effect type, so that a lookup is
 * one clamped array access. The table is built on the first call and never changes afterwards.
 */
#include "effects/effect_uv_table.h"

#include <array>

namespace {

using UvRow = std::array<float, 4>;

struct UvEntry {
    uint32_t type;
    UvRow uv;
};

// The listed rows; every other type shows the whole picture.
constexpr UvEntry kListed[] = {
    {1, {0, 0.25f, 0.1875f, 0.5f}},
    {2, {0.5f, 0.75f, 0.75f, 1}},
    {3, {0.8125f, 0.25f, 1, 0.5f}},
    {4, {0.5f, 0.5f, 0.75f, 0.75f}},
    {5, {0, 0, 0.125f, 0.125f}},
    {6, {0, 0.125f, 0.125f, 0.25f}},
    {7, {0.125f, 0.125f, 0.25f, 0.25f}},
    {8, {0.125f, 0, 0.25f, 0.125f}},
    {30, {0.125f, 0, 0.25f, 0.125f}},
    {9, {0.1875f, 0.25f, 0.25f, 0.5f}},
    {10, {0.75f, 0.25f, 0.8125f, 0.5f}},
    {40, {0.75f, 0.25f, 0.8125f, 0.5f}},
    {11, {0.25f, 0, 0.5f, 0.25f}},
    {12, {0.25f, 0.25f, 0.5f, 0.5f}},
    {13, {0.5f, 0.25f, 0.75f, 0.5f}},
    {14, {0.5f, 0, 0.75f, 0.25f}},
    {15, {0.75f, 0.75f, 1, 1}},
    {32, {0.75f, 0.75f, 1, 1}},
    {16, {0.75f, 0.5f, 1, 0.75f}},
    {17, {0, 0.5f, 0.25f, 0.75f}},
    {45, {0, 0.5f, 0.25f, 0.75f}},
    {18, {0.25f, 0.5f, 0.5f, 0.75f}},
    {41, {0.25f, 0.5f, 0.5f, 0.75f}},
    {27, {0.5f, 0.5f, 1, 1}},
    {28, {0.75f, 0, 1, 5}},
    {35, {0.75f, 0, 0.875f, 0.125f}},
    {37, {0.75f, 0, 0.875f, 0.125f}},
    {36, {0.875f, 0, 1, 0.125f}},
    {43, {0, 0.75f, 0.25f, 1}},
    {44, {0.25f, 0.75f, 0.5f, 1}},
    {46, {0.875f, 0.125f, 1, 0.25f}},
    {49, {0.5f, 0, 0.75f, 5}},
    {51, {0.75f, 0.125f, 0.875f, 0.25f}},
};

std::array<UvRow, kEffectUvRows> MakeTable() {
    std::array<UvRow, kEffectUvRows> table;
    table.fill({0, 0, 1, 1});
    // The type is used as an index without a check, so a listed type must stay below
    // kEffectUvRows. The order of the list does not matter as long as no type appears twice; the
    // later row would win.
    for (const UvEntry& e : kListed) table[e.type] = e.uv;
    return table;
}

}  // namespace

const float* GetEffectUv(uint32_t type) {
    static const std::array<UvRow, kEffectUvRows> table = MakeTable();
    // Type 60 reads row 52, which is not listed and so gives the whole picture. The returned
    // pointer leads into the static table and stays valid between calls.
    const UvRow& row = table[type < kEffectUvRows ? type : kEffectUvRows - 1];
    return row.data();
}
