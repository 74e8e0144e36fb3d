/*
 * Runs the notice dialog modally and returns its result. The start and quit buttons clear the
 * "SafetyQuit" value and end the dialog with their own id, while the support button gathers texts
 * for the clipboard, opens the mail address and leaves the dialog open.
 */
#include "shell/dialogs/notice_dialog.h"

#include <string>

#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "platform/desktop/desktop.h"
#include "platform/ui/ui.h"
#include "shell/dialogs/option_dialog.h"
#include "shell/settings/app_settings.h"

using platform::ui::ControlKind;
using platform::ui::Dialog;
using platform::ui::Notify;

namespace {

constexpr int kNoticeText = 1152;

const DialogTemplate kNoticeDialog = {
    "通告",
    440,
    300,
    {
        {ControlKind::TextBox, kNoticeText, nullptr, 10, 10, 420, 232},
        {ControlKind::DefaultButton, kNoticeStart, "启动游戏", 10, 258, 128, 28},
        {ControlKind::Button, kNoticeQuit, "回到Windows", 148, 258, 128, 28},
        {ControlKind::Button, kNoticeSupportMail, "发送技术支持邮件", 286, 258, 144, 28},
    }};

// When the file cannot be read the text stays empty, and the box is set to that.
void ShowEmergencyText(Dialog& d) {
    std::string text;
    ReadTextFile(GetFileName(PathKind::Data, "emergency.txt"), &text);
    d.SetText(kNoticeText, text);
}

class NoticeDlgProc : public platform::ui::DialogProc {
  public:
    void OnInit(Dialog& d) override { ShowEmergencyText(d); }

    void OnCommand(Dialog& d, int id, Notify) override {
        if (id == kNoticeStart || id == kNoticeQuit) {
            // Stored before the dialog ends, and for both buttons alike.
            RegWriteDword(kSubkeyMain, "SafetyQuit", 0);
            d.End(id);
        } else if (id == kNoticeSupportMail) {
            // The log first: reading the others must not disturb it.
            std::string mail;
            const bool have_log = ReadTextFile(LogFilePath().c_str(), &mail);
            ShowEmergencyText(d);
            // The clipboard gets the log followed by the support text, or the log alone when that
            // file is missing. Without a log the clipboard is left untouched, but the address
            // still opens.
            if (have_log) {
                std::string support;
                if (ReadTextFile(GetFileName(PathKind::Data, "support.txt"), &support))
                    mail += support;
                platform::CopyToClipboard(mail);
            }
            platform::OpenAddress(kSupportMailAddress);
        }
    }
};

}  // namespace

int ShowNoticeDialog() {
    std::unique_ptr<Dialog> dialog = MakeDialog(kNoticeDialog);
    NoticeDlgProc proc;
    return platform::ui::RunModal(*dialog, proc);
}
