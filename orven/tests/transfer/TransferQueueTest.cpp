/*
 * Exercises the transfer queue, the decision about a target file that already exists, and the
 * recursive tree walk, with no server involved. The queue is driven by hand: items are added,
 * handed out by start, reported on through progress and finish, and then looked up by id. The time
 * is passed in as a plain number, so pauses and rates are checked without waiting. The walks pull
 * listings from a TreeSource and collect the results in a TreeWalk; two sources are fakes in
 * memory, and the last test walks a real temporary directory. Each test builds its own objects, so
 * none depends on another having run.
 */
#include "transfer/TransferQueue.h"

#include "platform/core/LocalFiles.h"
#include "transfer/QueueRunner.h"
#include "transfer/TreeWalk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

namespace orven {
namespace {

// The "/pub/" prefix is five characters long, and order() cuts off exactly that many; change both
// together.
QueueItem file(const std::string& name, std::uint64_t size) {
    QueueItem i;
    i.remotePath = "/pub/" + name;
    i.localPath = "/tmp/" + name;
    i.size = size;
    return i;
}

// Reduces the queue to short names in list order, finished and running items included, so that a
// whole arrangement can be compared at once.
std::vector<std::string> order(const TransferQueue& q) {
    std::vector<std::string> names;
    for (const QueueItem& i : q.items()) {
        names.push_back(i.remotePath.substr(5));
    }
    return names;
}

TEST(TransferQueue, ItemsRunInOrderAndTheUserRearrangesThem) {
    TransferQueue q;
    // Ids are consecutive in order of adding, also across separate add calls, so b, c and d are a
    // + 1, a + 2 and a + 3 below.
    const std::uint64_t a = q.add(file("a", 10));
    q.add({file("b", 10), file("c", 10), file("d", 10)});
    EXPECT_EQ(q.items().size(), 4u);
    QueueItem* first = q.start(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, a);
    // A running item is neither removed nor moved; the others are.
    EXPECT_FALSE(q.remove(a));
    EXPECT_FALSE(q.moveToTop(a));
    // The top is the front of the whole list: d goes ahead of a, although a is already running.
    EXPECT_TRUE(q.moveToTop(a + 3));
    EXPECT_EQ(order(q), (std::vector<std::string>{"d", "a", "b", "c"}));
    EXPECT_TRUE(q.remove(a + 1));
    EXPECT_FALSE(q.remove(a + 1));
    EXPECT_EQ(order(q), (std::vector<std::string>{"d", "a", "c"}));
    // Found by id after the move (out of id order now).
    ASSERT_NE(q.find(a + 2), nullptr);
    EXPECT_EQ(q.find(a + 2)->remotePath, "/pub/c");
    EXPECT_EQ(q.start(0)->remotePath, "/pub/d");
    // Paused: nothing more is handed out; the running ones finish.
    q.setPaused(true, 0);
    EXPECT_EQ(q.start(0), nullptr);
    // An item that was handed out before the pause can still report its end during it.
    q.finish(a, {ItemOutcome::Done, {}}, 5);
    EXPECT_EQ(q.find(a)->state, ItemState::Done);
    q.setPaused(false, 5);
    EXPECT_EQ(q.start(5)->remotePath, "/pub/c");
    // Nothing is waiting any more: a is done, b was removed, c and d are running. The running ones
    // still count as work in the next check.
    EXPECT_EQ(q.start(5), nullptr);
    EXPECT_TRUE(q.hasWork());
}

// Which failures are tried again, and after what pause.
TEST(TransferQueue, FailuresAreRetriedWithAGrowingPauseThenFail) {
    TransferQueue q;
    // The 3 allows three tries after the first one, and the 1000 is the first pause, which then
    // doubles.
    q.setRetryPolicy({3, 1000, 60000});
    const std::uint64_t id = q.add(file("a", 10));
    std::int64_t now = 0;
    std::vector<std::int64_t> pauses;
    // The clock goes 0, 1000, 3000, 7000; the fourth failure, at 7000, uses up the tries and
    // leaves the loop through the break.
    for (int i = 0; i < 4; ++i) {
        QueueItem* item = q.start(now);
        ASSERT_NE(item, nullptr) << i;
        q.finish(id, {ItemOutcome::ConnectionLost, "421 Service not available"}, now);
        if (q.find(id)->state == ItemState::Failed) {
            break;
        }
        ASSERT_EQ(q.find(id)->state, ItemState::Waiting);
        // Not before its pause is over.
        const std::int64_t at = *q.nextRetryAt();
        // nextRetryAt gives a point in time, not a duration: one unit earlier the item is held
        // back, and at exactly that time the next round gets it.
        EXPECT_EQ(q.start(at - 1), nullptr);
        pauses.push_back(at - now);
        now = at;
    }
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{1000, 2000, 4000}));
    EXPECT_EQ(q.find(id)->state, ItemState::Failed);
    // Four failures are the first try plus the three retries.
    EXPECT_EQ(q.find(id)->failures, 4);
    EXPECT_EQ(q.find(id)->reason, "421 Service not available");
    EXPECT_FALSE(q.hasWork());
    // Retry by the user: tries counted afresh, at once.
    EXPECT_TRUE(q.retry(id));
    EXPECT_EQ(q.start(now)->failures, 0);

    // A refusal that a try would not mend fails at once; the next item runs.
    TransferQueue p;
    // Adding a list returns the id of its first item, so "next" is bad + 1.
    const std::uint64_t bad = p.add({file("gone", 1), file("next", 1)});
    p.start(0);
    p.finish(bad, {ItemOutcome::Permanent, "550 No such file"}, 0);
    EXPECT_EQ(p.find(bad)->state, ItemState::Failed);
    EXPECT_EQ(p.start(0)->remotePath, "/pub/next");
    // Done and cancelled items are not handed out again; retry takes a
    // cancelled one back, not a done one.
    p.finish(bad + 1, {ItemOutcome::Cancelled, "cancelled"}, 0);
    EXPECT_FALSE(p.hasWork());
    EXPECT_TRUE(p.retry(bad + 1));
    p.start(0);
    p.finish(bad + 1, {ItemOutcome::Done, {}}, 0);
    EXPECT_FALSE(p.retry(bad + 1));
}

TEST(TransferQueue, TotalsRateAndTimeLeft) {
    TransferQueue q;
    const std::uint64_t a = q.add({file("a", 1000), file("b", 3000), file("c", 500)});
    q.start(0);
    // 500 bytes after 1000 units give a rate of 500, so times are in milliseconds and rates in
    // bytes per second.
    q.progress(a, 500, 1000);
    EXPECT_DOUBLE_EQ(q.find(a)->rate, 500.0);
    QueueTotals t = q.totals(1000);
    EXPECT_EQ(t.bytesTotal, 4500u);
    EXPECT_EQ(t.bytesDone, 500u);
    EXPECT_DOUBLE_EQ(t.rate, 500.0);
    // (4500 - 500) bytes left / 500 per second = 8 seconds.
    EXPECT_EQ(t.secondsLeft, 8);
    q.progress(a, 1000, 2000);
    q.finish(a, {ItemOutcome::Done, {}}, 2000);
    // A paused stretch with nothing running does not lower the rate.
    q.setPaused(true, 2000);
    // Spread over all 10 seconds, the 1000 bytes would give only 100 per second; the idle 8
    // seconds must not count.
    t = q.totals(10000);
    EXPECT_EQ(t.done, 1u);
    EXPECT_EQ(t.waiting, 2u);
    EXPECT_DOUBLE_EQ(t.rate, 500.0);
    q.setPaused(false, 10000);
    const QueueItem* b = q.start(10000);
    q.finish(b->id, {ItemOutcome::Permanent, "550"}, 10000);
    // A failed item leaves the total; a skipped one too.
    t = q.totals(10000);
    // 4500 less the 3000 of b leaves a and c.
    EXPECT_EQ(t.bytesTotal, 1500u);
    EXPECT_EQ(t.failed, 1u);
    const QueueItem* c = q.start(10000);
    q.finish(c->id, {ItemOutcome::Skipped, "exists"}, 10000);
    t = q.totals(10000);
    EXPECT_EQ(t.secondsLeft, 0);
    EXPECT_EQ(t.skipped, 1u);
    // Removes the done a and the skipped c but keeps the failed b, which can thus still be seen
    // and retried.
    q.removeFinished();
    EXPECT_EQ(order(q), (std::vector<std::string>{"b"}));
}

TEST(ExistingFiles, EachChoiceDecidesByTheFactsItCanRead) {
    using C = ExistingChoice;
    using A = ExistingAction;
    const ExistingFacts none;
    // The size comes first, then the time. Old and newer have equal sizes, so only the time tells
    // them apart, while shorter has the latest time of all, which shows that Resume goes by size:
    // 50 of 100 bytes is continued, 200 is overwritten.
    const ExistingFacts old{100, 1000}, newer{100, 2000}, longer{200, 1000}, shorter{50, 3000};
    struct Case {
        C choice;
        ExistingFacts source, target;
        A action;
    } cases[] = {
        {C::Overwrite, newer, old, A::Overwrite},
        {C::OverwriteIfNewer, newer, old, A::Overwrite},
        {C::OverwriteIfNewer, old, newer, A::Skip},
        {C::OverwriteIfNewer, old, old, A::Skip},
        {C::OverwriteIfNewer, none, old, A::Overwrite}, // cannot tell: overwrite
        {C::OverwriteIfSizeDiffers, old, newer, A::Skip},
        {C::OverwriteIfSizeDiffers, longer, old, A::Overwrite},
        {C::OverwriteIfSizeDiffers, none, old, A::Overwrite},
        {C::Resume, old, shorter, A::Resume},
        {C::Resume, old, newer, A::Skip},       // as long: nothing left to fetch
        {C::Resume, old, longer, A::Overwrite}, // longer: never resumed onto
        {C::Resume, none, shorter, A::Overwrite},
        {C::Rename, old, old, A::Rename},
        {C::Skip, newer, old, A::Skip},
    };
    // EXPECT lets the later rows run after a mismatch; the message prints an unknown size as 0.
    for (const Case& c : cases) {
        EXPECT_EQ(decideExisting(c.choice, c.source, c.target), c.action)
            << static_cast<int>(c.choice) << " " << c.source.size.value_or(0) << " "
            << c.target.size.value_or(0);
    }
}

// A source made of a table: path -> entries; a missing path cannot be listed.
class TableSource : public TreeSource {
public:
    std::map<std::string, std::vector<TreeEntry>> dirs;
    std::vector<std::string> listed;
    bool list(const std::string& path, std::vector<TreeEntry>& entries,
              std::string& error) override {
        listed.push_back(path);
        auto it = dirs.find(path);
        if (it == dirs.end()) {
            // The full path goes into the message, so a test can tell which path the walk asked
            // for.
            error = "550 " + path + ": Permission denied";
            return false;
        }
        entries = it->second;
        return true;
    }
};

// Two entries with the same identity stand for the same directory, which is how a test builds a
// cycle.
TreeEntry dirEntry(const std::string& name, const std::string& identity = {}) {
    return {name, TreeEntry::Kind::Directory, {}, {}, identity};
}
TreeEntry fileEntry(const std::string& name, std::uint64_t size) {
    return {name, TreeEntry::Kind::File, size, {}, {}};
}

TEST(TreeWalk, DirectoriesFirstLinksListedBadNamesAndRefusalsReported) {
    TableSource s;
    // The explicit length 4 keeps the zero byte inside the last name; without it the string would
    // end after "n".
    s.dirs["/r"] = {dirEntry("."),
                    dirEntry(".."),
                    fileEntry("top.txt", 3),
                    dirEntry("a b", "1"),
                    {"ln", TreeEntry::Kind::Link, {}, {}, {}},
                    dirEntry("locked"),
                    fileEntry("x/y", 1),
                    fileEntry(std::string("n\0ul", 4), 1)};
    s.dirs["/r/a b"] = {dirEntry("c\xC3\xA9", "2"), fileEntry("f1", 10)};
    // "back" carries the identity "1" of "a b", two levels up, so entering it would go round in a
    // circle.
    s.dirs["/r/a b/c\xC3\xA9"] = {fileEntry("deep", 5), dirEntry("back", "1")};
    TreeWalk w;
    // Failures below the root are collected and the walk still succeeds.
    EXPECT_TRUE(walkTree(s, "/r", w));
    EXPECT_EQ(w.directories, (std::vector<std::string>{"a b", "a b/c\xC3\xA9", "locked"}));
    std::vector<std::string> files;
    for (const auto& f : w.files) {
        files.push_back(f.path);
    }
    // Results follow the listing, and a directory is entered when it is met: top.txt stands before
    // "a b" in its listing, and deep comes before f1.
    EXPECT_EQ(files, (std::vector<std::string>{"top.txt", "a b/c\xC3\xA9/deep", "a b/f1"}));
    EXPECT_EQ(w.files[1].size, 5u);
    // The link, and a directory that is its own ancestor, are not followed.
    EXPECT_EQ(w.links, (std::vector<std::string>{"a b/c\xC3\xA9/back", "ln"}));
    // These are the refused listing, the name with a slash and the name with a zero byte; "." and
    // ".." are dropped without a report.
    ASSERT_EQ(w.failures.size(), 3u);
    EXPECT_EQ(w.failures[0].path, "locked");
    EXPECT_EQ(w.failures[0].reason, "550 /r/locked: Permission denied");
    EXPECT_EQ(w.failures[1].path, "x/y");
    // The root that cannot be listed fails the walk.
    TreeWalk none;
    EXPECT_FALSE(walkTree(s, "/nothere", none));
    EXPECT_EQ(none.failures.size(), 1u);
}

// A server that shows a link as a directory and lists through it, with no
// identity to tell: the walk ends at the depth limit.
class LoopingSource : public TreeSource {
public:
    int calls = 0;
    bool list(const std::string&, std::vector<TreeEntry>& entries, std::string&) override {
        ++calls;
        // One file and one directory per level, so the counts of calls and files both measure the
        // depth reached.
        entries = {fileEntry("f", 1), dirEntry("loop")};
        return true;
    }
};

TEST(TreeWalk, ALoopingListingEndsAndCanBeStopped) {
    LoopingSource s;
    TreeWalk w;
    EXPECT_TRUE(walkTree(s, "/", w));
    // The root is listed as well as kMaxTreeDepth directories below it; the next one down is
    // reported as the single failure and is not added to the directories.
    EXPECT_EQ(s.calls, kMaxTreeDepth + 1);
    ASSERT_EQ(w.failures.size(), 1u);
    EXPECT_EQ(w.directories.size(), static_cast<std::size_t>(kMaxTreeDepth));
    LoopingSource t;
    TreeWalk stopped;
    // The callback returns true to go on. It is asked often enough that the walk ends at the third
    // file, and a stopped walk returns false.
    EXPECT_FALSE(walkTree(t, "/", stopped, [](const TreeWalk& so) { return so.files.size() < 3; }));
    EXPECT_EQ(stopped.files.size(), 3u);
}

TEST(TreeWalk, LocalDiskLinksAreNotFollowed) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, and
    // root is copied from it only afterwards.
    char tmpl[] = "/tmp/orven-walk-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    ASSERT_TRUE(platform::makeDirectory(root + "/sub"));
    {
        // The block ends the writer's life before the walk, and the checked close makes sure the
        // five bytes are in the file.
        platform::FileWriter out(root + "/sub/f.txt");
        ASSERT_TRUE(out.write("hello", 5));
        ASSERT_TRUE(out.close());
    }
    // A relative target is resolved from the link's own directory, so "up" leads back to the root
    // and following it would loop.
    ASSERT_EQ(::symlink("..", (root + "/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/dangling").c_str()), 0);
    LocalTreeSource local;
    TreeWalk w;
    EXPECT_TRUE(walkTree(local, root, w));
    EXPECT_EQ(w.directories, (std::vector<std::string>{"sub"}));
    ASSERT_EQ(w.files.size(), 1u);
    EXPECT_EQ(w.files[0].path, "sub/f.txt");
    EXPECT_EQ(w.files[0].size, 5u);
    // The link to a target that does not exist is not listed among the links, unlike the one that
    // leads to a directory.
    EXPECT_EQ(w.links, (std::vector<std::string>{"sub/up"}));
    ::unlink((root + "/sub/up").c_str());
    ::unlink((root + "/dangling").c_str());
    ::unlink((root + "/sub/f.txt").c_str());
    ::rmdir((root + "/sub").c_str());
    ::rmdir(root.c_str());
}

} // namespace
} // namespace orven
