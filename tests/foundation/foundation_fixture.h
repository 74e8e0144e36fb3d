// Shared fixture of the foundation tests: a clean game tree, a fresh log and no archive set.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "tests/support/test_env.h"
#include "tools/pak/pak_writer.h"

class FoundationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FileSystem::Instance().ReleasePackSet();
        vorn_test::ClearGameDir();
        ResetLogState();
    }
    void TearDown() override { FileSystem::Instance().ReleasePackSet(); }

    // Writes a PAK0 archive into the game tree from (path, contents) pairs.
    static void WriteArchive(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<PackInputFile> input;
        for (auto& [path, data] : files) input.push_back({path, {data.begin(), data.end()}});
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(BuildPackArchive(input, &bytes, &error)) << error;
        vorn_test::WriteGameFile(name, std::string(bytes.begin(), bytes.end()));
    }

    // Loads a file as text; "<null>" when the load fails.
    static std::string Load(const std::string& internal_path, uint32_t limit = 0) {
        uint32_t size = 0;
        uint8_t* block = LoadWholeFile(internal_path.c_str(), &size, limit);
        if (!block) return "<null>";
        std::string text(reinterpret_cast<char*>(block), size);
        FreeFileBlock(block);
        return text;
    }
};
