/*
 * Switches a session's host bytes between the screen and a child transfer program, and carries the
 * child's writes back to the host. Route sorts bytes by state_: Idle shows or scans them, Offered
 * and Negotiating collect them in held_, Running hands them to ToProgram. Start checks the request
 * and the negotiation timer calls Launch; program exit, a failed launch and a cancelled
 * negotiation all lead to End, which returns to Idle and sends leftover bytes through Route again.
 * Terminating the program does not settle the outcome: OnProgramFinished derives it from flags set
 * beforehand.
 */
#include "SessionTransfer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace talma {

namespace {
// How long the host may take to answer the binary-mode request.
constexpr std::uint64_t kNegotiationMs = 3000;
// Bound on unread_. With 65000 bytes stored, 1000 more would make 66000, over 65536: the store is
// emptied and marked overflowed, and End then shows none of it.
constexpr std::size_t kUnreadLimit = 64 * 1024;
// How long a sender whose receiver has gone may take to end by itself.
constexpr int kSenderEndGraceMs = 2000;
// A receiver whose count runs this far ahead of its file on disk is not
// getting its writes through (its own buffer is far smaller).
constexpr std::uint64_t kWriteLag = 1024 * 1024;
// Least time between two disk checks, since each may stat the file and list the folder while
// progress lines arrive in quick succession.
constexpr std::uint64_t kWriteCheckMs = 20;
} // namespace

// The link is kept by reference and used up to the destructor, so it must outlive this object.
SessionTransfer::SessionTransfer(TransferLink& link) : link_(link) {
    clock_.start();
    negotiation_.setInterval(5);
    QObject::connect(&negotiation_, &QTimer::timeout, [this] {
        // Launch runs from this timer, never inside Start, so a program that fails to start is
        // reported through onFinished and not by Start's return value. The timer stops first so
        // that Launch runs once per Start.
        if (!link_.BinaryPending() || NowMs() - negotiationStartMs_ >= kNegotiationMs) {
            negotiation_.stop();
            Launch();
        }
    });
    idle_.setInterval(250);
    QObject::connect(&idle_, &QTimer::timeout, [this] { CheckIdle(); });
}

// The callbacks are cut before members go, so a program ending during teardown cannot reach End or
// the owner. End will not run then, so binary mode and echo are released here if a transfer still
// holds them.
SessionTransfer::~SessionTransfer() {
    onFinished = nullptr;
    onProgress = nullptr;
    if (program_) {
        program_->onFinished(nullptr);
    }
    if (Active()) {
        link_.HoldBinary(false);
        link_.SuspendEcho(false);
    }
}

std::uint64_t SessionTransfer::NowMs() const {
    return static_cast<std::uint64_t>(clock_.elapsed());
}

void SessionTransfer::SetAutoStart(bool on) {
    autoStart_ = on;
    detector_.Reset();
}

void SessionTransfer::Route(const char* data, std::size_t n) {
    while (n > 0) {
        switch (state_) {
        case State::Idle: {
            if (receiverEnd_) {
                std::string receiver, screen;
                // A finished download may leave its ReceiverEnd behind. With no receiver left to
                // read them, closing bytes are discarded; once the sender is done the object is
                // dropped first, so the recursive Route treats the shell's bytes as ordinary
                // output.
                receiverEnd_->Received(data, n, receiver, screen);
                if (!receiverEnd_->SenderDone()) {
                    return; // all of it the closing's
                }
                receiverEnd_.reset();
                if (!screen.empty()) {
                    Route(screen.data(), screen.size());
                }
                return;
            }
            if (dropTrailer_ > 0) {
                // Strips at most two leading 'O's from the first bytes after the transfer: "OO$ "
                // leaves "$ ". Any other first byte ends the stripping, so later output keeps its
                // 'O's.
                while (n > 0 && dropTrailer_ > 0 && *data == 'O') {
                    ++data;
                    --n;
                    --dropTrailer_;
                }
                dropTrailer_ = 0;
                continue;
            }
            if (!autoStart_ || !onOffer) {
                screen_(data, n);
                return;
            }
            const ZmodemDetector::Hit hit = detector_.Scan(data, n);
            if (hit.what == ZmodemDetector::Found::None) {
                screen_(data, n);
                return;
            }
            if (hit.start > 0) {
                screen_(data, hit.start);
            }
            offered_ = hit.what;
            // held_ begins with the complete header text and then what followed the hit. Decline
            // relies on that layout to split the header off again.
            held_.assign(ZmodemDetector::HeaderText(hit.what));
            held_.append(data + hit.end, n - hit.end);
            state_ = State::Offered;
            // The owner may open dialogs; not from inside the data path.
            QTimer::singleShot(0, [this, what = hit.what] {
                // The offer may have been started, declined or cancelled before the timer fires,
                // so the state is checked again.
                if (state_ == State::Offered && onOffer) {
                    onOffer(what);
                }
            });
            return;
        }
        case State::Offered:
        case State::Negotiating:
            held_.append(data, n);
            return;
        case State::Running:
            lastHostMs_ = lastActivityMs_ = NowMs();
            ToProgram(data, n);
            return;
        }
    }
}

// All checks come before any member changes, so a refused Start leaves a standing offer and its
// held bytes as they were. The command built here only proves that the protocol and program exist;
// Launch builds the one that is run.
bool SessionTransfer::Start(TransferRequest request, std::string* error) {
    if (Active()) {
        if (error) {
            *error = "A transfer is already running.";
        }
        return false;
    }
    std::vector<std::string> argv = request.upload
                                        ? SendCommand(request.kind, request.files, false)
                                        : ReceiveCommand(request.kind, request.receiveName);
    if (argv.empty()) {
        if (error) {
            *error = "This protocol is not available for transfers.";
        }
        return false;
    }
    if (platform::PipedProgram::findProgram(argv[0]).empty()) {
        if (error) {
            *error = "The transfer program \"" + argv[0] + "\" was not found. Install the " +
                     kTransferPackage + " package (apt install " + kTransferPackage + ").";
        }
        return false;
    }
    if (!request.upload) {
        const QString folder = QString::fromStdString(request.folder);
        // mkpath also succeeds when the folder already exists, so only an empty name or a folder
        // that cannot be made is refused.
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            if (error) {
                *error = "The download folder \"" + request.folder + "\" cannot be created.";
            }
            return false;
        }
    }
    // Host order is kept: the request's initial bytes go ahead of what was held since the offer.
    // They must be moved into held_ before request_ takes over the rest.
    if (state_ == State::Offered) {
        request.initialHostBytes += held_;
    }
    held_ = std::move(request.initialHostBytes);
    request_ = std::move(request);
    cancelled_ = timedOut_ = false;
    offered_ = ZmodemDetector::Found::None;
    state_ = State::Negotiating;
    link_.SuspendEcho(true);
    link_.HoldBinary(true);
    negotiationStartMs_ = NowMs();
    negotiation_.start();
    return true;
}

void SessionTransfer::Launch() {
    // Escaping may be left out only if both directions are binary, while CR NUL stripping depends
    // on the receiving direction alone.
    const bool clean = link_.BinaryTransmit() && link_.BinaryReceive();
    argv_ = request_.upload ? SendCommand(request_.kind, request_.files, !clean)
                            : ReceiveCommand(request_.kind, request_.receiveName);
    stripCrNul_ = !link_.BinaryReceive();
    afterCr_ = false;
    names_.reset();
    receiverEnd_.reset();
    // The end watchers cover a ZMODEM download and an XMODEM or YMODEM upload. The other transfers
    // have neither and are judged by flags and exit code.
    if (!request_.upload && request_.kind == TransferKind::Zmodem) {
        names_ = std::make_unique<ZmodemNames>();
        receiverEnd_ = std::make_unique<ReceiverEnd>();
    }
    senderEnd_.reset();
    if (request_.upload && request_.kind != TransferKind::Zmodem) {
        senderEnd_ = std::make_unique<SenderEnd>(request_.kind);
    }
    program_ = std::make_unique<platform::PipedProgram>();
    program_->onOutput([this](const char* d, std::size_t n) { OnProgramOutput(d, n); });
    namesBefore_.clear();
    receivingPath_.clear();
    writeFailed_ = false;
    if (!request_.upload) {
        // The listing must be taken before the program starts, or its first file could count as an
        // old one and ReceivingPath would never find it.
        for (const QString& name :
             QDir(QString::fromStdString(request_.folder))
                 .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            namesBefore_.insert(name.toStdString());
        }
    }
    program_->onErrorOutput(
        [this, lastCheck = std::uint64_t{0}](const char* d, std::size_t n) mutable {
            progress_.ParseProgramOutput(std::string_view(d, n));
            // The receiver says nothing of failed writes: a full disk shows as
            // its count running away from its file.
            if (!request_.upload && state_ == State::Running && !writeFailed_ && !cancelled_ &&
                NowMs() - lastCheck >= kWriteCheckMs) {
                lastCheck = NowMs();
                if (WritesFail()) {
                    writeFailed_ = true;
                    program_->terminate();
                }
            }
            if (onProgress) {
                onProgress();
            }
        });
    program_->onFinished([this](int code, bool crashed) { OnProgramFinished(code, crashed); });
    progress_.Start(NowMs());
    std::string error;
    const std::string folder = request_.upload ? std::string() : request_.folder;
    // state_ is still Negotiating here, so End looks for no partial file, but it does send the
    // host the abort.
    if (!program_->start(argv_, folder, &error)) {
        TransferResult r;
        r.outcome = TransferResult::Outcome::Failed;
        r.lastLine = error;
        End(r);
        return;
    }
    state_ = State::Running;
    unread_.clear();
    unreadOverflow_ = false;
    lastHostMs_ = lastActivityMs_ = NowMs();
    idle_.start();
    // held_ is emptied before the call because ToProgram appends the shell's bytes to it; passing
    // held_ itself would have it change while being read.
    std::string held = std::move(held_);
    held_.clear();
    ToProgram(held.data(), held.size());
}

// Takes host bytes through fixed stages: the shell's part is split off into held_ for End, the
// rest is recorded in unread_, then NULs are stripped and names filtered. Recording comes before
// the last two so that the screen can later get the bytes as they arrived.
void SessionTransfer::ToProgram(const char* data, std::size_t n) {
    if (receiverEnd_) {
        const bool spoke = receiverEnd_->ShellSpoke();
        std::string screen;
        closing_.clear();
        receiverEnd_->Received(data, n, closing_, screen);
        held_ += screen;
        if (!spoke && receiverEnd_->ShellSpoke()) {
            // The sender has gone and the file was closed before its ZFIN:
            // the receiver, waiting for an "OO" that never comes, is ended.
            QTimer::singleShot(0, program_.get(), [this] {
                // The timer is bound to program_, so it dies with that program and cannot end a
                // later one. Terminating waits for the event loop instead of happening amid this
                // data path.
                if (state_ == State::Running && program_) {
                    program_->terminate();
                }
            });
        }
        data = closing_.data();
        n = closing_.size();
        if (n == 0) {
            return;
        }
    }
    if (senderEnd_) {
        const bool wasGone = senderEnd_->ReceiverGone();
        const std::size_t mine = senderEnd_->Received(data, n);
        if (mine < n) {
            // The host's shell again: its words are the screen's.
            held_.append(data + mine, n - mine);
            n = mine;
        }
        if (!wasGone && senderEnd_->ReceiverGone()) {
            unread_.clear();
            QTimer::singleShot(kSenderEndGraceMs, program_.get(), [this] {
                if (state_ == State::Running && program_) {
                    program_->terminate();
                }
            });
        }
        if (n == 0) {
            return;
        }
    }
    progress_.CountSessionBytes(n, NowMs());
    if (!unreadOverflow_) {
        if (unread_.size() + n > kUnreadLimit) {
            unread_.clear();
            unreadOverflow_ = true;
        } else {
            unread_.append(data, n);
        }
    }
    if (stripCrNul_) {
        // Without binary mode the host sends CR as CR NUL (RFC 854).
        stripped_.clear();
        // afterCr_ outlives the call, so a pair split over two reads is still joined: "A\r"
        // followed by "\0B" gives "A\r" and "B". Only one NUL is dropped per CR; a second one in a
        // row is kept.
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (!(afterCr_ && c == '\0')) {
                stripped_ += c;
            }
            afterCr_ = c == '\r';
        }
        data = stripped_.data();
        n = stripped_.size();
    }
    if (names_) {
        names_->Filter(data, n, renamed_);
        data = renamed_.data();
        n = renamed_.size();
    }
    program_->write(data, n);
}

void SessionTransfer::OnProgramOutput(const char* data, std::size_t n) {
    if (state_ != State::Running) {
        return;
    }
    if (senderEnd_) {
        if (senderEnd_->ReceiverGone()) {
            return; // into the shell it would go
        }
        senderEnd_->Sent(data, n);
    }
    // Withheld writes return before the bookkeeping below, so they neither count as activity nor
    // clear unread_.
    if (receiverEnd_ && !receiverEnd_->Sent(data, n)) {
        return;
    }
    lastActivityMs_ = NowMs();
    // Any write that goes out is taken as a sign that the program has read what it was given, so
    // those bytes no longer belong to the screen.
    unread_.clear();
    unreadOverflow_ = false;
    progress_.CountSessionBytes(n, lastActivityMs_);
    link_.SendToHost(data, n);
}

std::string SessionTransfer::ReceivingPath() {
    const std::string& name = progress_.FileName();
    const auto current = [&](const std::string& path) {
        // The cached path holds while the file exists and its name starts with the reported one,
        // so "a.txt.0" still matches "a.txt". When the program moves on to another name, the
        // folder is searched again.
        return !path.empty() && QFileInfo::exists(QString::fromStdString(path)) &&
               (name.empty() || QFileInfo(QString::fromStdString(path))
                                    .fileName()
                                    .startsWith(QString::fromStdString(name)));
    };
    if (current(receivingPath_)) {
        return receivingPath_;
    }
    // The newest file that was not there before; the one under the name the
    // program gives first (a name already there gets a suffix).
    const QDir folder(QString::fromStdString(request_.folder));
    QString best;
    QDateTime bestTime;
    bool bestNamed = false;
    for (const QFileInfo& f :
         folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (namesBefore_.count(f.fileName().toStdString()) != 0) {
            continue;
        }
        const bool named = !name.empty() && f.fileName().startsWith(QString::fromStdString(name));
        // A file matching the reported name beats a newer one that does not; among equals the
        // later modification time wins.
        if (best.isEmpty() || (named && !bestNamed) ||
            (named == bestNamed && f.lastModified() > bestTime)) {
            best = f.filePath();
            bestTime = f.lastModified();
            bestNamed = named;
        }
    }
    receivingPath_ = best.toStdString();
    return receivingPath_;
}

bool SessionTransfer::WritesFail() {
    if (!progress_.ProgramCounts()) {
        return false;
    }
    const std::uint64_t said = progress_.Bytes();
    // Nothing on disk could make the test below true at this count, so the folder need not be
    // searched.
    if (said <= kWriteLag) {
        return false;
    }
    const std::string path = ReceivingPath();
    const auto onDisk =
        path.empty() ? 0
                     : static_cast<std::uint64_t>(QFileInfo(QString::fromStdString(path)).size());
    // With 3145728 bytes reported, a file of 2097152 is exactly 1 MiB behind and passes, while
    // 2097151 fails. A file not found counts as 0 bytes.
    return said > onDisk + kWriteLag;
}

std::string SessionTransfer::KeepPartial() {
    const std::string path = ReceivingPath();
    if (path.empty()) {
        return {};
    }
    const QString from = QString::fromStdString(path);
    const auto size = static_cast<std::uint64_t>(QFileInfo(from).size());
    if (progress_.Total() > 0 && size >= progress_.Total() && !writeFailed_) {
        return {}; // that one is whole: the end came after it
    }
    // Never the complete file's name: a partial under it passes for whole.
    QString to = from + QStringLiteral(".part");
    // Earlier partials are never overwritten: the names tried are ".part", ".part.1", ".part.2"
    // and so on until one is free.
    for (int i = 1; QFileInfo::exists(to); ++i) {
        to = from + QStringLiteral(".part.%1").arg(i);
    }
    if (!QFile::rename(from, to)) {
        return {};
    }
    // The old path no longer exists, so the cache must not keep it.
    receivingPath_.clear();
    return to.toStdString();
}

void SessionTransfer::CheckIdle() {
    if (state_ != State::Running || timedOut_ || cancelled_) {
        return;
    }
    const std::uint64_t now = NowMs();
    // A receiver keeps asking while the host says nothing; a sender may
    // stream for long without an answer, so for it any traffic counts.
    const std::uint64_t since = request_.upload ? lastActivityMs_ : lastHostMs_;
    // The timer ticks every 250 ms, so a timeout is noticed up to about that much late.
    if (now - since >= static_cast<std::uint64_t>(idleTimeoutMs_)) {
        // Set before terminate because OnProgramFinished reads it to tell a timeout from a crash;
        // it also keeps later ticks from terminating again.
        timedOut_ = true;
        program_->terminate();
    }
}

void SessionTransfer::Cancel() {
    if (state_ == State::Offered) {
        Decline();
        return;
    }
    // No program runs yet to report its end, so End is called directly. In Running, only the flag
    // is set and End follows when the program finishes.
    if (state_ == State::Negotiating) {
        negotiation_.stop();
        cancelled_ = true;
        TransferResult r;
        r.outcome = TransferResult::Outcome::Cancelled;
        End(r);
        return;
    }
    if (state_ == State::Running && !cancelled_) {
        cancelled_ = true;
        program_->terminate();
    }
}

void SessionTransfer::Decline() {
    if (state_ != State::Offered) {
        return;
    }
    // Idle must be set before Route is called below, or the bytes would only be held again.
    state_ = State::Idle;
    if (offered_ == ZmodemDetector::Found::HostReceives) {
        link_.SendToHost(kAbort, sizeof kAbort - 1);
    }
    offered_ = ZmodemDetector::Found::None;
    std::string held = std::move(held_);
    held_.clear();
    if (!held.empty()) {
        // The header goes to the screen as it came; later headers in the
        // held bytes are offered again.
        const std::size_t header =
            ZmodemDetector::HeaderText(ZmodemDetector::Found::HostSends).size();
        // The header bypasses the detector, since scanning it would raise the same offer again.
        // Its length is taken from the HostSends text for either offer, so both header texts must
        // be equally long.
        screen_(held.data(), std::min(header, held.size()));
        if (held.size() > header) {
            Route(held.data() + header, held.size() - header);
        }
    }
}

void SessionTransfer::OnProgramFinished(int exitCode, bool crashed) {
    TransferResult r;
    r.exitCode = exitCode;
    r.lastLine = progress_.LastLine();
    // The order decides the outcome, because a terminated program may look crashed or return an
    // error code. A receiver ended after the host's ZFIN still counts as Complete, even if the
    // idle timeout struck meanwhile, but a write failure or a cancel outranks that.
    if (writeFailed_) {
        r.outcome = TransferResult::Outcome::Failed;
        r.writeFailed = true;
    } else if (cancelled_) {
        r.outcome = TransferResult::Outcome::Cancelled;
    } else if (senderEnd_ && senderEnd_->ReceiverGone()) {
        // Every block was acknowledged before the sender's last word.
        r.outcome = TransferResult::Outcome::Complete;
    } else if (receiverEnd_ && receiverEnd_->Closing()) {
        // The sender says ZFIN only after every file was taken and closed.
        r.outcome = TransferResult::Outcome::Complete;
    } else if (timedOut_) {
        r.outcome = TransferResult::Outcome::TimedOut;
    } else if (crashed) {
        r.outcome = TransferResult::Outcome::Crashed;
    } else {
        r.outcome =
            exitCode == 0 ? TransferResult::Outcome::Complete : TransferResult::Outcome::Failed;
    }
    End(r);
}

// Runs inside program_'s own callback after a normal run, so program_ must not be destroyed here;
// the next Launch replaces it.
void SessionTransfer::End(TransferResult result) {
    idle_.stop();
    negotiation_.stop();
    // Must come before state_ turns Idle: Running is what shows that a program actually ran and
    // may have left a file.
    if (result.outcome != TransferResult::Outcome::Complete && !request_.upload &&
        state_ == State::Running) {
        result.keptAs = KeepPartial();
    }
    if (result.outcome != TransferResult::Outcome::Complete) {
        // Whatever the program managed to say, the host's side is told to
        // stop, so that it returns to its prompt.
        link_.SendToHost(kAbort, sizeof kAbort - 1);
    }
    const bool closing = receiverEnd_ && receiverEnd_->Closing();
    // If the sender's last bytes are still due, receiverEnd_ is kept so that Route can take them
    // off the screen's way.
    if (!closing || receiverEnd_->SenderDone()) {
        receiverEnd_.reset();
    }
    dropTrailer_ = result.outcome == TransferResult::Outcome::Complete && !closing &&
                           request_.kind == TransferKind::Zmodem && !request_.upload
                       ? 2
                       : 0;
    state_ = State::Idle;
    detector_.Reset();
    link_.HoldBinary(false);
    link_.SuspendEcho(false);
    // Bytes held while the program was being started, or that came after
    // its last word and it never read, go to the screen. After a ZMODEM
    // receive the sender's closing "OO" goes first, read or not.
    std::string rest = std::move(held_);
    held_.clear();
    if (closing) {
        // What the receiver was given and did not read is the closing's.
    } else if (result.outcome == TransferResult::Outcome::Complete && !unreadOverflow_) {
        std::size_t from = 0;
        if (dropTrailer_ > 0) {
            const std::size_t oo = unread_.find("OO");
            if (oo != std::string::npos) {
                from = oo + 2;
                dropTrailer_ = 0;
            }
        }
        // Unread bytes go ahead of the held ones because they arrived earlier. With unread_ "xOO$
        // " the pair is found at 1, from becomes 3 and "$ " is shown. Without a pair, dropTrailer_
        // stays 2 for Route to use.
        rest.insert(0, unread_, from);
    } else if (result.outcome != TransferResult::Outcome::Complete) {
        rest.clear();
    }
    unread_.clear();
    // The state is already Idle, so the owner may call Start from this callback; rest is a local
    // and survives that.
    if (onFinished) {
        onFinished(result);
    }
    if (!rest.empty()) {
        // Going through Route and not straight to the screen lets a new ZMODEM header among the
        // leftovers be offered.
        Route(rest.data(), rest.size());
    }
}

} // namespace talma
