// The title tables: every input is read as a name or balloon table, a page table, a flag
// file (against a few names) and an item record file expanded for a page.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/replay_main.h"
#include "shell/title/title_data.h"
#include "shell/title/title_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    std::vector<std::string> records;
    std::string why;
    ParseTextRecords(bytes, &records, &why);
    std::vector<int32_t> pages;
    ParsePageCounts(bytes, &pages);

    ResetTitleData();
    TitleData& title = GetTitleData();
    title.names = {"cg_town", "ch1+ch2+ch3", "*", "a+b+c+d+e+f+g+h+i+j"};
    RestoreTitleFlags(bytes);

    std::vector<TitleItemRecord> items;
    if (ParseTitleItemRecords(bytes, &items, &why)) {
        std::vector<TitleItemSpec> specs;
        for (int32_t page : {-1, 0, 1, 2}) ExpandTitleItems(items, page, title, &specs, &why);
    }
    ResetTitleData();
    return 0;
}
