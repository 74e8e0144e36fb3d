// The readable text form of stage event files (README.md): the field name, one line per
// record by its kind and named values, and directives for damaged test files.
// ParseVedSource builds a file from it; ListVed writes a file back in the same form, so that
// building the listing gives the same bytes again.
#pragma once

#include <string>
#include <string_view>

#include "tools/ved/ved_file.h"

// `file_name` names the text in messages and anchors ".include" paths. Every error is
// appended to `errors` as "file:line: message"; false when there was one.
bool ParseVedSource(std::string_view text, const std::string& file_name, VedFile* file,
                    std::string* errors);
bool ParseVedSourceFile(const std::string& path, VedFile* file, std::string* errors);

std::string ListVed(const VedFile& file);
