// Shared inside the X-file room only.
#pragma once

#include <string_view>

namespace platform {

// The declarations of the standard templates, in the text form.
std::string_view XStandardTemplateText();

}  // namespace platform
