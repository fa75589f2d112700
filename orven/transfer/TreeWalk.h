#pragma once

// Walking a directory tree into what a transfer of it needs: the
// directories to make (parents first) and the files to queue, with the links
// found on the way listed but never followed. The tree is read through
// TreeSource, so the same walk serves the local disk, an FTP server's
// listings and any other connection kind.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orven {

struct TreeEntry {
    enum class Kind : std::uint8_t { File, Directory, Link };
    std::string name;
    Kind kind = Kind::File;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified;
    // Names the directory however it is reached (device and inode, a
    // server's unique fact); empty when the source cannot tell.
    std::string identity;
};

class TreeSource {
public:
    virtual ~TreeSource() = default;
    // The entries of the directory at path; false with the reason when it
    // cannot be read. "." and ".." may be among them.
    virtual bool list(const std::string& path, std::vector<TreeEntry>& entries,
                      std::string& error) = 0;
};

// Deeper than this a listing is taken to loop (a server that shows links as
// directories and lists through them).
inline constexpr int kMaxTreeDepth = 64;

struct TreeWalk {
    // Paths relative to the root, '/' between names.
    std::vector<std::string> directories; // parents before their children
    struct File {
        std::string path;
        std::optional<std::uint64_t> size;
        std::optional<std::int64_t> modified;
    };
    std::vector<File> files;
    std::vector<std::string> links; // not followed
    struct Failure {
        std::string path; // "" for the root itself
        std::string reason;
    };
    std::vector<Failure> failures;
};

// "a/b" from "a" and "b"; the name alone when dir is empty; no doubled '/'.
std::string joinTreePath(const std::string& dir, const std::string& name);

// Whether a name from a listing can be a file's name on either side: not
// empty, not "." or "..", without '/' or NUL.
bool isUsableTreeName(const std::string& name);

// Walks the tree at root (as the source names it). keepGoing, when given, is
// asked after each directory and stops the walk when it says no (the caller
// also lets its window paint there). false when root itself could not be
// listed or the walk was stopped; what was found so far is in out.
bool walkTree(TreeSource& source, const std::string& root, TreeWalk& out,
              const std::function<bool(const TreeWalk&)>& keepGoing = {});

// The local disk as a tree source (links reported as links).
class LocalTreeSource : public TreeSource {
public:
    bool list(const std::string& path, std::vector<TreeEntry>& entries,
              std::string& error) override;
};

} // namespace orven
