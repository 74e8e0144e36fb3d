// File images and payload scrambling, what the data containers stand on.
//
// A file image names one file and holds its whole contents once loaded; the QDB tables and
// the QCC command scripts read their files through one, and the battle makes them for its
// table and script files.
//
// Scrambling is a reversible word-wise XOR over everything after a 16-byte header, whose
// bytes 8 to 15 hold the ScrambleDescriptor {uint32 mode, uint32 seed}. The data tables,
// the command scripts and the battle's saved data use it. The payload is read as unsigned
// 32-bit little-endian words; the last (size mod 4) bytes are never touched. Starting from
// the seed, the key is inverted before words 0, 256, 512, ... (mode 1: logical not, mode 2:
// bitwise not), then every word adds kScrambleAddend to the key and is XORed with it. The
// operation is its own inverse.
#pragma once

#include <cstdint>
#include <string>

// The addend of the key stream. It is part of the file format: every scrambled file of the
// game (tables, command scripts, saved data) is written and read with this value. A reader
// with another value does not fail, it silently reads garbage.
inline constexpr uint32_t kScrambleAddend = 0x9E3779B9u;
// The addend of the title flag file (save slot 99), which runs the same key stream with a
// constant of its own. Also part of its format: a flag file written with another value
// cannot be read back and is ignored (its flags start clear).
inline constexpr uint32_t kTitleFlagScrambleAddend = 0x6D2B79F5u;

// The key step of the save slots' payload scramble (shell/saves/save_file.h), part of their
// file format in the same way: key := ((key << kSaveKeyShift) * kSaveKeyMultiplier) | key.
inline constexpr uint32_t kSaveKeyShift = 7;
inline constexpr uint32_t kSaveKeyMultiplier = 0x000343FDu;

enum ScrambleMode : uint32_t {
    kScramblePlain = 0,
    kScrambleLogicalNot = 1,
    kScrambleBitwiseNot = 2,
};

// The header before every scrambled payload and where the descriptor sits in it.
inline constexpr uint32_t kScrambleHeaderSize = 16;
inline constexpr uint32_t kScrambleDescriptorOffset = 8;

struct ScrambleDescriptor {
    uint32_t mode = kScramblePlain;
    uint32_t seed = 0;
};
static_assert(sizeof(ScrambleDescriptor) == 8);

// The descriptor stored little-endian at `bytes` (8 bytes), and back.
ScrambleDescriptor ReadScrambleDescriptor(const uint8_t* bytes);
void WriteScrambleDescriptor(uint8_t* bytes, const ScrambleDescriptor& descriptor);

// Applies the descriptor to `size` bytes of payload in place. Mode 0 does nothing and
// succeeds; modes 1 and 2 scramble (or descramble) and set *done; any other mode and a
// null payload fail and leave the payload untouched. *done is cleared first when given.
bool ApplyScramble(const ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload,
                   bool* done, uint32_t addend = kScrambleAddend);
// ApplyScramble before writing. When nothing was scrambled (mode 0, an invalid mode, a null
// payload) the descriptor becomes {0, 0}, so the written header says plain.
bool ScrambleForSave(ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload, bool* done);
// ApplyScramble after loading. On success the descriptor becomes {0, 0} (the payload in
// memory is plain now); on failure it is left as it was.
bool DescrambleLoaded(ScrambleDescriptor& descriptor, uint32_t size, uint8_t* payload, bool* done);

// DescrambleLoaded of a whole block that begins with the 16-byte header: the descriptor
// is read from bytes 8 to 15 and, on success, written back as {0, 0}. False for a block
// shorter than the header.
bool DescrambleLoadedBlock(uint8_t* block, uint32_t size);

// Abstract holder of one whole file.
class FileImageBase {
  public:
    FileImageBase() = default;
    FileImageBase(const FileImageBase&) = delete;
    FileImageBase& operator=(const FileImageBase&) = delete;
    virtual ~FileImageBase() = default;

    // The file-name part of the path.
    virtual const char* Name() const = 0;
    // Frees the data and allows a new load; true.
    virtual bool Unload() = 0;
    // Loads the whole file; true when data is held afterwards.
    virtual bool Load() = 0;
};

class FileImage : public FileImageBase {
  public:
    // Nothing is loaded yet. A null path is the empty path. With `must_exist` a missing
    // file is loaded anyway, so that the file layer logs it; without, the load first asks
    // whether the file exists and fails quietly when it does not.
    FileImage(const char* path, bool must_exist);
    ~FileImage() override;

    const char* Name() const override;
    bool Unload() override;
    bool Load() override;

    // The first call runs Load (through the virtual slot); later calls only answer whether
    // data is held, so a failed first load keeps answering false until Unload.
    bool EnsureLoaded();

    // The block holds `size()` bytes and a 0 byte after them. Null when not loaded.
    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    const std::string& path() const { return path_; }
    bool loadAttempted() const { return loaded_; }
    bool mustExist() const { return must_exist_; }

  private:
    bool loaded_ = false;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    std::string path_;
    bool must_exist_;
};

// A file of the data folder: "BtEnemy.dat" names data\BtEnemy.dat under the program
// directory. A null name is the empty path; a name that would lead out of the program
// directory gives the empty path too, which loads nothing.
class DataFileImage : public FileImage {
  public:
    DataFileImage(const char* name, bool must_exist);
    ~DataFileImage() override = default;
};
