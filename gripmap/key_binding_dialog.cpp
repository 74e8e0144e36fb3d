// Index of this file:
// [SECTION] Layout
// [SECTION] Edits and slots
// [SECTION] The dialog's procedure
// [SECTION] Showing the dialog
#include "gripmap/key_binding_dialog.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/di_application.h"
#include "foundation/log.h"
#include "foundation/numeric_utils.h"  // GuidToString
#include "foundation/registry_settings.h"
#include "gripmap/stick_preview.h"
#include "platform/text/text.h"

using platform::ui::ControlDesc;
using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::Notify;

namespace {

// [SECTION] Layout

constexpr char kTitle[] = "『Velmora』　键位设置";
// In the same units as the controls below: the group boxes span 8 to 412, which leaves a margin of
// 8 on both sides.
constexpr int kWidth = 420, kHeight = 318;
// The size serves both the canvas control and the picture ShowStick draws for it, so the two
// match.
constexpr int kPreviewX = 20, kPreviewY = 60, kPreviewSize = 64;
constexpr int kLabel = -1;  // controls nobody addresses

// UTF-8 texts here; the dialog keeps CP936.
const std::vector<ControlDesc> kControls = {
    {ControlKind::GroupBox, kIdPadGroup, "手柄", 8, 6, 404, 126},
    {ControlKind::ComboBox, kIdPadCombo, nullptr, 20, 28, 280, 22},
    {ControlKind::Button, kIdPadDefaults, "恢复默认值", 316, 26, 84, 26},
    {ControlKind::Canvas, kIdStickPreview, nullptr, kPreviewX, kPreviewY, kPreviewSize,
     kPreviewSize},
    {ControlKind::Label, kIdStickX, "X : 0000", 94, 72, 80, 18},
    {ControlKind::Label, kIdStickY, "Y : 0000", 94, 96, 80, 18},
    {ControlKind::Label, kLabel, "通常攻击", 176, 67, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstPadEdit + 0, nullptr, 242, 64, 44, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "近接攻击", 292, 67, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstPadEdit + 1, nullptr, 358, 64, 44, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "必杀技", 176, 99, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstPadEdit + 2, nullptr, 242, 96, 44, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "暂停", 292, 99, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstPadEdit + 3, nullptr, 358, 96, 44, 22, platform::ui::kStyleCenter},
    {ControlKind::GroupBox, kLabel, "键盘", 8, 140, 404, 132},
    {ControlKind::Label, kLabel, "↑", 20, 165, 24, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 0, nullptr, 48, 162, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "↓", 20, 191, 24, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 1, nullptr, 48, 188, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "←", 20, 217, 24, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 2, nullptr, 48, 214, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "→", 20, 243, 24, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 3, nullptr, 48, 240, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "通常攻击", 148, 165, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 4, nullptr, 214, 162, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "近接攻击", 148, 191, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 5, nullptr, 214, 188, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "必杀技", 148, 217, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 6, nullptr, 214, 214, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Label, kLabel, "暂停", 148, 243, 62, 20, platform::ui::kStyleRight},
    {ControlKind::Edit, kFirstKeyEdit + 7, nullptr, 214, 240, 88, 22, platform::ui::kStyleCenter},
    {ControlKind::Button, kIdKeyDefaults, "恢复默认值", 316, 160, 84, 26},
    {ControlKind::DefaultButton, kIdClose, "关闭", 316, 282, 96, 28},
};

// Shown in the disabled controller list when no controller is attached.
constexpr char kNoController[] = "没有连接手柄";

// Builds the dialog from a copy of kControls whose texts are converted to CP936; the shared table
// keeps its UTF-8 pointers.
std::unique_ptr<Dialog> MakeDialog() {
    std::vector<std::string> texts;
    // Each description points into a string of this vector. Growing it would move the strings and
    // leave earlier pointers dangling, so the room is reserved first.
    texts.reserve(kControls.size());
    std::vector<ControlDesc> controls = kControls;
    for (ControlDesc& c : controls) {
        // A control without text gets an empty string, not a null pointer.
        texts.push_back(c.text ? platform::Utf8ToCp936(c.text) : std::string());
        c.text = texts.back().c_str();
    }
    return std::make_unique<Dialog>(platform::Utf8ToCp936(kTitle), kWidth, kHeight, controls);
}

// [SECTION] Edits and slots

bool IsBindingEdit(int id) {
    // The two slot functions answer -1 for ids outside their own range, so ids of buttons, labels
    // and the list fail both tests.
    return PadSlotFromEditId(id) >= 0 || KeySlotFromEditId(id) >= 0;
}

// [SECTION] The dialog's procedure

class KeyBindingDialog : public platform::ui::DialogProc {
  public:
    // Prepares the keyboard, loads the stored keys, then finds the controllers and loads the
    // chosen one's buttons. The poll timer starts last, when all it reads is set.
    void OnInit(Dialog& d) override {
        DIApplication* di = GetDIApplication();
        // Without an input object the dialog still shows and stores bindings; only the capture of
        // keys and buttons is idle.
        if (di) {
            di->SetKeyboardDevice(d.InputWindow(),
                                  platform::kCoopNonExclusive | platform::kCoopForeground);
            di->SetAcquire(kDeviceKeyboard, true);
            // Twice, so that keys held down at the start are not new.
            di->Poll(kDeviceKeyboard);
            di->Poll(kDeviceKeyboard);
        }
        // The defaults go in first because the reader leaves slots alone that are absent or out of
        // range; a missing value therefore gives all defaults.
        keys_ = kDefaultKeyboardBinding;
        uint8_t bytes[kBindingValueSize];
        uint32_t size = 0;
        if (RegReadValue(kCustomSubkey, kKeyCustomName, bytes, sizeof bytes, &size) &&
            ReadKeyboardBinding({bytes, size}, &keys_) > 0)
            LogPrintf("gripmap: \"%s\" holds key codes outside 0-255; their defaults are kept",
                      kKeyCustomName);
        ShowKeys(d);

        // Must precede FindPads, which sets it only when the stored controller is attached.
        selected_ = -1;
        FindPads();
        if (pads_.empty()) {
            // The item data -1 is no index into pads_; SelectPad treats it as "no controller".
            d.AddItem(kIdPadCombo, platform::Utf8ToCp936(kNoController), -1);
            d.SetSelection(kIdPadCombo, 0);
            d.Enable(kIdPadCombo, false);
            d.Enable(kIdPadDefaults, false);
            for (int slot = kFirstPadSlot; slot < kBindingSlotCount; ++slot)
                d.Enable(PadEditId(slot), false);
            // pad_ still holds its initial defaults, so the disabled edits show 1 to 4.
            ShowPadButtons(d);
        } else {
            // Falls back to the first controller enumerated, which need not be the first in the
            // list: with "Z" enumerated before "A", the list begins with "A" but "Z" is selected.
            if (selected_ < 0) selected_ = 0;
            // Listed by name; each item keeps the controller's place in the list.
            std::vector<int> order(pads_.size());
            // Indices are sorted instead of the controllers, because selected_, pads_ and names_
            // share one numbering that must not change.
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
            // Compares CP936 bytes. The stable sort keeps controllers of the same name in
            // enumeration order.
            std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
                return names_[static_cast<size_t>(a)] < names_[static_cast<size_t>(b)];
            });
            for (int index : order) {
                // AddItem returns the position in the list, which SetSelection wants; the index
                // stored with the item leads back to pads_.
                const int item = d.AddItem(kIdPadCombo, names_[static_cast<size_t>(index)], index);
                if (index == selected_) d.SetSelection(kIdPadCombo, item);
            }
            SelectPad(d, selected_);
        }
        d.SetTimer(kPollTimer, kPollPeriodMs);
    }

    void OnCommand(Dialog& d, int id, Notify code) override {
        // An edit's id is also the id of its capture timer, so gaining focus starts the capture
        // and losing it ends it.
        if (IsBindingEdit(id)) {
            // Capture works only for the focused edit.
            if (code == Notify::FocusGained) d.SetTimer(id, kPollPeriodMs);
            if (code == Notify::FocusLost) d.KillTimer(id);
            return;
        }
        if (id == kIdPadCombo && code == Notify::SelectionChanged) {
            // Has to run before selected_ changes, since it stores pad_ under the selected
            // controller's GUID; later, the old bindings would land under the new one. This write
            // happens at once, so a later cancel does not take it back.
            WritePad();
            // The list is sorted by name, so the position in it is no index; the item's data is.
            selected_ = static_cast<int>(d.ItemData(kIdPadCombo, d.Selection(kIdPadCombo)));
            SelectPad(d, selected_);
            return;
        }
        if (code != Notify::Clicked) return;
        switch (id) {
            // Changes only the bindings in memory. They are stored by Close or by choosing another
            // controller.
            case kIdPadDefaults:
                pad_ = kDefaultPadBinding;
                ShowPadButtons(d);
                d.SetFocus(PadEditId(kFirstPadSlot));
                break;
            case kIdKeyDefaults:
                keys_ = kDefaultKeyboardBinding;
                ShowKeys(d);
                d.SetFocus(KeyEditId(0));
                break;
            case kIdClose:
                WriteKeys();
                WritePad();
                d.End(kIdClose);
                break;
            case platform::ui::kIdCancel:
                d.End(platform::ui::kIdCancel);  // nothing written
                break;
            default:
                break;
        }
    }

    void OnTimer(Dialog& d, int id) override {
        // The capture timers do not poll; they look at the input state that this timer's Poll last
        // fetched.
        if (id == kPollTimer) {
            Poll(d);
        } else if (const int slot = KeySlotFromEditId(id); slot >= 0) {
            CaptureKey(d, slot);
        } else if (const int pad_slot = PadSlotFromEditId(id); pad_slot >= 0) {
            CaptureButton(d, pad_slot);
        }
    }

    void OnDestroy(Dialog& d) override {
        // The input object outlives the dialog only until the program destroys it; no
        // timer may poll it after this.
        d.KillTimer(kPollTimer);
        // Kills the timers of all edits rather than asking which one has the focus.
        for (int slot = 0; slot < kBindingSlotCount; ++slot) {
            d.KillTimer(KeyEditId(slot));
            // The four direction slots have no pad edit, for which PadEditId gives 0.
            if (PadEditId(slot)) d.KillTimer(PadEditId(slot));
        }
    }

  private:
    // The attached controllers that can be opened, in enumeration order; the one "PadGUID"
    // names becomes the selected one.
    void FindPads() {
        uint8_t stored[kPadGuidSize];
        uint32_t size = 0;
        // Stays empty when the value is missing or not exactly 16 bytes; then no controller is
        // preselected.
        std::optional<platform::InputGuid> wanted;
        if (RegReadValue(kCustomSubkey, kPadGuidName, stored, sizeof stored, &size))
            wanted = ReadPadGuid({stored, size});
        for (const platform::DeviceInstance& pad : platform::EnumeratePads()) {
            int32_t result = platform::kInputOk;
            // Opened only as a test, and the device is not kept. SelectPad opens the chosen one
            // through the input object.
            if (!platform::CreatePadDevice(pad.instance, &result)) continue;  // cannot be opened
            // pads_ and names_ grow together, after the test, so that one index serves both.
            pads_.push_back(pad);
            names_.push_back(platform::Utf8ToCp936(pad.instance_name));
            if (wanted && IsSameGuid(*wanted, pad.instance))
                selected_ = static_cast<int>(pads_.size()) - 1;
        }
    }

    // Makes the controller at this index the one polled and edited: opens it, loads its stored
    // buttons over the defaults and redraws. It does not save the previous bindings; the caller
    // does that first.
    void SelectPad(Dialog& d, int index) {
        // With -1 selected, Poll skips the stick, CaptureButton binds nothing and WritePad stores
        // nothing.
        if (index < 0 || index >= static_cast<int>(pads_.size())) {
            selected_ = -1;
            return;
        }
        if (DIApplication* di = GetDIApplication()) {
            di->SetPadDevice(d.InputWindow(), &pads_[static_cast<size_t>(index)].instance,
                             platform::kCoopExclusive | platform::kCoopForeground);
            di->SetAcquire(kDevicePad, true);
            // Polled twice, as the keyboard is at the start, so that buttons held during the
            // switch do not count as new presses.
            di->Poll(kDevicePad);
            di->Poll(kDevicePad);
        }
        // Without this reset, a controller with no stored value would take over the buttons of the
        // one shown before.
        pad_ = kDefaultPadBinding;
        uint8_t bytes[kBindingValueSize];
        uint32_t size = 0;
        const std::string name = GuidToString(pads_[static_cast<size_t>(index)].instance);
        if (RegReadValue(kCustomSubkey, name.c_str(), bytes, sizeof bytes, &size) &&
            ReadPadBinding({bytes, size}, &pad_) > 0)
            LogPrintf("gripmap: \"%s\" holds buttons outside 0-127; their defaults are kept",
                      name.c_str());
        ShowPadButtons(d);
        // Drawn here as well, because Poll redraws only when the position differs from the last
        // one shown.
        ShowStick(d);
    }

    void Poll(Dialog& d) {
        DIApplication* di = GetDIApplication();
        if (!di) return;
        // Both devices are polled before the test for a controller, because key capture depends on
        // this poll even when none is attached.
        di->Poll(kDeviceKeyboard | kDevicePad);
        if (selected_ < 0) return;
        platform::PadState state;
        di->CopyPadState(&state);
        // Spares the redraw while the stick rests. The shown position starts at 0, 0, so a centred
        // stick leaves the initial "X : 0000" until it first moves.
        if (state.x == shown_x_ && state.y == shown_y_) return;
        shown_x_ = state.x;
        shown_y_ = state.y;
        char text[32];
        std::snprintf(text, sizeof text, "X : %d", static_cast<int>(shown_x_));
        d.SetText(kIdStickX, text);
        std::snprintf(text, sizeof text, "Y : %d", static_cast<int>(shown_y_));
        d.SetText(kIdStickY, text);
        ShowStick(d);
    }

    void ShowStick(Dialog& d) {
        int32_t min = 0, max = 0;
        platform::PadState state;
        // Without an input object the range stays 0 to 0, and the preview is drawn from that.
        if (DIApplication* di = GetDIApplication()) {
            di->GetPadRange(&min, &max);
            di->CopyPadState(&state);
        }
        d.SetCanvas(kIdStickPreview,
                    StickPreview(kPreviewSize, kPreviewSize, min, max, state.x, state.y));
    }

    // The first key of the table pressed since the last poll goes to `slot` and leaves every
    // other slot that had it; the focus moves on to the next slot.
    void CaptureKey(Dialog& d, int slot) {
        DIApplication* di = GetDIApplication();
        if (!di) return;
        const auto& table = KeyNameTable();
        // The closing row is left out, so "none" cannot be captured. The table's order decides
        // between keys pressed in the same interval: A wins over Z.
        const auto found =
            std::find_if(table.begin(), table.end() - 1,
                         [di](const KeyNameRow& row) { return di->IsKeyNewlyPressed(row.code); });
        if (found == table.end() - 1) return;
        // Keeps each key on one slot: if slot 4 has Z and Z is pressed in slot 5, slot 4 becomes
        // "none". The loop also clears the target slot if it had the key, so the assignment must
        // come after it.
        for (int other = 0; other < kBindingSlotCount; ++other) {
            if (keys_[static_cast<size_t>(other)] != found->code) continue;
            keys_[static_cast<size_t>(other)] = kNoKey;
            d.SetText(KeyEditId(other), NoneLabel());
        }
        keys_[static_cast<size_t>(slot)] = found->code;
        d.SetText(KeyEditId(slot), found->name);
        // The last slot leads back to the first: from 7 to 0.
        d.SetFocus(KeyEditId((slot + 1) % kBindingSlotCount));
    }

    // The pad's counterpart of CaptureKey, with the same rule that a button belongs to one slot.
    void CaptureButton(Dialog& d, int slot) {
        DIApplication* di = GetDIApplication();
        if (!di || selected_ < 0) return;
        // The lowest newly pressed button wins. Ending at kMaxButton + 1 means that none was
        // pressed.
        int button = 0;
        while (button <= kMaxButton && !di->IsPadButtonNewlyPressed(button)) ++button;
        if (button > kMaxButton) return;
        for (int other = 0; other < kBindingSlotCount; ++other) {
            if (pad_[static_cast<size_t>(other)] != button) continue;
            pad_[static_cast<size_t>(other)] = kNoButton;
            // The loop runs over the direction slots too, and those have no edit whose text could
            // be set.
            if (PadEditId(other)) d.SetText(PadEditId(other), NoneLabel());
        }
        pad_[static_cast<size_t>(slot)] = button;
        d.SetText(PadEditId(slot), ButtonLabel(button));
        // Wraps to slot 4, not 0, because the pad edits begin there: after the pause slot comes
        // the normal attack.
        d.SetFocus(PadEditId(slot + 1 < kBindingSlotCount ? slot + 1 : kFirstPadSlot));
    }

    // A slot without a key needs no extra case: code 0 finds the table's closing row.
    void ShowKeys(Dialog& d) {
        for (int slot = 0; slot < kBindingSlotCount; ++slot)
            d.SetText(KeyEditId(slot), KeyNameFromScanCode(keys_[static_cast<size_t>(slot)]));
    }

    void ShowPadButtons(Dialog& d) {
        for (int slot = kFirstPadSlot; slot < kBindingSlotCount; ++slot)
            d.SetText(PadEditId(slot), ButtonLabel(pad_[static_cast<size_t>(slot)]));
    }

    // Stores all eight slots, changed or not, so closing the dialog also writes defaults that were
    // never stored before.
    void WriteKeys() {
        const BindingBytes bytes = EncodeBinding(keys_);
        RegWriteValue(kCustomSubkey, kKeyCustomName, platform::kRegBinary, bytes.data(),
                      kBindingValueSize);
    }

    // The selected controller's bindings under its GUID text, and the GUID as "PadGUID".
    void WritePad() {
        // With no controller selected, the stored "PadGUID" and the bindings of absent controllers
        // stay as they are.
        if (selected_ < 0) return;
        const platform::InputGuid& guid = pads_[static_cast<size_t>(selected_)].instance;
        const BindingBytes bytes = EncodeBinding(pad_);
        // SelectPad looks the value up by the same GuidToString text, so the two calls must keep
        // using one form.
        RegWriteValue(kCustomSubkey, GuidToString(guid).c_str(), platform::kRegBinary, bytes.data(),
                      kBindingValueSize);
        RegWriteValue(kCustomSubkey, kPadGuidName, platform::kRegBinary, guid.bytes, kPadGuidSize);
    }

    // The working copy by slot; the store sees it only through WriteKeys.
    KeyboardBinding keys_ = kDefaultKeyboardBinding;
    // Belongs to the controller selected_ names, and must be written before that changes.
    PadBinding pad_ = kDefaultPadBinding;
    // Filled once by FindPads and not reordered, so an index into it holds for the dialog's life.
    std::vector<platform::DeviceInstance> pads_;
    std::vector<std::string> names_;  // CP936, by list index
    // Index into pads_ and names_, not a position in the list; -1 while there is no controller.
    int selected_ = -1;
    // The stick position last written to the two labels, which Poll compares with the new one.
    int32_t shown_x_ = 0, shown_y_ = 0;
};

}  // namespace

// Pad edits are numbered from the first slot a button can take: kFirstPadEdit + 2 is slot 6, the
// special move.
int PadSlotFromEditId(int id) {
    const int slot = id - kFirstPadEdit + kFirstPadSlot;
    return slot >= kFirstPadSlot && slot < kBindingSlotCount ? slot : -1;
}

int KeySlotFromEditId(int id) {
    const int slot = id - kFirstKeyEdit;
    return slot >= 0 && slot < kBindingSlotCount ? slot : -1;
}

// The inverse of PadSlotFromEditId: slot 5 gives kFirstPadEdit + 1. The result 0 means the slot
// has no pad edit, and callers test for it.
int PadEditId(int slot) {
    return slot >= kFirstPadSlot && slot < kBindingSlotCount ? kFirstPadEdit + slot - kFirstPadSlot
                                                             : 0;
}

// Key edits cover all eight slots, so slot and offset are the same number; 0 is returned only for
// a slot out of range.
int KeyEditId(int slot) {
    return slot >= 0 && slot < kBindingSlotCount ? kFirstKeyEdit + slot : 0;
}

// [SECTION] Showing the dialog

int RunKeyBindingDialog() {
    // Dialog and procedure live in this call alone, and RunModal uses both by reference until it
    // returns. Its result is handed on to the caller.
    std::unique_ptr<Dialog> dialog = MakeDialog();
    KeyBindingDialog proc;
    return platform::ui::RunModal(*dialog, proc);
}
