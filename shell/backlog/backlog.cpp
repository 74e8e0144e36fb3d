/*
 * Stores each shown text with the face, speaker and voice of that moment, and moves an iterator
 * over these entries to bring older pages back. Scrolling only moves the view and sets `changed_`;
 * the drawing is left to Redisplay, which puts the entry's face and speaker back into the
 * adventure state before it renders the text. InstallBacklog connects the adventure's links to the
 * single instance that GetBacklog returns.
 */
#include "shell/backlog/backlog.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "shell/adventure/adv_links.h"
#include "shell/adventure/adv_scene.h"
#include "shell/adventure/adv_state.h"
#include "shell/adventure/message_window.h"
#include "shell/adventure/scene_pictures.h"
#include "shell/settings/app_settings.h"
#include "shell/sound/voices.h"

void Backlog::Add(const char* text) {
    const AdventureState& a = Adv();
    if (a.backlogFrozen) return;
    std::string face = Scene().FaceName();
    // Inserting into a std::list leaves its iterators valid, so `view_` keeps its entry, or stays
    // at the end. The speaker's length is bounded by the array, which may lack a NUL.
    entries_.push_front(
        BacklogEntry{face.empty() ? "*" : std::move(face),
                     std::string(a.speakerName, strnlen(a.speakerName, sizeof a.speakerName)),
                     voice_, text ? text : ""});
}

void Backlog::SetVoice(const char* name) {
    voice_ = name ? name : "";
}

void Backlog::ClearVoice() {
    voice_.clear();
}

bool Backlog::CanScroll() const {
    const AdventureState& a = Adv();
    return !a.backlogFrozen && a.readerWait && a.windowVisible && !a.autoMode;
}

void Backlog::ScrollBack() {
    if (!CanScroll()) return;
    if (!Viewing()) {
        if (entries_.size() < 2) return;
        view_ = std::next(entries_.begin());  // the newest entry is the page on screen
    } else {
        // Already at the oldest entry: the view stays and nothing is redrawn.
        if (std::next(view_) == entries_.end()) return;
        ++view_;
    }
    changed_ = true;
}

void Backlog::ScrollForward() {
    if (!CanScroll() || !Viewing()) return;
    changed_ = true;
    // At the newest entry the view stays, but `changed_` is set, so Redisplay still draws it and
    // ends the view.
    if (view_ != entries_.begin()) --view_;
}

void Backlog::Redisplay() {
    if (!changed_) return;
    changed_ = false;
    AdventureState& a = Adv();
    if (!a.windowVisible || !Viewing()) return;
    // Taken before `view_` may move to the end below; the entry itself stays in the list.
    const BacklogEntry& entry = *view_;
    // Back at the page on screen: the view ends, and the entry is drawn in the normal colours.
    if (view_ == entries_.begin()) view_ = entries_.end();
    if (Settings().VoiceSkip && VoicePlaying()) StopVoice();
    Scene().SetFace(entry.face.c_str());
    // Cut to leave room for the NUL.
    const size_t n = std::min(entry.speaker.size(), sizeof a.speakerName - 1);
    std::memcpy(a.speakerName, entry.speaker.data(), n);
    a.speakerName[n] = '\0';
    a.pageLineCounter = -1;
    RenderText(entry.text.c_str());
}

void Backlog::ShowLatest() {
    if (!Adv().windowVisible || entries_.empty()) return;
    view_ = entries_.begin();
    changed_ = true;
    Redisplay();
}

void Backlog::ReplayVoice() {
    if (entries_.empty()) return;
    const BacklogEntry& entry = Viewing() ? *view_ : entries_.front();
    if (!entry.voice.empty()) PlayVoice(entry.voice.c_str());
}

void Backlog::Clear() {
    entries_.clear();
    // Clearing invalidates an iterator to a removed entry, so the view must be set again.
    view_ = entries_.end();
    changed_ = false;
    voice_.clear();
}

Backlog& GetBacklog() {
    static Backlog backlog;
    return backlog;
}

void InstallBacklog() {
    AdvLinks& l = Links();
    l.backlogAdd = [](const char* text) { GetBacklog().Add(text); };
    l.backlogSetVoice = [](const char* voice) { GetBacklog().SetVoice(voice); };
    l.backlogClearVoice = [] { GetBacklog().ClearVoice(); };
    l.backlogViewing = [] { return GetBacklog().Viewing(); };
    l.backlogEmpty = [] { return GetBacklog().Empty(); };
    l.backlogScrollBack = [] { GetBacklog().ScrollBack(); };
    l.backlogScrollForward = [] { GetBacklog().ScrollForward(); };
    l.backlogRedisplay = [] { GetBacklog().Redisplay(); };
    l.backlogShowLatest = [] { GetBacklog().ShowLatest(); };
    l.backlogReplayVoice = [] { GetBacklog().ReplayVoice(); };
    l.backlogReset = [] { GetBacklog().Clear(); };
}
