// The notice dialog 144 ("通告"), shown before anything else when the last run did not end
// cleanly: it shows "emergency.txt" and lets the player start anyway, quit, or prepare a
// support mail (the last run's log and "support.txt" go to the clipboard and the support
// address opens in the mail program).
#pragma once

inline constexpr int kNoticeStart = 1;
inline constexpr int kNoticeQuit = 2;
inline constexpr int kNoticeSupportMail = 3;  // the button; the dialog stays open

// The address the support button opens.
inline constexpr char kSupportMailAddress[] = "mailto:support@quillmoor.example?subject=Velmora";

// Modal, in a window of its own. Returns 1 (go on) or 2 (quit), having stored "SafetyQuit"
// as 0 either way; -1 when it cannot be shown (nothing stored). Logs nothing, so that the
// log it copies is still the last run's.
int ShowNoticeDialog();
