// A modeless list window over the game window's picture, in the look of a report list view:
// titled columns of fixed widths and rows of cells. The game goes on while it is open; the
// overlay of the game window draws it (platform/window/window_sdl.h). A row is edited through
// a small prompt for one line of text, modal within the panel.
//
// Texts are CP936 bytes and are converted only to be drawn.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Window;

namespace ui {

struct ListColumn {
    std::string title;  // CP936
    int width;          // pixels; 0 hides the column
};

class ListPanel {
  public:
    struct Events {
        std::function<void(int row)> edit;  // the user asks to edit a row (double click)
        std::function<void()> close;        // the user closed the panel
    };
    // Shown at once in the bottom-right corner of `window`; without a window the panel
    // exists (tests drive it through the User calls) but is never drawn.
    ListPanel(Window* window, std::string title, std::vector<ListColumn> columns, Events events,
              int width = 320, int height = 240);
    ~ListPanel();
    ListPanel(const ListPanel&) = delete;
    ListPanel& operator=(const ListPanel&) = delete;

    const std::string& Title() const { return title_; }
    const std::vector<ListColumn>& Columns() const { return columns_; }
    void SetRowCount(int rows);
    int RowCount() const { return static_cast<int>(cells_.size()); }
    void SetCell(int row, int column, std::string_view cp936);  // out of range: ignored
    std::string Cell(int row, int column) const;                // out of range: empty

    // The prompt: a title, an initial text (selected) and what OK does with the text.
    void Ask(std::string title, std::string text, std::function<void(const std::string&)> ok);
    bool Asking() const { return static_cast<bool>(ask_ok_); }
    const std::string& AskText() const { return ask_text_; }

    // What the user does; the drawing calls these, tests may call them directly.
    void UserEdit(int row);
    void UserClose();
    void UserAnswer(std::string_view text);  // OK with this text
    void UserCancelAnswer();

  private:
    void Draw();
    std::string GlyphText() const;

    Window* window_;
    int panel_id_ = 0;
    std::string title_;
    std::vector<ListColumn> columns_;
    Events events_;
    int width_, height_;
    std::vector<std::vector<std::string>> cells_;  // CP936
    std::string ask_title_, ask_text_;
    std::function<void(const std::string&)> ask_ok_;
    bool ask_opened_ = false;  // the prompt's popup was opened in the drawing
    char ask_buffer_[64] = {};
};

}  // namespace ui
}  // namespace platform
