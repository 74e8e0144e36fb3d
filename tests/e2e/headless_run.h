// One headless run of the real vorn in a game tree of its own: scripts assembled from
// source, input fed by frame, the back buffer of the last frame captured.
#pragma once

#include <string>

#include "tests/support/pixel_test.h"

namespace vorn_test {

struct HeadlessRun {
    std::string start_script;  // assembler text of "start"
    std::string global_script = ".global 0*20\n.label \"top\"\n    end\n";
    std::string input;  // lines "<frame> <action> <arguments>"
    int frames = 10;

    // Runs vorn; false when it could not be started or ended abnormally.
    bool Run();
    std::optional<Picture> Shot() const;
    std::string Log() const;

    std::string root;  // the run's folder (native)
};

}  // namespace vorn_test
