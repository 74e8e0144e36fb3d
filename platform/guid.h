// The 128-bit identifier that names game pads and their bindings, laid out as the system
// stores it: one 32-bit group, two 16-bit groups and eight bytes.
#pragma once

#include <cstdint>

namespace platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace platform
