// Writer of QMA/QMX sprite-animation files, for test fixtures and the sample game's sprites.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sprite/qma/qma_file.h"  // QmaFile, the parsed form the program reads

// The file's bytes. False with a message when a name does not fit its field, the level is
// unknown, a script does not start in the first 64 KB or is 64 KB or longer.
bool WriteQma(const QmaFile& file, std::vector<uint8_t>* out, std::string* error);
