// Little-endian fields of our file formats read from a byte span that is checked before
// every field (the fields themselves are foundation/byte_order.h's), and the appenders that
// writers build their files with. A reader that fails stays where it was, so the caller can
// report the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/byte_order.h"

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    bool U8(uint8_t* out) {
        if (remaining() < 1) return false;
        *out = bytes_[pos_++];
        return true;
    }
    bool U32(uint32_t* out) {
        if (remaining() < 4) return false;
        *out = ReadLE32(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool I32(int32_t* out) {
        uint32_t v;
        if (!U32(&v)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    // A NUL-terminated text; the view excludes the NUL. False when no NUL comes before the end.
    bool CString(std::string_view* out) {
        const void* nul = std::memchr(bytes_.data() + pos_, 0, remaining());
        if (!nul) return false;
        const size_t length =
            static_cast<size_t>(static_cast<const uint8_t*>(nul) - (bytes_.data() + pos_));
        *out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length + 1;
        return true;
    }
    bool Bytes(size_t count, std::span<const uint8_t>* out) {
        if (remaining() < count) return false;
        *out = bytes_.subspan(pos_, count);
        pos_ += count;
        return true;
    }
    bool Skip(size_t count) {
        if (remaining() < count) return false;
        pos_ += count;
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Appends n bytes to a byte vector.
inline void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    WriteLE32(out.data() + at, v);
}
// The text and its terminating NUL.
inline void AppendCString(std::vector<uint8_t>& out, std::string_view text) {
    AppendBytes(out, text.data(), text.size());
    out.push_back(0);
}
