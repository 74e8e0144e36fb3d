// Pictures of what a window shows, for tests and measured runs: ARGB pixels (rows
// top-down) written as a PNG file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool WriteArgbPng(const std::string& native_path, uint32_t width, uint32_t height,
                  const uint32_t* argb);

}  // namespace platform
