// titlebuild: builds a title table ("tiName.dat", "tiPage.dat", "tiBaloon.dat" or an item
// record file) from its text form.
#include "tools/textform/tool_main.h"
#include "tools/title/title_source.h"

int main(int argc, char** argv) {
    return RunBuildProgram(argc, argv, "titlebuild", BuildTitleTableFile);
}
