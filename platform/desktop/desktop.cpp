// The clipboard and opening addresses with the desktop's programs.
#include <SDL2/SDL.h>

#include <cctype>

#include "platform/desktop/desktop.h"
#include "platform/system/system.h"
#include "platform/text/text.h"
#include "platform/window/window.h"

namespace platform {

namespace {

std::function<bool(const std::string&)> g_opener;

// The clipboard lives in the video subsystem: once used, it stays up for the rest of the
// run, so that what was copied can still be pasted after the dialog closed.
bool ClipboardReady() {
    static bool ready = VideoStartup();
    return ready;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool CopyToClipboard(std::string_view cp936) {
    return ClipboardReady() && SDL_SetClipboardText(Cp936ToUtf8(std::string(cp936)).c_str()) == 0;
}

std::string ClipboardText() {
    if (!ClipboardReady() || !SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    std::string out = text ? Utf8ToCp936(text) : std::string();
    SDL_free(text);
    return out;
}

bool IsOpenableAddress(std::string_view address) {
    if (address.empty() || address.size() > 2048) return false;
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    for (std::string_view scheme :
         {std::string_view("http://"), std::string_view("https://"), std::string_view("mailto:")})
        if (StartsWithNoCase(address, scheme) && address.size() > scheme.size()) return true;
    return false;
}

bool OpenAddress(std::string_view address) {
    std::string text(address);
    if (!IsOpenableAddress(address)) {
        DebugOutput(
            ("ui: refused to open \"" + text + "\" (only http, https and mailto addresses)\n")
                .c_str());
        return false;
    }
    if (g_opener) return g_opener(text);
    if (VideoIsHeadless()) {
        DebugOutput(("ui: no display; not opening " + text + "\n").c_str());
        return false;
    }
    // SDL hands the address to the desktop's opener as one argument: no shell sees it.
    if (SDL_OpenURL(text.c_str()) != 0) {
        DebugOutput(("ui: cannot open " + text + ": " + SDL_GetError() + "\n").c_str());
        return false;
    }
    return true;
}

bool OpenWebAddress(std::string_view address) {
    const bool web = StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
    return web && OpenAddress(address);
}

void SetAddressOpener(std::function<bool(const std::string&)> opener) {
    g_opener = std::move(opener);
}

}  // namespace platform
