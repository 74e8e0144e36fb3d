// The readable text form of a sprite-animation file (see README.md), read into a QmaFile for
// WriteQma.
#pragma once

#include <string>
#include <string_view>

#include "tools/qma/qma_writer.h"

// Reads `source`; `file_name` names it in messages. Every error is appended to `errors` as a
// line "file:line: message" ("file: message" for what the whole file lacks); false when there
// was one, and `out` is then incomplete. What it accepts is also readable by the players: at
// least one page and one label, indices inside their lists, names that fit their fields.
bool ParseQmaSource(std::string_view source, const std::string& file_name, QmaFile* out,
                    std::string* errors);
