// Shared inside the X-file room only.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The declarations of the standard templates, in the text form.
std::string_view XStandardTemplateText();

// Where the components of a flexible vertex format lie in a vertex.
struct VertexLayout {
    static constexpr uint32_t kNone = ~0u;
    uint32_t stride = 0;  // 0 for a format without position
    uint32_t position_size = 0;
    uint32_t normal = kNone, diffuse = kNone, specular = kNone;
    uint32_t tex_count = 0;
    uint32_t tex[8] = {}, tex_size[8] = {};
};
VertexLayout LayoutOf(uint32_t fvf);

}  // namespace platform
