/*
 * Compiles the text of an animation script into timed steps with cues, and reads its bracketed
 * directives into tables. CompileAnimeScript runs a Compiler unless the script is marked as
 * compiled: Run lifts the directives out of the text, TopLevel walks the commands, PageList and
 * Motion add steps and motions, and Finish sets the times. While pages are being read, the last
 * step is an empty one with page -1 that gathers the cues of the page to come.
 * ParseAnimeDirectives works on the strings Run has set aside, so compiling must come first.
 */
#include "sprite/script/anime_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/log.h"
#include "platform/text/text.h"

namespace {

// Character classes that drive the compiler.
enum Class {
    kPageList = 0,
    kSpeed = 1,
    kMarker = 2,
    kSoundOpen = 3,
    kMove = 4,
    kRotate = 5,
    kNumber = 8,
    kSeparator = 9,
    kRange = 10,
    kRepeat = 11,
    kDirectiveOpen = 12,
    kDirectiveClose = 13,
    kEnd = 14,
    kSoundClose = 15,
    kOther = 16,
};

// Letters count in either case. A '+' starts a number but '-' is the range sign, so a page list
// can't name a negative page. NUL maps to kEnd, and At() yields 0 past the text, so an embedded
// NUL and the real end both stop the walk.
Class ClassOf(unsigned char c) {
    const unsigned char u = c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    switch (u) {
        case 'P':
            return kPageList;
        case 'S':
            return kSpeed;
        case '(':
            return kSoundOpen;
        case 'M':
            return kMove;
        case 'R':
            return kRotate;
        case '+':
            return kNumber;
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case ',':
            return kSeparator;
        case '-':
            return kRange;
        case 'N':
            return kRepeat;
        case '[':
            return kDirectiveOpen;
        case ']':
            return kDirectiveClose;
        case '\0':
            return kEnd;
        case ')':
            return kSoundClose;
        default:
            break;
    }
    if (u >= 'A' && u <= 'H') return kMarker;
    if (u >= '0' && u <= '9') return kNumber;
    return kOther;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A label longer than this many pages is refused from there on: a range or a repeat count
// taken from a file must not make the compiler run away.
constexpr size_t kMaxSteps = 65536;

// The next `c` at or after `from`, stepping over double-byte characters whole (their trail
// byte may look like a bracket); npos when there is none.
size_t FindChar(const std::string& text, size_t from, char c) {
    for (size_t i = from; i < text.size(); i += platform::CharLength(text, i))
        if (text[i] == c) return i;
    return std::string::npos;
}

// A motion that has been read but not placed, because its length is known only at the next command
// of its kind or at the end. head is the first step of its list, -1 when nothing waits; duration
// is that list's time in milliseconds.
struct PendingMotion {
    int32_t head = -1;
    int32_t duration = 0;
    float vector[3] = {0, 0, 0};
};

class Compiler {
  public:
    Compiler(AnimeScript& script, const char* message_name)
        : s_(script), name_(message_name ? message_name : "") {}

    void Run();

  private:
    std::vector<AnimeStep>& steps() { return s_.steps; }
    unsigned char At() const { return at_ < end_ ? static_cast<unsigned char>(*at_) : 0; }
    Class Current() const { return ClassOf(At()); }
    // Logs one message; every message ends the walk.
    bool Fail(const char* what) {
        LogPrintf("%s %s", name_, what);
        return false;
    }

    bool ReadInteger(int32_t* out);
    bool ReadReal(float* out);
    bool TopLevel();
    bool PageList();
    bool Motion(bool rotate);
    bool Repeat();
    bool AddPage(int32_t page);
    void Emit(PendingMotion& motion, int32_t kind, size_t limit);
    void Finish();

    AnimeScript& s_;
    const char* name_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    int32_t speed_ = kAnimeDefaultSpeed;
    int64_t list_time_ = 0;  // milliseconds of the open list
    int64_t total_ = 0;      // milliseconds of the closed lists
    // Index of the open list's first step, -1 when none is open. A motion closes the list; an S
    // command leaves it open.
    int32_t list_head_ = -1;
    PendingMotion move_, rotate_;
};

// An optional sign and decimal digits; a "." and digits after them are skipped. Values
// beyond 32 bits are held at the limit.
bool Compiler::ReadInteger(int32_t* out) {
    const char* p = at_;
    bool negative = false;
    if (p < end_ && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end_ || !IsDigit(*p)) return false;
    int64_t v = 0;
    for (; p < end_ && IsDigit(*p); ++p)
        v = std::min<int64_t>(v * 10 + (*p - '0'), int64_t{1} << 32);
    // The dot is taken only with a digit behind it: "12.7" is consumed whole and gives 12, while
    // "12." stops before the dot.
    if (p + 1 < end_ && *p == '.' && IsDigit(p[1]))
        for (++p; p < end_ && IsDigit(*p); ++p) {
        }
    v = negative ? -v : v;
    *out = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
    at_ = p;
    return true;
}

// As an integer, with the digits after "." taken as its fraction; held inside the float range.
bool Compiler::ReadReal(float* out) {
    const char* p = at_;
    bool negative = false;
    if (p < end_ && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end_ || !IsDigit(*p)) return false;
    double v = 0;
    for (; p < end_ && IsDigit(*p); ++p) v = v * 10 + (*p - '0');
    if (p + 1 < end_ && *p == '.' && IsDigit(p[1])) {
        double scale = 0.1;
        for (++p; p < end_ && IsDigit(*p); ++p, scale *= 0.1) v += (*p - '0') * scale;
    }
    // A very long number can reach infinity in a double; the limit brings it back to the largest
    // float.
    constexpr double kMax = std::numeric_limits<float>::max();
    *out = static_cast<float>(std::min(v, kMax) * (negative ? -1 : 1));
    at_ = p;
    return true;
}

bool Compiler::AddPage(int32_t page) {
    if (steps().size() >= kMaxSteps) return Fail("too many pages");
    // Fills the waiting empty step, which keeps the cues gathered on it, and opens a new one. The
    // reference must not be used after push_back, which may move the steps.
    AnimeStep& last = steps().back();
    last.page = page;
    last.duration = speed_;
    steps().push_back(AnimeStep{});
    list_time_ += speed_;
    return true;
}

// Puts a pending move or rotation onto its list's first step: it lasts over the steps up to
// `limit` (the next command's list), at the speed its own list gave it.
void Compiler::Emit(PendingMotion& motion, int32_t kind, size_t limit) {
    if (motion.head < 0 || motion.duration < 1 ||
        static_cast<size_t>(motion.head) >= steps().size()) {
        motion = {};
        return;
    }
    int64_t sum = 0;
    const size_t stop = std::min(limit, steps().size());
    for (size_t i = static_cast<size_t>(motion.head); i < stop && steps()[i].page != -1; ++i)
        sum += steps()[i].duration;
    AnimeCue cue;
    cue.kind = kind;
    cue.end = static_cast<double>(sum) * 0.001;  // its duration until Finish
    // The vector was given for its own list, so it grows with the time covered. A 200 ms list
    // moving by 10, followed by a 200 ms list without a move, gives sum 400, factor 2 and a cue
    // that moves 20 in 0.4 s.
    const double factor = static_cast<double>(sum) / motion.duration;
    for (int i = 0; i < 3; ++i) cue.vector[i] = static_cast<float>(motion.vector[i] * factor);
    steps()[static_cast<size_t>(motion.head)].cues.push_back(cue);
    motion = {};
}

bool Compiler::Motion(bool rotate) {
    PendingMotion& pending = rotate ? rotate_ : move_;
    // Places the earlier motion of this kind before the new one takes its slot. It lasts up to the
    // head of the open list, which belongs to the new motion. Moves and rotations have separate
    // slots, so neither ends the other.
    Emit(pending, rotate ? kAnimeCueRotate : kAnimeCueMove,
         list_head_ < 0 ? steps().size() : static_cast<size_t>(list_head_));
    ++at_;
    float v[3] = {0, 0, 0};
    if (!ReadReal(&v[0]))
        return Fail(rotate ? "can't get rotate param x" : "can't get move param x");
    // The comma must follow the number directly, since blanks are not skipped between parameters.
    if (At() != ',') return Fail("invalid param x to y");
    ++at_;
    if (!ReadReal(&v[1]))
        return Fail(rotate ? "can't get rotate param y" : "can't get move param y");
    if (rotate) {
        if (At() != ',') return Fail("invalid param y to z");
        ++at_;
        if (!ReadReal(&v[2])) return Fail("can't get rotate param z");
        // Degrees become radians: 90 gives about 1.5708.
        for (float& a : v) a *= 0.017453292f;
    } else if (At() == ',') {
        // A move may leave out z, but a comma after y commits to it, so "M1,2," fails.
        ++at_;
        if (!ReadReal(&v[2])) return Fail("can't get move param z");
    }
    if (list_head_ < 0) return true;  // no list to move during
    // An all-zero motion leaves nothing pending, so "M0,0" just lets the earlier move end at this
    // list's head.
    if (list_time_ > 0 && (v[0] != 0 || v[1] != 0 || v[2] != 0)) {
        pending.head = list_head_;
        pending.duration = static_cast<int32_t>(
            std::min<int64_t>(list_time_, std::numeric_limits<int32_t>::max()));
        std::copy(v, v + 3, pending.vector);
    }
    total_ += std::max<int64_t>(list_time_, 0);
    list_time_ = 0;
    list_head_ = -1;
    return true;
}

// Makes the list exactly count pages long, by cutting it or by cycling through it: "P1,2,3N7"
// gives 1,2,3,1,2,3,1 and "P1,2,3N2" gives 1,2.
bool Compiler::Repeat() {
    ++at_;
    int32_t count = 0;
    if (!ReadInteger(&count)) return Fail("can't get number param");
    count = std::max(count, 0);  // a negative count cuts the list to nothing
    // list_head_ can't be -1 here: PageList is the sole caller, and TopLevel sets the head before
    // calling it.
    if (static_cast<size_t>(list_head_) + static_cast<size_t>(count) >= kMaxSteps)
        return Fail("too many pages");
    const size_t head = static_cast<size_t>(list_head_);
    // The trailing empty step is not a page, hence the minus 1. An n of 0 must leave on the next
    // line, or k % n would divide by zero.
    const size_t n = steps().size() - 1 - head;
    if (n == 0 || n == static_cast<size_t>(count)) return true;
    AnimeStep next = std::move(steps().back());  // the empty step, with the cues of the next page
    steps().pop_back();
    if (n > static_cast<size_t>(count)) {
        steps().resize(head + static_cast<size_t>(count));
    } else {
        steps().reserve(head + static_cast<size_t>(count) + 1);
        for (size_t k = n; k < static_cast<size_t>(count); ++k)
            steps().push_back(steps()[head + k % n]);
    }
    steps().push_back(std::move(next));
    // One speed holds for the whole list, because an S ends the reading of its pages, so the
    // product is its exact time.
    list_time_ = static_cast<int64_t>(count) * speed_;
    return true;
}

bool Compiler::PageList() {
    bool range = false;
    for (;;) {
        const Class c = Current();
        if (c == kPageList || c == kSpeed || c == kMove || c == kRotate || c == kEnd) {
            if (steps().back().page == -1) steps().pop_back();  // what follows is read again
            return true;
        }
        // A range sign holds only for the very next token: "3-6" adds 4, 5 and 6 after the 3,
        // while in "3- 6" the blank clears it and page 6 alone follows.
        const bool was_range = range;
        range = false;
        switch (c) {
            case kNumber: {
                int32_t page = 0;
                if (!ReadInteger(&page)) return Fail("can't get page param");
                if (was_range) {
                    // The last step is the empty one, so the previous page sits one before it; the
                    // kRange case has made sure there is one. A falling range such as "6-3" adds
                    // nothing. The 64-bit p can step past the largest int32 without overflow.
                    const int64_t previous = steps()[steps().size() - 2].page;
                    for (int64_t p = previous + 1; p <= page; ++p)
                        if (!AddPage(static_cast<int32_t>(p))) return false;
                } else if (!AddPage(page)) {
                    return false;
                }
                break;
            }
            case kRange:
                if (steps().size() - 1 == static_cast<size_t>(list_head_))
                    return Fail("not begin page for '-'");
                range = true;
                ++at_;
                break;
            case kMarker: {
                AnimeCue cue;
                cue.kind = kAnimeCueMarker;
                // Setting bit 0x20 folds the letter to lower case, so 'C' and 'c' both give 2; the
                // index runs from 0 to 7.
                cue.index = ClassOf(At()) == kMarker ? (At() | 0x20) - 'a' : 0;
                steps().back().cues.push_back(cue);
                // The time is the end of the page to come, in seconds. At speed 100 the A in
                // "P1,2A3" gets 0 + 200 + 100 ms, so 0.3.
                s_.markers[cue.index].push_back(static_cast<double>(total_ + list_time_ + speed_) /
                                                1000.0);
                ++at_;
                break;
            }
            case kSoundOpen: {
                const size_t open = static_cast<size_t>(at_ - s_.text.data());
                const size_t close = FindChar(s_.text, open + 1, ')');
                if (close == std::string::npos) return Fail("not close sound name");
                s_.strings.push_back(s_.text.substr(open + 1, close - open - 1));
                AnimeCue cue;
                cue.kind = kAnimeCueSound;
                // Sound names share the vector with the directives and come after them, so the
                // index counts from the start of both.
                cue.index = static_cast<int32_t>(s_.strings.size() - 1);
                steps().back().cues.push_back(cue);
                at_ = s_.text.data() + close + 1;
                break;
            }
            case kRepeat:
                if (!Repeat()) return false;
                break;
            case kSeparator:
                ++at_;
                break;
            default:
                return Fail("unknown command error");
        }
    }
}

bool Compiler::TopLevel() {
    for (;;) {
        switch (Current()) {
            case kEnd:
                return true;
            case kPageList:
                ++at_;
                // Counts a list that no motion has closed; Motion adds the time of the others
                // itself and sets it to zero.
                if (list_time_ > 0) total_ += list_time_;
                list_time_ = 0;
                list_head_ = static_cast<int32_t>(steps().size());
                steps().push_back(AnimeStep{});
                if (!PageList()) return false;
                break;
            case kSpeed:
                ++at_;
                if (!ReadInteger(&speed_)) return Fail("can't get speed param");
                speed_ = std::max(speed_, 0);  // a negative speed would run the clocks backwards
                break;
            case kMove:
            case kRotate:
                if (!Motion(Current() == kRotate)) return false;
                break;
            case kSeparator:
                ++at_;
                break;
            default:
                return Fail("unknown command error");
        }
    }
}

void Compiler::Finish() {
    std::vector<AnimeStep>& st = steps();
    // A page list that failed leaves its empty step behind; it must not be timed.
    if (!st.empty() && st.back().page == -1) st.pop_back();
    // Both motions must be placed before the merging below, because their heads are step indexes
    // and each erase shifts the steps behind it.
    Emit(rotate_, kAnimeCueRotate, st.size());
    Emit(move_, kAnimeCueMove, st.size());
    for (size_t i = 1; i < st.size();) {
        // Neighbours that show the same page become one step unless either has cues: "P5,5,5" at
        // 100 ms ends as one step of 300. After an erase i stays, so the merged step is compared
        // with the next one too.
        if (st[i].page == st[i - 1].page && st[i].cues.empty() && st[i - 1].cues.empty()) {
            st[i - 1].duration += st[i].duration;
            st.erase(st.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Summing whole milliseconds keeps rounding from building up, and each step starts exactly
    // where the one before it ended.
    int64_t t = 0;
    for (AnimeStep& step : st) {
        step.start = static_cast<double>(t) * 0.001;
        t += step.duration;
        step.end = static_cast<double>(t) * 0.001;
        for (AnimeCue& cue : step.cues)
            if (cue.kind == kAnimeCueMove || cue.kind == kAnimeCueRotate) {
                cue.start = step.start;
                cue.end += step.start;
            }
    }
    s_.duration = static_cast<double>(t) * 0.001;
    // A chain of motions runs from the step of its first cue; a motion of nothing ends it.
    int64_t chain = -1;
    // Runs after the times are set, because a cue that changes steps must keep the start and end
    // of the step it came from. Motions at steps 0 and 3 both land on step 0.
    for (size_t i = 0; i < st.size(); ++i) {
        auto& cues = st[i].cues;
        for (size_t k = 0; k < cues.size();) {
            AnimeCue& cue = cues[k];
            if (cue.kind != kAnimeCueMove && cue.kind != kAnimeCueRotate) {
                ++k;
                continue;
            }
            if (cue.vector[0] == 0 && cue.vector[1] == 0 && cue.vector[2] == 0) {
                chain = -1;
                ++k;
            } else if (chain < 0 || static_cast<size_t>(chain) == i) {
                chain = static_cast<int64_t>(i);
                ++k;
            } else {
                // The target is another step's vector, so the reference stays valid until the
                // erase. k then already points at the next cue.
                st[static_cast<size_t>(chain)].cues.push_back(cue);
                cues.erase(cues.begin() + static_cast<ptrdiff_t>(k));
            }
        }
    }
}

void Compiler::Run() {
    // Set before anything can fail, so a bad script is not compiled and logged again at the next
    // call.
    s_.compiled = true;
    s_.steps.clear();
    if (s_.text.empty() || s_.text[0] == '\0') {
        Fail("nil script");
        return;
    }
    // Directives come out of the text first, brackets and all.
    for (size_t open = FindChar(s_.text, 0, '['); open != std::string::npos;
         open = FindChar(s_.text, open, '[')) {
        const size_t close = FindChar(s_.text, open + 1, ']');
        // Without a closing bracket the rest of the text becomes the directive, and the script
        // ends before it.
        if (close == std::string::npos) {
            if (open + 1 < s_.text.size()) s_.strings.push_back(s_.text.substr(open + 1));
            s_.text.resize(open);
            break;
        }
        if (close > open + 1) s_.strings.push_back(s_.text.substr(open + 1, close - open - 1));
        s_.text.erase(open, close - open + 1);
    }
    // Taken before the walk, which appends sound names to the same vector.
    s_.directiveCount = static_cast<int32_t>(s_.strings.size());
    s_.steps.reserve(std::max<size_t>(s_.text.size() / 4, 2));
    // The pointers are taken after the erasures above; the text must not change while the walk
    // uses them.
    at_ = s_.text.data();
    end_ = at_ + s_.text.size();
    // An error ends only the walk: Finish still gives times to the steps read so far.
    TopLevel();
    Finish();
}

// The integer arguments after a directive's keyword; false when one is not an integer.
bool DirectiveArguments(const std::string& text, size_t from, int32_t* args, int count) {
    const char* p = text.c_str() + from;
    for (int i = 0; i < count; ++i) {
        // A directive without a comma has `from` at its end, so p meets the NUL and fails here.
        // Text after the last wanted argument is ignored.
        if (*p != ',') return false;
        ++p;
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) return false;
        args[i] = static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
        p = end;
    }
    return true;
}

}  // namespace

const std::vector<AnimeStep>& CompileAnimeScript(AnimeScript& script, const char* message_name) {
    if (!script.compiled) Compiler(script, message_name).Run();
    return script.steps;
}

AnimeDirectives ParseAnimeDirectives(const AnimeScript& script) {
    // Holds the tables to 32768 entries; a larger index is pulled down to 32767.
    constexpr int32_t kMaxIndex = 32767;
    struct Entry {
        int32_t index, value;
    };
    std::vector<Entry> orders, pages, hides;
    AnimeDirectives out;
    const size_t count =
        std::min(static_cast<size_t>(std::max(script.directiveCount, 0)), script.strings.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string& d = script.strings[i];
        const size_t comma = d.find(',');
        const std::string keyword = d.substr(0, comma);
        const size_t from = comma == std::string::npos ? d.size() : comma;
        int32_t a[2] = {0, 0};
        if (keyword == "ORDER" && DirectiveArguments(d, from, a, 2) && a[0] >= 0) {
            orders.push_back({std::min(a[0], kMaxIndex), a[1]});
        } else if (keyword == "PAGE" && DirectiveArguments(d, from, a, 2) && a[0] >= 0) {
            pages.push_back({std::min(a[0], kMaxIndex), std::min(a[1], kMaxIndex)});
        } else if (keyword == "HIDE" && DirectiveArguments(d, from, a, 1) && a[0] >= 0) {
            hides.push_back({std::min(a[0], kMaxIndex), -1});
        } else if (keyword == "TOTALORDER" && DirectiveArguments(d, from, a, 1)) {
            out.totalOrder = a[0];
        }
    }
    auto greatest = [](const std::vector<Entry>& entries) {
        int32_t most = -1;
        for (const Entry& e : entries) most = std::max(most, e.index);
        return most;
    };
    if (const int32_t most = greatest(orders); most > 0) {
        // Indexes without an entry stay 0, so "ORDER,3,7" alone gives 0,0,0,7. For a repeated
        // index the last entry wins.
        out.order.assign(static_cast<size_t>(most) + 1, 0);
        for (const Entry& e : orders) out.order[static_cast<size_t>(e.index)] = e.value;
    }
    if (const int32_t most = std::max(greatest(pages), greatest(hides)); most > 0) {
        out.pageMap.resize(static_cast<size_t>(most) + 1);
        // Each page first maps to itself. Hides are applied before pages, so a PAGE overrides a
        // HIDE of the same index. "HIDE,1" with "PAGE,2,5" gives 0,-1,5.
        for (size_t i = 0; i < out.pageMap.size(); ++i) out.pageMap[i] = static_cast<int32_t>(i);
        for (const Entry& e : hides) out.pageMap[static_cast<size_t>(e.index)] = -1;
        for (const Entry& e : pages) out.pageMap[static_cast<size_t>(e.index)] = e.value;
    }
    return out;
}
