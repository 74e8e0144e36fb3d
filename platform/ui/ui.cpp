// The dialog model: controls, their states, and what a user's action does to them.
//
// Index of this file:
// [SECTION] Access keys
// [SECTION] Controls and their states
// [SECTION] Pages, the end and the position
// [SECTION] User actions
// [SECTION] Focus and keys
#include "platform/ui/ui.h"

#include <algorithm>

#include "platform/text/text.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

// ---------------------------------------------------------------------------------------
// [SECTION] Access keys

char AccessKey(std::string_view cp936) {
    // Steps over whole characters and stops at the first real mark. In "a && &b" the pair at 2 and
    // 3 is skipped, then the "&" at 5 yields 'B'. A final "&" marks nothing.
    for (size_t i = 0; i < cp936.size(); i += CharLength(cp936, i)) {
        if (cp936[i] != '&' || i + 1 >= cp936.size()) continue;
        char next = cp936[i + 1];
        if (next == '&' || next == '@') {
            ++i;
            continue;
        }
        // A double-byte character cannot be an access key; the search ends here, and a later "&X"
        // is not considered.
        if (IsLeadByte(static_cast<unsigned char>(next))) return 0;
        return (next >= 'a' && next <= 'z') ? static_cast<char>(next - 'a' + 'A') : next;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Controls and their states

Dialog::Dialog(std::string title, int width, int height, const std::vector<ControlDesc>& controls)
    : title_(std::move(title)), width_(width), height_(height) {
    // Pointers from Find point into this vector, and UserClick derives an index from one, so the
    // controls must stay in place once built.
    controls_.reserve(controls.size());
    for (const ControlDesc& desc : controls) {
        Control c;
        c.desc = desc;
        c.text = desc.text ? desc.text : "";
        c.visible = !(desc.style & kStyleHidden);
        c.enabled = !(desc.style & kStyleDisabled);
        controls_.push_back(std::move(c));
    }
}

// A page still open is freed here without its OnDestroy; ClosePage is what runs that.
Dialog::~Dialog() = default;

void Dialog::SetTitle(std::string_view cp936) {
    title_ = std::string(cp936);
    ++text_version_;
    if (parent_) ++parent_->text_version_;
}

// A linear search: of several controls sharing an id, only the first is reached. The setters
// ignore an unknown id, and the getters answer with a default.
Dialog::Control* Dialog::Find(int id) {
    for (Control& c : controls_)
        if (c.desc.id == id) return &c;
    return nullptr;
}

const Dialog::Control* Dialog::Find(int id) const {
    for (const Control& c : controls_)
        if (c.desc.id == id) return &c;
    return nullptr;
}

// The control's own version makes the drawing convert its texts again, while the dialog's version,
// passed on to the parent, signals that glyphs may be needed.
void Dialog::TextChanged(Control& c) {
    ++c.version;
    ++text_version_;
    if (parent_) ++parent_->text_version_;
}

void Dialog::SetText(int id, std::string_view cp936) {
    Control* c = Find(id);
    // An equal text leaves the versions alone, so setting the same text repeatedly costs no new
    // conversion.
    if (!c || c->text == cp936) return;
    c->text = std::string(cp936);
    TextChanged(*c);
}

std::string Dialog::Text(int id) const {
    const Control* c = Find(id);
    return c ? c->text : std::string();
}

void Dialog::Enable(int id, bool enabled) {
    if (Control* c = Find(id)) c->enabled = enabled;
}

bool Dialog::IsEnabled(int id) const {
    const Control* c = Find(id);
    return c && c->enabled;
}

void Dialog::Show(int id, bool shown) {
    if (Control* c = Find(id)) c->visible = shown;
}

bool Dialog::IsVisible(int id) const {
    const Control* c = Find(id);
    return c && c->visible;
}

void Dialog::SetCheck(int id, bool checked) {
    if (Control* c = Find(id)) c->checked = checked;
}

bool Dialog::IsChecked(int id) const {
    const Control* c = Find(id);
    return c && c->checked;
}

void Dialog::SetSliderRange(int id, int min, int max) {
    Control* c = Find(id);
    if (!c) return;
    c->min = min;
    // A maximum below the minimum is raised to it, since std::clamp needs an ordered range here
    // and in the later position changes. With the position at 80, a new range of 10 to 50 moves it
    // to 50.
    c->max = std::max(min, max);
    c->pos = std::clamp(c->pos, c->min, c->max);
}

void Dialog::SetSliderTicks(int id, int frequency) {
    if (Control* c = Find(id)) c->ticks = std::max(0, frequency);
}

void Dialog::SetSliderPos(int id, int position) {
    if (Control* c = Find(id)) c->pos = std::clamp(position, c->min, c->max);
}

int Dialog::SliderPos(int id) const {
    const Control* c = Find(id);
    return c ? c->pos : 0;
}

int Dialog::SliderMin(int id) const {
    const Control* c = Find(id);
    return c ? c->min : 0;
}

int Dialog::SliderMax(int id) const {
    const Control* c = Find(id);
    return c ? c->max : 0;
}

void Dialog::ClearItems(int id) {
    Control* c = Find(id);
    if (!c) return;
    c->items.clear();
    // The old index would point at an item that is gone. Adding items does not select one, so the
    // caller does that afterwards.
    c->selection = -1;
    TextChanged(*c);
}

int Dialog::AddItem(int id, std::string_view cp936, intptr_t data) {
    Control* c = Find(id);
    if (!c) return -1;
    c->items.push_back(Item{std::string(cp936), data});
    TextChanged(*c);
    return static_cast<int>(c->items.size()) - 1;
}

int Dialog::ItemCount(int id) const {
    const Control* c = Find(id);
    return c ? static_cast<int>(c->items.size()) : 0;
}

std::string Dialog::ItemText(int id, int index) const {
    const Control* c = Find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
    return c->items[static_cast<size_t>(index)].text;
}

intptr_t Dialog::ItemData(int id, int index) const {
    const Control* c = Find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return 0;
    return c->items[static_cast<size_t>(index)].data;
}

void Dialog::SetSelection(int id, int index) {
    Control* c = Find(id);
    if (!c) return;
    c->selection = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
}

int Dialog::Selection(int id) const {
    const Control* c = Find(id);
    return c ? c->selection : -1;
}

void Dialog::AttachHelpText(int id, std::string_view cp936) {
    if (Control* c = Find(id)) c->help = std::string(cp936);
}

void Dialog::SetCanvas(int id, std::vector<CanvasRect> rects) {
    if (Control* c = Find(id)) c->canvas = std::move(rects);
}

const std::vector<CanvasRect>& Dialog::Canvas(int id) const {
    // Gives an unknown id something to refer to that outlives the call, as the result is a
    // reference.
    static const std::vector<CanvasRect> kNothing;
    const Control* c = Find(id);
    return c ? c->canvas : kNothing;
}

void Dialog::SetTimer(int id, int period_ms) {
    // A period of zero or less becomes 1 ms. Setting an existing id restarts its wait from now
    // instead of adding a second timer.
    period_ms = std::max(1, period_ms);
    const int64_t due = DialogClockMs() + period_ms;
    for (Timer& t : timers_) {
        if (t.id == id) {
            t.period_ms = period_ms;
            t.due_ms = due;
            return;
        }
    }
    timers_.push_back(Timer{id, period_ms, due});
}

void Dialog::KillTimer(int id) {
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

bool Dialog::HasTimer(int id) const {
    return std::any_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
}

void* Dialog::InputWindow() const {
    // A page has no window of its own, so the question goes to the top dialog's surface.
    const Dialog* top = this;
    while (top->parent_) top = top->parent_;
    return top->surface_ ? SurfaceInputWindow(*top->surface_) : nullptr;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Pages, the end and the position

Dialog* Dialog::OpenPage(int tab_id, std::unique_ptr<Dialog> page,
                         std::unique_ptr<DialogProc> proc) {
    // The old page goes first, even when the new one is null, so passing a null page simply closes
    // the current one.
    ClosePage();
    if (!page) return nullptr;
    page_ = std::move(page);
    page_proc_ = std::move(proc);
    page_->parent_ = this;
    page_->surface_ = surface_;
    page_->proc_ = page_proc_.get();
    page_tab_ = tab_id;
    ++text_version_;
    // OnInit comes last because it may already use the page's parent, surface and procedure, all
    // set above.
    if (page_proc_) page_proc_->OnInit(*page_);
    return page_.get();
}

void Dialog::ClosePage() {
    if (!page_) return;
    // Both are moved out before OnDestroy, so Page() is already null during it and a nested
    // ClosePage returns at once. The procedure, declared second, is freed before its dialog.
    std::unique_ptr<Dialog> page = std::move(page_);
    std::unique_ptr<DialogProc> proc = std::move(page_proc_);
    // Its OnDestroy still finds its parent.
    if (proc) proc->OnDestroy(*page);
    ++text_version_;
}

void Dialog::End(int result) {
    Dialog* top = this;
    while (top->parent_) top = top->parent_;
    // The first result stands and later calls change nothing. Called on a page, this ends the top
    // dialog, and the page's own Ended() stays false.
    if (top->ended_) return;
    top->ended_ = true;
    top->result_ = result;
}

bool Dialog::Position(int* x, int* y) const {
    const Dialog* top = this;
    while (top->parent_) top = top->parent_;
    return top->surface_ && SurfacePosition(*top->surface_, x, y);
}

void Dialog::MoveTo(int x, int y) {
    Dialog* top = this;
    while (top->parent_) top = top->parent_;
    if (top->surface_) MoveSurface(*top->surface_, x, y);
}

// ---------------------------------------------------------------------------------------
// [SECTION] User actions

void Dialog::Send(int id, ui::Notify code) {
    // Events go to the procedure of the dialog that holds the control: a page's controls report to
    // the page's procedure, not to the parent's.
    if (proc_) proc_->OnCommand(*this, id, code);
}

namespace {

bool Usable(const Dialog::Control* c) {
    return c && c->enabled && c->visible;
}

bool Focusable(const Dialog::Control& c) {
    if (!c.enabled || !c.visible) return false;
    switch (c.desc.kind) {
        case ControlKind::GroupBox:
        case ControlKind::Label:
        case ControlKind::HelpBox:
        case ControlKind::Canvas:
            return false;
        default:
            return true;
    }
}

}  // namespace

void Dialog::UserClick(int id) {
    Control* c = Find(id);
    if (!Usable(c)) return;
    switch (c->desc.kind) {
        case ControlKind::CheckBox:
            c->checked = !c->checked;
            break;
        case ControlKind::RadioButton: {
            // The group runs from the last group start up to the next one.
            size_t index = static_cast<size_t>(c - controls_.data());
            // Walks back to the group's start, then clears forward. With radio buttons A (group
            // start), B, C (group start) and D, a click on B walks back to A, clears A and B,
            // stops at C and checks B.
            size_t first = index;
            while (first > 0 && !(controls_[first].desc.style & kStyleGroup) &&
                   controls_[first - 1].desc.kind == ControlKind::RadioButton)
                --first;
            for (size_t i = first; i < controls_.size(); ++i) {
                if (controls_[i].desc.kind != ControlKind::RadioButton) break;
                if (i > first && (controls_[i].desc.style & kStyleGroup)) break;
                controls_[i].checked = false;
            }
            c->checked = true;
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            break;
        default:
            // Other kinds ignore clicks and send nothing. For those that go on, the state is
            // changed before Send, so the procedure reads the new state.
            return;
    }
    Send(id, ui::Notify::Clicked);
}

void Dialog::UserSelect(int id, int index) {
    Control* c = Find(id);
    if (!Usable(c)) return;
    if (c->desc.kind != ControlKind::ComboBox && c->desc.kind != ControlKind::TabControl) return;
    // Choosing the current item again is no change, so the procedure hears nothing.
    if (index < 0 || index >= static_cast<int>(c->items.size()) || index == c->selection) return;
    c->selection = index;
    Send(id, ui::Notify::SelectionChanged);
}

void Dialog::UserScroll(int id, ScrollCode code, int position) {
    Control* c = Find(id);
    if (!Usable(c) || c->desc.kind != ControlKind::Slider) return;
    c->pos = std::clamp(position, c->min, c->max);
    // The procedure gets the clamped position. It is called even when the position did not change,
    // so codes such as EndScroll still arrive.
    if (proc_) proc_->OnScroll(*this, id, code, c->pos);
}

void Dialog::UserHover(int id) {
    // Help is written only when the pointer enters another control, not on each report over the
    // same one.
    if (id == hovered_) return;
    const Control* old = Find(hovered_);
    hovered_ = id;
    // Leaving a control with help empties the help box of the dialog holding the page.
    if (old && !old->help.empty() && parent_) parent_->SetText(kHelpBoxId, "");
    const Control* now = Find(id);
    if (!now || now->help.empty()) return;
    if (parent_) parent_->SetText(kHelpBoxId, now->help);
    // SetText ignores a dialog without a help box, so this needs no check.
    SetText(kHelpBoxId, now->help);
}

// ---------------------------------------------------------------------------------------
// [SECTION] Focus and keys

std::vector<int> Dialog::FocusOrder() const {
    std::vector<int> order;
    for (size_t i = 0; i < controls_.size(); ++i) {
        const Control& c = controls_[i];
        if (!Focusable(c)) continue;
        if (c.desc.kind == ControlKind::RadioButton) {
            // One stop per group: its checked button, else its first.
            size_t first = i;
            while (first > 0 && !(controls_[first].desc.style & kStyleGroup) &&
                   controls_[first - 1].desc.kind == ControlKind::RadioButton)
                --first;
            bool any_checked = false;
            for (size_t j = first; j < controls_.size(); ++j) {
                if (controls_[j].desc.kind != ControlKind::RadioButton) break;
                if (j > first && (controls_[j].desc.style & kStyleGroup)) break;
                // A checked button that is disabled or hidden does not count, so the group then
                // falls back to its first button.
                any_checked |= controls_[j].checked && Focusable(controls_[j]);
            }
            // With A, B and C in a group and B checked, only B is a stop; with none checked, only
            // A is.
            if (any_checked ? !c.checked : i != first) continue;
        }
        order.push_back(c.desc.id);
    }
    return order;
}

void Dialog::SetFocus(int id) {
    Dialog* top = this;
    while (top->parent_) top = top->parent_;
    Dialog* old_owner = nullptr;
    // The top dialog and its page share one focus: at most one of the two has a non-zero focus_.
    for (Dialog* d : {top, top->page_.get()})
        if (d && d->focus_) old_owner = d;
    const int old_id = old_owner ? old_owner->focus_ : 0;
    // An unknown, disabled or hidden control, or id 0, takes the focus away altogether.
    const int new_id = Usable(Find(id)) ? id : 0;
    if (old_owner == this && old_id == new_id) return;
    // Both are cleared and the new focus is stored before anyone is told, so a procedure hearing
    // FocusLost already sees the new state. Moving from edit 5 of the top dialog to edit 7 of the
    // page tells the first procedure about 5, then the page's about 7.
    top->focus_ = 0;
    if (top->page_) top->page_->focus_ = 0;
    focus_ = new_id;
    if (old_owner) old_owner->NotifyFocus(old_id, false);
    // The procedure may have moved the focus on while it heard of the loss.
    if (new_id && focus_ == new_id) NotifyFocus(new_id, true);
}

void Dialog::NotifyFocus(int id, bool gained) {
    const Control* c = Find(id);
    if (c && c->desc.kind == ControlKind::Edit)
        Send(id, gained ? ui::Notify::FocusGained : ui::Notify::FocusLost);
}

void Dialog::UserTab(int step) {
    // One ring over the top dialog's controls with the page's after its tab control.
    struct Stop {
        Dialog* dialog;
        int id;
    };
    std::vector<Stop> ring;
    for (int id : FocusOrder()) {
        ring.push_back({this, id});
        // The page's stops depend on its tab control being a stop itself: while that is disabled
        // or hidden, Tab does not reach the page.
        if (page_ && id == page_tab_)
            for (int page_id : page_->FocusOrder()) ring.push_back({page_.get(), page_id});
    }
    // An empty ring would make the modulo below divide by zero.
    if (ring.empty()) return;
    int current = -1;
    for (size_t i = 0; i < ring.size(); ++i) {
        Dialog* d = ring[i].dialog;
        if (d->focus_ == ring[i].id) current = static_cast<int>(i);
    }
    int n = static_cast<int>(ring.size());
    // With no current stop, forward starts at the first and backward at the last. Adding n keeps
    // the remainder from being negative: of 3 stops, -1 from 0 gives (-1 + 3) % 3 = 2.
    int next = current < 0 ? (step > 0 ? 0 : n - 1) : ((current + step) % n + n) % n;
    ring[static_cast<size_t>(next)].dialog->SetFocus(ring[static_cast<size_t>(next)].id);
}

bool Dialog::UserAccessKey(char key) {
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    for (size_t i = 0; i < controls_.size(); ++i) {
        Control& c = controls_[i];
        if (!c.visible || AccessKey(c.text) != key) continue;
        switch (c.desc.kind) {
            case ControlKind::Button:
            case ControlKind::DefaultButton:
            case ControlKind::CheckBox:
            case ControlKind::RadioButton:
                // The search goes on past a disabled control, so a later one with the same key can
                // still answer.
                if (!c.enabled) continue;
                // The focus moves before the click, so an edit that loses it sends FocusLost
                // before the procedure gets Clicked.
                SetFocus(c.desc.id);
                UserClick(c.desc.id);
                return true;
            case ControlKind::Label:
            case ControlKind::GroupBox:
                // A label's key moves the focus to the control after it.
                for (size_t j = i + 1; j < controls_.size(); ++j) {
                    if (Focusable(controls_[j])) {
                        SetFocus(controls_[j].desc.id);
                        return true;
                    }
                }
                // The key counts as used even when nothing after the label can take the focus, so
                // the page is not searched.
                return true;
            default:
                break;
        }
    }
    // The page's keys come second: a control of this dialog wins over one of the page with the
    // same key.
    return page_ && page_->UserAccessKey(key);
}

void Dialog::UserCancel() {
    Dialog* top = this;
    while (top->parent_) top = top->parent_;
    const Control* cancel = top->Find(kIdCancel);
    // A disabled Cancel control blocks Escape and closing, but a dialog without one still sends
    // the command. It is up to the procedure to call End.
    if (cancel && !cancel->enabled) return;
    top->Send(kIdCancel, ui::Notify::Clicked);
}

void Dialog::UserEnter() {
    Dialog* top = this;
    while (top->parent_) top = top->parent_;
    for (Dialog* d : {top, top->page_.get()}) {
        if (!d) continue;
        const Control* f = d->Find(d->focus_);
        if (Usable(f) &&
            (f->desc.kind == ControlKind::Button || f->desc.kind == ControlKind::DefaultButton)) {
            d->UserClick(f->desc.id);
            // Returns at once, because the click may have closed the page that `d` points to.
            return;
        }
    }
    for (const Control& c : top->controls_) {
        if (c.desc.kind == ControlKind::DefaultButton) {
            // Only the first default button is tried. If it is disabled or hidden, UserClick
            // ignores it and Enter does nothing; kIdOk is sent only when the top dialog has no
            // default button.
            top->UserClick(c.desc.id);
            return;
        }
    }
    top->Send(kIdOk, ui::Notify::Clicked);
}

}  // namespace platform::ui
