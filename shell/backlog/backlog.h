// The backlog: every text the adventure scene showed, with its speaker, face picture and
// voice, newest first, so the reader can page back through them in the message window while
// the script waits, hear a voice again and return to the page on screen. It lives only in
// memory and is emptied by the adventure reset.
//
// The view is the entry being shown, or none while the reader is not viewing. Scrolling back
// from the page on screen starts at the second newest entry (the newest is that page);
// redisplaying the newest entry ends the view, and that entry is shown in the normal
// colours again.
#pragma once

#include <cstdint>
#include <list>
#include <string>

struct BacklogEntry {
    std::string face;     // the face picture's file name, or "*" when none was shown
    std::string speaker;  // the speaker line, possibly empty
    std::string voice;    // the voice recorded for the page, possibly empty
    std::string text;     // as given to ShowText, before its "#n" words are replaced
};

class Backlog {
  public:
    // A new entry for a text being shown (nothing while the backlog is frozen).
    void Add(const char* text);
    // The voice of the page's entries (native command 18), forgotten at every reader wait.
    void SetVoice(const char* name);
    void ClearVoice();

    // Move the view; nothing while frozen, without a reader wait, with the window hidden or
    // in auto mode.
    void ScrollBack();
    void ScrollForward();
    // Shows the viewed entry when the view moved.
    void Redisplay();
    // Jumps to the newest entry and shows it, which ends the view.
    void ShowLatest();
    // The viewed entry's voice, or the newest entry's while not viewing.
    void ReplayVoice();

    // Every entry removed; the view, the changed flag and the recorded voice reset.
    void Clear();

    bool Viewing() const { return view_ != entries_.end(); }
    bool Empty() const { return entries_.empty(); }
    size_t Size() const { return entries_.size(); }
    const std::list<BacklogEntry>& Entries() const { return entries_; }
    // The viewed entry, or null.
    const BacklogEntry* Viewed() const { return Viewing() ? &*view_ : nullptr; }

  private:
    bool CanScroll() const;

    std::list<BacklogEntry> entries_;  // newest first
    std::list<BacklogEntry>::iterator view_ = entries_.end();
    bool changed_ = false;
    std::string voice_;
};

Backlog& GetBacklog();

// Puts the backlog in place of the adventure's not-available entries.
void InstallBacklog();
