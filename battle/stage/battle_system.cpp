// The parts of BATTLESYSTEM that every battle object may call: results, the two views, the
// conversions between the board, the field and the screen, and scoring.
#include "battle/stage/battle_system.h"

#include <algorithm>
#include <cmath>

bool BattleDebugSwitch = false;
bool BattleShowHitShapes = false;
bool BattleCharmed = false;

platform::Viewport ViewportOfRect(const float* rect) {
    platform::Viewport v;
    // Width and height are measured from the cut edge: left -20 and right 100 give x 0 and width
    // 100, not 120. The outer max turns an inverted rectangle into size 0, since a negative float
    // must not be converted to unsigned.
    v.x = static_cast<uint32_t>(std::max(0.0f, rect[0]));
    v.y = static_cast<uint32_t>(std::max(0.0f, rect[1]));
    v.width = static_cast<uint32_t>(std::max(0.0f, rect[2] - std::max(0.0f, rect[0])));
    v.height = static_cast<uint32_t>(std::max(0.0f, rect[3] - std::max(0.0f, rect[1])));
    return v;
}

// [SECTION] Stage

void StageData::Initialize(int32_t stage_number, int32_t begin, int32_t unit_kind_word) {
    stage = std::max(stage_number, 0);
    beginMode = begin;
    unitKind = unit_kind_word;
}

// [SECTION] Results and scoring

void BATTLESYSTEM::SetResult(int32_t code) {
    // The boss flag is read only at this moment, so it must be set before the result is stored;
    // setting it later does not change a stored 3.
    if (code == kResultLostBeforeBoss && bossReached) code = kResultLostAfterBoss;
    result = code;
}

bool BATTLESYSTEM::IsPlayOver() const {
    // Relies on the numeric order of BattleState: a state numbered above kBattlePlayerDown counts
    // as over. The tally state counts only while a result screen exists.
    return state > kBattlePlayerDown ||
           (state == kBattleResult && resultScreen && resultTallyState > 0);
}

int32_t BATTLESYSTEM::ScaleScore(int32_t points) const {
    if (points < 1) return 0;
    // 250 points at factor 1.5 give 37.5 tenths, kept as 37, so the score is 370; 5 points at
    // factor 1 truncate to 0 and are raised to 10.
    const float tenths = static_cast<float>(points) * difficultyFactor * 0.1f;
    // Clamped before the conversion: a huge score or factor stays defined.
    constexpr double kMaxTenths = INT32_MAX / 10;
    // NaN is tested apart because clamp would let it through to the integer conversion. The upper
    // limit, 214748364, still fits in 32 bits after the multiplication by 10.
    const double kept =
        std::isnan(tenths) ? 0.0 : std::clamp(static_cast<double>(tenths), 0.0, kMaxTenths);
    const int32_t score = static_cast<int32_t>(kept) * 10;
    return score == 0 ? 10 : score;
}

// [SECTION] Views and conversions

void BATTLESYSTEM::ApplyBoardView() {
    // Code that changes the device's transforms by other means must also reset viewsApplied, or
    // this test skips an Apply that is needed.
    if (viewsApplied == kViewsBoard) return;
    boardView.Apply();
    viewsApplied = kViewsBoard;
}

void BATTLESYSTEM::ApplyFieldView() {
    if (viewsApplied == kViewsField) return;
    fieldView.Apply();
    viewsApplied = kViewsField;
}

platform::Vec3* BATTLESYSTEM::ScreenToBoard(platform::Vec3* out, const platform::Vec3& screen,
                                            float height) {
    // Only the screen's x and y are used; `height` takes the place of the depth in screen.z.
    PickPointAtHeight(out, screen.x, screen.y, height, &boardView);
    return out;
}

platform::Vec3* BATTLESYSTEM::ScreenToField(platform::Vec3* out, const platform::Vec3& screen,
                                            float height) {
    PickPointAtHeight(out, screen.x, screen.y, height, &fieldView);
    return out;
}

platform::Vec3* BATTLESYSTEM::ScreenToBoardPlane(platform::Vec3* out, const platform::Vec3& screen,
                                                 const platform::Plane& plane) {
    PickPointOnPlane(out, screen.x, screen.y, plane, &boardView);
    return out;
}

platform::Vec3* BATTLESYSTEM::BoardToFieldPoint(platform::Vec3* out, const platform::Vec3& board) {
    platform::Vec3 screen;
    boardView.Project(&screen, board);
    // Keeps the projected depth, so the point has the same screen position and depth in both
    // views. BoardToField drops the depth and picks by height instead.
    fieldView.Unproject(out, screen.x, screen.y, screen.z);
    return out;
}

platform::Vec3* BATTLESYSTEM::BoardToField(platform::Vec3* out, const platform::Vec3& board,
                                           float height) {
    platform::Vec3 screen;
    boardView.Project(&screen, board);
    PickPointAtHeight(out, screen.x, screen.y, height, &fieldView);
    return out;
}

platform::Vec3* BATTLESYSTEM::FieldToBoard(platform::Vec3* out, const platform::Vec3& field_point,
                                           float height) {
    platform::Vec3 screen;
    fieldView.Project(&screen, field_point);
    // The reverse of BoardToField: `height` now applies to the picked board point, not to the
    // field point given.
    PickPointAtHeight(out, screen.x, screen.y, height, &boardView);
    return out;
}
