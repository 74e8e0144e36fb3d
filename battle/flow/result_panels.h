// The panels of the screens after a stage: ResultPanel shows the tally of a cleared stage
// (the stage number, four bonus parts and their total, each counting up), NameEntryPanel the
// three-letter name of a new hi-score with its scrolling letter columns, the end mark and
// the cursor box. The screens own the panels, feed their values and call update and draw;
// both draw on the 800 x 600 board in design units (battle/flow/panel_drawing.h).
#pragma once

#include <cstdint>
#include <vector>

#include "battle/flow/panel_drawing.h"

enum ResultPanelChannel : int32_t {
    kResultScorePart = 0,
    kResultPointsPart = 1,
    kResultLifePart = 2,
    kResultChargePart = 3,
    kResultTotal = 4,
    kResultChannelCount = 5,
};
inline constexpr double kResultChannelSpeeds[kResultChannelCount] = {10000, 10000, 10000, 10000,
                                                                     10000};

class ResultPanel {
  public:
    ResultPanel() = default;
    ~ResultPanel();
    ResultPanel(const ResultPanel&) = delete;
    ResultPanel& operator=(const ResultPanel&) = delete;

    // "status_01" (the HUD's sheet of labels and digits) and "status_05" (title, stage
    // numbers, clear picture, separator); a failure gives up both.
    platform::GfxResult Load();
    bool Update(double dt);
    // `board` in screen pixels; kGfxOutOfMemory (nothing drawn) without pictures.
    platform::GfxResult Draw(const float* board) const;

    void SetScorePart(int32_t value, bool immediate) { Set(kResultScorePart, value, immediate); }
    void SetPointsPart(int32_t value, bool immediate) { Set(kResultPointsPart, value, immediate); }
    void SetLifePart(int32_t value, bool immediate) { Set(kResultLifePart, value, immediate); }
    void SetChargePart(int32_t value, bool immediate) { Set(kResultChargePart, value, immediate); }
    void SetTotal(int32_t value, bool immediate) { Set(kResultTotal, value, immediate); }
    // The target of the total.
    int32_t GetTotal() const { return channels_.target[kResultTotal]; }
    int32_t CurrentValue(int32_t channel) const;

    // 0 or less hides the stage number; written by the result screen before the tally.
    int32_t stageNumber = 0;
    double rate(int32_t channel) const { return channels_.rate[channel]; }

  private:
    void Set(int32_t channel, int32_t value, bool immediate) {
        channels_.Set(channel, value, immediate);
    }

    PanelTextures textures_;  // [0] "status_01", [1] "status_05"
    CountingChannels channels_{kResultChannelSpeeds};
};

inline constexpr int32_t kNameLetterCount = 99;  // letter codes 0 to 98 of the letter sheet
inline constexpr int32_t kNameSlots = 3;
inline constexpr int32_t kNameEndMark = 3;  // the cursor on the end mark
inline constexpr double kLetterScrollTime = 0.1;

// The letter sheet's cell of a letter: 12 columns of 40 x 48 texels.
DesignRect LetterCell(int32_t letter);

// One letter of a slot's column: its code, its place in cells from the slot's rest place
// (negative above) and its alpha (255 for the one at rest in the middle).
struct ColumnLetter {
    int32_t letter;
    float place;
    uint32_t alpha;
};
// The letters a slot shows: the cursor's slot a column of 13 fading towards its ends, any
// other slot its one letter; both shifted by the scroll in progress.
std::vector<ColumnLetter> LayOutLetterColumn(uint8_t shown, uint8_t target, double elapsed,
                                             bool cursor_slot);

class NameEntryPanel {
  public:
    NameEntryPanel();
    ~NameEntryPanel();
    NameEntryPanel(const NameEntryPanel&) = delete;
    NameEntryPanel& operator=(const NameEntryPanel&) = delete;

    // The letter sheet "ranking01".
    platform::GfxResult Load();
    // Ends the scroll of every letter that has scrolled for 0.1 s.
    bool Update(double dt);
    // The letter under the cursor one back (0 wraps to 98) or on (98 wraps to 0), with a
    // beep; false (nothing done) on the end mark or while that letter still scrolls.
    bool PreviousLetter();
    bool NextLetter();
    // The entry's cursor moves, each with its beep when it acts. Left is refused at the
    // first slot and clears the confirmation; right is refused on the end mark. Confirm on
    // the end mark makes the choice, elsewhere it moves on. Back deletes the letter before
    // the cursor (at the first slot the first letter) and steps back; refused when there is
    // nothing to delete.
    bool CursorLeft();
    bool CursorRight();
    bool Confirm();
    bool Back();
    // The three letters as one value, letter k in byte k.
    int32_t LettersValue() const;
    // `board` in screen pixels; kGfxOutOfMemory (nothing drawn) without the sheet.
    platform::GfxResult Draw(const float* board) const;

    // Ends every scroll at once, so that a cursor move, a confirm or a delete written
    // directly into the fields leaves no scroll half done.
    void SettleLetters();

    uint8_t shownLetters[4];   // [0..2] letters, [3] 0
    uint8_t targetLetters[4];  // the same layout
    double elapsed[kNameSlots] = {};
    int32_t cursor = 0;      // 0 to 2 a letter slot, 3 the end mark
    bool confirmed = false;  // hides the underlines, the end mark and the cursor box

  private:
    bool StepLetter(int32_t step);

    PanelTextures textures_;  // [0] "ranking01"
};
