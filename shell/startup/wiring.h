// Where the rooms of the shell meet: the start-up connects the adventure scene and the
// dialogs to the frame driver, the main window and the battle front end, so that none of
// those rooms needs to know the others.
#pragma once

// Game mode 1: its handler, the restart, the frame's sprite, plane and menu hooks, the main
// window's keys and commands, the menus' pointer and the scene's links to the main window
// and the battle.
void InstallAdvScene();

// Hands the notice, start-up and options dialogs to the start-up sequence and the main
// window's commands.
void InstallShellDialogs();

// Everything above, for the program: the dialogs now, the scene at its start-up step.
void InstallShellRooms();
