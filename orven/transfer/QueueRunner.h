#pragma once

// Running a transfer queue on a connection, and turning a walked tree into
// queue items. The connection is anything that can log on, list, make a
// directory and move one file (FTP here; SFTP is another kind of it), so the
// queue never sees a protocol.

#include "transfer/TransferQueue.h"
#include "transfer/TreeWalk.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orven {

// What to do with a target that is there already. Overwrite is the default
// answer: a shorter copy is no proof of a broken transfer, so it is resumed
// only when the user says so.
enum class ExistingChoice : std::uint8_t {
    Overwrite,
    OverwriteIfNewer,       // the source is newer than the target
    OverwriteIfSizeDiffers, // the sizes differ
    Resume,                 // a shorter target goes on from its end
    Rename,                 // the new file gets a numbered name beside it
    Skip,
};
enum class ExistingAction : std::uint8_t { Overwrite, Resume, Rename, Skip };

struct ExistingFacts {
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modified;
};
// The action for one file: "if newer" and "if size differs" overwrite when
// they cannot tell; Resume overwrites a target as long as the source or
// longer when the sizes differ and skips an equal one.
ExistingAction decideExisting(ExistingChoice choice, const ExistingFacts& source,
                              const ExistingFacts& target);

struct ExistingQuestion {
    const QueueItem* item = nullptr;
    std::string target; // the path that is there
    ExistingFacts source, existing;
};
struct ExistingAnswer {
    ExistingChoice choice = ExistingChoice::Overwrite;
    bool applyToAll = false; // the same for the rest of this queue
};
// Asks the user (on the window's thread); nullopt: cancelled (the item is).
using ExistingAsker = std::function<std::optional<ExistingAnswer>(const ExistingQuestion&)>;

class QueueConnection {
public:
    virtual ~QueueConnection() = default;
    // Connects and logs on when not connected; false with the reason.
    virtual bool open(std::string& error) = 0;
    virtual bool isOpen() const = 0;
    // Moves one file; progress(bytes) as it goes. A lost connection is
    // reported as ConnectionLost and leaves the connection closed.
    virtual ItemOutcome run(const QueueItem& item,
                            const std::function<void(std::uint64_t)>& progress) = 0;
    // Makes the remote directory (a path below where the tree goes); true
    // when it is there afterwards, also when it was there before.
    virtual bool makeRemoteDirectory(const std::string& path, std::string& error) = 0;
    // The remote side as a tree source, on this connection.
    virtual TreeSource& remoteTree() = 0;
    // The user's Cancel: the item running now stops at once and is reported
    // as Cancelled (what arrived of a download is kept).
    virtual void cancel() = 0;
    virtual void close() = 0;

    // Asked when a target is there already (nothing set: the
    // transfer's own rules, as an unattended run has them).
    void setExistingAsker(ExistingAsker asker) { asker_ = std::move(asker); }

protected:
    ExistingAsker asker_;
};

// What the runner needs around it: the clock, a pause that keeps the
// program alive, a word after each change, and a stop.
struct QueueRunHooks {
    std::function<std::int64_t()> now;
    std::function<void(std::int64_t ms)> wait;
    std::function<void()> changed;
    std::function<bool()> stopRequested;
};

// Runs items until none is left to run (or stop is asked for): each failure
// stays with its item, a lost connection is opened again for the next one.
void runQueue(TransferQueue& queue, QueueConnection& connection, const QueueRunHooks& hooks);

// Where a tree goes: the directories to make and the items for its files,
// joined below the two roots. The walk's links and failures become failed
// items, so the queue's end names them.
struct TreePlan {
    std::vector<std::string> directories; // target paths, parents first
    std::vector<QueueItem> items;
};
TreePlan planTree(const TreeWalk& walk, QueueDirection direction, const std::string& localRoot,
                  const std::string& remoteRoot);

// Makes a download's local directories; each one that cannot be made is a
// failure (the reason names it), and the items below it fail with it.
void makeLocalDirectories(TreePlan& plan, const std::string& localRoot,
                          std::vector<TreeWalk::Failure>& failures);

// A whole tree into the queue: the source side walked (the remote one on
// the connection), the target's directories made, the files added. What could
// not be walked or made is in failures, the links not followed in links.
// false when the root itself could not be read.
struct TreeQueued {
    std::size_t files = 0;
    std::vector<TreeWalk::Failure> failures;
    std::vector<std::string> links;
};
bool queueTree(QueueConnection& connection, TransferQueue& queue, QueueDirection direction,
               const std::string& localRoot, const std::string& remoteRoot, TreeQueued& result,
               const std::function<bool(const TreeWalk&)>& keepGoing = {});

// The queue's end in one line: "12 files transferred, 2 failed".
std::string queueSummary(const TransferQueue& queue);

} // namespace orven
