// The files a bench battle reads, written beside the program: the stage (one flat zone), its
// field, a flat square to draw and walk on (a battle with a device needs its field), and the
// race of the player every battle creates (no skin, no hits: it takes no part in what is
// measured).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/resource_paths.h"
#include "platform/system/fs.h"
#include "tools/qdb/qdb_source.h"
#include "tools/ved/ved_source.h"

inline void WriteBenchFile(const std::string& internal, const void* bytes, size_t size) {
    const std::string path = platform::ToNative(internal);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

inline void WriteBenchStage() {
    VedFile file;
    std::string errors;
    ParseVedSource(".field \"\"\nzone z=0 speed=1\n", "bench", &file, &errors);
    const std::vector<uint8_t> bytes = WriteVed(file);
    WriteBenchFile(GetFileName(PathKind::Data, "test01.ved"), bytes.data(), bytes.size());
    static const char kSquare[] =
        "xof 0303txt 0032\nMesh { 4; -500;0;-500;, -500;0;500;, 500;0;500;, 500;0;-500;;\n"
        "2; 3;0;1;2;, 3;0;2;3;;\nMeshMaterialList { 1; 2; 0, 0;;\n"
        "Material { 0.5;0.5;0.5;1;; 0; 0;0;0;; 0;0;0;; } } }\n";
    WriteBenchFile(GetFileName(PathKind::FieldMesh, "test01.x"), kSquare, sizeof kSquare - 1);
    WriteBenchFile(GetFileName(PathKind::FieldWayMesh, "test01way.x"), kSquare, sizeof kSquare - 1);
    QdbSource races;
    ParseQdbSource(std::string(".include \"") + VORN_TABLE_LAYOUTS +
                       "/race.layout.txt\"\nrow id=1 life=100 kind=1 scale=1 name=\"Pl\"\n",
                   "races", &races, &errors);
    const std::vector<uint8_t> table = WriteQdb(races.file);
    WriteBenchFile(GetFileName(PathKind::Data, "BtRace.dat"), table.data(), table.size());
}
