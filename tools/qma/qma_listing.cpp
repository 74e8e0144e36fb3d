/*
 * Turns a parsed sprite-animation file into text for ParseQmaSource, and can test the result by
 * building it again. ListQma writes its lines in the order the parser demands and quotes names and
 * scripts where needed. QmaListingRoundTrips runs listing, parser and writer in turn and compares
 * the final bytes with the given ones.
 */
#include "tools/qma/qma_listing.h"

#include <charconv>
#include <vector>

#include "tools/qma/qma_source.h"
#include "tools/qma/qma_text.h"
#include "tools/qma/qma_writer.h"

namespace {

std::string Word(const std::string& text) {
    return NeedsQmaQuotes(text, true) ? QuoteQmaText(text) : text;
}

// The shortest text that reads back as the same float.
std::string FloatText(float f) {
    // The shortest form of a float, such as -1.1754944e-38, fits well inside 32 characters, so "0"
    // is only a fallback.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, f);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

std::string ListQma(const QmaFile& f) {
    std::string out = "level " + std::to_string(f.level) + "\n";
    if (f.is3D) out += "3d\n";
    for (const QmaImage& image : f.images) {
        out += "image " + Word(image.file);
        if (image.mode != 0) out += " " + std::to_string(image.mode);
        out += "\n";
    }
    for (int32_t page = 0; page < f.pageCount; ++page) {
        out += "page " + std::to_string(page) + "\n";
        // Cells are gathered page by page and keep their order within a page. A file that stores a
        // cell of page 1 before one of page 0 is therefore listed in another order, and
        // QmaListingRoundTrips reports it.
        for (const QmaCell& c : f.cells) {
            if (c.page != page) continue;
            out += "cell " + std::to_string(c.image);
            for (int v : {c.sourceX, c.sourceY, c.width, c.height, c.x, c.y})
                out += " " + std::to_string(v);
            out += "\n";
        }
        if (static_cast<size_t>(page) < f.points.size())
            for (uint32_t p : f.points[static_cast<size_t>(page)])
                out += "point " + std::to_string(QmaPointX(p)) + " " +
                       std::to_string(QmaPointY(p)) + "\n";
        // Transforms follow the page's cells because the parser accepts only a cell index it has
        // already counted on that page.
        for (const QmaTransform& t : f.transforms) {
            if (t.page != page) continue;
            out += "transform " + std::to_string(t.cell);
            for (float v : t.rotation) out += " " + FloatText(v);
            for (float v : t.scale) out += " " + FloatText(v);
            out += "\n";
        }
    }
    for (const QmaLabel& label : f.labels) {
        out += "label " + Word(label.name);
        if (!label.script.empty())
            out += " " + (NeedsQmaQuotes(label.script, false) ? QuoteQmaText(label.script)
                                                              : label.script);
        out += "\n";
    }
    return out;
}

bool QmaListingRoundTrips(const QmaFile& file, const std::string& bytes, std::string* reason) {
    QmaFile again;
    std::string errors;
    if (!ParseQmaSource(ListQma(file), "listing", &again, &errors)) {
        *reason = "the text form refuses it: " + errors.substr(0, errors.find('\n'));
        return false;
    }
    std::vector<uint8_t> built;
    std::string error;
    if (!WriteQma(again, &built, &error)) {
        *reason = error;
        return false;
    }
    if (std::string(built.begin(), built.end()) != bytes) {
        *reason = "its layout or order differs from what qmabuild writes";
        return false;
    }
    return true;
}
