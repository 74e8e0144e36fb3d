/*
 * Shows the options dialog and swaps its tab pages, and also turns filter settings into sampler
 * states. The command that opened the dialog picks the first page; after that each tab change
 * opens the chosen page through CreateOptionPage. The page's own procedure handles its controls,
 * so this one deals only with the tabs and with closing.
 */
#include "shell/dialogs/option_dialog.h"

#include <algorithm>

#include "foundation/d3d_application.h"
#include "foundation/file_layer.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"
#include "shell/dialogs/option_dialog_pages.h"
#include "shell/settings/app_settings.h"

using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::Notify;

namespace {

constexpr int kTabControl = 1203;

const DialogTemplate kOptionsDialog = {
    "环境选项",
    440,
    440,
    {
        {ControlKind::TabControl, kTabControl, nullptr, 8, 8, 424, 322},
        {ControlKind::HelpBox, platform::ui::kHelpBoxId, nullptr, 8, 338, 424, 54},
        {ControlKind::DefaultButton, platform::ui::kIdOk, "关闭", 332, 402, 100, 28},
    }};

// In the order of the page numbers, because a tab's position is used directly as the page index.
constexpr const char* kTabTexts[kOptionPageCount] = {"声音", "信息", "语音", "其他", "系统信息"};

class OptionsDlgProc : public platform::ui::DialogProc {
  public:
    explicit OptionsDlgProc(int command_id) : command_id_(command_id) {}

    void OnInit(Dialog& d) override {
        // The tabs must exist before one of them can be selected.
        for (const char* text : kTabTexts) d.AddItem(kTabControl, GbText(text));
        int page = FirstOptionPage(command_id_);
        d.SetSelection(kTabControl, page);
        // The first page is opened here directly and does not wait for a selection notice.
        CreateOptionPage(d, page);
    }

    void OnCommand(Dialog& d, int id, Notify code) override {
        if (id == kTabControl && code == Notify::SelectionChanged) {
            CreateOptionPage(d, d.Selection(kTabControl));
        } else if (id == platform::ui::kIdOk || id == platform::ui::kIdCancel) {
            // Escape closes just as the button does; it takes no setting back.
            d.End(id);
        }
    }

  private:
    int command_id_;
};

}  // namespace

int FirstOptionPage(int command_id) {
    switch (command_id) {
        case kCmdOptionsMessage:
            return kPageMessage;
        case kCmdOptionsInformation:
            return kPageInfo;
        case kCmdOptionsSystem:
            return kPageSystem;
        case kCmdOptionsVoice:
            return kPageVoice;
        default:
            return kPageSound;
    }
}

int ShowOptionsDialog(int command_id) {
    std::unique_ptr<Dialog> dialog = MakeDialog(kOptionsDialog);
    OptionsDlgProc proc(command_id);
    D3DApplication* app = D3DApp();
    // Without a device there is no game frame to draw over, so the dialog runs without one.
    if (!app || !app->device) return platform::ui::RunModal(*dialog, proc);
    // Over the game's last frame, placed below the menu bar as every frame is.
    return platform::ui::RunModal(*dialog, proc, app->device, [] { PresentFrame(); });
}

Dialog* CreateOptionPage(Dialog& options, int index) {
    // Refused before any page is made, so the page shown stays open.
    if (index < 0 || index >= kOptionPageCount) return nullptr;
    OptionPageParts parts = MakeOptionPage(index);
    // The dialog and its procedure are both moved into the options dialog, which owns them from
    // here on.
    return options.OpenPage(kTabControl, std::move(parts.page), std::move(parts.proc));
}

void SetTextureFilter(uint32_t first_stage, uint32_t last_stage, int min_setting, int mag_setting) {
    D3DApplication* app = D3DApp();
    if (!app || !app->device) return;
    auto sampler_filter = [](TextureFilterKind kind) {
        switch (kind) {
            case TextureFilterKind::Point:
                return platform::kFilterPoint;
            case TextureFilterKind::Linear:
                return platform::kFilterLinear;
            // Every kind that is neither point nor linear is treated as anisotropic.
            default:
                return platform::kFilterAnisotropic;
        }
    };
    const TextureFilterType min = GetTextureFilterType(min_setting);
    const TextureFilterType mag = GetTextureFilterType(mag_setting);
    // One value serves both filters of a stage: with x2 for min and x8 for mag, both get 8.
    const uint32_t anisotropy = std::max(min.max_anisotropy, mag.max_anisotropy);
    // The last stage is included, so 0 to 3 sets four stages; a first stage above the last sets
    // none.
    for (uint32_t stage = first_stage; stage <= last_stage; ++stage) {
        app->device->SetSamplerState(stage, platform::kSampMinFilter, sampler_filter(min.filter));
        app->device->SetSamplerState(stage, platform::kSampMagFilter, sampler_filter(mag.filter));
        app->device->SetSamplerState(stage, platform::kSampMaxAnisotropy, anisotropy);
    }
}
