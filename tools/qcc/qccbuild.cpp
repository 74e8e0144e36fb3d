// qccbuild: builds a "QCC " command-script file from its text form.
#include "tools/qcc/qcc_source.h"
#include "tools/textform/tool_main.h"

int main(int argc, char** argv) {
    return RunBuildProgram(
        argc, argv, "qccbuild",
        [](const std::string& path, std::vector<uint8_t>* bytes, std::string* errors) {
            QccSource source;
            if (!ParseQccSourceFile(path, &source, errors)) return false;
            *bytes = WriteQcc(source.program);
            return true;
        });
}
