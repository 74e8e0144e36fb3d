// qdbbuild: builds a "QDB2" table file from its text form.
#include "tools/qdb/qdb_source.h"
#include "tools/textform/tool_main.h"

int main(int argc, char** argv) {
    return RunBuildProgram(
        argc, argv, "qdbbuild",
        [](const std::string& path, std::vector<uint8_t>* bytes, std::string* errors) {
            QdbSource source;
            if (!ParseQdbSourceFile(path, &source, errors)) return false;
            *bytes = WriteQdb(source.file);
            return true;
        });
}
