/*
 * Converts text between code pages through iconv and compares text without regard to ASCII case.
 * The converters share one loop: ConvertText is strict and gives no result at the first bad
 * sequence, while Cp936ToUtf8 and Utf8ToCp936 put a replacement there and go on. Each conversion
 * opens and closes its own iconv descriptor, so no shift state carries over between calls.
 */
#include "platform/text/text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

const char* IconvName(CodePage page) {
    switch (page) {
        case CodePage::Cp936:
            return "CP936";
        case CodePage::Cp932:
            return "CP932";
        case CodePage::Utf8:
            return "UTF-8";
    }
    return "UTF-8";
}

// Converts with iconv; with `lossy`, an invalid sequence is replaced and skipped.
std::optional<std::string> Convert(std::string_view text, CodePage from, CodePage to, bool lossy) {
    iconv_t cd = iconv_open(IconvName(to), IconvName(from));
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // iconv wants a pointer to non-const input, so it works on a copy.
    std::vector<char> input(text.begin(), text.end());
    char* in_ptr = input.data();
    size_t in_left = input.size();
    char buffer[1024];
    std::optional<std::string> result;
    for (;;) {
        char* out_ptr = buffer;
        size_t out_left = sizeof buffer;
        // An empty text passes null input, which only resets iconv, and yields an empty string,
        // not std::nullopt.
        size_t rc = iconv(cd, in_left ? &in_ptr : nullptr, &in_left, &out_ptr, &out_left);
        // Appended before the result is checked, because iconv may have converted part of the text
        // before stopping.
        out.append(buffer, out_ptr);
        if (rc != static_cast<size_t>(-1)) {
            if (in_left == 0) {
                // Flush any shift state.
                out_ptr = buffer;
                out_left = sizeof buffer;
                iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
                out.append(buffer, out_ptr);
                result = std::move(out);
                break;
            }
            continue;
        }
        // Only the buffer is full; in_ptr has advanced, so the next round continues from there.
        if (errno == E2BIG) continue;
        if (!lossy) break;
        // EILSEQ or EINVAL: replace one byte and go on.
        out += (to == CodePage::Utf8) ? "\xEF\xBF\xBD" : "?";
        // Skipping a single byte lets decoding resume at the very next one.
        ++in_ptr;
        --in_left;
        if (in_left == 0) {
            result = std::move(out);
            break;
        }
    }
    iconv_close(cd);
    return result;
}

}  // namespace

std::optional<std::string> ConvertText(std::string_view text, CodePage from, CodePage to) {
    // Equal pages give a plain copy; the text is not checked for validity.
    if (from == to) return std::string(text);
    return Convert(text, from, to, false);
}

std::string Cp936ToUtf8(std::string_view text) {
    // Empty when iconv does not offer the conversion.
    return Convert(text, CodePage::Cp936, CodePage::Utf8, true).value_or(std::string());
}

std::string Utf8ToCp936(std::string_view text) {
    return Convert(text, CodePage::Utf8, CodePage::Cp936, true).value_or(std::string());
}

int CompareNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned ca, cb;
        size_t la = CharLength(a, i), lb = CharLength(b, j);
        // A two-byte character compares as one number, lead byte first, so a trail byte that looks
        // like a letter is not folded.
        ca = la == 2
                 ? (static_cast<unsigned char>(a[i]) << 8 | static_cast<unsigned char>(a[i + 1]))
                 : FoldAscii(static_cast<unsigned char>(a[i]));
        cb = lb == 2
                 ? (static_cast<unsigned char>(b[j]) << 8 | static_cast<unsigned char>(b[j + 1]))
                 : FoldAscii(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        i += la;
        j += lb;
    }
    // When one text is the start of the other, the shorter sorts first: "Sim" comes before
    // "SimHei".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace platform
