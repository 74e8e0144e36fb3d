/*
 * Checks which addresses may be handed to the desktop and that the clipboard returns game text
 * unchanged. A recording opener stands in for the real one, so nothing is launched and the test
 * can count what got past the filter.
 */
#include "platform/desktop/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace platform {
namespace {

class DesktopTest : public ::testing::Test {
  protected:
    // The opener refers to a local variable of the test, so it must not stay installed for later
    // tests.
    void TearDown() override { SetAddressOpener({}); }
};

TEST_F(DesktopTest, OnlyWebAndMailAddressesOpen) {
    std::vector<std::string> opened;
    SetAddressOpener([&](const std::string& a) {
        opened.push_back(a);
        return true;
    });
    const std::pair<const char*, bool> cases[] = {
        {"https://quillmoor.example/help", true},
        {"HTTP://quillmoor.example/", true},
        {"mailto:support@quillmoor.example?subject=x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"https://", false},
        {"https://a b", false},
        {"https://a\nb", false},
        {"", false},
    };
    for (const auto& [address, ok] : cases) {
        EXPECT_EQ(IsOpenableAddress(address), ok) << address;
        EXPECT_EQ(OpenAddress(address), ok) << address;
    }
    // Only the three accepted addresses reached the opener. The count has to come before
    // OpenWebAddress, which opens one more.
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_TRUE(OpenWebAddress("https://quillmoor.example/help"));
    // The web variant is stricter: it refuses the mail scheme that OpenAddress accepts.
    EXPECT_FALSE(OpenWebAddress("mailto:support@quillmoor.example"));
}

TEST_F(DesktopTest, ClipboardKeepsGameTexts) {
    const std::string text = platform::Utf8ToCp936("记录\r\nlog");
    ASSERT_TRUE(CopyToClipboard(text));
    EXPECT_EQ(ClipboardText(), text);
}

}  // namespace
}  // namespace platform
