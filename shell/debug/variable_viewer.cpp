/*
 * Keeps one list panel that shows the script's words by name and lets a row be edited. Opening
 * parses the name file, creates the panel, fills the number, name and comment cells, and then lets
 * the refresh write the decimal and hex cells from the words. An edit goes from the panel to
 * BeginEdit, which prompts, and on to StoreEditedVariable, which checks the text, sets the word
 * and rewrites its row. Row number, position in the parsed list and word index are one and the
 * same number throughout.
 */
#include "shell/debug/variable_viewer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/file_layer.h"
#include "foundation/log.h"
#include "foundation/resource_paths.h"
#include "platform/text/text.h"
#include "platform/ui/list_panel.h"
#include "shell/script/game_variables.h"

namespace {

bool IsNameChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLineEnd(uint8_t c) {
    return c == '\r' || c == '\n';
}

// Columns of the list.
enum Column { kNo, kName, kDec, kHex, kComment };

// Null while no viewer is open; the functions below use this pointer as the open flag.
std::unique_ptr<platform::ui::ListPanel> g_viewer;

std::string Decimal(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// The cast to unsigned shows the bit pattern, so a word of -1 reads "-1" and "ffffffff".
void WriteValues(platform::ui::ListPanel& panel, int row) {
    const int32_t value = GetVar(static_cast<uint32_t>(row));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<uint32_t>(value));
    panel.SetCell(row, kDec, Decimal(value));
    panel.SetCell(row, kHex, hex);
}

// The prompt's callback holds only the index, by value, and StoreEditedVariable looks the panel up
// again.
void BeginEdit(int row) {
    if (!g_viewer) return;
    const auto index = static_cast<uint32_t>(row);
    g_viewer->Ask(g_viewer->Cell(row, kName), Decimal(GetVar(index)),
                  [index](const std::string& text) { StoreEditedVariable(index, text); });
}

}  // namespace

VariableList ParseVariableList(std::span<const uint8_t> text) {
    VariableList list;
    const std::string_view s(reinterpret_cast<const char*>(text.data()), text.size());
    const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    // The first token "var".
    size_t i = 0;
    bool found = false;
    // Each turn takes one whole token. Spaces do not split, so "var x" is a single token and does
    // not start the list.
    while (i < s.size() && !found) {
        while (i < s.size() && (IsLineEnd(at(i)) || at(i) == '\t')) ++i;
        const size_t start = i;
        while (i < s.size() && !IsLineEnd(at(i)) && at(i) != '\t') ++i;
        found = s.substr(start, i - start) == "var";
    }
    if (!found) return list;
    const auto skip_line = [&] {
        while (i < s.size() && !IsLineEnd(at(i))) ++i;
    };
    while (i < s.size()) {
        if (at(i) == '/') {
            skip_line();
            continue;
        }
        if (!IsNameChar(at(i))) {
            // The second byte of a CP936 character can be an ASCII letter, so a step of one byte
            // could start a false name inside a character.
            i += platform::CharLength(s, i);  // a double-byte character as one
            continue;
        }
        const size_t start = i;
        while (i < s.size() && IsNameChar(at(i))) ++i;
        std::string name(s.substr(start, i - start));
        // Only the whole word ends the list; "ending" is an ordinary name.
        if (name == "end") break;
        while (i < s.size() && (at(i) == ' ' || at(i) == '\t')) ++i;
        std::string comment;
        // "hp // life" gives the name "hp" and the comment "life"; without a slash the comment
        // stays empty.
        if (i < s.size() && at(i) == '/') {
            while (i < s.size() && (at(i) == '/' || at(i) == ' ' || at(i) == '\t')) ++i;
            const size_t from = i;
            skip_line();
            comment = s.substr(from, i - from);
        }
        // Both lists grow together, so one index serves for either.
        list.names.push_back(std::move(name));
        list.comments.push_back(std::move(comment));
    }
    return list;
}

bool OpenVariableViewer(platform::Window* window) {
    if (g_viewer) return false;
    VariableList list;
    const char* path = GetFileName(PathKind::Script, "variable.txt");
    uint32_t size = 0;
    if (uint8_t* data = path && *path ? LoadWholeFile(path, &size) : nullptr) {
        list = ParseVariableList({data, size});
        FreeFileBlock(data);
    } else {
        LogPrintf("Value List: no \"variable.txt\"; the list is empty.");
    }
    platform::ui::ListPanel::Events events;
    events.edit = BeginEdit;
    events.close = CloseVariableViewer;
    g_viewer = std::make_unique<platform::ui::ListPanel>(
        window, "Value List",
        std::vector<platform::ui::ListColumn>{
            {"No.", 0}, {"Name", 80}, {"Dec", 40}, {"Hex", 80}, {"Comment", 100}},
        std::move(events));
    const int rows = static_cast<int>(list.names.size());
    g_viewer->SetRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        g_viewer->SetCell(r, kNo, Decimal(r));
        g_viewer->SetCell(r, kName, list.names[r]);
        g_viewer->SetCell(r, kComment, list.comments[r]);
    }
    // Needs g_viewer and its row count, so it comes last.
    RefreshVariableViewerValues();
    return true;
}

bool VariableViewerOpen() {
    return g_viewer != nullptr;
}

void RefreshVariableViewerValues() {
    if (!g_viewer) return;
    for (int r = 0; r < g_viewer->RowCount(); ++r) WriteValues(*g_viewer, r);
}

void CloseVariableViewer() {
    g_viewer.reset();
}

platform::ui::ListPanel* VariableViewerPanel() {
    return g_viewer.get();
}

bool StoreEditedVariable(uint32_t index, std::string_view text) {
    const std::string number(text);
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(number.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The value is read in 64 bits so that 2147483648 is seen as out of range instead of being
    // cut; "12 " passes and "12a" does not.
    if (number.empty() || end == number.c_str() || *end || errno == ERANGE || value < INT32_MIN ||
        value > INT32_MAX) {
        LogPrintf("Value List: \"%s\" is not a number; word %u keeps its value.", number.c_str(),
                  index);
        return false;
    }
    const auto v = static_cast<int32_t>(value);
    SetVar(index, &v);
    // A word beyond the named rows is still stored; it just has no row to rewrite.
    if (g_viewer && index < static_cast<uint32_t>(g_viewer->RowCount()))
        WriteValues(*g_viewer, static_cast<int>(index));
    return true;
}
