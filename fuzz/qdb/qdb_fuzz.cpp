// Fuzz target of the table container: the input is loaded as a table file with and without
// the "QDB2" header and every record and field is read. Built with libFuzzer (-DVORN_FUZZ=ON,
// clang) or as a plain program that replays the files named on its command line.
#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/log.h"
#include "foundation/qdb.h"
#include "fuzz/replay_main.h"
#include "platform/system/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogEnabled(0);
    static const std::string path = FuzzScratchPath("qdb-fuzz", ".dat");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string internal = platform::ToInternal(path);
    // Record sizes of the battle's tables; 8-byte ids and values, and sorted ones.
    for (uint32_t record : {4u, 8u, 13u, 244u}) {
        for (bool header : {true, false}) {
            QdbRecordTable table(new FileImage(internal.c_str(), false), record, record >= 8,
                                 header);
            if (!table.load()) continue;
            uint64_t sum = 0;
            for (uint32_t i = 0; i <= table.count(); ++i) {
                const QdbRecord r = table.Record(i);
                sum +=
                    r.U32(0) + r.U8(record - 1) + r.Text(4, 64).size() + r.Text(0, record).size();
            }
            sum += table.FindById(static_cast<int32_t>(sum)).size;
            if (table.Reload(true) && table.count() * record > size) __builtin_trap();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
