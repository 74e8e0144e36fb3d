// The desktop's services: the clipboard and opening addresses with the desktop's programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Plain text (CP936) on the clipboard, as UTF-8; false without a video driver. Once used,
// the video subsystem stays up for the rest of the run, so that what was copied can still
// be pasted after the dialog that copied it closed.
bool CopyToClipboard(std::string_view cp936);
std::string ClipboardText();  // CP936; empty when there is none

// Opens a web (http, https) or mail (mailto) address with the desktop's default program,
// never through a shell. Any other address, or one with control characters or spaces, is
// refused and logged (false). Headless runs open nothing.
bool OpenAddress(std::string_view address);
bool IsOpenableAddress(std::string_view address);
// Only web addresses (http, https): a help page must not start a mail program.
bool OpenWebAddress(std::string_view address);

// ---------------------------------------------------------------------------------------
// Tests

// Addresses are handed here instead of being opened (an empty function restores the
// desktop's program).
void SetAddressOpener(std::function<bool(const std::string&)> opener);

}  // namespace platform
