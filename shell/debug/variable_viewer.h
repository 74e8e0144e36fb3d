// The variable viewer: a modeless list of the script's global words by name with their
// values in decimal and hex, refreshed while the script runs; editing a row asks for a new
// signed value. Names and comments come from "variable.txt" among the scripts:
//
//   anything up to the first token "var" (tokens split by CR, LF, TAB)
//   name [/ comment]     a name is letters, digits and "_"; the comment runs to the line end
//   / a comment line     skipped between names
//   end                  ends the list; what follows is ignored
//
// Name i labels word i.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct Window;
namespace ui {
class ListPanel;
}
}  // namespace platform

struct VariableList {
    std::vector<std::string> names;     // CP936, in file order
    std::vector<std::string> comments;  // one per name, possibly empty
};

VariableList ParseVariableList(std::span<const uint8_t> text);

// Opens the viewer over `window` (null: not drawn, for tests), reading "variable.txt" again;
// a missing file gives an empty list. False when one is open already.
bool OpenVariableViewer(platform::Window* window);
bool VariableViewerOpen();
// Rewrites every row's values from the words.
void RefreshVariableViewerValues();
void CloseVariableViewer();
// The open viewer's list, or null.
platform::ui::ListPanel* VariableViewerPanel();

// The edit prompt's OK: `text` as a signed 32-bit number into word `index`, and the row
// rewritten. False (logged, nothing changed) for a text that is not such a number.
bool StoreEditedVariable(uint32_t index, std::string_view text);
