// The readable text form of a model (README.md describes it), read into the writer's model.
#pragma once

#include <string>
#include <string_view>

#include "tools/xwrite/x_writer.h"

namespace xwrite {

// False with "name:line: message" in `error` for the first line that is wrong.
bool ReadModelSource(std::string_view text, const std::string& name, Model* model,
                     std::string* error);

}  // namespace xwrite
