// A head-up display for the unit tests that writes every call into a journal and keeps the
// last target of each value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "battle/stage/player_display.h"

// Turns display calls into text and keeps the newest values beside it. The setters of values store
// the target through Set and put its text in the journal, with " at once" added when the immediate
// flag is true. Rates are journalled without being stored, apart from the score rate. Lines stay
// in call order until Take hands them over, while the stored targets last until the next set, so a
// test can check the sequence of calls or the final values.
class RecordingDisplay : public PlayerDisplay {
  public:
    void SetChargeRate(float r) override { Note("charge rate " + Num(r)); }
    void SetCharge(int32_t v, bool i) override { Note("charge " + Set(charge, v) + Now(i)); }
    void SetLevelRate(float r) override { Note("level rate " + Num(r)); }
    void SetLevel(int32_t v, bool i) override { Note("level " + Set(level, v) + Now(i)); }
    int32_t GetPoints() const override { return pointsTarget; }
    void SetPointsRate(float r) override { Note("points rate " + Num(r)); }
    void SetPoints(int32_t v, bool i) override { Note("points " + Set(pointsTarget, v) + Now(i)); }
    void SetLifeRate(float r) override { Note("life rate " + Num(r)); }
    void SetLife(int32_t v, bool i) override { Note("life " + Set(life, v) + Now(i)); }
    int32_t GetScore() const override { return score; }
    void SetScoreRate(float r) override {
        scoreRate = r;
        Note("score rate " + Num(r));
    }
    void SetScore(int32_t v, bool i) override { Note("score " + Set(score, v) + Now(i)); }
    int32_t GetHiScore() const override { return hiScore; }
    void SetHiScoreRate(float r) override { Note("hi-score rate " + Num(r)); }
    void SetHiScore(int32_t v, bool i) override { Note("hi-score " + Set(hiScore, v) + Now(i)); }
    void SetFaceRate(float r) override { Note("face rate " + Num(r)); }
    void SetFace(int32_t v, bool i) override { Note("face " + Set(face, v) + Now(i)); }

    // Leaves the journal empty, so a second Take returns just the calls made after the first. The
    // stored targets are not reset.
    std::vector<std::string> Take() { return std::exchange(journal, {}); }

    // The last targets (0 until set).
    int32_t life = 0, charge = 0, level = 0, pointsTarget = 0, score = 0, hiScore = 0, face = 0;
    float scoreRate = 0;
    std::vector<std::string> journal;

  private:
    // Four significant digits keep the expected texts short: 0.5 gives "0.5" and 12.3456 gives
    // "12.35".
    static std::string Num(float r) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", r);
        return text;
    }
    static std::string Set(int32_t& field, int32_t v) {
        field = v;
        return std::to_string(v);
    }
    static const char* Now(bool immediate) { return immediate ? " at once" : ""; }
    void Note(std::string s) { journal.push_back(std::move(s)); }
};
