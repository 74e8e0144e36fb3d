// The animation script of one label, compiled on first use into timed steps.
//
// The language (letters in either case; tab, line feed, carriage return, space and comma
// separate):
//   S<n>         milliseconds a page from here on (200 until given)
//   P<list>      a page list: numbers are pages, "a-b" (no blanks around "-") a range,
//                A to H an event marker and "(name)" a sound cue on the page written next,
//                N<n> cuts or repeats the list to n pages
//   M<x>,<y>[,<z>]  moves the sprite by that much over the list before it; the cue runs on
//                through the following lists, at the same speed, up to the next move
//   R<x>,<y>,<z> turns the sprite (degrees) likewise
//   [text]       a directive, not played (those of the label "@CLOTH" lay an extra share
//                over another sprite: ORDER,a,b  PAGE,a,b  HIDE,a  TOTALORDER,n)
// A syntax fault logs one line and ends compiling with the steps made so far; the label
// stays playable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum : int32_t {
    kAnimeCueRemoved = -1,
    kAnimeCueMarker = 2,
    kAnimeCueSound = 3,
    kAnimeCueMove = 6,
    kAnimeCueRotate = 7,
};

inline constexpr int32_t kAnimeDefaultSpeed = 200;
inline constexpr int kAnimeMarkerCount = 8;

struct AnimeCue {
    int32_t kind = kAnimeCueRemoved;
    double start = 0, end = 0;    // seconds from the label's start (moves and rotations)
    int32_t index = 0;            // marker 0..7, or the sound's place in the string list
    float vector[3] = {0, 0, 0};  // whole displacement, or whole rotation in radians
};

struct AnimeStep {
    int32_t page = -1;                      // within the share
    int32_t duration = kAnimeDefaultSpeed;  // milliseconds
    double start = 0, end = 0;              // seconds from the label's start
    std::vector<AnimeCue> cues;             // fired when the step is entered
};

// Marker index to the times (seconds) at the end of the pages it was written before.
using AnimeMarkerTable = std::map<int32_t, std::vector<double>>;

struct AnimeScript {
    std::string name = "(NoName)";
    bool compiled = false;
    double duration = 0;  // seconds
    AnimeMarkerTable markers;
    int32_t directiveCount = 0;
    std::string text;  // the script's bytes; compiling cuts the directives out of it
    // The directives in order, then the sound names in order.
    std::vector<std::string> strings;
    std::vector<AnimeStep> steps;
};

// The script's steps, compiled on the first call. `message_name` fills the "%s" at the head
// of every message (null: the empty text).
const std::vector<AnimeStep>& CompileAnimeScript(AnimeScript& script, const char* message_name);

// The drawing order and page map an extra share takes from the directives of its "@CLOTH"
// label.
struct AnimeDirectives {
    int32_t totalOrder = 0;
    std::vector<int32_t> order;    // per page; empty when not given
    std::vector<int32_t> pageMap;  // per page, -1 hidden; empty when not given
};
// Reads the directives of a compiled script. Indices above 32767 count as 32767; negative
// indices and directives whose arguments are not integers are ignored.
AnimeDirectives ParseAnimeDirectives(const AnimeScript& script);
