/*
 * Turns a list of files, or a folder on disk, into the bytes of one archive. PackDirectoryTree
 * reads the files and hands them to BuildPackArchive, which builds a tree of Dir nodes from the
 * paths, numbers the directories, sorts the files of each and writes header, directory table, file
 * table, names and data in that order. The tables, the names and the data are tied together only
 * by position, so the order fixed in the middle steps must be used unchanged by all the later
 * ones. PackWarning judges a path and its first bytes and never stops a packing.
 */
#include "tools/pak/pak_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "foundation/pack_archive.h"
#include "platform/system/fs.h"
#include "platform/text/text.h"

namespace {

// Children are held by unique_ptr, so the raw Dir pointers in parent, order and queue stay valid
// when a children vector grows. files and file_names are parallel: entry i of both is the same
// file. index stays -1 until the directory order is settled.
struct Dir {
    std::string name;
    Dir* parent = nullptr;
    std::vector<std::unique_ptr<Dir>> children;
    std::vector<const PackInputFile*> files;
    std::vector<std::string> file_names;
    int index = -1;
};

// Splits at "\" and "/", stepping over double-byte characters whole.
std::vector<std::string> SplitPath(const std::string& path) {
    // The result has at least one part, so callers may use back() and [0]. Leading, doubled and
    // trailing separators give empty parts: "a//b" becomes "a", "", "b".
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < path.size();) {
        // The second byte of a CP936 character can be 0x5C, the code of "\", so a plain byte
        // search would cut such a character in two.
        size_t n = platform::CharLength(path, i);
        if (n == 1 && (path[i] == '/' || path[i] == '\\')) {
            parts.push_back(part);
            part.clear();
        } else {
            part.append(path, i, n);
        }
        i += n;
    }
    parts.push_back(part);
    return parts;
}

// Overwrites four bytes in place, lowest first, so out must already reach at + 4. 0x01020304 is
// stored as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A name of up to 255 bytes follows its length byte; a longer one stands between two zero bytes.
// An empty name would look like the start of the long form, which is one reason why empty path
// components are refused earlier.
void PutName(std::vector<uint8_t>& names, const std::string& name) {
    if (name.size() <= 255) {
        names.push_back(static_cast<uint8_t>(name.size()));
        names.insert(names.end(), name.begin(), name.end());
    } else {
        names.push_back(0);
        names.insert(names.end(), name.begin(), name.end());
        names.push_back(0);
    }
}

bool Less(const std::string& a, const std::string& b) {
    return PackCompareNames(a.c_str(), b.c_str()) < 0;
}

}  // namespace

bool BuildPackArchive(const std::vector<PackInputFile>& files, std::vector<uint8_t>* archive,
                      std::string* error) {
    Dir root;
    for (const PackInputFile& file : files) {
        std::vector<std::string> parts = SplitPath(file.path);
        Dir* dir = &root;
        for (size_t i = 0; i < parts.size(); ++i) {
            // Checked for the last part too, so a path that is empty or ends in a separator fails
            // here.
            if (parts[i].empty()) {
                *error = "empty path component in \"" + file.path + "\"";
                return false;
            }
            if (i + 1 == parts.size()) break;
            // Folders are matched with the archive's comparison, so parts that compare equal share
            // one Dir, which keeps the spelling met first.
            auto it = std::find_if(dir->children.begin(), dir->children.end(), [&](auto& c) {
                return PackCompareNames(c->name.c_str(), parts[i].c_str()) == 0;
            });
            if (it == dir->children.end()) {
                dir->children.push_back(std::make_unique<Dir>());
                dir->children.back()->name = parts[i];
                dir->children.back()->parent = dir;
                // push_back may have moved the vector's storage, so the iterator is taken anew.
                it = dir->children.end() - 1;
            }
            dir = it->get();
        }
        // Points into the caller's vector, which therefore must not change during the build.
        dir->files.push_back(&file);
        dir->file_names.push_back(parts.back());
    }

    // Directory order: the root, then directories holding files, then empty ones. An empty
    // directory right after a root without files could not be told from "end = F".
    std::vector<Dir*> order;
    // Breadth-first walk: the loop appends to the queue it is reading, so every directory is
    // reached after its parent.
    std::vector<Dir*> queue{&root};
    for (size_t i = 0; i < queue.size(); ++i)
        for (auto& child : queue[i]->children) queue.push_back(child.get());
    order.push_back(&root);
    for (size_t i = 1; i < queue.size(); ++i)
        if (!queue[i]->files.empty()) order.push_back(queue[i]);
    for (size_t i = 1; i < queue.size(); ++i)
        if (queue[i]->files.empty()) order.push_back(queue[i]);
    // Numbered only once the order is complete, since a parent can come after its child. With
    // files only in a\b the order is root, b, a, and b gets parent 2.
    for (size_t i = 0; i < order.size(); ++i) order[i]->index = static_cast<int>(i);

    // Sort each directory's files by the archive's own comparison.
    std::vector<std::pair<const PackInputFile*, std::string>> file_order;
    std::vector<uint32_t> ends;
    // Each entry of ends is the running file count after that directory, so its files begin where
    // the previous directory's end. Directories with 2, 3 and 0 files give 2, 5, 5.
    for (Dir* dir : order) {
        std::vector<size_t> idx(dir->files.size());
        for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
        // Sorts positions rather than names, so that files and file_names stay paired.
        std::sort(idx.begin(), idx.end(),
                  [&](size_t a, size_t b) { return Less(dir->file_names[a], dir->file_names[b]); });
        for (size_t i = 0; i < idx.size(); ++i) {
            // After sorting, equal names are neighbours, so comparing adjacent pairs finds every
            // clash, including the same path given twice.
            if (i > 0 && !Less(dir->file_names[idx[i - 1]], dir->file_names[idx[i]])) {
                *error = "names differ only in case: \"" + dir->files[idx[i - 1]]->path +
                         "\" and \"" + dir->files[idx[i]]->path + "\"";
                return false;
            }
            file_order.emplace_back(dir->files[idx[i]], dir->file_names[idx[i]]);
        }
        for (size_t i = 0; i + 1 < dir->children.size(); ++i) {
            for (size_t j = i + 1; j < dir->children.size(); ++j) {
                if (PackCompareNames(dir->children[i]->name.c_str(),
                                     dir->children[j]->name.c_str()) == 0) {
                    *error = "folder names differ only in case: " + dir->children[i]->name;
                    return false;
                }
            }
        }
        ends.push_back(static_cast<uint32_t>(file_order.size()));
    }

    // Directory names come first, without the root's, then file names. The table entries record no
    // name position, so this order must match theirs.
    std::vector<uint8_t> names;
    for (size_t i = 1; i < order.size(); ++i) PutName(names, order[i]->name);
    for (auto& [file, name] : file_order) PutName(names, name);

    const uint64_t dir_count = order.size();
    const uint64_t file_count = file_order.size();
    // Summed in 64 bits so that the total cannot wrap before the 4 GiB check. That check is what
    // lets offsets and sizes be cut to 32 bits below.
    const uint64_t header_size = kPackFixedSize + kPackDirectoryEntrySize * dir_count +
                                 kPackFileEntrySize * file_count + names.size();
    uint64_t total = header_size;
    for (auto& [file, name] : file_order) total += file->data.size();
    if (total > 0xFFFFFFFFull) {
        *error = "the archive would exceed 4 GiB";
        return false;
    }

    std::vector<uint8_t>& out = *archive;
    // Replaces whatever the vector held. The error returns all come earlier, so a failed build
    // leaves the caller's archive as it was.
    out.assign(header_size, 0);
    std::copy(kPackMagic, kPackMagic + 4, out.begin());
    Put32(out, 4, static_cast<uint32_t>(header_size));
    Put32(out, 8, static_cast<uint32_t>(dir_count));
    Put32(out, 12, static_cast<uint32_t>(file_count));
    for (size_t i = 0; i < order.size(); ++i) {
        size_t at = kPackFixedSize + kPackDirectoryEntrySize * i;
        // The root has no parent and stores -1, that is 0xFFFFFFFF.
        int32_t parent = order[i]->parent ? order[i]->parent->index : -1;
        Put32(out, at, static_cast<uint32_t>(parent));
        Put32(out, at + 4, ends[i]);
    }
    std::copy(names.begin(), names.end(),
              out.begin() + static_cast<long>(header_size - names.size()));
    // Offsets count from the start of the archive. With a 100-byte header, files of 10 and 5 bytes
    // lie at 100 and 110, which holds only because the data is appended in file_order as well.
    uint64_t offset = header_size;
    for (size_t i = 0; i < file_order.size(); ++i) {
        size_t at = kPackFixedSize + kPackDirectoryEntrySize * dir_count + kPackFileEntrySize * i;
        Put32(out, at, static_cast<uint32_t>(offset));
        Put32(out, at + 4, static_cast<uint32_t>(file_order[i].first->data.size()));
        offset += file_order[i].first->data.size();
    }
    out.reserve(total);
    for (auto& [file, name] : file_order)
        out.insert(out.end(), file->data.begin(), file->data.end());
    return true;
}

// Gives at most one warning, and the music test comes first: music\a.exe is reported as music, not
// as a program.
std::string PackWarning(const std::string& path, std::string_view head, bool executable) {
    const std::vector<std::string> parts = SplitPath(path);
    // Only a first component with something below it counts, so a top-level file named "music" or
    // a folder data\music passes.
    if (parts.size() > 1 && platform::CompareNoCase(parts[0], "music") == 0)
        return path +
               ": music is streamed from the loose files of music\\, never from an "
               "archive; keep it out of the archive and beside the game";
    std::string extension;
    if (const size_t dot = parts.back().rfind('.'); dot != std::string::npos)
        extension = parts.back().substr(dot + 1);
    const bool program_name = platform::CompareNoCase(extension, "exe") == 0 ||
                              platform::CompareNoCase(extension, "dll") == 0 ||
                              platform::CompareNoCase(extension, "so") == 0;
    // The literal is split because "E" is a hex digit and would be read as part of the \x escape.
    const bool elf = head.substr(0, 4) == std::string_view(
                                              "\x7F"
                                              "ELF",
                                              4);
    // A text may begin with "#!" too, so the executable flag is needed as well.
    const bool script = head.substr(0, 2) == "#!" && executable;
    if (program_name || elf || script)
        return path + ": a program; the game never runs anything out of an archive";
    return {};
}

bool PackDirectoryTree(const std::string& directory, std::vector<uint8_t>* archive,
                       std::string* error, PackReport* report) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        *error = "not a folder: " + directory;
        return false;
    }
    std::vector<PackInputFile> files;
    // A listing error ends the loop through ec and is told apart from a normal end after it.
    for (auto it = fs::recursive_directory_iterator(directory, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders enter the archive only through the paths of their files, so one with no file
        // anywhere below it is left out.
        if (!it->is_regular_file()) continue;
        PackInputFile file;
        // Names are stored as the game's CP936 text.
        file.path = platform::ToInternal(fs::relative(it->path(), directory).generic_string());
        std::ifstream in(it->path(), std::ios::binary);
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened sets the fail bit without the end bit and is caught here;
        // an empty file passes.
        if (!in.good() && !in.eof()) {
            *error = "cannot read " + it->path().string();
            return false;
        }
        if (report) {
            const auto perms = it->status().permissions();
            const bool executable = (perms & (fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec)) != fs::perms::none;
            // A view into file.data, so it has to be used before the file is moved into the list.
            const std::string_view head(reinterpret_cast<const char*>(file.data.data()),
                                        std::min<size_t>(file.data.size(), 4));
            std::string warning = PackWarning(file.path, head, executable);
            if (!warning.empty()) report->warnings.push_back(std::move(warning));
            report->files.emplace_back(file.path, file.data.size());
        }
        files.push_back(std::move(file));
    }
    if (ec) {
        *error = "cannot list " + directory + ": " + ec.message();
        return false;
    }
    if (report) {
        // Directory iteration has no fixed order; sorting makes the report the same on each run.
        std::sort(report->files.begin(), report->files.end());
        std::sort(report->warnings.begin(), report->warnings.end());
    }
    return BuildPackArchive(files, archive, error);
}
