// The adventure scene, game mode 1: the per-frame update (the reader's input, the reader
// wait, auto and skip modes, the message window's visibility, running the script), the text
// entry point, the reader-wait commands, the choice menus, the mascot and the system message
// box. The frame's time step comes in from outside, so every wait and fade runs on the
// caller's clock.
//
// UpdateAdv's steps, in order: variable viewer, mascot, backlog scrolling, skipping, advance,
// hide, the scene timers, and running the script (auto wait, wait counter, reader wait, read
// flags, viewer refresh, RunScripts).
#pragma once

#include <cstdint>
#include <functional>

#include "shell/input/adv_input.h"
#include "shell/menu/menu_window.h"

class SceneSprite;

// The per-frame update of mode 1 with the input of this frame.
void UpdateAdvWith(double dt, const AdvInputFrame& input);
// Runs a restart (system function 53) that a command asked for, once no command runs: the
// handler resets the adventure engine and starts "start" at "restart".
void RunPendingRestart();
void SetRestartHandler(std::function<void()> handler);

// Backlog::Add, then the text's lines into the message window. True.
bool ShowText(const char* text);
// The speaker of the next text (native command 1).
void SetSpeakerName(const char* name);

void BeginReaderWait();
// The end of a page (native commands 2 and 19); a timed page waits `seconds` by itself.
void WaitForReader(uint32_t command, bool timed, uint32_t seconds);
// A timed wait without a page (native command 6): the window and mascot hidden.
void TimedWait(uint32_t milliseconds);
// The page ends as the reader's advance ends it.
void EndPage(bool reset_cursor);

void ToggleSkipMode();
void ToggleAutoMode();

// Choices: the menu under construction, one option added to it (native command 22), and
// the options of commands 20 and 21 added and the menu shown.
MenuWindow* ShowChoiceMenu();
int32_t ChoiceMenuProc(MenuWindow* menu, int32_t code, intptr_t value, void* user);
void AddChoiceOption(const char* text, int32_t value, const char* balloon);
void ShowChoices(const char* const* options, int32_t count, bool cancellable);

// A one-item message box; buttons 0 makes it passive, else modal. With no callback the
// default one closes it on decide or cancel and gives the focus back.
MenuWindow* ShowSystemMessageBox(int32_t x, int32_t y, const char* text, int32_t buttons,
                                 MenuCallback callback);

// The index of the last call site of the command at or before the top thread's position
// in its module; -1 without a thread or call site.
int32_t ScriptCommandOrdinal(uint32_t command);
// The number of the page a reader-wait command ends, for the read-text flags: pages ended by
// command 2 are numbered by its call sites; those ended by command 19 follow after all of
// them, by its own call sites, so every page of a file has a number of its own.
inline constexpr uint32_t kPageCommand = 2;
inline constexpr uint32_t kTimedPageCommand = 19;
int32_t PageOrdinal(uint32_t command);

// The mascot in the corner of the view.
void MascotSleep();
void MascotWake();
SceneSprite* AdvMascot();
void SetMascotShown(bool shown);

// Releases every picture of the scene (they are made again on demand).
void ReleaseAdvScene();

// Whether a voice is playing.
bool VoicePlaying();

// The message font template: weight 400 (700 bold), character set 134, face "黑体".
MenuFontDesc MessageFontTemplate(int32_t height, bool bold);
