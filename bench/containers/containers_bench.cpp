// The data containers against the raw bytes they hold: loading and checking a 1 MB command
// script and walking every command with bound arguments, against reading the same file with
// read() and a memcpy of its bytes; loading a table of 100 000 records and looking every one
// up by id, against a memcpy of the table's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_main.h"
#include "bench/support/scratch_directory.h"
#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/qcc.h"
#include "foundation/qdb.h"
#include "platform/system/fs.h"
#include "tools/qcc/qcc_writer.h"
#include "tools/qdb/qdb_writer.h"

namespace {

constexpr int kFunctions = 250;
constexpr int kCommandsPerFunction = 180;
constexpr uint32_t kRecords = 100000;
constexpr uint32_t kRecordSize = 16;

std::string g_dir;
std::vector<uint8_t> g_script, g_table;
std::vector<std::string> g_names;
std::vector<int32_t> g_ids;

// About 1 MB: 250 functions of 180 commands with ints, floats, texts that read as numbers
// and references to the function's variables; scrambled.
std::vector<uint8_t> MakeScript() {
    QccProgram program;
    program.scramble = {2, 0x5EED};
    std::mt19937 rng(7);
    for (int f = 0; f < kFunctions; ++f) {
        QccFunctionSpec function{std::to_string(1000 + f), {}};
        for (int c = 0; c < kCommandsPerFunction; ++c) {
            QccCommandSpec command{static_cast<int16_t>(13 + rng() % 160), {}};
            const int arguments = 1 + static_cast<int>(rng() % 5);
            for (int a = 0; a < arguments; ++a) {
                switch (rng() % 5) {
                    case 0:
                        command.arguments.push_back(
                            QccArgumentSpec::Int(static_cast<int32_t>(rng())));
                        break;
                    case 1:
                        command.arguments.push_back(
                            QccArgumentSpec::Float(static_cast<float>(rng() % 1000) / 8));
                        break;
                    case 2:
                        command.arguments.push_back(
                            QccArgumentSpec::Text(std::to_string(rng() % 100)));
                        break;
                    case 3:
                        command.arguments.push_back(
                            QccArgumentSpec::Text("@v" + std::to_string(rng() % 4)));
                        break;
                    default:
                        command.arguments.push_back(
                            QccArgumentSpec::Text("label" + std::to_string(rng() % 64)));
                        break;
                }
            }
            function.commands.push_back(std::move(command));
        }
        g_names.push_back(function.name);
        program.functions.push_back(std::move(function));
    }
    return WriteQcc(program);
}

// Records {id, value, 8 bytes} in id order, as tables are written, or shuffled, so that the
// load sorts them.
std::vector<uint8_t> MakeTable(bool shuffled) {
    QdbFile file;
    file.scramble = {1, 0xC0FFEE};
    g_ids.resize(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) g_ids[i] = static_cast<int32_t>(i * 3 + 1);
    std::mt19937 rng(3);
    if (shuffled) std::shuffle(g_ids.begin(), g_ids.end(), rng);
    file.payload.resize(static_cast<size_t>(kRecords) * kRecordSize);
    for (uint32_t i = 0; i < kRecords; ++i) {
        uint8_t* r = file.payload.data() + static_cast<size_t>(i) * kRecordSize;
        std::memcpy(r, &g_ids[i], 4);
        const float value = static_cast<float>(i);
        std::memcpy(r + 4, &value, 4);
    }
    std::shuffle(g_ids.begin(), g_ids.end(), rng);  // the order of the lookups
    return WriteQdb(file);
}

void Prepare() {
    SetLogEnabled(0);
    g_script = MakeScript();
    vorn_bench::WriteFile(g_dir + "data/BtShuffled.dat", MakeTable(true));
    g_table = MakeTable(false);
    vorn_bench::WriteFile(g_dir + "data/BtEnemy.dat", g_script);
    vorn_bench::WriteFile(g_dir + "data/BtTable.dat", g_table);
}

void Bytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Baseline: read() of the whole script file into a buffer.
void BM_ReadScriptFile(benchmark::State& state) {
    std::vector<uint8_t> buffer(g_script.size());
    const std::string path = g_dir + "data/BtEnemy.dat";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    Bytes(state, g_script.size());
}
BENCHMARK(BM_ReadScriptFile);

// Baseline: the whole file through the file layer, as every load reads it.
void BM_LoadWholeScriptFile(benchmark::State& state) {
    const std::string path = platform::ToInternal(g_dir + "data/BtEnemy.dat");
    for (auto _ : state) {
        uint32_t size = 0;
        uint8_t* block = LoadWholeFile(path.c_str(), &size);
        if (!block) state.SkipWithError("the file did not load");
        FreeFileBlock(block);
    }
    Bytes(state, g_script.size());
}
BENCHMARK(BM_LoadWholeScriptFile);

void BM_MemcpyScript(benchmark::State& state) {
    std::vector<uint8_t> copy(g_script.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), g_script.data(), g_script.size());
        benchmark::ClobberMemory();
    }
    Bytes(state, g_script.size());
}
BENCHMARK(BM_MemcpyScript);

// Load: the file through the file layer, descrambled and every range and text checked.
void BM_QccLoad(benchmark::State& state) {
    for (auto _ : state) {
        QCC script(new DataFileImage("BtEnemy.dat", false));
        if (!script.load()) state.SkipWithError("the script did not load");
    }
    Bytes(state, g_script.size());
}
BENCHMARK(BM_QccLoad);

// Load and walk: every function found by name, every command's arguments built, bound
// against its variables and read.
void BM_QccLoadAndWalk(benchmark::State& state) {
    int64_t commands = 0;
    for (auto _ : state) {
        QCC script(new DataFileImage("BtEnemy.dat", false));
        int64_t sum = 0;
        for (const std::string& name : g_names) {
            QccFunction function = script.FindFunction(name.c_str());
            for (int v = 0; v < 4; ++v)
                function.AddVariable("v" + std::to_string(v), -1)->value = v;
            for (uint32_t i = 0; i < function.commandCount(); ++i) {
                const QccArgumentList* list =
                    function.GetArguments(static_cast<int32_t>(i), true, true);
                for (int32_t k = 0; k < list->count(); ++k) sum += list->GetInt(k, 0);
                ++commands;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    Bytes(state, g_script.size());
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QccLoadAndWalk)->Unit(benchmark::kMillisecond);

void BM_MemcpyTable(benchmark::State& state) {
    std::vector<uint8_t> copy(g_table.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), g_table.data(), g_table.size());
        benchmark::ClobberMemory();
    }
    Bytes(state, g_table.size());
}
BENCHMARK(BM_MemcpyTable);

// Load: the file, descrambled, its order checked (and the records sorted by id when the
// file holds them out of order).
void BM_QdbLoad(benchmark::State& state, const char* file) {
    for (auto _ : state) {
        QdbRecordTable table(new DataFileImage(file, false), kRecordSize, true);
        if (!table.load() || table.count() != kRecords)
            state.SkipWithError("the table did not load");
    }
    Bytes(state, g_table.size());
}
BENCHMARK_CAPTURE(BM_QdbLoad, sorted, "BtTable.dat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QdbLoad, shuffled, "BtShuffled.dat")->Unit(benchmark::kMillisecond);

// 100 000 lookups by id in a loaded table, every record once, in random order.
void BM_QdbLookup100k(benchmark::State& state) {
    QdbRecordTable table(new DataFileImage("BtTable.dat", false), kRecordSize, true);
    if (!table.load()) state.SkipWithError("the table did not load");
    for (auto _ : state) {
        float sum = 0;
        for (int32_t id : g_ids) sum += table.FindById(id).F32(4);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["lookups/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QdbLookup100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const vorn_bench::ScratchDirectory dir;
    g_dir = dir.path();
    Prepare();
    return vorn_bench::RunBenchmarks(argc, argv);
}
