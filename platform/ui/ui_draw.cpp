// Drawing one frame of a dialog with Dear ImGui, in the look of a plain desktop dialog:
// every control at its own pixel rectangle, texts converted from CP936 at this edge.
//
// Index of this file:
// [SECTION] Control texts
// [SECTION] Colours and text layout
// [SECTION] Drawing controls
// [SECTION] The controls of a dialog
// [SECTION] Entry points
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/text/text.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

// ---------------------------------------------------------------------------------------
// [SECTION] Control texts

void ParseControlText(std::string_view cp936, Dialog::Control::Display* display) {
    // For "Save &As" then a tab then "F2", text becomes "Save As", the key range is 5 to 6 and
    // right becomes "F2". All output is gathered in CP936 and converted once at the end.
    std::string plain;
    std::string right;
    // Byte range of the access key in the converted text, end exclusive. It stays -1 when no key
    // is marked, which no byte offset can equal, so nothing is underlined.
    int key_begin = -1, key_end = -1;
    bool after_tab = false;
    for (size_t i = 0; i < cp936.size();) {
        // Stepping by whole characters keeps the two bytes of a double-byte character together, so
        // its second byte is never taken for a mark.
        size_t n = CharLength(cp936, i);
        std::string& out = after_tab ? right : plain;
        char c = cp936[i];
        // Only the first tab splits the text. A later one falls through and is copied into the
        // right part like any other character.
        if (c == '\t' && !after_tab) {
            after_tab = true;
            ++i;
            continue;
        }
        // A "&" as the very last byte has nothing to mark, so it skips this block and is shown as
        // it is.
        if (c == '&' && i + 1 < cp936.size()) {
            char next = cp936[i + 1];
            if (next == '&') {
                out += '&';
                i += 2;
                continue;
            }
            if (next == '@') {
                out += '\n';
                i += 2;
                continue;
            }
            // Only the first mark in the left part becomes the key. A later single "&" is dropped
            // while its letter stays, because i then moves on by one byte and the letter is copied
            // on the next pass.
            if (!after_tab && key_begin < 0) {
                // Measured in UTF-8 bytes of the text before the key.
                size_t m = CharLength(cp936, i + 1);
                // The text grows in conversion: two Chinese characters and "(" are 5 bytes in
                // CP936 but 7 in UTF-8, so a key after them begins at 7. Converting the prefix by
                // itself gives that offset directly.
                std::string before = Cp936ToUtf8(plain);
                std::string key = Cp936ToUtf8(cp936.substr(i + 1, m));
                plain += cp936.substr(i + 1, m);
                key_begin = static_cast<int>(before.size());
                key_end = key_begin + static_cast<int>(key.size());
                i += 1 + m;
                continue;
            }
            ++i;  // a lone "&" shows nothing, as in the old controls
            continue;
        }
        out.append(cp936.substr(i, n));
        i += n;
    }
    display->text = Cp936ToUtf8(plain);
    display->right = Cp936ToUtf8(right);
    display->key_begin = key_begin;
    display->key_end = key_end;
}

void UpdateDisplay(const Dialog::Control& c) {
    // The control is const here but its display is writable, as it is only a cache of the
    // converted text and items.
    Dialog::Control::Display& d = c.display;
    // Conversion runs only when the control's version has moved, not on every frame. A change to
    // text or items that leaves the version alone would therefore not show.
    if (d.version == c.version) return;
    d.version = c.version;
    switch (c.desc.kind) {
        case ControlKind::TextBox:
        case ControlKind::ComboBox:
        case ControlKind::TabControl:
        case ControlKind::Edit:
            // Plain texts: no access keys.
            d.text = Cp936ToUtf8(c.text);
            // The cache is reused from one version to the next, so the fields these kinds do not
            // fill are reset explicitly.
            d.right.clear();
            d.key_begin = d.key_end = -1;
            break;
        default:
            ParseControlText(c.text, &d);
            break;
    }
    // The converted items keep the order and indexes of c.items, so c.selection and the index
    // passed to UserSelect hold for both lists.
    d.items.clear();
    for (const Dialog::Item& item : c.items) d.items.push_back(Cp936ToUtf8(item.text));
}

// ---------------------------------------------------------------------------------------
// [SECTION] Colours and text layout

namespace {

// Faces and edges are used in pairs for each state of a control. kPageFace and kWhite are equal
// but play different parts: kPageFace is also handed down as the background that group box
// captions on a tab page must match.
constexpr ImU32 kFace = IM_COL32(240, 240, 240, 255);
constexpr ImU32 kPageFace = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kInk = IM_COL32(0, 0, 0, 255);
constexpr ImU32 kGreyInk = IM_COL32(109, 109, 109, 255);
constexpr ImU32 kButtonFace = IM_COL32(225, 225, 225, 255);
constexpr ImU32 kButtonEdge = IM_COL32(173, 173, 173, 255);
constexpr ImU32 kHotFace = IM_COL32(229, 241, 251, 255);
constexpr ImU32 kHotEdge = IM_COL32(0, 120, 215, 255);
constexpr ImU32 kPressedFace = IM_COL32(204, 228, 247, 255);
constexpr ImU32 kPressedEdge = IM_COL32(0, 84, 153, 255);
constexpr ImU32 kDisabledFace = IM_COL32(204, 204, 204, 255);
constexpr ImU32 kDisabledEdge = IM_COL32(191, 191, 191, 255);
constexpr ImU32 kBoxEdge = IM_COL32(51, 51, 51, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kGroupEdge = IM_COL32(220, 220, 220, 255);
constexpr ImU32 kChannel = IM_COL32(231, 234, 234, 255);
constexpr ImU32 kChannelEdge = IM_COL32(214, 214, 214, 255);
constexpr ImU32 kThumb = IM_COL32(0, 122, 217, 255);
constexpr ImU32 kTick = IM_COL32(130, 130, 130, 255);
constexpr ImU32 kTabEdge = IM_COL32(217, 217, 217, 255);

// One laid-out line, end exclusive. The pointers lead into the string given to LayoutLines, so a
// line is valid only while that string lives unchanged.
struct Line {
    const char* begin;
    const char* end;
};

// Lines of a text: its breaks, and wrapping at `width` (0: none).
std::vector<Line> LayoutLines(const std::string& text, float width) {
    std::vector<Line> lines;
    ImFont* font = ImGui::GetFont();
    // The word-wrap call takes a scale relative to the font's own size, not a size in pixels.
    float scale = ImGui::GetFontSize() / font->FontSize;
    const char* s = text.c_str();
    const char* end = s + text.size();
    // One pass for each part between breaks. Empty parts still give a line: "a", two breaks and
    // "b" make three lines, and an empty text makes one, so the result is never empty.
    while (true) {
        const char* line_end =
            static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(end - s)));
        if (!line_end) line_end = end;
        const char* p = s;
        do {
            const char* stop = line_end;
            // Without a width, stop remains at the break and the inner loop runs once.
            if (width > 0) {
                stop = font->CalcWordWrapPositionA(scale, p, line_end, width);
                if (stop == p && p < line_end) {  // one character wider than the box
                    // At least one whole UTF-8 character has to be taken here. Otherwise p would
                    // not advance and the loop would add empty lines without end.
                    unsigned int c;
                    stop = p + ImTextCharFromUtf8(&c, p, line_end);
                }
            }
            lines.push_back({p, stop});
            // Spaces at a wrap point belong to neither line, so a wrapped line does not start with
            // a gap. Spaces at the start of the text or after a break are kept.
            p = stop;
            while (p < line_end && *p == ' ') ++p;
        } while (p < line_end);
        if (line_end == end) break;
        s = line_end + 1;
    }
    return lines;
}

float LineHeight() {
    // The two extra pixels are the gap below a line, where the access key's underline goes. Layout
    // and vertical centring both use this height and must agree.
    return ImGui::GetFontSize() + 2.0f;
}

// Draws a converted control text in the box; returns nothing, clips to the box.
void DrawControlText(const Dialog::Control::Display& d, ImVec2 min, ImVec2 max, ImU32 color,
                     uint32_t align, bool wrap, bool centre_vertically) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    float size = ImGui::GetFontSize();
    float width = max.x - min.x;
    // The lines point into d.text, which must stay unchanged until drawing is done.
    std::vector<Line> lines = LayoutLines(d.text, wrap ? width : 0);
    float y = min.y;
    // The added 1 is half the gap that LineHeight puts below the glyphs. With a font size of 12 in
    // a box 20 high, (20 - 14) / 2 + 1 gives 4, leaving 4 pixels above and below the glyphs.
    if (centre_vertically)
        y = min.y + std::floor((max.y - min.y - lines.size() * LineHeight()) / 2 + 1);
    // The clip is intersected with the current one, so text cannot leave an enclosing clip area
    // either.
    dl->PushClipRect(min, max, true);
    const char* base = d.text.c_str();
    for (const Line& line : lines) {
        float w = font->CalcTextSizeA(size, FLT_MAX, 0, line.begin, line.end).x;
        float x = min.x;
        // With neither style the text starts at the left. If both are set, the right alignment
        // wins because it is tested last.
        if (align & kStyleCenter) x = min.x + std::floor((width - w) / 2);
        if (align & kStyleRight) x = max.x - w;
        dl->AddText(font, size, ImVec2(x, y), color, line.begin, line.end);
        // The key is stored as an offset in the whole text, so each line's range is turned into
        // offsets as well. Only the line that holds the key draws the underline.
        int b = static_cast<int>(line.begin - base), e = static_cast<int>(line.end - base);
        if (d.key_begin >= b && d.key_begin < e) {
            float ux = x + font->CalcTextSizeA(size, FLT_MAX, 0, line.begin, base + d.key_begin).x;
            float uw =
                font->CalcTextSizeA(size, FLT_MAX, 0, base + d.key_begin, base + d.key_end).x;
            // The half pixel puts the one-pixel line on pixel centres, just below the glyphs.
            float uy = y + size + 0.5f;
            dl->AddLine(ImVec2(ux, uy), ImVec2(ux + uw, uy), color, 1.0f);
        }
        y += LineHeight();
    }
    // The part after the tab is drawn once, against the right edge, whatever the alignment of the
    // main text. It is not wrapped.
    if (!d.right.empty()) {
        float w = font->CalcTextSizeA(size, FLT_MAX, 0, d.right.c_str()).x;
        float ry = centre_vertically ? std::floor((min.y + max.y - LineHeight()) / 2 + 1) : min.y;
        dl->AddText(font, size, ImVec2(max.x - w, ry), color, d.right.c_str());
    }
    dl->PopClipRect();
}

void DrawFocusRing(ImVec2 min, ImVec2 max) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = IM_COL32(0, 0, 0, 200);
    // Filling one pixel and skipping the next gives the dotted look. The horizontal edges come
    // first, then the vertical ones.
    for (float x = min.x; x < max.x; x += 2) {
        dl->AddRectFilled(ImVec2(x, min.y), ImVec2(x + 1, min.y + 1), c);
        dl->AddRectFilled(ImVec2(x, max.y - 1), ImVec2(x + 1, max.y), c);
    }
    for (float y = min.y; y < max.y; y += 2) {
        dl->AddRectFilled(ImVec2(min.x, y), ImVec2(min.x + 1, y + 1), c);
        dl->AddRectFilled(ImVec2(max.x - 1, y), ImVec2(max.x, y + 1), c);
    }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Drawing controls

// The slider being dragged with the mouse: only one at a time.
struct SliderDrag {
    const Dialog* dialog = nullptr;
    int id = 0;
    // False when the press fell beside the thumb. Moving the pointer then tracks nothing, but the
    // release still sends EndScroll.
    bool on_thumb = false;
    float grab = 0;  // pointer x minus the thumb's centre when it was grabbed
};
SliderDrag g_drag;

// Room left at both ends of the slider so that the thumb, 5.5 pixels to each side of its centre,
// stays inside the rectangle at the smallest and largest position.
constexpr float kSliderInset = 8;
constexpr float kThumbWidth = 11;
constexpr float kThumbHeight = 18;

float ThumbCentre(const Dialog::Control& c, float x, float w) {
    // For a slider 116 wide at x 0, the span is 100, so position 5 in a range of 0 to 10 puts the
    // centre at 58. An empty range puts the thumb at the left end.
    float span = std::max(1.0f, w - 2 * kSliderInset);
    float t =
        c.max > c.min ? static_cast<float>(c.pos - c.min) / static_cast<float>(c.max - c.min) : 0;
    return std::floor(x + kSliderInset + t * span);
}

int PositionAt(const Dialog::Control& c, float x, float w, float pointer) {
    // This is the inverse of ThumbCentre and must use the same inset and span. The lower bound of
    // 1 also avoids a division by zero on very narrow sliders.
    float span = std::max(1.0f, w - 2 * kSliderInset);
    // A pointer past either end gives the end position. With the span of 100 above, pointer 64
    // gives 0.56 of a range of 10, which rounds to 6.
    float t = std::clamp((pointer - x - kSliderInset) / span, 0.0f, 1.0f);
    return c.min + static_cast<int>(std::lround(t * static_cast<float>(c.max - c.min)));
}

// What stays the same through one drawing pass, including the nested page. top is the outermost
// parent, and rects may be null when the caller wants no rectangles.
struct Frame {
    Dialog* top;
    DrawnRects* rects;
    bool show_focus;
};

// Whether the dialog being drawn is still the one shown (a user action may close a page).
bool StillShown(const Frame& f, const Dialog& d) {
    // Only the address of d is used, so the test does not read a page that may be gone. It belongs
    // after a user action and before d or its controls are touched again.
    return !f.top->Ended() && (&d == f.top || f.top->Page() == &d);
}

void DrawButton(Dialog& d, const Dialog::Control& c, ImVec2 p, ImVec2 q, const Frame& f) {
    // ImGui handles only the input here and draws nothing. The short label is enough because
    // DrawControls has pushed the control's id around it.
    bool pressed = ImGui::InvisibleButton("b", ImVec2(q.x - p.x, q.y - p.y));
    bool hot = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 face = kButtonFace, edge = kButtonEdge;
    if (!c.enabled) {
        face = kDisabledFace;
        edge = kDisabledEdge;
    } else if (held && hot) {
        face = kPressedFace;
        edge = kPressedEdge;
    } else if (hot) {
        face = kHotFace;
        edge = kHotEdge;
    } else if (c.desc.kind == ControlKind::DefaultButton) {
        edge = kHotEdge;
    }
    dl->AddRectFilled(p, q, face);
    dl->AddRect(p, q, edge);
    // A second frame one pixel further in makes the default button's border two pixels thick.
    if (c.desc.kind == ControlKind::DefaultButton && c.enabled)
        dl->AddRect(ImVec2(p.x + 1, p.y + 1), ImVec2(q.x - 1, q.y - 1), edge);
    DrawControlText(c.display, ImVec2(p.x + 3, p.y), ImVec2(q.x - 3, q.y),
                    c.enabled ? kInk : kGreyInk, kStyleCenter, false, true);
    if (f.show_focus && d.FocusedControl() == c.desc.id)
        DrawFocusRing(ImVec2(p.x + 3, p.y + 3), ImVec2(q.x - 3, q.y - 3));
    // The action comes last because the click may end the dialog, after which d and c must not be
    // used. Focus moves first, so the click is handled with the button already focused.
    if (pressed) {
        d.SetFocus(c.desc.id);
        d.UserClick(c.desc.id);
    }
}

void DrawCheck(Dialog& d, const Dialog::Control& c, ImVec2 p, ImVec2 q, const Frame& f) {
    // The whole rectangle reacts, so a click on the label counts like one on the box.
    bool pressed = ImGui::InvisibleButton("c", ImVec2(q.x - p.x, q.y - p.y));
    bool hot = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float box = 13;
    // Rounding down keeps the box on whole pixels: between y 10 and 30, (40 - 13) / 2 is 13.5 and
    // the box starts at 13.
    ImVec2 b0(p.x, std::floor((p.y + q.y - box) / 2));
    ImVec2 b1(b0.x + box, b0.y + box);
    ImU32 edge = !c.enabled ? kDisabledEdge : (hot ? kHotEdge : kBoxEdge);
    ImU32 fill = !c.enabled ? kFace : (held && hot ? kPressedFace : kWhite);
    ImU32 mark = c.enabled ? kInk : kGreyInk;
    if (c.desc.kind == ControlKind::RadioButton) {
        ImVec2 centre(b0.x + box / 2, b0.y + box / 2);
        dl->AddCircleFilled(centre, box / 2, fill, 20);
        dl->AddCircle(centre, box / 2 - 0.5f, edge, 20);
        if (c.checked) dl->AddCircleFilled(centre, 3.5f, mark, 16);
    } else {
        dl->AddRectFilled(b0, b1, fill);
        dl->AddRect(b0, b1, edge);
        if (c.checked) {
            ImVec2 pts[3] = {ImVec2(b0.x + 3, b0.y + 6.5f), ImVec2(b0.x + 5.5f, b0.y + 9.5f),
                             ImVec2(b0.x + 10, b0.y + 3.5f)};
            dl->AddPolyline(pts, 3, mark, 0, 1.6f);
        }
    }
    float text_x = p.x + box + 5;
    DrawControlText(c.display, ImVec2(text_x, p.y), q, c.enabled ? kInk : kGreyInk, 0, false, true);
    // The ring goes around the label, not the whole rectangle, and is cut at the control's right
    // edge when the label is longer.
    if (f.show_focus && d.FocusedControl() == c.desc.id) {
        float w = ImGui::CalcTextSize(c.display.text.c_str()).x;
        float cy = std::floor((p.y + q.y - LineHeight()) / 2);
        DrawFocusRing(ImVec2(text_x - 2, cy),
                      ImVec2(std::min(q.x, text_x + w + 2), cy + LineHeight() + 1));
    }
    // c.checked is not changed here. The dialog is told of the click and decides what it means,
    // which may include closing, so this stays the last step.
    if (pressed) {
        d.SetFocus(c.desc.id);
        d.UserClick(c.desc.id);
    }
}

void DrawSlider(Dialog& d, const Dialog::Control& c, ImVec2 p, ImVec2 q, const Frame& f) {
    float w = q.x - p.x;
    ImGui::InvisibleButton("s", ImVec2(w, q.y - p.y));
    bool hot = ImGui::IsItemHovered();
    int id = c.desc.id;
    float mouse_x = ImGui::GetIO().MousePos.x;
    // True only in the frame of the press, which decides once whether this is a drag of the thumb
    // or a page step.
    if (ImGui::IsItemActivated()) {
        d.SetFocus(id);
        float centre = ThumbCentre(c, p.x, w);
        // A press within 6.5 pixels of the centre counts as on the thumb, one pixel more than half
        // its width.
        g_drag = SliderDrag{&d, id, std::fabs(mouse_x - centre) <= kThumbWidth / 2 + 1,
                            mouse_x - centre};
        if (!g_drag.on_thumb) {
            // A press beside the thumb moves it one page toward the pointer.
            int page = std::max(1, (c.max - c.min) / 5);
            bool up = mouse_x < centre;
            d.UserScroll(id, up ? ScrollCode::PageUp : ScrollCode::PageDown,
                         c.pos + (up ? -page : page));
            if (!StillShown(f, d)) return;
        }
    }
    // Tested after the press was handled, so a drag that began in this frame already counts.
    bool dragging = g_drag.dialog == &d && g_drag.id == id;
    if (dragging && ImGui::IsItemActive() && g_drag.on_thumb) {
        // Taking off the grab offset keeps the thumb from jumping under the pointer. Grabbed 3
        // pixels right of its centre, a pointer at 61 stands for a centre at 58.
        int pos = PositionAt(c, p.x, w, mouse_x - g_drag.grab);
        // A pointer that rests, or moves by less than one position, sends no further ThumbTrack.
        if (pos != c.pos) {
            d.UserScroll(id, ScrollCode::ThumbTrack, pos);
            if (!StillShown(f, d)) return;
        }
    }
    // On release a thumb drag sends ThumbPosition and then EndScroll, and a page step sends only
    // EndScroll. The drag is cleared before these calls, since either may end the dialog and leave
    // this function early.
    if (dragging && ImGui::IsItemDeactivated()) {
        bool thumb = g_drag.on_thumb;
        g_drag = SliderDrag{};
        if (thumb) d.UserScroll(id, ScrollCode::ThumbPosition, c.pos);
        if (!StillShown(f, d)) return;
        d.UserScroll(id, ScrollCode::EndScroll, c.pos);
        if (!StillShown(f, d)) return;
    }
    // Drawing follows the input, so a position changed by the calls above already shows in this
    // frame.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The channel's middle matches the thumb's: the thumb starts at p.y + 1 and is 18 high, so its
    // middle is at p.y + 10.
    float cy = p.y + 10;
    dl->AddRectFilled(ImVec2(p.x + kSliderInset - 2, cy - 2),
                      ImVec2(q.x - kSliderInset + 2, cy + 2), kChannel);
    dl->AddRect(ImVec2(p.x + kSliderInset - 2, cy - 2), ImVec2(q.x - kSliderInset + 2, cy + 2),
                kChannelEdge);
    // Ticks are left out for an empty range or when there would be more than about 200 of them.
    if (c.ticks > 0 && c.max > c.min && (c.max - c.min) / c.ticks <= 200) {
        for (int v = c.min;; v += c.ticks) {
            // The last tick is pulled back to the maximum, so both ends are marked: a range of 0
            // to 10 with a tick every 4 gives 0, 4, 8 and 10.
            if (v > c.max) v = c.max;
            // A copy with another position lets ThumbCentre place the tick, so it lines up with
            // the thumb when the thumb stands there.
            Dialog::Control at = c;
            at.pos = v;
            float tx = ThumbCentre(at, p.x, w);
            dl->AddLine(ImVec2(tx + 0.5f, p.y + 22), ImVec2(tx + 0.5f, p.y + 26), kTick);
            if (v == c.max) break;
        }
    }
    float tx = ThumbCentre(c, p.x, w);
    ImU32 thumb = !c.enabled ? kDisabledFace : (hot || dragging ? kPressedEdge : kThumb);
    // Five pixels to the left of tx leaves five to the right of its column, so the thumb's middle
    // pixel is the one the ticks are drawn on.
    ImVec2 t0(tx - std::floor(kThumbWidth / 2), p.y + 1);
    dl->AddRectFilled(t0, ImVec2(t0.x + kThumbWidth, t0.y + kThumbHeight), thumb, 2.0f);
    if (f.show_focus && d.FocusedControl() == id) DrawFocusRing(p, q);
}

void DrawCombo(Dialog& d, const Dialog::Control& c, ImVec2 p, ImVec2 q, const Frame& f) {
    ImGui::SetNextItemWidth(q.x - p.x);
    const char* preview = "";
    // No selection, or one outside the list, shows an empty field.
    if (c.selection >= 0 && c.selection < static_cast<int>(c.display.items.size()))
        preview = c.display.items[static_cast<size_t>(c.selection)].c_str();
    // The choice is only noted in the loop. UserSelect may change the items or end the dialog, so
    // it has to wait until the popup is closed off and the list is no longer being read.
    int chosen = -1;
    if (ImGui::BeginCombo("##c", preview, ImGuiComboFlags_HeightLarge)) {
        for (size_t i = 0; i < c.display.items.size(); ++i) {
            // The index keeps items with the same text apart, as ImGui would otherwise derive the
            // same id for them.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(c.display.items[i].c_str(), static_cast<int>(i) == c.selection))
                chosen = static_cast<int>(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemActivated()) d.SetFocus(c.desc.id);
    // The ring follows ImGui's frame height, because the combo is drawn at that height and not at
    // the control's own. The right end is left free for the arrow.
    if (f.show_focus && d.FocusedControl() == c.desc.id)
        DrawFocusRing(ImVec2(p.x + 3, p.y + 3),
                      ImVec2(q.x - 22, p.y + ImGui::GetFrameHeight() - 3));
    if (chosen >= 0) {
        d.SetFocus(c.desc.id);
        d.UserSelect(c.desc.id, chosen);
    }
}

void DrawTabs(Dialog& d, const Dialog::Control& c, ImVec2 p, ImVec2 q, const Frame& f) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float strip = static_cast<float>(kTabStripHeight);
    // The page body is drawn before the tabs, so that the selected tab can cover a piece of its
    // top edge.
    dl->AddRectFilled(ImVec2(p.x, p.y + strip - 1), q, kPageFace);
    dl->AddRect(ImVec2(p.x, p.y + strip - 1), q, kTabEdge);
    float x = p.x;
    int chosen = -1;
    for (size_t i = 0; i < c.display.items.size(); ++i) {
        const std::string& text = c.display.items[i];
        // The tab is as wide as its text plus 7 pixels on each side.
        float w = std::floor(ImGui::CalcTextSize(text.c_str()).x) + 14;
        bool selected = static_cast<int>(i) == c.selection;
        // The selected tab starts two pixels higher and reaches one pixel lower, over the body's
        // top edge, so it joins the page. The others stop just above that edge.
        ImVec2 t0(x, selected ? p.y : p.y + 2), t1(x + w, p.y + strip - (selected ? 0 : 1));
        // Each tab is placed by hand, since ImGui would put the next button on a new line. The
        // button covers the full strip height, including the two pixels above an unselected tab.
        ImGui::SetCursorScreenPos(ImVec2(x, p.y));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("t", ImVec2(w, strip))) chosen = static_cast<int>(i);
        bool hot = ImGui::IsItemHovered();
        ImGui::PopID();
        dl->AddRectFilled(t0, t1, selected ? kPageFace : (hot ? kHotFace : kFace));
        dl->AddLine(ImVec2(t0.x, t1.y), t0, kTabEdge);
        dl->AddLine(t0, ImVec2(t1.x, t0.y), kTabEdge);
        dl->AddLine(ImVec2(t1.x, t0.y), t1, kTabEdge);
        dl->AddText(ImVec2(x + 7, t0.y + std::floor((t1.y - t0.y - ImGui::GetFontSize()) / 2)),
                    c.enabled ? kInk : kGreyInk, text.c_str());
        if (selected && f.show_focus && d.FocusedControl() == c.desc.id)
            DrawFocusRing(ImVec2(t0.x + 3, t0.y + 3), ImVec2(t1.x - 3, t1.y - 3));
        x += w;
    }
    // Reported after the loop because the dialog may change its items or close. The strip was
    // drawn with the old selection, so the new tab looks selected from the next frame.
    if (chosen >= 0) {
        d.SetFocus(c.desc.id);
        d.UserSelect(c.desc.id, chosen);
    }
}

void DrawEdit(Dialog& d, const Dialog::Control& c, ImVec2 p, ImVec2 q, const Frame& f) {
    // The field shows its text and takes the focus; no typing is handled here.
    ImGui::InvisibleButton("e", ImVec2(q.x - p.x, q.y - p.y));
    if (ImGui::IsItemActivated()) {
        d.SetFocus(c.desc.id);  // on the press, as edits took the focus
        // Moving the focus alone may lead the dialog to close, so the check comes before anything
        // more is read from d or c.
        if (!StillShown(f, d)) return;
    }
    // Read after the press was handled, so the edge can show the new focus in the same frame.
    const bool focused = d.FocusedControl() == c.desc.id;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, q, c.enabled ? kWhite : kFace);
    dl->AddRect(p, q, !c.enabled ? kDisabledEdge : focused ? kHotEdge : kButtonEdge);
    DrawControlText(c.display, ImVec2(p.x + 3, p.y), ImVec2(q.x - 3, q.y),
                    c.enabled ? kInk : kGreyInk, c.desc.style & (kStyleCenter | kStyleRight), false,
                    true);
}

void DrawCanvas(const Dialog::Control& c, ImVec2 p, ImVec2 q) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(p, q, true);
    // Rectangles are relative to the canvas corner and drawn in order, so later ones cover earlier
    // ones. Whatever passes the canvas edge is clipped.
    for (const CanvasRect& r : c.canvas) {
        // The colour is packed with red in the high byte: 0x0078D7 gives 0, 120, 215.
        const ImU32 color = IM_COL32((r.rgb >> 16) & 0xFF, (r.rgb >> 8) & 0xFF, r.rgb & 0xFF, 255);
        dl->AddRectFilled(
            ImVec2(p.x + static_cast<float>(r.left), p.y + static_cast<float>(r.top)),
            ImVec2(p.x + static_cast<float>(r.right), p.y + static_cast<float>(r.bottom)), color);
    }
    dl->PopClipRect();
}

// ---------------------------------------------------------------------------------------
// [SECTION] The controls of a dialog

void DrawControls(Dialog& d, float ox, float oy, ImU32 background, const Frame& f);

void DrawControl(Dialog& d, const Dialog::Control& c, float ox, float oy, ImU32 background,
                 const Frame& f) {
    // Control positions are relative to their dialog or page, and the origin turns them into
    // screen coordinates.
    ImVec2 p(ox + static_cast<float>(c.desc.x), oy + static_cast<float>(c.desc.y));
    ImVec2 q(p.x + static_cast<float>(c.desc.width), p.y + static_cast<float>(c.desc.height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 ink = c.enabled ? kInk : kGreyInk;
    // ImGui places the next item at its cursor, so this must come before the drawing functions
    // that create items.
    ImGui::SetCursorScreenPos(p);
    switch (c.desc.kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            DrawButton(d, c, p, q, f);
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            DrawCheck(d, c, p, q, f);
            break;
        case ControlKind::Slider:
            DrawSlider(d, c, p, q, f);
            break;
        case ControlKind::ComboBox:
            DrawCombo(d, c, p, q, f);
            break;
        case ControlKind::TabControl:
            DrawTabs(d, c, p, q, f);
            break;
        case ControlKind::Edit:
            DrawEdit(d, c, p, q, f);
            break;
        case ControlKind::Canvas:
            DrawCanvas(c, p, q);
            break;
        case ControlKind::Label:
            // Labels wrap and start at the top, unlike the single centred line in buttons and
            // edits.
            DrawControlText(c.display, p, q, ink, c.desc.style & (kStyleCenter | kStyleRight), true,
                            false);
            break;
        case ControlKind::GroupBox: {
            // The frame starts half a text height down, so its top edge runs through the middle of
            // the caption.
            float half = std::floor(ImGui::GetFontSize() / 2);
            dl->AddRect(ImVec2(p.x, p.y + half), q, kGroupEdge);
            float w = ImGui::CalcTextSize(c.display.text.c_str()).x;
            // The caption's patch of background breaks the frame line behind the text, so its
            // colour must match what the box lies on. Without a caption the frame stays whole.
            if (w > 0) {
                dl->AddRectFilled(ImVec2(p.x + 6, p.y), ImVec2(p.x + 10 + w, p.y + LineHeight()),
                                  background);
                DrawControlText(c.display, ImVec2(p.x + 8, p.y),
                                ImVec2(p.x + 10 + w, p.y + LineHeight()), ink, 0, false, false);
            }
            break;
        }
        // Wrapped like a text box but without scrolling: text that does not fit is cut off at the
        // bottom.
        case ControlKind::HelpBox:
            dl->AddRectFilled(p, q, kWhite);
            dl->AddRect(p, q, kButtonEdge);
            DrawControlText(c.display, ImVec2(p.x + 5, p.y + 4), ImVec2(q.x - 5, q.y - 3), ink, 0,
                            true, false);
            break;
        case ControlKind::TextBox: {
            // Read-only: the lines wrap at the box's width and scroll.
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(kWhite));
            ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(kButtonEdge));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 4));
            ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
            ImGui::BeginChild("t", ImVec2(q.x - p.x, q.y - p.y), true);
            // Pushed inside the child and popped before it ends, so it is not part of the two
            // colours popped afterwards. Pushes and pops have to balance here, or the styles leak
            // into the next controls.
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(ink));
            ImGui::PushTextWrapPos(0.0f);
            // The unformatted call shows a "%" in the text as it is.
            ImGui::TextUnformatted(c.display.text.c_str(),
                                   c.display.text.c_str() + c.display.text.size());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::EndChild();
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor(2);
            break;
        }
    }
}

void DrawControls(Dialog& d, float ox, float oy, ImU32 background, const Frame& f) {
    // The dialog's address is part of every id below, so a page may use the same control ids as
    // its parent.
    ImGui::PushID(&d);
    const std::vector<Dialog::Control>& controls = d.Controls();
    int hovered = 0;
    for (const Dialog::Control& c : controls) {
        // A hidden control gets no input and no rectangle, and a hidden tab control also leaves
        // out its page.
        if (!c.visible) continue;
        // The drawing functions read c.display, so it must be brought up to date first.
        UpdateDisplay(c);
        ImGui::PushID(c.desc.id);
        ImGui::BeginDisabled(!c.enabled);
        DrawControl(d, c, ox, oy, background, f);
        // Labels, group boxes, help boxes and canvases create no ImGui item, so the hover test
        // would answer for an earlier one. For tabs it would cover only the last tab.
        bool interactive =
            c.desc.kind != ControlKind::Label && c.desc.kind != ControlKind::GroupBox &&
            c.desc.kind != ControlKind::HelpBox && c.desc.kind != ControlKind::TabControl &&
            c.desc.kind != ControlKind::Canvas;
        if (interactive && ImGui::IsItemHovered()) hovered = c.desc.id;
        // Both scopes are closed before the check below, so the early return has only the dialog's
        // own id left to pop.
        ImGui::EndDisabled();
        ImGui::PopID();
        if (!StillShown(f, d)) {
            ImGui::PopID();
            return;
        }
        // The key includes the dialog, so equal ids in a page and its parent do not overwrite each
        // other.
        if (f.rects)
            (*f.rects)[{&d, c.desc.id}] =
                DrawnRect{ox + static_cast<float>(c.desc.x), oy + static_cast<float>(c.desc.y),
                          static_cast<float>(c.desc.width), static_cast<float>(c.desc.height)};
        // A dialog that names itself as its page is skipped, since drawing it would recurse
        // without end.
        if (c.desc.kind == ControlKind::TabControl && d.Page() && d.Page() != &d) {
            // The page lies inside the tab control, below its strip.
            Dialog* page = d.Page();
            DrawControls(*page, ox + static_cast<float>(c.desc.x) + 2,
                         oy + static_cast<float>(c.desc.y + kTabStripHeight) + 1, kPageFace, f);
            // Checked again because the action may have come from a control on the page, and the
            // loop would go on reading this dialog's controls.
            if (!StillShown(f, d)) {
                ImGui::PopID();
                return;
            }
        }
    }
    // Sent once per dialog in each completed pass, with 0 when nothing is hovered. It pauses while
    // the left button is down, so a drag across other controls does not change the hover.
    if (!ImGui::IsMouseDown(0)) d.UserHover(hovered);
    ImGui::PopID();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Entry points

void ResetDrawState() {
    // A drag knows its dialog only by address, which a later dialog may receive again. Clearing it
    // keeps an old drag from matching a new slider.
    g_drag = SliderDrag{};
}

void DrawDialogControls(Dialog& dialog, float origin_x, float origin_y, DrawnRects* rects,
                        bool show_focus) {
    // The walk up to the outermost parent lets a page be drawn by itself and still be checked
    // against the dialog that shows it.
    Dialog* top = &dialog;
    while (top->Parent()) top = top->Parent();
    Frame f{top, rects, show_focus};
    // Cleared once here and not in DrawControls, because the nested page adds to the same map.
    if (rects) rects->clear();
    DrawControls(dialog, origin_x, origin_y, kFace, f);
    // A slider that was hidden or closed during a drag no longer sees its release. With the button
    // up and no item active, the leftover drag is dropped without sending EndScroll.
    if (!ImGui::IsMouseDown(0) && g_drag.dialog && !ImGui::IsAnyItemActive()) g_drag = SliderDrag{};
}

}  // namespace platform::ui
