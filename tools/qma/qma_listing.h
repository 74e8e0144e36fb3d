// The text form of a sprite-animation file read back (qmalist): every field of every level, so
// that qmabuild turns the listing into the same bytes.
#pragma once

#include <string>

#include "sprite/qma/qma_file.h"

// The listing of a parsed file: the level and kind, the images, each page with its cells,
// points and transforms, then the labels.
std::string ListQma(const QmaFile& file);

// Whether qmabuild makes `bytes` back from the listing of their parsed form. False with the
// reason when it does not: the file holds what the text form cannot say (a section layout or
// an order of its own, a value the text form refuses).
bool QmaListingRoundTrips(const QmaFile& file, const std::string& bytes, std::string* reason);
