// GameVariables: the scenario script's integer words, index = variable number. Words below
// the size of the global-data image are the global variables; after them lie the local words
// of the running script threads. The battle and the native commands reach them through
// GetVar and SetVar; word 9 is the result register of the native commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A script can name any index, and every access beyond the end grows the store; past this
// many words (16 MiB) an access is refused with a log line instead.
inline constexpr uint32_t kMaxGameVariables = 1u << 22;

class GameVariables {
  public:
    // Reading or writing beyond the end grows the store to index + 1 words (new words 0)
    // and logs the access. An index at or beyond kMaxGameVariables is refused: Get gives 0,
    // Set stores nothing.
    int32_t Get(uint32_t index) {
        if (index < words_.size()) return words_[index];
        return GetSlow(index);
    }
    const int32_t* Set(uint32_t index, const int32_t* value) {
        if (index < words_.size()) {
            words_[index] = *value;
            return value;
        }
        return SetSlow(index, value);
    }
    void Store(uint32_t index, int32_t value) { Set(index, &value); }

    size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }
    std::vector<int32_t>& words() { return words_; }
    const std::vector<int32_t>& words() const { return words_; }

  private:
    int32_t GetSlow(uint32_t index);
    const int32_t* SetSlow(uint32_t index, const int32_t* value);

    std::vector<int32_t> words_;
};

// The store of the one script machine.
GameVariables& ScriptVariables();

int32_t GetVar(uint32_t index);
// Stores *value; returns the pointer it was given.
const int32_t* SetVar(uint32_t index, const int32_t* value);
// Overwrites the global words with their initial values (the global-data image); the store
// keeps its size.
void RestoreGlobals();
