/*
 * Turns WAVE files into a continuous run of sample bytes. A source keeps a read position within
 * one file's samples, over the open file or a copy in memory. A stream holds two sources, the one
 * being read and the loop file waiting behind it; once opened, it moves between them or rewinds
 * whenever the data ends.
 */
#include "shell/sound/music_stream.h"

#include <algorithm>
#include <cstring>

#include "foundation/direct_sound.h"  // FindWaveData
#include "foundation/file_layer.h"
#include "foundation/sound_file.h"

bool MusicSource::Open(const std::string& path) {
    Close();
    WaveInfo info;
    if (!FindWaveData(path.c_str(), &info)) return false;
    data_offset_ = info.data_offset;
    data_size_ = info.data_size;
    // A file that cannot be opened directly is loaded whole and copied, header included, so
    // data_offset_ counts from the same start either way.
    if (file_.Open(path) != platform::kErrorSuccess) {
        uint32_t size = 0;
        uint8_t* block = LoadWholeFile(path.c_str(), &size);
        if (!block) return false;
        memory_.assign(block, block + size);
        FreeFileBlock(block);
        in_memory_ = true;
    }
    open_ = true;
    return Seek(0);
}

void MusicSource::Close() {
    file_.Close();
    memory_.clear();
    open_ = in_memory_ = false;
    position_ = 0;
}

bool MusicSource::Seek(uint32_t offset) {
    // Clamping keeps position_ at or below data_size_, so the subtraction in Read cannot wrap
    // around.
    position_ = std::min(offset, data_size_);
    return in_memory_ || file_.SeekTo(static_cast<int64_t>(data_offset_ + position_), nullptr);
}

uint32_t MusicSource::Read(uint8_t* out, uint32_t count) {
    if (!open_) return 0;
    count = std::min(count, data_size_ - position_);
    uint32_t got = 0;
    if (in_memory_) {
        const size_t at = data_offset_ + position_;
        if (at < memory_.size()) {
            got = static_cast<uint32_t>(std::min<size_t>(count, memory_.size() - at));
            std::memcpy(out, memory_.data() + at, got);
        }
    } else {
        const int64_t n = file_.Read(out, count, nullptr);
        got = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    position_ += got;
    return got;
}

std::string LoopFileName(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string name = path;
    name[dot - 1] = static_cast<char>(name[dot - 1] + 1);
    return name;
}

bool MusicStream::Open(const std::string& path, int mode, uint32_t offset,
                       std::string* playing_name) {
    Close();
    mode_ = mode;
    if (!current_->Open(path) || !current_->Seek(offset)) {
        Close();
        return false;
    }
    if (playing_name) *playing_name = path;
    if (mode_ == 2) {
        const std::string loop_name = LoopFileName(path);
        if (!loop_name.empty()) {
            loop_->Open(loop_name);
            if (playing_name) *playing_name = loop_name;
        }
    }
    return true;
}

void MusicStream::Close() {
    current_->Close();
    loop_->Close();
    silent_ = false;
}

// With 250 bytes wanted from a looping file of 100, the reads give 100, 100 and 50, with a rewind
// after each short one. Silence, once set, lasts until Close.
void MusicStream::Fill(uint8_t* out, uint32_t count) {
    bool restarted = false;  // guards a file that gives nothing from its start
    while (count) {
        if (silent_) {
            std::memset(out, 0, count);
            return;
        }
        const uint32_t got = current_->Read(out, count);
        out += got;
        count -= got;
        if (count == 0) return;
        if (got == 0 && restarted) {
            silent_ = true;
            continue;
        }
        // The data ended inside the region.
        restarted = true;
        if (mode_ == 0) {
            silent_ = true;
        } else if (mode_ == 2 && loop_->IsOpen()) {
            // The finished intro moves into loop_ and is closed, so at the next end IsOpen is
            // false and the loop file rewinds itself.
            std::swap(current_, loop_);
            loop_->Close();
            current_->Seek(0);
        } else {
            // Loop mode 1, or an intro whose loop file is missing: the file loops.
            current_->Seek(0);
        }
    }
}
