// Saving and loading a slot whose variable image is 64 KB (16384 global words): the script's
// save request and the menu's save (capture, then the atomic file write: temporary file,
// fsync, rename, fsync of the folder), and the menu's load (read, check, reset, restore, the
// script restarted from its file at the save point), against writing the same bytes with
// one write and an fsync and reading them back with one read. The goal: a save and a load
// together within twice the plain write and read; the halves are measured apart as well.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/scratch_directory.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "platform/window/window_menu.h"
#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_mode.h"
#include "shell/adventure/adv_scene.h"
#include "shell/saves/save_slots.h"
#include "shell/script/script_machine.h"
#include "shell/startup/wiring.h"
#include "tools/scrasm/scr_assembler.h"

namespace {

constexpr uint32_t kWords = 16384;
std::string g_dir;

void WriteScript(const std::string& name, const std::string& source) {
    std::vector<uint8_t> bytes;
    std::string errors;
    if (!AssembleScr(source, name + ".sa", &bytes, &errors)) std::abort();
    vorn_bench::WriteFile(g_dir + "script/" + name + ".scr", bytes);
}

// A game waiting on its first page, past the save point "save".
void Prepare() {
    platform::CreateDirectories(platform::ToInternal(g_dir + "script"));
    platform::CreateDirectories(platform::ToInternal(g_dir + "save"));
    SetLogEnabled(0);
    platform::SetMessageBoxResponder(
        [](const std::string&, const std::string&, uint32_t) { return platform::kBoxIdYes; });
    WriteScript("global", ".global 7*" + std::to_string(kWords));
    WriteScript("chapter", ".label \"save\"\n    text \"x\"\n    cmd 2, 0\n    pop\n    end\n");
    InstallAdvScene();
    InstallSaves();
    // A game in progress has its player data started; a save without it is refused.
    Links().initPlayerData(0);
    CScript::Instance().LoadGlobal(GetFileName(PathKind::Script, "global"));
    StartScript(GetFileName(PathKind::Script, "chapter"), "save");
    UpdateAdvWith(0.016, {});
    if (!GetScriptData("T", nullptr, false) || !SaveToSlot(kSaveSlotFirstId + 1)) std::abort();
}

size_t SlotSize() {
    std::ifstream in(g_dir + "save/save01.dat", std::ios::binary | std::ios::ate);
    return static_cast<size_t>(in.tellg());
}

void BM_SaveRequestAndMenuSave(benchmark::State& state) {
    for (auto _ : state) {
        if (!GetScriptData("T", nullptr, false) || !SaveToSlot(kSaveSlotFirstId + 1)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SlotSize()));
}

void BM_PlainWriteWithFsync(benchmark::State& state) {
    const std::vector<char> bytes(SlotSize(), 7);
    const std::string path = g_dir + "save/plain.dat";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0) {
            state.SkipWithError("the write failed");
            break;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_MenuLoad(benchmark::State& state) {
    for (auto _ : state) {
        if (!SetScriptData(kLoadSlotFirstId + 1)) {
            state.SkipWithError("the load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SlotSize()));
}

void BM_PlainRead(benchmark::State& state) {
    const std::string path = g_dir + "save/save01.dat";
    std::vector<char> bytes(SlotSize());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 ||
            ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the read failed");
            break;
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SaveAndLoad(benchmark::State& state) {
    for (auto _ : state) {
        if (!GetScriptData("T", nullptr, false) || !SaveToSlot(kSaveSlotFirstId + 1) ||
            !SetScriptData(kLoadSlotFirstId + 1)) {
            state.SkipWithError("the save or the load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SlotSize()));
}

void BM_PlainWriteWithFsyncAndRead(benchmark::State& state) {
    std::vector<char> bytes(SlotSize(), 7);
    const std::string path = g_dir + "save/plain.dat";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0) {
            state.SkipWithError("the write failed");
            break;
        }
        ::close(fd);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 ||
            ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the read failed");
            break;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainWriteWithFsyncAndRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveRequestAndMenuSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainWriteWithFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MenuLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const vorn_bench::ScratchDirectory dir;
    g_dir = dir.path();
    Prepare();
    return vorn_bench::RunBenchmarks(argc, argv);
}
