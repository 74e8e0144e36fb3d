// The samples of a piece of music as the streaming worker reads them into its ring buffer:
// a WAVE file's data, read in order from the file on disk or from a copy in memory when the
// file lies in an archive, and the loop modes that decide what follows its end (0 silence,
// 1 the piece again, 2 its loop file, then that file again). Owned by one thread at a time
// (the music worker, under its lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/fs.h"

// One WAVE file's samples.
class MusicSource {
  public:
    // False when the file has no readable WAVE data.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return open_; }
    uint32_t data_size() const { return data_size_; }
    // To a byte offset into the samples (at most their end).
    bool Seek(uint32_t offset);
    // Up to `count` bytes of the samples; fewer at their end (or the file's).
    uint32_t Read(uint8_t* out, uint32_t count);

  private:
    platform::ReadOnlyFile file_;
    std::vector<uint8_t> memory_;
    bool open_ = false;
    bool in_memory_ = false;
    size_t data_offset_ = 0;
    uint32_t data_size_ = 0;
    uint32_t position_ = 0;
};

// The name of a piece's loop file: the character before the last "." raised by one
// (bgm01a.wav, bgm01b.wav); empty for a name without one.
std::string LoopFileName(const std::string& path);

// A piece in its loop mode.
class MusicStream {
  public:
    // Opens the piece at byte `offset` of its samples, and in mode 2 its loop file (a missing
    // loop file makes the piece loop itself). False when the piece cannot be read; the name
    // of what plays in the end (the loop file, when there is one) goes to `playing_name`.
    bool Open(const std::string& path, int mode, uint32_t offset, std::string* playing_name);
    void Close();
    // Fills `count` bytes: the samples in order, and after the end what the loop mode says.
    void Fill(uint8_t* out, uint32_t count);
    // The size of the samples of the file now read.
    uint32_t data_size() const { return current_->data_size(); }

  private:
    std::unique_ptr<MusicSource> current_ = std::make_unique<MusicSource>();
    std::unique_ptr<MusicSource> loop_ = std::make_unique<MusicSource>();
    int mode_ = 1;
    bool silent_ = false;
};
