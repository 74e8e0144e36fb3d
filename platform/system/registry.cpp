/*
 * Keeps key and value pairs in one escaped text file and serves lookups from a parsed copy held in
 * a process-wide cache. A read goes through Load, which compares a stat of the file with the
 * cached stamp and parses again only when they differ, then searches the resulting store. A write
 * goes through Modify, which takes a file lock, copies the current store, applies the caller's
 * change, replaces the file by a rename and puts the new store in the cache. The cache mutex
 * guards threads sharing the cache, while the file lock keeps writers apart, in this process and
 * in others. Stores in the cache are const and shared, so a reader can go on using one after a
 * writer has replaced it.
 */
#include "platform/system/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/text/text.h"

namespace platform {
namespace {

// Parse compares the first line with this exactly. A file with any other header counts as garbled,
// and the next write moves it aside and starts an empty store.
constexpr std::string_view kHeader = "VORNREG 1";

// Keys form a flat list, not a tree: a parent is related to its child only by being a prefix of
// its path. Path and value names are held unescaped, in the spelling they were first stored with.
struct Key {
    std::string path;
    std::vector<std::pair<std::string, RegistryValue>> values;
};
using Store = std::vector<Key>;

bool EqualNoCase(std::string_view a, std::string_view b) {
    return CompareNoCase(a, b) == 0;
}

// Space and control bytes must be escaped because Parse splits fields on whitespace and records on
// line ends. "a b" becomes "a%20b". A literal percent sign becomes "%25", so a lone "%" can't be
// confused with one.
std::string Escape(const uint8_t* data, size_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // An empty field would vanish when the line is split and shift the fields after it, so
    // emptiness needs a visible mark.
    return out.empty() ? "%" : out;  // a lone "%" stands for no bytes
}

std::string Escape(std::string_view text) {
    return Escape(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses Escape; lower-case hex digits are accepted too. A percent sign without two hex digits
// after it, such as "%4" at the end of the text, gives nullopt, which makes Parse reject the whole
// file.
std::optional<std::vector<uint8_t>> Unescape(std::string_view text) {
    std::vector<uint8_t> out;
    if (text == "%") return out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return out;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string SettingsFile() {
    return SettingsDirectory() + "/settings";
}

// Parses the whole file; std::nullopt when any line is malformed or the end mark is missing.
std::optional<Store> Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // The header must match to the last byte, so a line ending in CR is refused as well.
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    Store store;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) return std::nullopt;  // nothing may follow the end mark
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "end") {
            ended = true;
        } else if (word == "key") {
            std::string path;
            if (!(fields >> path)) return std::nullopt;
            auto bytes = Unescape(path);
            if (!bytes) return std::nullopt;
            store.push_back(Key{AsString(*bytes), {}});
        } else if (word == "value") {
            std::string name, data;
            uint32_t type;
            // A value belongs to the key record last read, so one that comes before any key is
            // malformed. A type that isn't a number or doesn't fit 32 bits fails the extraction
            // and is refused here too.
            if (store.empty() || !(fields >> name >> type >> data)) return std::nullopt;
            auto name_bytes = Unescape(name);
            auto data_bytes = Unescape(data);
            if (!name_bytes || !data_bytes) return std::nullopt;
            store.back().values.emplace_back(AsString(*name_bytes),
                                             RegistryValue{type, std::move(*data_bytes)});
        } else {
            // An unknown word or a blank line lands here.
            return std::nullopt;
        }
        // Fields beyond those the record needs also make the file malformed.
        std::string extra;
        if (fields >> extra) return std::nullopt;
    }
    if (!ended) return std::nullopt;
    return store;
}

// Must stay the inverse of Parse: key order and value order are kept, and each value follows its
// own key.
std::string Serialize(const Store& store) {
    std::string out(kHeader);
    out += '\n';
    for (const Key& key : store) {
        out += "key " + Escape(key.path) + '\n';
        for (const auto& [name, value] : key.values) {
            out += "value " + Escape(name) + ' ' + std::to_string(value.type) + ' ' +
                   Escape(value.data.data(), value.data.size()) + '\n';
        }
    }
    out += "end\n";
    return out;
}

// The parsed file, kept until the file changes: the game asks for settings every frame
// (bindings that are not stored are looked for again each time), and a stat is much cheaper
// than reading and parsing the file. Every writer replaces the file by a rename, so a new
// version always has a new inode or new times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    // Nanoseconds count too, so two changes within the same second can still be told apart.
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileStamp StampOf(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct StoreCache {
    std::mutex mutex;
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const Store> store;  // null: the file did not parse
    bool valid = false;
    // Counts files read and parsed, garbled ones included. Cache hits, a missing file and stores
    // kept by Remember don't add to it.
    uint64_t reads = 0;
};

StoreCache& Cache() {
    static StoreCache cache;
    return cache;
}

// Reads and parses the file, or takes the parsed form kept from the last read when the
// file has not changed since. Missing file: an empty store with StoreState::Missing.
std::shared_ptr<const Store> Load(StoreState* state) {
    const std::string path = SettingsFile();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        *state = StoreState::Missing;
        // The store is empty but not null, so lookups simply find nothing and Modify can start a
        // new file from it.
        return std::make_shared<const Store>();
    }
    StoreCache& cache = Cache();
    const FileStamp stamp = StampOf(st);
    {
        std::lock_guard lock(cache.mutex);
        // The path is compared as well because SettingsFile is worked out from the environment on
        // each call.
        if (cache.valid && cache.path == path && cache.stamp == stamp) {
            *state = cache.store ? StoreState::Ok : StoreState::Garbled;
            // A null store is a valid cache entry: an unchanged garbled file is reported again
            // without being parsed again.
            return cache.store;
        }
    }
    // The file is read without holding the mutex, so other threads can still use the cache. Two
    // threads that miss together may both parse the file.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *state = StoreState::IoError;
        return nullptr;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto parsed = Parse(text);
    std::shared_ptr<const Store> store;
    if (parsed) store = std::make_shared<const Store>(std::move(*parsed));
    *state = store ? StoreState::Ok : StoreState::Garbled;
    // Stamped with the stat taken before the read: a file replaced in between is read again
    // next time.
    std::lock_guard lock(cache.mutex);
    cache.path = path;
    cache.stamp = stamp;
    cache.store = store;
    cache.valid = true;
    ++cache.reads;
    return store;
}

// After a write: the store written is what the file now holds.
void Remember(const std::string& path, Store store) {
    StoreCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    struct stat st;
    cache.valid = ::stat(path.c_str(), &st) == 0;
    if (!cache.valid) return;
    cache.path = path;
    cache.stamp = StampOf(st);
    cache.store = std::make_shared<const Store>(std::move(store));
}

const Key* FindKey(const Store& store, std::string_view path) {
    for (const Key& key : store)
        if (EqualNoCase(key.path, path)) return &key;
    return nullptr;
}

// The pointer lasts only until a key is added, since growing the vector may move its elements.
Key* FindKey(Store& store, std::string_view path) {
    for (Key& key : store)
        if (EqualNoCase(key.path, path)) return &key;
    return nullptr;
}

// Adds the key and every missing parent, as RegCreateKeyEx does.
Key& CreateKey(Store& store, std::string_view path) {
    for (size_t pos = 0;; ++pos) {
        pos = path.find('\\', pos);
        std::string_view prefix = path.substr(0, pos);
        if (!prefix.empty() && !FindKey(store, prefix))
            store.push_back(Key{std::string(prefix), {}});
        if (pos == std::string_view::npos) break;
    }
    // Looked up afresh at the end because the appends may have moved the keys.
    return *FindKey(store, path);
}

// Creates each level in turn: for "/a/b" it makes "/a", then "/a/b". Starting at 1 skips the root
// slash, and a level that already exists isn't an error.
bool MakeDirectories(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            if (::mkdir(dir.substr(0, pos).c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Best effort: the rename has already happened by then, so a failure here doesn't turn the write
// into a failed one.
void SyncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

constexpr std::string_view kTempPrefix = "settings.tmp";

// Every writer holds the settings lock while its temporary file exists, so one found under
// the lock was left by a writer that died mid-write.
void RemoveStaleTemporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        // The longer-than-prefix test and the prefix itself leave "settings", "settings.lock" and
        // "settings.broken" alone.
        if (name.size() > kTempPrefix.size() && name.substr(0, kTempPrefix.size()) == kTempPrefix)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

bool WriteAtomic(const std::string& dir, const std::string& path, const std::string& text) {
    // The process number alone is enough for the name, since threads of one process also exclude
    // each other through the lock in Modify.
    std::string temp = dir + "/" + std::string(kTempPrefix) + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the data, so the loop goes on from `done`. No progress
        // counts as failure, as otherwise the loop could spin forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a power loss could leave the new name on
    // incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // The close stands first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is only durable once the folder is synced: a power loss could undo it.
    SyncFolder(dir);
    return true;
}

// Runs `change` on the store under the file lock and writes the result back.
template <typename Change>
bool Modify(StoreState* state, Change change) {
    const std::string dir = SettingsDirectory();
    if (!MakeDirectories(dir)) {
        *state = StoreState::IoError;
        return false;
    }
    // The lock lives in a file of its own because the settings file is replaced on each write, and
    // a lock on it would stay with the old inode. Each call opens the lock file anew, which makes
    // flock exclude threads of one process as well.
    int lock = ::open((dir + "/settings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        *state = StoreState::IoError;
        return false;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    RemoveStaleTemporaries(dir);
    std::optional<Store> store;
    // Loaded under the lock, so the change builds on the latest write. The copy is needed because
    // the cached store is shared with readers.
    if (auto loaded = Load(state)) store = *loaded;
    if (*state == StoreState::Garbled) {
        ::rename(SettingsFile().c_str(), (dir + "/settings.broken").c_str());
        // The write goes on from an empty store, and `state` stays Garbled even when it succeeds,
        // so the caller can tell that the old settings were set aside.
        store = Store{};
    }
    bool ok = false;
    // The store is absent here when the file could not be opened; nothing is written then, so the
    // existing settings aren't replaced by an empty set.
    if (store) {
        change(*store);
        ok = WriteAtomic(dir, SettingsFile(), Serialize(*store));
        if (ok) Remember(SettingsFile(), std::move(*store));
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return ok;
}

}  // namespace

uint64_t RegistryFileReads() {
    std::lock_guard lock(Cache().mutex);
    return Cache().reads;
}

std::string SettingsDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as the base directory convention asks. With HOME
    // unset or empty the base becomes "./.config", under the working folder.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : ".") + "/.config";
    }
    return base + "/Quillmoor/vorn";
}

// A missing key or value gives nullopt with `state` still Ok, so the state tells only about the
// file. `state` may be null. The stored type is returned as it is, for the caller to check.
std::optional<RegistryValue> RegistryRead(std::string_view key, std::string_view name,
                                          StoreState* state) {
    StoreState local;
    if (!state) state = &local;
    auto store = Load(state);
    if (!store) return std::nullopt;
    const Key* k = FindKey(*store, key);
    if (!k) return std::nullopt;
    for (const auto& [value_name, value] : k->values)
        if (EqualNoCase(value_name, name)) return value;
    return std::nullopt;
}

bool RegistryKeyExists(std::string_view key, StoreState* state) {
    StoreState local;
    if (!state) state = &local;
    auto store = Load(state);
    return store && FindKey(*store, key) != nullptr;
}

bool RegistryWrite(std::string_view key, std::string_view name, uint32_t type, const void* data,
                   size_t size, StoreState* state) {
    StoreState local;
    if (!state) state = &local;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data stores an empty value whatever `size` says.
    RegistryValue value{type, std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0))};
    return Modify(state, [&](Store& store) {
        Key& k = CreateKey(store, key);
        for (auto& [value_name, existing] : k.values) {
            if (EqualNoCase(value_name, name)) {
                // Only type and data are replaced; the name keeps its first spelling. Moving out
                // of the captured value works because Modify runs the change at most once.
                existing = std::move(value);
                return;
            }
        }
        k.values.emplace_back(std::string(name), std::move(value));
    });
}

bool RegistryCreateKey(std::string_view key, StoreState* state) {
    StoreState local;
    if (!state) state = &local;
    // The file is rewritten even when the key is already there.
    return Modify(state, [&](Store& store) { CreateKey(store, key); });
}

}  // namespace platform
