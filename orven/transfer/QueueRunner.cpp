/*
 * Fills a transfer queue from a directory tree and works it off on one connection, item by item.
 * queueTree walks the source side, has planTree turn the result into target paths and items, makes
 * the target directories and only then adds the files, so that no item is queued before its
 * directory was tried. runQueue then takes items from the queue and reports each outcome back to
 * it; the queue itself decides what is due and when. decideExisting and queueSummary only compute
 * an answer from what they are given.
 */
#include "QueueRunner.h"

#include "platform/core/LocalFiles.h"

#include <algorithm>
#include <cstring>

namespace orven {

ExistingAction decideExisting(ExistingChoice choice, const ExistingFacts& source,
                              const ExistingFacts& target) {
    switch (choice) {
    case ExistingChoice::Overwrite:
        return ExistingAction::Overwrite;
    case ExistingChoice::OverwriteIfNewer:
        // Skips only when both times are known and the source is not newer; equal times count as
        // not newer. A missing time overwrites.
        return source.modified && target.modified && *source.modified <= *target.modified
                   ? ExistingAction::Skip
                   : ExistingAction::Overwrite;
    case ExistingChoice::OverwriteIfSizeDiffers:
        return source.size && target.size && *source.size == *target.size
                   ? ExistingAction::Skip
                   : ExistingAction::Overwrite;
    case ExistingChoice::Resume:
        // With a source of 1000 bytes, a target of 400 is resumed, one of 1000 skipped and one of
        // 1200 overwritten. If either size is unknown there is no offset to trust, so the file is
        // sent whole.
        if (source.size && target.size) {
            if (*target.size < *source.size) {
                return ExistingAction::Resume;
            }
            if (*target.size == *source.size) {
                return ExistingAction::Skip;
            }
        }
        return ExistingAction::Overwrite;
    case ExistingChoice::Rename:
        return ExistingAction::Rename;
    case ExistingChoice::Skip:
        return ExistingAction::Skip;
    }
    // Reached only by a value outside the enumeration; the switch has a case for each named
    // choice.
    return ExistingAction::Overwrite;
}

// hooks.now and hooks.wait must be set, as they are called without a test; changed and
// stopRequested may be empty.
void runQueue(TransferQueue& queue, QueueConnection& connection, const QueueRunHooks& hooks) {
    const auto changed = [&hooks] {
        if (hooks.changed) {
            hooks.changed();
        }
    };
    while (queue.hasWork()) {
        // Asked between items and after each wait, so a stop lets the file in progress finish.
        if (hooks.stopRequested && hooks.stopRequested()) {
            return;
        }
        const std::int64_t now = hooks.now();
        QueueItem* next = queue.start(now);
        if (!next) {
            if (queue.paused()) {
                return; // taken up again when the queue goes on
            }
            const std::optional<std::int64_t> at = queue.nextRetryAt();
            if (!at) {
                return; // only running items: not ours
            }
            // Sleeps until the earliest retry is due: at 5000 with the clock at 4200, 800 ms. A
            // time already past still gives 1 ms, never zero or a negative pause.
            hooks.wait(std::max<std::int64_t>(*at - now, 1));
            continue;
        }
        // A copy: the queue may grow (and move its items) while this runs.
        const QueueItem item = *next;
        changed();
        std::string error;
        if (!connection.isOpen() && !connection.open(error)) {
            // A failed logon is booked on the item already started, which would otherwise stay
            // running; the loop then asks the queue again.
            queue.finish(item.id, {ItemOutcome::ConnectionLost, error}, hooks.now());
            changed();
            continue;
        }
        const ItemOutcome outcome = connection.run(item, [&](std::uint64_t bytes) {
            queue.progress(item.id, bytes, hooks.now());
            changed();
        });
        if (outcome.kind == ItemOutcome::ConnectionLost) {
            // Closed here so that isOpen is false and the next item opens a new connection.
            connection.close();
        }
        queue.finish(item.id, outcome, hooks.now());
        changed();
    }
}

// Touches neither disk nor server. Each item gets both full paths whatever the direction; only the
// directories depend on which side is the target.
TreePlan planTree(const TreeWalk& walk, QueueDirection direction, const std::string& localRoot,
                  const std::string& remoteRoot) {
    TreePlan plan;
    const bool down = direction == QueueDirection::Download;
    const std::string& targetRoot = down ? localRoot : remoteRoot;
    plan.directories.reserve(walk.directories.size());
    for (const std::string& d : walk.directories) {
        plan.directories.push_back(joinTreePath(targetRoot, d));
    }
    plan.items.reserve(walk.files.size() + walk.failures.size());
    for (const TreeWalk::File& f : walk.files) {
        QueueItem item;
        item.direction = direction;
        item.localPath = joinTreePath(localRoot, f.path);
        item.remotePath = joinTreePath(remoteRoot, f.path);
        item.size = f.size;
        item.modified = f.modified;
        plan.items.push_back(std::move(item));
    }
    return plan;
}

void makeLocalDirectories(TreePlan& plan, const std::string& localRoot,
                          std::vector<TreeWalk::Failure>& failures) {
    std::vector<std::string> refused;
    const auto make = [&](const std::string& path) {
        platform::FileStatus st;
        if (platform::fileStatus(path, st) && st.isDirectory) {
            return;
        }
        if (!platform::makeDirectory(path)) {
            // Read straight after the failed call, before another file operation can replace the
            // error.
            const int e = platform::lastFileError();
            failures.push_back(
                {path, "Cannot make " + path + ": " + (e ? std::strerror(e) : "unknown error")});
            // The closing slash keeps the prefix test to whole names: a refused "a/b" blocks
            // "a/b/c" but not "a/bc".
            refused.push_back(path + "/");
        }
    };
    make(localRoot);
    // Parents must come before their children: a refused directory then gives one failure, and the
    // whole branch below it is passed over without more.
    for (const std::string& d : plan.directories) {
        const bool below = std::any_of(refused.begin(), refused.end(), [&d](const std::string& r) {
            return d.compare(0, r.size(), r) == 0;
        });
        if (!below) {
            make(d);
        }
    }
}

bool queueTree(QueueConnection& connection, TransferQueue& queue, QueueDirection direction,
               const std::string& localRoot, const std::string& remoteRoot, TreeQueued& result,
               const std::function<bool(const TreeWalk&)>& keepGoing) {
    const bool down = direction == QueueDirection::Download;
    TreeWalk walk;
    LocalTreeSource local;
    const bool walked = walkTree(down ? connection.remoteTree() : static_cast<TreeSource&>(local),
                                 down ? remoteRoot : localRoot, walk, keepGoing);
    const std::string sourceRoot = down ? remoteRoot : localRoot;
    // Copied before the result of the walk is tested, so the caller learns the reasons even when
    // false is returned. The walk's paths are relative and get the source root in front.
    for (TreeWalk::Failure& f : walk.failures) {
        result.failures.push_back({joinTreePath(sourceRoot, f.path), std::move(f.reason)});
    }
    for (const std::string& l : walk.links) {
        result.links.push_back(joinTreePath(sourceRoot, l));
    }
    if (!walked) {
        return false;
    }
    TreePlan plan = planTree(walk, direction, localRoot, remoteRoot);
    if (down) {
        makeLocalDirectories(plan, localRoot, result.failures);
    } else {
        std::string error;
        // The root comes first because the rest lies below it. Without it nothing is queued, while
        // a subdirectory that fails is only noted and the files are still added.
        if (!connection.makeRemoteDirectory(remoteRoot, error)) {
            result.failures.push_back({remoteRoot, error});
            return false;
        }
        for (const std::string& d : plan.directories) {
            if (!connection.makeRemoteDirectory(d, error)) {
                result.failures.push_back({d, error});
            }
        }
    }
    // Counted before the items are moved into the queue. This sets the number, whereas failures
    // and links are appended to what result already holds.
    result.files = plan.items.size();
    queue.add(std::move(plan.items));
    return true;
}

std::string queueSummary(const TransferQueue& queue) {
    std::size_t done = 0, failed = 0, skipped = 0;
    for (const QueueItem& i : queue.items()) {
        done += i.state == ItemState::Done;
        // Cancelled items count as failed: one done, one failed and one cancelled give "1 file
        // transferred, 2 failed". Items in other states, such as waiting ones, are left out of the
        // text.
        failed += i.state == ItemState::Failed || i.state == ItemState::Cancelled;
        skipped += i.state == ItemState::Skipped;
    }
    std::string text = std::to_string(done) + (done == 1 ? " file" : " files") + " transferred";
    if (skipped) {
        text += ", " + std::to_string(skipped) + " skipped";
    }
    if (failed) {
        text += ", " + std::to_string(failed) + " failed";
    }
    return text;
}

} // namespace orven
