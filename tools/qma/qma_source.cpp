/*
 * Reads the text form of a sprite-animation file line by line into a QmaFile, checking values
 * before they are stored. ParseQmaSource cuts the text into lines and hands them in order to a
 * Reader; Split turns a line into words and Line acts on the first of them. Cells, points and
 * transforms belong to the latest page, so the order of the lines carries meaning. An error
 * abandons its line but not the text, so one run can report several, and Finish adds what only the
 * whole text can show.
 */
#include "tools/qma/qma_source.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "tools/qma/qma_text.h"

namespace {

// The adventure player holds this many images; the counts are int16 fields.
constexpr size_t kMaxImages = 32;
constexpr size_t kMaxCount = 32767;
// A file name stays below its field size, so a zero byte follows it in the file; a label name may
// fill all 32 bytes.
constexpr size_t kNameField = 252, kLabelField = 32;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Labels are looked up without regard to case; a double-byte character compares whole.
std::string FoldCase(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        // The second byte of a pair is skipped because it can have the value of a capital letter:
        // 83 41 hex stays as it is, while a lone 41 becomes 61.
        if (c >= 0x81 && i + 1 < out.size())
            ++i;
        else if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Holds the state between lines. Line is called once per line, in order, and Finish once at the
// end. The file name, the output and the error text are kept as references and must outlive the
// Reader.
class Reader {
  public:
    Reader(const std::string& file_name, QmaFile* out, std::string* errors)
        : file_name_(file_name), out_(*out), errors_(*errors) {}

    void Line(int number, std::string_view text);
    bool Finish();

  private:
    // Records the message under the current line number. Reading goes on with the next line, and
    // failed_ makes Finish return false in the end.
    void Error(const std::string& message) {
        errors_ += file_name_ + ":" + std::to_string(line_) + ": " + message + "\n";
        failed_ = true;
    }

    // The words of the line after the keyword, each checked to be an integer in range.
    template <typename T>
    bool Integers(const std::vector<std::string_view>& words, size_t first, T* values, size_t n,
                  const char* what, long lo, long hi);
    bool Floats(const std::vector<std::string_view>& words, size_t first, float* values, size_t n);
    bool NeedPage(const char* keyword);
    bool Split(std::string_view text, std::vector<std::string>* words, std::string_view* rest);
    bool Header(std::string_view keyword);

    const std::string& file_name_;
    QmaFile& out_;
    std::string& errors_;
    int line_ = 0;
    bool failed_ = false;
    bool level_given_ = false, header_closed_ = false;
    std::vector<size_t> page_cells_;  // cells per page
    std::set<std::string> label_names_;
};

// The caller makes sure that first + n words exist. A word must be used up to its end, so "12x" is
// refused, and the range is tested on the long value before the cast to T could cut it.
template <typename T>
bool Reader::Integers(const std::vector<std::string_view>& words, size_t first, T* values, size_t n,
                      const char* what, long lo, long hi) {
    for (size_t i = 0; i < n; ++i) {
        const std::string_view w = words[first + i];
        long v = 0;
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (ec != std::errc() || end != w.data() + w.size()) {
            Error(std::string(what) + ": '" + std::string(w) + "' is not an integer");
            return false;
        }
        if (v < lo || v > hi) {
            Error(std::string(what) + ": " + std::string(w) + " is outside " + std::to_string(lo) +
                  " to " + std::to_string(hi));
            return false;
        }
        values[i] = static_cast<T>(v);
    }
    return true;
}

bool Reader::Floats(const std::vector<std::string_view>& words, size_t first, float* values,
                    size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const std::string_view w = words[first + i];
        // from_chars ignores the locale, so the decimal point is the same on every system, as it
        // is for the to_chars output in a listing.
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), values[i]);
        if (ec != std::errc() || end != w.data() + w.size()) {
            Error("transform: '" + std::string(w) + "' is not a number");
            return false;
        }
    }
    return true;
}

// These lines attach to the last page; with none, page_cells_.size() - 1 would wrap around and
// back() would have no element to return.
bool Reader::NeedPage(const char* keyword) {
    if (!page_cells_.empty()) return true;
    Error(std::string(keyword) + " before the first page");
    return false;
}

// "level" and "3d" describe the whole file and come before everything else.
bool Reader::Header(std::string_view keyword) {
    // Point and transform lines are checked against the level as they come, so it must be settled
    // before any page.
    if (header_closed_) {
        Error(std::string(keyword) + " must come before images, pages and labels");
        return false;
    }
    return true;
}

// Splits a line into its words (a quoted word unquoted) up to a ";" outside quotes, which
// starts a comment. A label's script is the rest of its line: only the first two words are
// split there. False after an error.
bool Reader::Split(std::string_view text, std::vector<std::string>* words, std::string_view* rest) {
    size_t i = 0;
    for (;;) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size() || text[i] == ';') break;
        // Once a label's name is read, the rest of the line is kept in one piece, inner blanks
        // included: "label walk a  b ; note" gives the script "a  b".
        if (words->size() == 2 && (*words)[0] == "label") {
            // The script: quoted, or as written up to a comment.
            if (text[i] == '"') {
                std::string script, error;
                if (!UnquoteQmaText(text, &i, &script, &error)) {
                    Error("label: " + error);
                    return false;
                }
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i < text.size() && text[i] != ';') {
                    Error("label: text after the quoted script");
                    return false;
                }
                words->push_back(script);
                *rest = {};
                return true;
            }
            const size_t comment = text.find(';', i);
            *rest = Trim(text.substr(
                i, comment == std::string_view::npos ? std::string_view::npos : comment - i));
            return true;
        }
        std::string word;
        if (text[i] == '"') {
            std::string error;
            if (!UnquoteQmaText(text, &i, &word, &error)) {
                Error(error);
                return false;
            }
            // A closing quote must end the word: "a"b is refused instead of being read as two
            // words.
            if (i < text.size() && !IsBlank(text[i]) && text[i] != ';') {
                Error("text right after a closing quote");
                return false;
            }
        } else {
            const size_t start = i;
            while (i < text.size() && !IsBlank(text[i]) && text[i] != ';') ++i;
            word = std::string(text.substr(start, i - start));
        }
        words->push_back(std::move(word));
    }
    return true;
}

void Reader::Line(int number, std::string_view text) {
    line_ = number;
    std::vector<std::string> values;
    std::string_view rest;
    if (!Split(text, &values, &rest)) return;
    if (values.empty()) return;
    if (!rest.empty()) values.push_back(std::string(rest));
    // The words are views into values, so values must not change after this point.
    std::vector<std::string_view> words(values.begin(), values.end());
    const std::string_view keyword = words[0];
    const size_t args = words.size() - 1;
    // Checks the number of words after the keyword; Integers and Floats rely on it when they index
    // words.
    auto wants = [&](size_t lo, size_t hi, const char* usage) {
        if (args >= lo && args <= hi) return true;
        Error(std::string(keyword) + " takes " + usage);
        return false;
    };

    if (keyword == "level") {
        if (!Header(keyword) || !wants(1, 1, "one number, 0 to 3")) return;
        if (level_given_) return Error("the level is given twice");
        int level = 0;
        if (!Integers(words, 1, &level, 1, "level", 0, 3)) return;
        out_.level = level;
        // Set only after a valid level, so a mistyped line followed by a right one gives one
        // error, not two.
        level_given_ = true;
    } else if (keyword == "3d") {
        if (!Header(keyword) || !wants(0, 0, "nothing")) return;
        out_.is3D = true;
    } else if (keyword == "image") {
        header_closed_ = true;
        if (!wants(1, 2, "a file name and an optional mode, 0 to 4")) return;
        if (out_.images.size() >= kMaxImages)
            return Error("more than " + std::to_string(kMaxImages) + " images");
        if (words[1].size() >= kNameField)
            return Error("image: the file name is longer than " + std::to_string(kNameField - 1) +
                         " bytes");
        QmaImage image;
        image.file = std::string(words[1]);
        if (args == 2 && !Integers(words, 2, &image.mode, 1, "image mode", 0, 4)) return;
        out_.images.push_back(image);
    } else if (keyword == "page") {
        header_closed_ = true;
        if (!wants(0, 1, "an optional page number")) return;
        if (page_cells_.size() >= kMaxCount)
            return Error("more than " + std::to_string(kMaxCount) + " pages");
        size_t index = 0;
        if (args == 1 && !Integers(words, 1, &index, 1, "page", 0, static_cast<long>(kMaxCount)))
            return;
        // The page number is only a cross-check: the third page line may read "page 2" or plain
        // "page".
        if (args == 1 && index != page_cells_.size())
            return Error("page " + std::to_string(index) + " is page " +
                         std::to_string(page_cells_.size()) + " of the file");
        // Both lists grow together, so the last entry of each belongs to the same page.
        page_cells_.push_back(0);
        out_.points.emplace_back();
    } else if (keyword == "cell") {
        if (!wants(7, 7, "7 numbers: image, source x, source y, width, height, x, y") ||
            !NeedPage("cell"))
            return;
        if (out_.cells.size() >= kMaxCount)
            return Error("more than " + std::to_string(kMaxCount) + " cells");
        uint16_t image = 0;
        // The range lets 32 through, but at most 32 images exist, so the next test refuses it.
        // That test also demands that the image line comes before the cell.
        if (!Integers(words, 1, &image, 1, "cell image", 0, kMaxImages)) return;
        if (image >= out_.images.size())
            return Error("cell: image " + std::to_string(image) + " is not given (images so far: " +
                         std::to_string(out_.images.size()) + ")");
        int16_t v[6];
        if (!Integers(words, 2, v, 6, "cell", std::numeric_limits<int16_t>::min(),
                      std::numeric_limits<int16_t>::max()))
            return;
        // Only the source corner and the size are limited by sign; x and y, the last two values,
        // may be negative.
        if (v[0] < 0 || v[1] < 0) return Error("cell: the source lies outside the image");
        if (v[2] <= 0 || v[3] <= 0) return Error("cell: width and height must be above 0");
        QmaCell cell;
        cell.image = image;
        cell.page = static_cast<uint16_t>(page_cells_.size() - 1);
        cell.sourceX = v[0];
        cell.sourceY = v[1];
        cell.width = v[2];
        cell.height = v[3];
        cell.x = v[4];
        cell.y = v[5];
        out_.cells.push_back(cell);
        // Counted once the cell is stored, so a refused cell takes up no index.
        ++page_cells_.back();
    } else if (keyword == "point") {
        if (!wants(2, 2, "x and y") || !NeedPage("point")) return;
        if (out_.level == 0) return Error("point: a level 0 file has no points");
        std::vector<uint32_t>& points = out_.points.back();
        // A level 1 page has two fixed slots in the file, which WriteQma fills with kQmaNoPoint
        // where a point is missing.
        if (out_.level == 1 && points.size() == 2)
            return Error("point: a level 1 page holds at most 2 points");
        int16_t xy[2];
        if (!Integers(words, 1, xy, 2, "point", std::numeric_limits<int16_t>::min(),
                      std::numeric_limits<int16_t>::max()))
            return;
        const uint32_t packed = PackQmaPoint(xy[0], xy[1]);
        // At level 1 a real point with this value could not be told from an empty slot; levels 2
        // and 3 store a count and need no such mark.
        if (out_.level == 1 && packed == kQmaNoPoint)
            return Error("point: 32767 32767 marks a missing point in a level 1 file");
        points.push_back(packed);
    } else if (keyword == "transform") {
        if (!wants(7, 7, "a cell of the page, then rotation x y z and scale x y z") ||
            !NeedPage("transform"))
            return;
        if (out_.level != 3) return Error("transform: only a level 3 file has transforms");
        QmaTransform t;
        if (!Integers(words, 1, &t.cell, 1, "transform cell", 0, static_cast<long>(kMaxCount)))
            return;
        // The index counts within the page: after 3 cell lines, 0 to 2 are valid, and a cell must
        // stand above its transform.
        if (t.cell >= page_cells_.back())
            return Error("transform: the page has no cell " + std::to_string(t.cell) +
                         " (cells so far: " + std::to_string(page_cells_.back()) + ")");
        if (!Floats(words, 2, t.rotation, 3) || !Floats(words, 5, t.scale, 3)) return;
        t.page = static_cast<uint16_t>(page_cells_.size() - 1);
        out_.transforms.push_back(t);
    } else if (keyword == "label") {
        header_closed_ = true;
        // Split yields at most a name and one script, so no upper limit is tested; without a
        // script the label gets an empty one.
        if (args < 1) return Error("label takes a name and its script");
        const std::string_view name = words[1];
        if (name.size() > kLabelField)
            return Error("label: the name is longer than " + std::to_string(kLabelField) +
                         " bytes");
        // The folded name goes into the set, so "Walk" and "WALK" clash, while the file keeps the
        // spelling given.
        if (!label_names_.insert(FoldCase(name)).second)
            return Error("label " + std::string(name) + " is given twice");
        if (out_.labels.size() >= kMaxCount)
            return Error("more than " + std::to_string(kMaxCount) + " labels");
        out_.labels.push_back(
            {std::string(name), args >= 2 ? std::string(words[2]) : std::string()});
    } else {
        Error("unknown keyword '" + std::string(keyword) + "'");
    }
}

bool Reader::Finish() {
    auto whole = [&](const std::string& message) {
        errors_ += file_name_ + ": " + message + "\n";
        failed_ = true;
    };
    if (page_cells_.empty()) whole("the file has no page");
    if (out_.labels.empty()) whole("the file has no label");
    // The page lines were held to 32767, so this cast loses nothing.
    out_.pageCount = static_cast<int16_t>(page_cells_.size());
    return !failed_;
}

}  // namespace

bool ParseQmaSource(std::string_view source, const std::string& file_name, QmaFile* out,
                    std::string* errors) {
    *out = QmaFile{};
    Reader reader(file_name, out, errors);
    int number = 0;
    // A last line without a newline ends at size(), and start then becomes size() + 1, which stops
    // the loop. After a final newline one more, empty line is read, which Line ignores.
    for (size_t start = 0; start <= source.size();) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        reader.Line(++number, source.substr(start, end - start));
        start = end + 1;
    }
    return reader.Finish();
}
