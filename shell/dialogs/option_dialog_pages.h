// The five pages of the options dialog, each a template and its procedure.
#pragma once

#include <memory>

#include "platform/ui/ui.h"

struct OptionPageParts {
    std::unique_ptr<platform::ui::Dialog> page;
    std::unique_ptr<platform::ui::DialogProc> proc;
};
// Page 0 sound, 1 message, 2 voice, 3 other settings, 4 system information.
OptionPageParts MakeOptionPage(int index);
