/*
 * Turns key presses into pointer moves and mouse messages, and turns pad, wheel and rebound keys
 * into a list of key codes. Build makes nodes from the item rectangles and links them through
 * FindNeighbour; OnKey then walks those links from the pointer position. Output leaves through the
 * hooks in g_window, which must be installed before a key has an effect. ReadTitlePadInput samples
 * the devices into a plain frame, and TitlePadInputWith works on that frame and the caller's
 * timers alone. Nodes hold copies of the rectangles, so Build must run again when the items
 * change.
 */
#include "shell/title/title_navigation.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/di_application.h"
#include "platform/input/input_keys.h"
#include "platform/window/window_messages.h"
#include "shell/input/adv_input.h"

using namespace platform;

namespace {

// Calling an empty std::function throws, so the hooks are tested before use and do nothing until
// installed.
TitleWindowHooks g_window;

int64_t SquaredDistance(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

double FloatSquaredDistance(double ax, double ay, double bx, double by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Whether (x, y) lies strictly in the direction from (fx, fy).
bool InDirection(int direction, int32_t fx, int32_t fy, int32_t x, int32_t y) {
    switch (direction) {
        case kNavLeft:
            return x < fx;
        case kNavUp:
            return y < fy;
        case kNavRight:
            return x > fx;
        default:
            return y > fy;
    }
}

// The spans across the direction overlap: vertical ones for left and right, horizontal ones
// for up and down; touching edges count.
bool Overlaps(int direction, const TitleRect& a, const TitleRect& b) {
    if (direction == kNavLeft || direction == kNavRight)
        return a.top <= b.bottom && b.top <= a.bottom;
    return a.left <= b.right && b.left <= a.right;
}

void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (g_window.post) g_window.post(message, wparam, lparam);
}

intptr_t PointerParam() {
    // These values stand when no pointer hook is installed.
    int32_t x = -1, y = -1;
    if (g_window.pointer) g_window.pointer(&x, &y);
    return PackPoint(x, y);
}

}  // namespace

TitleWindowHooks& GetTitleWindowHooks() {
    return g_window;
}

// The order must match the kNav constants, because Column returns the index in this list as the
// direction or command.
TitleAutoInput::TitleAutoInput()
    : keys_{kKeyLeft, kKeyUp, kKeyRight, kKeyDown, kKeyReturn, kKeyEscape} {}

bool TitleAutoInput::LeftClick() {
    // Read once so that press and release carry the same point; TitleWndProc accepts a click only
    // when both hit the same item.
    const intptr_t at = PointerParam();
    Post(kMsgLButtonDown, kMouseLeft, at);
    Post(kMsgLButtonUp, 0, at);
    return true;
}

bool TitleAutoInput::RightClick() {
    const intptr_t at = PointerParam();
    Post(kMsgRButtonDown, kMouseRight, at);
    Post(kMsgRButtonUp, 0, at);
    return true;
}

bool TitleAutoInput::MoveToNode(const TitleNavNode& node) {
    // A rectangle from (100, 50) to (200, 80) puts the pointer at (199, 79).
    const int32_t x = node.rect.right - 1, y = node.rect.bottom - 1;
    if (g_window.setPointer) g_window.setPointer(x, y);
    Post(kMsgMouseMove, 0, PackPoint(x, y));
    return true;
}

int32_t FindNeighbour(const std::vector<TitleNavNode>& nodes, size_t i, int direction) {
    const TitleNavNode& from = nodes[i];
    int32_t best = -1;
    int64_t best_distance = 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
        const TitleNavNode& n = nodes[k];
        if (k == i || !Overlaps(direction, from.rect, n.rect) ||
            !InDirection(direction, from.centerX, from.centerY, n.centerX, n.centerY))
            continue;
        const int64_t d = SquaredDistance(from.centerX, from.centerY, n.centerX, n.centerY);
        // The strict comparison lets the earlier node win when two are equally far away.
        if (best < 0 || d < best_distance) {
            best = static_cast<int32_t>(k);
            best_distance = d;
        }
    }
    if (best >= 0) return best;
    // Reached only when no overlapping node was found. Going right from a node spanning 0 to 10
    // vertically, one spanning 50 to 60 can be found only here.
    double nearest = 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
        const TitleNavNode& n = nodes[k];
        if (k == i || !InDirection(direction, from.centerX, from.centerY, n.centerX, n.centerY))
            continue;
        const double d = FloatSquaredDistance(from.centerX, from.centerY, n.centerX, n.centerY);
        if (best < 0 || d < nearest) {
            best = static_cast<int32_t>(k);
            nearest = d;
        }
    }
    return best >= 0 ? best : static_cast<int32_t>(i);
}

void TitleAutoInput::Build(const std::vector<TitleRect>& rects,
                           const std::vector<int32_t>& left_values) {
    nodes_.clear();
    for (size_t i = 0; i < rects.size() && i < left_values.size(); ++i) {
        // Skipped items get no node, so node indices and item indices can differ; neighbours hold
        // node indices.
        if (left_values[i] == -1) continue;
        TitleNavNode node;
        node.rect = rects[i];
        // The sum is taken in 64 bits because two large 32-bit edges could overflow.
        node.centerX = static_cast<int32_t>((int64_t{rects[i].left} + rects[i].right) / 2);
        node.centerY = static_cast<int32_t>((int64_t{rects[i].top} + rects[i].bottom) / 2);
        node.kind = left_values[i] == kPageUpValue     ? kKeyPrior
                    : left_values[i] == kPageDownValue ? kKeyNext
                                                       : 0;
        nodes_.push_back(node);
    }
    // A second pass, since a neighbour may come later in the list than the node that points to it.
    for (size_t i = 0; i < nodes_.size(); ++i)
        for (int j = 0; j < 4; ++j) nodes_[i].neighbours[j] = FindNeighbour(nodes_, i, j);
}

int32_t TitleAutoInput::Column(uint32_t key) const {
    for (int32_t c = 0; c < 6; ++c)
        if (keys_[c] == key) return c;
    return -1;
}

void TitleAutoInput::OnKey(int32_t x, int32_t y, uint32_t key) {
    if (nodes_.empty()) return;
    for (const TitleNavNode& node : nodes_) {
        if (node.kind != 0 && static_cast<uint32_t>(node.kind) == key) {
            // The pointer has to be moved first, as LeftClick asks the hook for the current
            // position.
            if (MoveToNode(node)) LeftClick();
            return;
        }
    }
    const int32_t column = Column(key);
    if (column == kNavConfirm) {
        LeftClick();
        return;
    }
    if (column == kNavCancel) {
        RightClick();
        return;
    }
    if (column < 0) return;
    // The first node containing the pointer decides, even if its neighbour is the node itself.
    for (const TitleNavNode& node : nodes_) {
        if (node.rect.Contains(x, y)) {
            const int32_t next = node.neighbours[column];
            if (next >= 0 && static_cast<size_t>(next) < nodes_.size()) MoveToNode(nodes_[next]);
            return;
        }
    }
    int32_t best = -1;
    int64_t best_distance = 0;
    for (size_t k = 0; k < nodes_.size(); ++k) {
        const TitleNavNode& n = nodes_[k];
        if (!InDirection(column, x, y, n.centerX, n.centerY)) continue;
        const int64_t d = SquaredDistance(x, y, n.centerX, n.centerY);
        if (best < 0 || d < best_distance) {
            best = static_cast<int32_t>(k);
            best_distance = d;
        }
    }
    // With nothing in the wanted direction the nearest node wins wherever it lies, so an arrow key
    // still brings the pointer onto an item.
    if (best < 0) {
        double nearest = 0;
        for (size_t k = 0; k < nodes_.size(); ++k) {
            const double d = FloatSquaredDistance(x, y, nodes_[k].centerX, nodes_[k].centerY);
            if (best < 0 || d < nearest) {
                best = static_cast<int32_t>(k);
                nearest = d;
            }
        }
    }
    // best is valid here: the list is not empty, and the fallback accepts its first node
    // unconditionally.
    MoveToNode(nodes_[static_cast<size_t>(best)]);
}

// ---------------------------------------------------------------------------------------
// The pad

TitlePadFrame ReadTitlePadInput(const DIApplication* di) {
    TitlePadFrame f;
    if (!di) return f;
    // A binding left at its own key is ignored, since that key already reaches the window as a
    // normal key message and would otherwise act twice.
    auto rebound_held = [di](int action, uint32_t own) {
        const uint32_t key = LoadKeyCustom(action);
        return key != own && IsKeyHeld(di, key);
    };
    auto rebound_pressed = [di](int action, uint32_t own) {
        const uint32_t key = LoadKeyCustom(action);
        return key != own && IsKeyPressed(di, key);
    };
    // The action numbers run up, down, left, right, unlike the kNav order.
    f.upKey = rebound_held(0, kKeyUp);
    f.downKey = rebound_held(1, kKeyDown);
    f.leftKey = rebound_held(2, kKeyLeft);
    f.rightKey = rebound_held(3, kKeyRight);
    f.pad = di->padDevice != nullptr;
    if (f.pad) {
        f.padX = di->padState.x;
        f.padY = di->padState.y;
        f.padRange = di->padRangeMax > 0 ? di->padRangeMax : 1000;
    }
    f.wheel = di->mouseState.z;
    f.confirm = IsPadButtonPressed(di, LoadPadCustom(4)) || rebound_pressed(4, kKeyReturn);
    f.cancel = IsPadButtonPressed(di, LoadPadCustom(5)) || rebound_pressed(5, kKeyEscape);
    auto mouse_pressed = [di](int b) {
        // True only in the frame where the button goes down, so holding it does not page
        // repeatedly.
        return (di->mouseState.buttons[b] & 0x80) && !(di->previousMouseState.buttons[b] & 0x80);
    };
    f.pageUp = mouse_pressed(3);
    f.pageDown = mouse_pressed(4);
    f.repeatDelay = di->keyRepeatDelay;
    f.repeatInterval = di->keyRepeatInterval;
    return f;
}

std::vector<uint32_t> TitlePadInputWith(double dt, const TitlePadFrame& in, TitlePadState& s) {
    // The stick counts from nine tenths of its range, 900 of 1000. The minimum of 1 keeps a
    // centred axis from passing when the range is tiny.
    const int32_t limit = std::max(1, in.padRange * 9 / 10);
    auto direction = [&](bool minus_key, bool plus_key, int32_t axis) {
        if (minus_key) return -1;
        if (plus_key) return 1;
        if (in.pad && axis <= -limit) return -1;
        if (in.pad && axis >= limit) return 1;
        return 0;
    };
    // Each direction is read only while its repeat timer is 0; the wheel fires at once and
    // starts no delay.
    int dir[2] = {0, 0};
    const bool wheel = in.wheel != 0;
    for (int axis = 0; axis < 2; ++axis) {
        if (axis == 1 && wheel) {
            dir[1] = in.wheel > 0 ? -1 : 1;
            continue;
        }
        // A waiting axis is not sampled, so a release is noticed only once its timer has run out.
        if (s.timer[axis] != 0) continue;
        dir[axis] = axis == 0 ? direction(in.leftKey, in.rightKey, in.padX)
                              : direction(in.upKey, in.downKey, in.padY);
        if (dir[axis] != 0) {
            // With the default times a held direction fires at once, again after about 0.5 s, then
            // about every 0.05 s, rounded up to whole updates.
            s.timer[axis] = s.firstPress[axis] ? in.repeatDelay : in.repeatInterval;
            s.firstPress[axis] = false;
        } else {
            s.firstPress[axis] = true;
            s.timer[axis] = 0;
        }
    }
    // Clamping gives exactly 0, which the test for a running timer relies on.
    for (double& timer : s.timer) timer = std::max(0.0, timer - dt);
    // With a centred stick both magnitudes are 0, so held keys on both axes, or a side key with
    // the wheel, leave the horizontal one.
    if (dir[0] != 0 && dir[1] != 0) {
        // Only the direction the stick is pushed further survives (the horizontal on a tie).
        if (std::abs(in.padY) > std::abs(in.padX))
            dir[0] = 0;
        else
            dir[1] = 0;
    }
    // Directions come before confirm, so the pointer move is posted ahead of the click.
    std::vector<uint32_t> keys;
    if (dir[0] < 0) keys.push_back(kKeyLeft);
    if (dir[0] > 0) keys.push_back(kKeyRight);
    if (dir[1] < 0) keys.push_back(kKeyUp);
    if (dir[1] > 0) keys.push_back(kKeyDown);
    if (in.confirm) keys.push_back(kKeyReturn);
    if (in.cancel) keys.push_back(kKeyEscape);
    if (in.pageUp) keys.push_back(kKeyPrior);
    if (in.pageDown) keys.push_back(kKeyNext);
    return keys;
}
