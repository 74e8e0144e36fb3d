/*
 * Keeps a table of CP936 strings and draws it with ImGui over the game's picture, with one-line
 * editing through a modal prompt. The constructor registers two callbacks with the window's
 * overlay: one draws the panel, the other supplies the text whose glyphs the font needs. Drawing
 * turns the user's input into the User calls, which run the owner's callbacks. A pending answer
 * callback, set by Ask, is what marks the prompt as open. Cells can be set only after SetRowCount
 * has made their rows.
 */
#include "platform/ui/list_panel.h"

#include <imgui.h>

#include <cstdio>
#include <utility>

#include "platform/text/text.h"
#include "platform/window/window_sdl.h"

namespace platform::ui {

ListPanel::ListPanel(Window* window, std::string title, std::vector<ListColumn> columns,
                     Events events, int width, int height)
    : window_(window),
      title_(std::move(title)),
      columns_(std::move(columns)),
      events_(std::move(events)),
      width_(width),
      height_(height) {
    if (!window_) return;
    OverlayPanel panel;
    // Both lambdas hold the object's address, so the destructor has to take them out of the
    // overlay. Without a window panel_id_ stays 0 and there is nothing to remove.
    panel.draw = [this] { Draw(); };
    panel.text = [this] { return GlyphText(); };
    panel_id_ = AddOverlayPanel(window_, std::move(panel));
}

ListPanel::~ListPanel() {
    if (panel_id_) RemoveOverlayPanel(panel_id_);
}

void ListPanel::SetRowCount(int rows) {
    cells_.resize(rows < 0 ? 0 : static_cast<size_t>(rows));
    // Every row gets a cell for each column, hidden ones included, so Draw can index cells_[r][c]
    // unchecked. Rows that remain keep their texts.
    for (auto& row : cells_) row.resize(columns_.size());
}

void ListPanel::SetCell(int row, int column, std::string_view cp936) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(columns_.size()))
        return;
    cells_[row][column] = cp936;
}

std::string ListPanel::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(columns_.size()))
        return {};
    return cells_[row][column];
}

void ListPanel::Ask(std::string title, std::string text,
                    std::function<void(const std::string&)> ok) {
    ask_title_ = std::move(title);
    ask_text_ = std::move(text);
    ask_ok_ = std::move(ok);
    ask_opened_ = false;
    // Copies at most 63 bytes and a NUL: a longer text is cut in the prompt, while AskText() still
    // returns it whole.
    std::snprintf(ask_buffer_, sizeof ask_buffer_, "%s", ask_text_.c_str());
}

void ListPanel::UserEdit(int row) {
    if (Asking() || row < 0 || row >= RowCount() || !events_.edit) return;
    events_.edit(row);
}

void ListPanel::UserClose() {
    if (events_.close) events_.close();  // may destroy the panel
}

void ListPanel::UserAnswer(std::string_view text) {
    if (!Asking()) return;
    // The callback is taken out before it runs, so Asking() is already false inside it, and a new
    // Ask made there is not cleared afterwards.
    auto ok = std::move(ask_ok_);
    ask_ok_ = nullptr;
    ok(std::string(text));
}

void ListPanel::UserCancelAnswer() {
    ask_ok_ = nullptr;
}

// The overlay's font gets the glyphs of the titles, names and comments; values are ASCII.
std::string ListPanel::GlyphText() const {
    std::string text = title_ + ask_title_;
    for (const auto& c : columns_) text += c.title;
    for (const auto& row : cells_)
        for (const auto& cell : row) text += cell;
    return Cp936ToUtf8(text);
}

void ListPanel::Draw() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width_), static_cast<float>(height_)),
                             ImGuiCond_FirstUseEver);
    // On an 800x600 display a 320x240 panel starts at (480, 360); FirstUseEver then leaves it
    // where the user drags it.
    ImGui::SetNextWindowPos(
        ImVec2(display.x - static_cast<float>(width_), display.y - static_cast<float>(height_)),
        ImGuiCond_FirstUseEver);
    bool open = true;
    const std::string window_title =
        Cp936ToUtf8(title_) + "##ListPanel" + std::to_string(panel_id_);
    int edit_row = -1;
    if (ImGui::Begin(window_title.c_str(), &open, ImGuiWindowFlags_NoFocusOnAppearing)) {
        int shown = 0;
        // BeginTable needs the exact number of columns set up below, so hidden ones are not
        // counted.
        for (const auto& c : columns_) shown += c.width > 0;
        const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg |
                                      ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable;
        if (shown > 0 && ImGui::BeginTable("rows", shown, flags)) {
            ImGui::TableSetupScrollFreeze(0, 1);
            for (const auto& c : columns_)
                if (c.width > 0)
                    ImGui::TableSetupColumn(Cp936ToUtf8(c.title).c_str(),
                                            ImGuiTableColumnFlags_WidthFixed,
                                            static_cast<float>(c.width));
            ImGui::TableHeadersRow();
            for (int r = 0; r < RowCount(); ++r) {
                ImGui::TableNextRow();
                ImGui::PushID(r);
                bool first = true;
                for (size_t c = 0; c < columns_.size(); ++c) {
                    if (columns_[c].width <= 0) continue;
                    ImGui::TableNextColumn();
                    const std::string text = Cp936ToUtf8(cells_[r][c]);
                    if (first) {
                        // The row's first shown cell selects the whole row.
                        ImGui::Selectable(text.c_str(), false,
                                          ImGuiSelectableFlags_SpanAllColumns |
                                              ImGuiSelectableFlags_AllowDoubleClick);
                        // Only noted here: the edit callback may change the rows, so it runs after
                        // this loop and ImGui::End.
                        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) edit_row = r;
                        first = false;
                    } else {
                        ImGui::TextUnformatted(text.c_str());
                    }
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (Asking()) {
            const std::string popup = Cp936ToUtf8(ask_title_) + "##ask";
            // The popup is opened once per question; Ask resets the flag for the next one.
            if (!ask_opened_) {
                ImGui::OpenPopup(popup.c_str());
                ask_opened_ = true;
            }
            if (ImGui::BeginPopupModal(popup.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
                const bool enter = ImGui::InputText(
                    "##value", ask_buffer_, sizeof ask_buffer_,
                    ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
                // The button stands left of || so that it is drawn even in the frame where Enter
                // is pressed.
                const bool ok = ImGui::Button("OK") || enter;
                ImGui::SameLine();
                const bool cancel = ImGui::Button("Cancel") ||
                                    ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
                if (ok || cancel) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
                if (ok) {
                    UserAnswer(ask_buffer_);
                } else if (cancel) {
                    UserCancelAnswer();
                }
            }
        }
    }
    // ImGui wants End even when Begin returned false, unlike EndTable and EndPopup.
    ImGui::End();
    if (edit_row >= 0) UserEdit(edit_row);
    if (!open) UserClose();  // last: it may destroy the panel
}

}  // namespace platform::ui
