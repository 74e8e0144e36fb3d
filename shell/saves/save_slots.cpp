// Save slots. Sections: messages and paths, the slot information, save requests and menu
// saves, loads, system variables, installation.
#include "shell/saves/save_slots.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/byte_io.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "platform/system/system.h"
#include "platform/text/text.h"
#include "platform/window/window_menu.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_save_data.h"
#include "shell/app/frame_driver.h"  // SetDialogMode around the message boxes
#include "shell/app/main_window.h"
#include "shell/script/game_variables.h"
#include "shell/script/script_machine.h"
#include "shell/script/script_snapshot.h"

namespace {

constexpr char kTag[] = "saveload";
constexpr uint32_t kSystemVariables = 9;

// --- Messages and paths -------------------------------------------------------------------

int Box(const char* utf8_text, const char* utf8_caption, uint32_t flags) {
    SetDialogMode(true);
    const int answer = platform::ShowMessageBox(GetMainWindow(), platform::Utf8ToCp936(utf8_text),
                                                platform::Utf8ToCp936(utf8_caption), flags);
    SetDialogMode(false);
    return answer;
}

void ReadFailedBox() {
    Box("游戏数据读取失败。", "警告！", platform::kBoxOk | platform::kBoxIconError);
}

// The slot's path whether or not its file exists yet: a slot that was never written can be.
std::string SlotPath(int slot) {
    char path[kPathMax];
    CreateFileNameForWrite(path, kPathMax, PathKind::Save, slot);
    return path;
}

bool SlotFileExists(const std::string& path) {
    return !path.empty() && platform::QueryPath(path) == platform::PathType::File;
}

SlotTime ToSlotTime(uint64_t filetime) {
    const platform::LocalDateTime t = platform::ToLocalDateTime(filetime);
    return SlotTime{t.year, t.month, t.day, t.hour, t.minute};
}

// Reads a slot file into `data` with its payload descrambled; false when it is missing,
// empty or refused (the reason is logged).
bool ReadSlotFile(int slot, SaveData* data) {
    const std::string path = SlotPath(slot);
    if (!ReadSaveFile(path.c_str(), data)) return false;
    if (data->header.key != 0) ScramblePayload(data->header.key, data->payload);
    return true;
}

// --- The slot information -----------------------------------------------------------------

std::array<SlotInfo, kSaveSlotCount> g_slots;
bool g_slots_read = false;

// A slot is used when its file holds a header whose size field is not 0; only the header is
// read here, a damaged payload is found when the slot is loaded.
void ReadSlotInfo(int slot) {
    SlotInfo& info = g_slots[slot];
    info = SlotInfo{};
    const std::string path = SlotPath(slot);
    uint64_t written = 0;
    if (!SlotFileExists(path) || !platform::FileLastWriteTime(path, &written)) return;
    uint32_t size = 0;
    uint8_t* block = LoadWholeFile(path.c_str(), &size, kSaveHeaderSize);
    if (block && size == kSaveHeaderSize && ReadLE32(block) != 0) {
        info.header.size = ReadLE32(block);
        info.header.version = ReadLE32(block + 4);
        std::memcpy(info.header.title, block + 8, kSaveTitleField);
        std::memcpy(info.header.label, block + 8 + kSaveTitleField, kSaveLabelField);
        info.header.key = ReadLE32(block + 8 + kSaveTitleField + kSaveLabelField);
        info.time = ToSlotTime(written);
        info.used = true;
    }
    FreeFileBlock(block);
}

void EnsureSlotsRead() {
    if (g_slots_read) return;
    for (int slot = 0; slot < kSaveSlotCount; ++slot) ReadSlotInfo(slot);
    g_slots_read = true;
}

// The system variables of slot 20 (its first global words, at most 9), read once per run and
// kept in step with this run's own writes of the slot: every load and every adventure reset
// restores them, and must not read the slot each time. Empty without a valid slot 20.
std::vector<int32_t> g_system_words;
bool g_system_words_read = false;

std::vector<int32_t> SystemWordsOf(std::span<const uint8_t> payload, bool log) {
    ScrmView view;
    std::string why;
    if (!ParseScrm(payload, &view, &why)) {
        if (log)
            LogPrintf("%s:%s: RestoreSystemVariables: slot 20 refused (%s).", kTag, "error",
                      why.c_str());
        return {};
    }
    // The word count covers the locals too: only words that were globals are taken.
    std::vector<int32_t> words(std::min(kSystemVariables, view.global_count));
    view.CopyWords(0, static_cast<uint32_t>(words.size()), words.data());
    return words;
}

const std::vector<int32_t>& SystemWords() {
    if (!g_system_words_read) {
        SaveData read;
        g_system_words.clear();
        if (ReadSlotFile(kAutoSaveSlot, &read) && !read.payload.empty())
            g_system_words = SystemWordsOf(read.payload, true);
        g_system_words_read = true;
    }
    return g_system_words;
}

platform::MenuItem* FindItem(std::vector<platform::MenuItem>& items, uint32_t id) {
    for (platform::MenuItem& item : items) {
        if (item.items.empty() && item.id == id) return &item;
        if (platform::MenuItem* found = FindItem(item.items, id)) return found;
    }
    return nullptr;
}

}  // namespace

const SlotInfo& GetSlotInfo(int slot) {
    EnsureSlotsRead();
    return g_slots[static_cast<size_t>(slot < 0 || slot >= kSaveSlotCount ? 0 : slot)];
}

std::string SlotLabel(const SlotInfo& info) {
    if (!info.used) return platform::Utf8ToCp936("----/--/--　--:--　没有记录");
    char when[64];
    std::snprintf(when, sizeof when, "%04d/%02d/%02d\xA1\xA1%02d:%02d\xA1\xA1", info.time.year,
                  info.time.month, info.time.day, info.time.hour, info.time.minute);
    return when + info.header.Title();
}

void UpdateSaveMenu(int slot, platform::MenuBar& menu) {
    if (slot < 0 || slot >= kSaveSlotCount) return;
    const SlotInfo& info = GetSlotInfo(slot);
    const std::string label = SlotLabel(info);
    const uint32_t id = static_cast<uint32_t>(slot);
    if (platform::MenuItem* save = FindItem(menu.popups, kSaveSlotFirstId + id)) {
        save->text = label;
        save->grayed = slot == kAutoSaveSlot;
    }
    if (platform::MenuItem* load = FindItem(menu.popups, kLoadSlotFirstId + id)) {
        load->text = label;
        load->grayed = !info.used;
    }
}

void ReadSaveHeaders(platform::MenuBar& menu) {
    for (int slot = 0; slot < kSaveSlotCount; ++slot) UpdateSaveMenu(slot, menu);
}

// --- Save requests and menu saves ---------------------------------------------------------

bool GetScriptData(const char* title, const char* label, bool save_now) {
    SaveData& image = GetSaveData();
    if (title) {
        image.header.size = kSaveHeaderSize;
        image.header.version = kSaveFileVersion;
        image.header.SetTitle(title);
        if (label && *label) {
            image.header.SetLabel(label);
        } else {
            const ScrThread* top = CScript::Instance().top_thread();
            const char* at = top && top->module ? LabelAt(*top->module, top->pc) : nullptr;
            image.header.SetLabel(at ? at : "");
        }
    }
    image.payload.clear();
    image.payload.reserve(2048);
    if (!CScript::GetData(image.payload)) {
        LogPrintf("%s:%s: error. GetScriptData", kTag, "PushGameData");
        image.payload.clear();
        return false;
    }
    // An image without its player data is never kept: a menu save would write half a game.
    if (!Links().storePlayerData(image.payload)) {
        image.payload.clear();
        return false;
    }
    if (save_now) return SaveToSlot(kSaveSlotFirstId + kAutoSaveSlot);
    return true;
}

bool SaveToSlot(uint32_t id) {
    if (id < kSaveSlotFirstId || id > kSaveSlotFirstId + kAutoSaveSlot) return false;
    const int slot = static_cast<int>(id - kSaveSlotFirstId);
    const bool by_script = slot == kAutoSaveSlot;
    const SaveData& image = GetSaveData();
    if (image.payload.empty()) {
        // Nothing was captured yet (or the last capture failed): an empty save would be
        // written over a good one and fail to load.
        LogPrintf("%s:%s: SaveToSlot: no save point has been reached. (%d)", kTag, "error", slot);
        if (!by_script)
            Box("游戏数据保存失败。", "警告！", platform::kBoxOk | platform::kBoxIconError);
        return false;
    }
    EnsureSlotsRead();
    if (g_slots[slot].used && !by_script &&
        Box("确定覆盖原记录保存吗？", "确认",
            platform::kBoxYesNo | platform::kBoxIconInformation | platform::kBoxDefaultSecond) !=
            platform::kBoxIdYes)
        return false;

    const std::string path = SlotPath(slot);
    bool written = false;
    if (!path.empty()) {
        const std::string folder = path.substr(0, path.find_last_of('\\') + 1);
        platform::CreateDirectories(folder);
        if (image.header.key != 0) {
            SaveData scrambled = image;
            ScramblePayload(scrambled.header.key, scrambled.payload);
            written = WriteSaveFile(path.c_str(), scrambled);
        } else {
            written = WriteSaveFile(path.c_str(), image);
        }
    }
    if (!written) {
        if (!by_script)
            Box("游戏数据保存失败。", "警告！", platform::kBoxOk | platform::kBoxIconError);
        return false;
    }
    if (by_script) {
        g_system_words = SystemWordsOf(image.payload, false);
        g_system_words_read = true;
    }
    SlotInfo& info = g_slots[slot];
    info.header = image.header;
    info.time = ToSlotTime(platform::SystemTimeAsFileTime());
    info.used = true;
    if (!by_script)
        Box("游戏数据已经保存。", "报告", platform::kBoxOk | platform::kBoxIconInformation);
    return true;
}

// --- Loads --------------------------------------------------------------------------------

bool SetScriptData(uint32_t id) {
    if (id < kLoadSlotFirstId || id > kLoadSlotFirstId + kAutoSaveSlot) return false;
    const int slot = static_cast<int>(id - kLoadSlotFirstId);
    SaveData read;
    if (!ReadSlotFile(slot, &read)) {
        ReadFailedBox();
        return false;
    }
    // Everything is checked before the running game is given up.
    std::string why;
    const std::optional<size_t> adv_end = CheckAdvData(read.payload, &why);
    if (!adv_end ||
        !Links().checkPlayerData(std::span<const uint8_t>(read.payload).subspan(*adv_end), &why)) {
        LogPrintf("%s:%s: SetScriptData: slot %d refused (%s).", kTag, "error", slot, why.c_str());
        ReadFailedBox();
        return false;
    }

    SaveData& image = GetSaveData();
    image = std::move(read);  // the key word comes along: later saves keep the scramble
    ResetAdv();
    const std::optional<size_t> end = CScript::SetData(image.payload);
    if (!end) {
        LogPrintf("%s:%s: error. SetScriptData", kTag, "LoadGameData");
        return false;
    }
    if (!Links().restorePlayerData(std::span<const uint8_t>(image.payload).subspan(*end)))
        return false;
    RestoreSystemVariables();
    const std::string label = image.header.Label();
    if (!label.empty()) JumpToLabel(label.c_str());
    return true;
}

// --- System variables ---------------------------------------------------------------------

bool RestoreSystemVariables() {
    const std::vector<int32_t>& words = SystemWords();
    for (uint32_t i = 0; i < words.size(); ++i) SetVar(i, &words[i]);
    return words.size() == kSystemVariables;
}

void LoadSystemData(bool clean) {
    RestoreGlobals();
    RestoreSystemVariables();
    Links().initPlayerData(clean ? 0 : 1);
}

// --- Installation -------------------------------------------------------------------------

void InstallSaves() {
    AdvLinks& l = Links();
    l.getScriptData = [](const char* title, const char* label, int32_t save_now) {
        return GetScriptData(title, label, save_now != 0);
    };
    l.loadSystemData = [](int32_t clean) { LoadSystemData(clean != 0); };
    l.restoreSystemVariables = [] { RestoreSystemVariables(); };
}

void ResetSaveSlots() {
    g_slots = {};
    g_slots_read = false;
    g_system_words.clear();
    g_system_words_read = false;
    GetSaveData() = SaveData{};
}
