/*
 * Draws the stage results with counting values, and runs the entry of a name by scrolling letter
 * columns. ResultPanel advances its channels in Update and draws whatever value each shows at that
 * moment. NameEntryPanel keeps two letters per slot, the one shown and the one chosen: a step
 * changes only the chosen one, Update lets the shown one catch up, and cursor moves, confirming
 * and deleting make them equal at once. Both panels need Load before Draw.
 */
#include "battle/flow/result_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/sound_effect.h"

using namespace platform;

// [SECTION] Result panel

namespace {

// Positions in textures_, so they must match the order of the names in ResultPanel::Load.
enum : size_t { kResultSheet = 0, kResultPictures = 1 };

struct Piece {
    size_t texture;
    DesignRect design, source;
};
// Before the stage number: the title.
constexpr Piece kResultTitle = {kResultPictures, {56, 144, 288, 208}, {0, 64, 232, 128}};
// After it, in order: the clear picture, the row labels, the separator in three pieces and
// the total's label.
constexpr Piece kResultPieces[] = {
    {kResultPictures, {356, 144, 480, 208}, {0, 128, 124, 192}},  // clear
    {kResultSheet, {104, 236, 176, 276}, {0, 0, 72, 40}},         // score label
    {kResultSheet, {120, 288, 144, 312}, {0, 120, 24, 144}},      // points icon
    {kResultSheet, {120, 332, 144, 356}, {72, 120, 96, 144}},     // life icon
    {kResultSheet, {120, 376, 144, 400}, {48, 120, 72, 144}},     // charge icon
    {kResultPictures, {96, 412, 112, 424}, {32, 192, 48, 204}},   // separator, left end
    {kResultPictures, {400, 412, 416, 424}, {58, 192, 74, 204}},  // right end
    {kResultPictures, {112, 412, 400, 424}, {48, 192, 58, 204}},  // middle, stretched
    {kResultSheet, {104, 428, 176, 468}, {72, 144, 144, 184}},    // total label
};
// Tops of the values, one per channel, each 40 high and level with its label or icon: the second
// spans 280 to 320 and its icon 288 to 312, both centred on 300.
constexpr float kResultValueTops[kResultChannelCount] = {236, 280, 324, 368, 428};

}  // namespace

ResultPanel::~ResultPanel() {
    ReleasePanelTextures(textures_);
}

GfxResult ResultPanel::Load() {
    static constexpr const char* kNames[] = {"status_01", "status_05"};
    return LoadPanelTextures(textures_, kNames);
}

bool ResultPanel::Update(double dt) {
    channels_.Update(dt);
    return true;
}

int32_t ResultPanel::CurrentValue(int32_t channel) const {
    // The channels index their vectors unchecked, so a bad channel number has to stop here.
    if (channel < 0 || channel >= kResultChannelCount) return 0;
    return channels_.Current(channel);
}

GfxResult ResultPanel::Draw(const float* board) const {
    if (textures_.empty()) return kGfxOutOfMemory;
    const PanelPlacement place = PanelPlacement::Of(board);
    auto draw = [&](const Piece& p) { place.Draw(textures_[p.texture], p.design, p.source); };
    draw(kResultTitle);
    // Stage 0 or below has no picture, as its cell would start left of the texture; the rest of
    // the panel is drawn all the same.
    if (stageNumber > 0) {
        // Stage pictures are 40 x 64 cells in a row, stage 1 first.
        const float u = 40 * static_cast<float>(stageNumber - 1);
        place.Draw(textures_[kResultPictures], {292, 144, 332, 208}, {u, 0, u + 40, 64});
    }
    for (const Piece& p : kResultPieces) draw(p);
    for (int32_t i = 0; i < kResultChannelCount; ++i) {
        const float top = kResultValueTops[i];
        // Digits are 24 wide but only 20 apart, so neighbours overlap by 4 units. The last one
        // ends at x 400.
        DrawDigits(place, textures_[kResultSheet], CurrentValue(i), 376, top, 24, top + 40, 20, 80,
                   120);
    }
    return kGfxOk;
}

// [SECTION] Name-entry panel

namespace {

constexpr float kColumnFirstLeft = 220, kColumnPitch = 40;
constexpr float kLetterTop = 276, kLetterHeight = 48;
constexpr int32_t kColumnReach = 6;  // letters above and below the cursor's

int32_t WrapLetter(int32_t letter) {
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second remainder: -1 becomes the last letter.
    return ((letter % kNameLetterCount) + kNameLetterCount) % kNameLetterCount;
}

}  // namespace

DesignRect LetterCell(int32_t letter) {
    // Letters lie twelve to a line in 40 x 48 cells: letter 13 is at (40, 48).
    const float u = 40 * static_cast<float>(letter % 12), v = 48 * static_cast<float>(letter / 12);
    return {u, v, u + 40, v + 48};
}

std::vector<ColumnLetter> LayOutLetterColumn(uint8_t shown, uint8_t target, double elapsed,
                                             bool cursor_slot) {
    float offset = 0;
    if (shown != target) {
        // The column moves 10 places per unit of time, so one place takes 0.1; the cap stops it
        // running on after the scroll time.
        const float d = static_cast<float>(std::min(elapsed, kLetterScrollTime));
        // Towards the next letter the column runs upwards: it comes up from below.
        const bool next = WrapLetter(shown + 1) == target;
        offset = next ? -10 * d : 10 * d;
    }
    std::vector<ColumnLetter> column;
    if (!cursor_slot) {
        column.push_back({shown, offset, 255});
        return column;
    }
    for (int32_t j = -kColumnReach; j <= kColumnReach; ++j) {
        const float q = static_cast<float>(j) + offset;
        uint32_t alpha = 255;
        if (q != 0) {
            // Opacity falls with distance from the centre: one place away gives (1 - 1/6) x 0.7,
            // an alpha of 148, and six places give 0. While scrolling, an end letter can lie
            // beyond six places, where the fade would turn negative.
            const float fade = std::max(0.0f, (1 - std::fabs(q) / kColumnReach) * 0.7f);
            alpha = static_cast<uint32_t>(std::floor(fade * 255));
        }
        column.push_back({WrapLetter(shown + j), q, alpha});
    }
    return column;
}

NameEntryPanel::NameEntryPanel() {
    for (int32_t i = 0; i < kNameSlots; ++i) shownLetters[i] = targetLetters[i] = 1;
    shownLetters[3] = targetLetters[3] = 0;
}

NameEntryPanel::~NameEntryPanel() {
    ReleasePanelTextures(textures_);
}

GfxResult NameEntryPanel::Load() {
    static constexpr const char* kNames[] = {"ranking01"};
    return LoadPanelTextures(textures_, kNames);
}

bool NameEntryPanel::Update(double dt) {
    for (int32_t k = 0; k < kNameSlots; ++k) {
        if (shownLetters[k] == targetLetters[k]) continue;
        elapsed[k] += dt;
        // Ends the scroll. StepLetter accepts a new step in this slot only after this or
        // SettleLetters.
        if (elapsed[k] >= kLetterScrollTime) shownLetters[k] = targetLetters[k];
    }
    return true;
}

void NameEntryPanel::SettleLetters() {
    for (int32_t k = 0; k < kNameSlots; ++k) shownLetters[k] = targetLetters[k];
}

bool NameEntryPanel::StepLetter(int32_t step) {
    if (cursor < 0 || cursor >= kNameSlots) return false;
    // A step during a scroll is refused, so the shown letter is never more than one step behind
    // and the column has only one place to cover.
    if (shownLetters[cursor] != targetLetters[cursor]) return false;
    elapsed[cursor] = 0;
    targetLetters[cursor] = static_cast<uint8_t>(WrapLetter(targetLetters[cursor] + step));
    PlaySoundEffect("beep000", 100);
    return true;
}

bool NameEntryPanel::PreviousLetter() {
    return StepLetter(-1);
}

bool NameEntryPanel::NextLetter() {
    return StepLetter(1);
}

bool NameEntryPanel::CursorLeft() {
    if (cursor <= 0) return false;
    // Ends a scroll still running in the slot being left, so the chosen letter stands there at
    // once.
    SettleLetters();
    --cursor;
    confirmed = false;
    PlaySoundEffect("beep002", 100);
    return true;
}

bool NameEntryPanel::CursorRight() {
    if (cursor >= kNameEndMark) return false;
    SettleLetters();
    // A cursor below -1 is raised first, so the move always lands on slot 0 or later.
    cursor = std::max(cursor, -1) + 1;
    PlaySoundEffect("beep002", 100);
    return true;
}

bool NameEntryPanel::Confirm() {
    SettleLetters();
    // Only the end mark completes the name; on a letter slot, confirming just moves the cursor one
    // to the right.
    if (cursor >= kNameEndMark) {
        confirmed = true;
        PlaySoundEffect("beep001", 100);
        return true;
    }
    cursor = std::max(cursor, -1) + 1;
    PlaySoundEffect("beep002", 100);
    return true;
}

bool NameEntryPanel::Back() {
    // Nothing is left to delete: the cursor is at the start and the first three letters are 0.
    if (cursor <= 0 && targetLetters[0] == 0 && targetLetters[1] == 0 && targetLetters[2] == 0)
        return false;
    SettleLetters();
    // The letter that goes: the first at the first slot, else the one before the cursor.
    const int32_t gone = std::clamp(cursor - 1, 0, kNameSlots - 1);
    // Later letters close the gap and 0 fills the last slot. With 5, 6, 7 and the cursor at 2,
    // slot 1 goes, leaving 5, 7, 0 and the cursor at 1.
    for (int32_t k = gone; k + 1 < kNameSlots; ++k) targetLetters[k] = targetLetters[k + 1];
    targetLetters[kNameSlots - 1] = 0;
    // The shift changed the chosen letters, so without this the moved ones would look like pending
    // steps and scroll.
    SettleLetters();
    cursor = std::clamp(cursor - 1, 0, kNameEndMark);
    confirmed = false;
    PlaySoundEffect("beep003", 100);
    return true;
}

// Packs the chosen letters, not the shown ones, so a running scroll does not affect the result.
// Slot 0 is the lowest byte: the starting letters 1, 1, 1, 0 give 0x010101.
int32_t NameEntryPanel::LettersValue() const {
    uint32_t value = 0;
    for (int32_t k = 0; k < kNameSlots; ++k)
        value |= static_cast<uint32_t>(targetLetters[k]) << (8 * k);
    return static_cast<int32_t>(value);
}

GfxResult NameEntryPanel::Draw(const float* board) const {
    if (textures_.empty()) return kGfxOutOfMemory;
    const PanelPlacement place = PanelPlacement::Of(board);
    D3DTexture* sheet = textures_[0];
    for (int32_t k = 0; k < kNameSlots; ++k) {
        const float x = kColumnFirstLeft + kColumnPitch * static_cast<float>(k);
        // Once the name is confirmed, the underlines, the end mark and the cursor frame disappear
        // and the letters remain.
        if (!confirmed) place.Draw(sheet, {x, 320, x + 40, 328}, {0, 472, 40, 480});
        for (const ColumnLetter& l :
             LayOutLetterColumn(shownLetters[k], targetLetters[k], elapsed[k], k == cursor)) {
            // Place 0 is the entry line at y 276, and each place further down adds 48.
            const float top = kLetterTop + kLetterHeight * l.place;
            place.Draw(sheet, {x, top, x + 40, top + kLetterHeight}, LetterCell(l.letter),
                       (l.alpha << 24) | 0xFFFFFFu);
        }
    }
    if (!confirmed) {
        place.Draw(sheet, {340, 276, 380, 324}, {160, 384, 200, 432});
        const float c = 40 * static_cast<float>(cursor);
        // The frame is 2 units larger than the letter on every side: at slot 0 it spans x 218 to
        // 262 around 220 to 260.
        place.Draw(sheet, {218 + c, 274, 262 + c, 326}, {240, 432, 284, 484});
    }
    return kGfxOk;
}
