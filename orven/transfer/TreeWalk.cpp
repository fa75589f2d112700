/*
 * Walks a directory tree depth first through a TreeSource and sorts what it meets into the
 * directories, files, links and failures of one TreeWalk. walkTree starts a Walker at the root,
 * and walk lists one directory, then calls itself for a subdirectory before going on to the next
 * entry. Recorded paths are relative to the root, which is joined on only for listing. A directory
 * is recorded ahead of its contents.
 */
#include "TreeWalk.h"

#include "platform/core/LocalFiles.h"

#include <cstring>

namespace orven {

std::string joinTreePath(const std::string& dir, const std::string& name) {
    if (dir.empty() || name.empty()) {
        // An empty side adds no slash: "" and "a" give "a", so recorded paths stay relative, and
        // "/srv" with "" lists the root itself.
        return dir.empty() ? name : dir;
    }
    if (dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

bool isUsableTreeName(const std::string& name) {
    // A slash would let one entry name reach into another directory, and a NUL would end the path
    // early in a C call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

namespace {

struct Walker {
    TreeSource& source;
    const std::string& root;
    TreeWalk& out;
    const std::function<bool(const TreeWalk&)>& keepGoing;
    // Identities of the directories from the root down to the one being
    // listed: meeting one again is a loop.
    std::vector<std::string> ancestors;
    bool stopped = false;

    bool walk(const std::string& rel, int depth) {
        std::vector<TreeEntry> entries;
        std::string error;
        if (!source.list(joinTreePath(root, rel), entries, error)) {
            // Only this directory's contents are lost: the calling level ignores the result and
            // goes on with its siblings.
            out.failures.push_back({rel, error});
            return false;
        }
        // Asked after a listing succeeds but before its entries are added, so the callback sees
        // totals without them.
        if (keepGoing && !keepGoing(out)) {
            stopped = true;
            return false;
        }
        for (TreeEntry& e : entries) {
            if (e.name == "." || e.name == "..") {
                continue;
            }
            const std::string path = joinTreePath(rel, e.name);
            if (!isUsableTreeName(e.name)) {
                out.failures.push_back({path, "The name cannot be used for a file here"});
                continue;
            }
            switch (e.kind) {
            case TreeEntry::Kind::Link:
                out.links.push_back(path);
                break;
            case TreeEntry::Kind::File:
                out.files.push_back({path, e.size, e.modified});
                break;
            case TreeEntry::Kind::Directory: {
                bool loop = false;
                // Without an identity only the depth limit ends a loop.
                if (!e.identity.empty()) {
                    for (const std::string& a : ancestors) {
                        loop = loop || a == e.identity;
                    }
                }
                if (loop) {
                    out.links.push_back(path);
                    break;
                }
                if (depth + 1 > kMaxTreeDepth) {
                    out.failures.push_back({path, "The tree is too deep (the listing loops)"});
                    break;
                }
                out.directories.push_back(path);
                // Pushed even when empty, so that the pop below always removes this directory's
                // own entry.
                ancestors.push_back(e.identity);
                walk(path, depth + 1);
                ancestors.pop_back();
                if (stopped) {
                    return false;
                }
                break;
            }
            }
        }
        return true;
    }
};

} // namespace

bool walkTree(TreeSource& source, const std::string& root, TreeWalk& out,
              const std::function<bool(const TreeWalk&)>& keepGoing) {
    Walker w{source, root, out, keepGoing, {}, false};
    w.ancestors.emplace_back();
    const bool listed = w.walk("", 0);
    // A subdirectory that failed still gives true; it shows only in out.failures.
    return listed && !w.stopped;
}

bool LocalTreeSource::list(const std::string& path, std::vector<TreeEntry>& entries,
                           std::string& error) {
    entries.clear();
    std::vector<platform::DirectoryEntry> found;
    if (!platform::listDirectory(path, found)) {
        const int e = platform::lastFileError();
        error = "Cannot read " + path + ": " + (e ? std::strerror(e) : "unknown error");
        return false;
    }
    entries.reserve(found.size());
    for (platform::DirectoryEntry& f : found) {
        TreeEntry t;
        t.name = std::move(f.name);
        // Tested first, so a link to a directory is recorded as a link and not entered.
        if (f.isLink) {
            t.kind = TreeEntry::Kind::Link;
        } else if (f.status.isDirectory) {
            t.kind = TreeEntry::Kind::Directory;
            // Inode numbers repeat across file systems, so the device is part of the identity.
            t.identity = std::to_string(f.status.device) + ":" + std::to_string(f.status.inode);
        } else if (f.status.isRegular) {
            t.size = f.status.size;
            t.modified = f.status.modified;
        } else {
            continue; // a device or a pipe is not a file to send
        }
        entries.push_back(std::move(t));
    }
    return true;
}

} // namespace orven
