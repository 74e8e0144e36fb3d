// What the options, start-up and notice dialogs share: dialog templates written in UTF-8
// (the dialogs keep CP936, like every game text), the help tables, and the text files the
// dialogs show.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

// A dialog template in UTF-8: texts are converted to CP936 for the dialog.
struct DialogTemplate {
    const char* title;
    int width, height;
    std::vector<platform::ui::ControlDesc> controls;
};
std::unique_ptr<platform::ui::Dialog> MakeDialog(const DialogTemplate& t);
std::string GbText(const char* utf8);

struct HelpText {
    int id;
    const char* text;  // UTF-8
};
// Attaches each text to its control, when the dialog has that control.
void AttachHelpTexts(platform::ui::Dialog& dialog, const std::vector<HelpText>& table);

// The text of a file of the game tree (CP936, as stored), or nothing when it does not
// exist. Missing files are not logged: the notice dialog reads the last run's log this way.
bool ReadTextFile(const char* path, std::string* text);
// The path of the log file ("vorn.log" in the program directory).
std::string LogFilePath();
