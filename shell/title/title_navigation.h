// Keyboard and pad navigation of the title screen. TitleAutoInput keeps one node per
// clickable item with its four neighbours and turns the arrow keys, Enter, Escape and the
// paging keys into pointer moves and clicks posted to the main window, so that every input
// reaches the items through the same mouse rules. TitlePadInput turns the pad, rebound keys,
// the wheel and the extra mouse buttons into posted key messages.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "shell/title/title_items.h"

class DIApplication;

// What navigation does to the main window: moves the pointer and posts messages. Installed
// by the title screen (tests record it).
struct TitleWindowHooks {
    std::function<void(uint32_t message, uintptr_t wparam, intptr_t lparam)> post;
    std::function<void(int32_t x, int32_t y)> setPointer;  // client pixels
    std::function<bool(int32_t* x, int32_t* y)> pointer;   // false when unknown
};
TitleWindowHooks& GetTitleWindowHooks();

struct TitleNavNode {
    int32_t centerX = 0, centerY = 0;
    TitleRect rect;
    int32_t kind = 0;                                              // a paging key code, or 0
    int32_t neighbours[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};  // left, up, right, down
};

// The key list and its columns: 0 left, 1 up, 2 right, 3 down, 4 confirm, 5 cancel.
enum : int {
    kNavLeft = 0,
    kNavUp = 1,
    kNavRight = 2,
    kNavDown = 3,
    kNavConfirm = 4,
    kNavCancel = 5
};
// Items whose left value is one of these are reached by the paging keys.
inline constexpr int32_t kPageUpValue = 1001;
inline constexpr int32_t kPageDownValue = 1002;

class TitleAutoInput {
  public:
    TitleAutoInput();
    virtual ~TitleAutoInput() = default;

    virtual bool LeftClick();
    virtual bool RightClick();
    // The pointer to the node's lower right pixel, and a mouse move there.
    virtual bool MoveToNode(const TitleNavNode& node);

    // One node per clickable item (left value not -1) in item order, then the neighbours.
    void Build(const std::vector<TitleRect>& rects, const std::vector<int32_t>& left_values);
    // A key at the pointer position (the key codes of platform/input/input_keys.h).
    void OnKey(int32_t x, int32_t y, uint32_t key);

    const std::vector<TitleNavNode>& nodes() const { return nodes_; }
    const uint32_t* keys() const { return keys_; }

  private:
    int32_t Column(uint32_t key) const;
    uint32_t keys_[6];
    std::vector<TitleNavNode> nodes_;
};

// The neighbour of node i in direction j (0 left, 1 up, 2 right, 3 down): among the nodes
// overlapping it across the direction (edges touching count) whose centre lies strictly in
// that direction the nearest, else the nearest of all in that direction, else i itself.
int32_t FindNeighbour(const std::vector<TitleNavNode>& nodes, size_t i, int direction);

// The pad and rebound keys of one title update.
struct TitlePadFrame {
    bool leftKey = false, rightKey = false, upKey = false, downKey = false;  // rebound, held
    bool pad = false;
    int32_t padX = 0, padY = 0, padRange = 1000;
    int32_t wheel = 0;
    bool confirm = false, cancel = false;   // pad buttons or rebound keys, pressed
    bool pageUp = false, pageDown = false;  // mouse buttons 4 and 5 pressed
    double repeatDelay = 0.5, repeatInterval = 0.05;
};
TitlePadFrame ReadTitlePadInput(const DIApplication* di);

struct TitlePadState {
    double timer[2] = {0, 0};  // horizontal, vertical
    bool firstPress[2] = {true, true};
};
// Advances the repeat timers and returns the keys to post, in order.
std::vector<uint32_t> TitlePadInputWith(double dt, const TitlePadFrame& in, TitlePadState& state);
