/*
 * Builds dialogs from UTF-8 templates by converting their texts to CP936, and reads text files for
 * the dialogs to show.
 */
#include "shell/dialogs/dialog_common.h"

#include "foundation/file_layer.h"
#include "foundation/registry_settings.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"

using platform::ui::Dialog;

// A null text gives an empty string.
std::string GbText(const char* utf8) {
    return utf8 ? platform::Utf8ToCp936(utf8) : std::string();
}

std::unique_ptr<Dialog> MakeDialog(const DialogTemplate& t) {
    std::vector<std::string> texts;
    // The controls point into these strings, so the vector must not reallocate while it is filled.
    texts.reserve(t.controls.size());
    // A copy, so the shared template keeps its UTF-8 pointers.
    std::vector<platform::ui::ControlDesc> controls = t.controls;
    for (platform::ui::ControlDesc& c : controls) {
        texts.push_back(GbText(c.text));
        c.text = texts.back().c_str();
    }
    return std::make_unique<Dialog>(GbText(t.title), t.width, t.height, controls);
}

void AttachHelpTexts(Dialog& dialog, const std::vector<HelpText>& table) {
    for (const HelpText& help : table)
        if (dialog.Has(help.id)) dialog.AttachHelpText(help.id, GbText(help.text));
}

// On false, *text is left as it was.
bool ReadTextFile(const char* path, std::string* text) {
    if (!path || !path[0] || !FileExists(path)) return false;
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path, &size);
    if (!block) return false;
    // Taken by size, so a zero byte does not cut the text.
    text->assign(reinterpret_cast<const char*>(block), size);
    FreeFileBlock(block);
    return true;
}

std::string LogFilePath() {
    char path[kPathMax];
    const std::string name = std::string(kShortName) + ".log";
    CreateFileNameForWrite(path, kPathMax, PathKind::Raw, name.c_str());
    return path;
}
