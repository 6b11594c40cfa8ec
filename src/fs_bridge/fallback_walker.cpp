/*
 * Finds files by name with a plain directory walk. walk_for_file_names builds a Walker over a
 * borrowed root, skip set, query and hit list, and walk_tree reads the root depth first: it
 * recurses into real folders at once and queues links to folders for later. Each file met is
 * scored and appended to the shared hit list, whose size also decides when reading stops.
 */
#include "fs_bridge/fallback_walker.hpp"

#include "fs_bridge/paths.hpp"
#include "platform/utf8.hpp"

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace kestrune::fs_bridge {
namespace {

// Reading stops from the 1000th hit on, but a folder already open still lists and appends all of
// its files.
constexpr std::size_t folder_hit_bound = 999;
// Without tokens, only the first 50 files met are kept, each with score 0; the walk itself goes
// on.
constexpr std::size_t untokened_hit_bound = 50;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

enum class EntryKind { folder, link_to_folder, file, other };

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
    std::size_t operator()(const FolderId& id) const {
        return std::hash<ino_t>()(id.inode) ^ (std::hash<dev_t>()(id.device) << 1);
    }
};

class Walker {
public:
    Walker(const std::string& root, const std::unordered_set<std::string>& skip,
           const NameQuery& query, std::vector<ScoredHit>& hits)
        : root_(root), skip_(skip), query_(query), hits_(hits) {}

    // The real folders of the tree come first; links to folders are followed afterwards, in
    // the order they were met, so that a folder found both ways is listed under its own path.
    void walk_tree() {
        walk(root_);
        // Walking a link can meet further links, which join the end of the list.
        for (std::size_t next = 0; next < links_to_folders_.size(); ++next) {
            // Copied rather than referenced, because walking it may push further links and
            // reallocate the vector.
            std::string link = links_to_folders_[next];
            walk(link);
        }
    }

private:
    void walk(const std::string& folder) {
        if (hits_.size() > folder_hit_bound)
            return;
        // A folder that cannot be opened, such as one without read permission, is skipped without
        // an error.
        std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
        if (!dir)
            return;
        struct stat self;
        // The identity comes from the open handle, so a link and the real folder it leads to give
        // the same device and inode.
        if (fstat(dirfd(dir.get()), &self) != 0)
            return;
        if (!visited_.insert({self.st_dev, self.st_ino}).second)
            return;
        while (const dirent* entry = readdir(dir.get()))
            visit(folder, entry);
    }

    void visit(const std::string& folder, const dirent* entry) {
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            return;
        // The skip set and the hidden-name rule see the lossy UTF-8 name, while the path is joined
        // from the raw bytes so that it can still be opened.
        std::string name = platform::utf8_lossy(raw);
        if (skip_.contains(name))
            return;
        if (name.front() == '.' && name != ".env.example")
            return;
        std::string path = join_path(folder, raw);
        EntryKind kind = kind_of(path, entry->d_type);
        // Recursing at once here is what makes the walk depth first in listing order.
        if (kind == EntryKind::folder) {
            walk(path);
            return;
        }
        if (kind == EntryKind::link_to_folder) {
            links_to_folders_.push_back(std::move(path));
            return;
        }
        // Sockets, pipes, devices and dangling links end here; the length check guards the index
        // below.
        if (kind != EntryKind::file || path.size() <= root_.size())
            return;
        // Strips the root and the separator after it: root "/v" and path "/v/notes/a.md" give
        // "notes/a.md".
        std::size_t start = root_.size();
        if (path[start] == '/')
            ++start;
        ScoredHit scored{{name,
                          platform::utf8_lossy(std::string_view(path).substr(start)),
                          platform::utf8_lossy(path),
                          {},
                          {},
                          {}},
                         0};
        // Only positive scores are kept. A file matched by its path alone can drop out under the
        // length and depth penalties, and no_match (-1) is always dropped.
        if (!query_.tokens.empty()) {
            scored.score = file_name_score(scored.hit.name, scored.hit.relative_path, query_);
            if (scored.score >= 1)
                hits_.push_back(std::move(scored));
        } else if (hits_.size() < untokened_hit_bound) {
            hits_.push_back(std::move(scored));
        }
    }

    // The listing's own type is used where it is definite; links are followed.
    static EntryKind kind_of(const std::string& path, unsigned char type) {
        struct stat info;
        switch (type) {
        case DT_DIR:
            return EntryKind::folder;
        case DT_REG:
            return EntryKind::file;
        // A link falls through to stat below, which reports what the link leads to.
        case DT_LNK:
            break;
        // When the listing gives no type, lstat decides, and a link found this way is followed
        // just as DT_LNK is.
        case DT_UNKNOWN:
            if (lstat(path.c_str(), &info) != 0)
                return EntryKind::other;
            if (!S_ISLNK(info.st_mode))
                return kind_of_mode(info.st_mode, EntryKind::folder);
            break;
        default:
            return EntryKind::other;
        }
        // A dangling link fails stat and counts as other; a link to a regular file is listed as a
        // file under the link's own path.
        if (stat(path.c_str(), &info) != 0)
            return EntryKind::other;
        return kind_of_mode(info.st_mode, EntryKind::link_to_folder);
    }

    // The caller chooses the kind a folder maps to, so the same test serves both real folders and
    // links.
    static EntryKind kind_of_mode(mode_t mode, EntryKind folder) {
        if (S_ISDIR(mode))
            return folder;
        return S_ISREG(mode) ? EntryKind::file : EntryKind::other;
    }

    const std::string& root_;
    const std::unordered_set<std::string>& skip_;
    const NameQuery& query_;
    std::vector<ScoredHit>& hits_;
    // Every folder read so far: links that lead to one again are not followed, so each real
    // folder is read once, however many links lead to it.
    std::unordered_set<FolderId, FolderIdHash> visited_;
    std::vector<std::string> links_to_folders_;
};

} // namespace

// Entry names are matched whole, after lossy UTF-8 conversion.
std::unordered_set<std::string> walker_skip_set() {
    return {"node_modules", ".git",    ".next",  ".DS_Store", "dist",         "build",
            "out",          ".turbo",  ".cache", ".venv",     "venv",         "__pycache__",
            ".idea",        ".vscode", ".yarn",  "coverage",  ".pytest_cache"};
}

void walk_for_file_names(const std::string& root, const std::unordered_set<std::string>& skip,
                         const NameQuery& query, std::vector<ScoredHit>& hits) {
    // The Walker only borrows its arguments for this one statement; hits already in the vector
    // count toward both bounds.
    Walker(root, skip, query, hits).walk_tree();
}

} // namespace kestrune::fs_bridge
