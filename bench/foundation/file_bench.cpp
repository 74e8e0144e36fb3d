// Archive lookups in an archive of 100 000 files, and whole-file loads of 16 MiB from disk
// and from an archive against a plain read() of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/pack_archive.h"
#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "tools/pak/pak_writer.h"

namespace {

namespace fs = std::filesystem;

// 16 << 20 is 16 777 216 bytes. The size of the big file, the buffer of the plain read and the
// check in LoadBench all rest on this one value.
constexpr size_t kBigSize = 16u << 20;
std::string g_dir;
std::vector<std::string> g_names;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Builds the archive and the loose file that the benchmarks read, so it has to run before them.
// Both random uses draw on one generator with a fixed seed, which keeps the data the same from run
// to run.
void Prepare() {
    // mkdtemp writes the final name over the X's, so this must be a writable array. The slash
    // added below lets paths be formed by plain joining.
    char pattern[] = "/tmp/vorn-bench-XXXXXX";
    g_dir = std::string(::mkdtemp(pattern)) + "/";
    platform::OverrideProgramDirectory(g_dir);
    SetLogEnabled(0);

    std::vector<PackInputFile> files;
    std::mt19937 rng(1);
    for (int i = 0; i < 100000; ++i) {
        std::string name =
            "data/set" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".bin";
        // Each small file is 16 copies of the low byte of its index: file 300 holds the value 44.
        files.push_back({name, std::vector<uint8_t>(16, static_cast<uint8_t>(i))});
        // Converted here so that the timed lookup does not include the conversion.
        g_names.push_back(platform::ToInternal(name));
    }
    std::shuffle(g_names.begin(), g_names.end(), rng);
    std::vector<uint8_t> big(kBigSize);
    for (auto& b : big) b = static_cast<uint8_t>(rng());
    files.push_back({"movie/big.bin", big});
    std::vector<uint8_t> archive;
    std::string error;
    if (!BuildPackArchive(files, &archive, &error)) std::abort();
    WriteBytes(g_dir + "game00.dat", archive);
    fs::create_directories(g_dir + "disk");
    // The same bytes as movie/big.bin in the archive, so the disk and archive loads move equal
    // content.
    WriteBytes(g_dir + "disk/big.bin", big);
}

// The names are looked up in random order; they lie one after the other in one block, as a
// caller's freshly built path lies in cache, so the measure is the archive's own work.
void BM_ArchiveLookup(benchmark::State& state) {
    Ref<PackSet> set = FileSystem::Instance().GetPackSet();
    // The longest name made above, data/set49/file99999.bin, has 24 characters. A name of 64 or
    // more would be cut by snprintf and then not be found.
    constexpr size_t kStride = 64;
    std::vector<char> block(g_names.size() * kStride);
    for (size_t i = 0; i < g_names.size(); ++i)
        std::snprintf(block.data() + i * kStride, kStride, "%s", g_names[i].c_str());
    size_t i = 0, found = 0;
    for (auto _ : state) {
        FileRequest request;
        // Adds Find's result, so the total matches the iteration count when each lookup yields 1.
        found += set->Find(request, block.data() + i * kStride);
        if (++i == g_names.size()) i = 0;
    }
    if (static_cast<int64_t>(found) != state.iterations())
        state.SkipWithError("a name was not found");
}
BENCHMARK(BM_ArchiveLookup);

void BM_PlainRead(benchmark::State& state) {
    const std::string path = g_dir + "disk/big.bin";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        auto* block = static_cast<uint8_t*>(std::malloc(kBigSize + 4));
        size_t done = 0;
        while (done < kBigSize) {
            // read may deliver less than asked, so the next call continues at the offset reached
            // so far.
            ssize_t n = ::read(fd, block + done, kBigSize - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void LoadBench(benchmark::State& state, const std::string& internal) {
    for (auto _ : state) {
        uint32_t size = 0;
        uint8_t* block = LoadWholeFile(internal.c_str(), &size);
        if (size != kBigSize) state.SkipWithError("load failed");
        FreeFileBlock(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_LoadWholeFileDisk(benchmark::State& state) {
    LoadBench(state, platform::ToInternal(g_dir + "disk/big.bin"));
}
BENCHMARK(BM_LoadWholeFileDisk)->Unit(benchmark::kMillisecond);

void BM_LoadWholeFileArchive(benchmark::State& state) {
    // Prepare writes no such file to disk, so these bytes can come only from game00.dat.
    LoadBench(state, platform::ToInternal(g_dir + "movie/big.bin"));
}
BENCHMARK(BM_LoadWholeFileArchive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The archive set is let go before the directory that holds its file is deleted.
    FileSystem::Instance().ReleasePackSet();
    fs::remove_all(g_dir);
    return 0;
}
