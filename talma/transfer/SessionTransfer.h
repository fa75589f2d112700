#pragma once

// A file transfer inside the terminal session. A transfer program runs as a
// child with pipes; while it runs, the host's bytes go to it instead of the
// screen and what it writes goes to the host through the telnet layer.
// TRANSMIT-BINARY is asked for before the program starts and released when
// it ends; where the host refuses, the ZMODEM sender escapes every control
// character and the receiver drops the NUL the host puts after each CR.
//
// With auto-start on, the host's output is watched for the start of a
// ZMODEM session; the owner is told and answers with Start or Decline.

#include "ReceiverEnd.h"
#include "SenderEnd.h"
#include "TransferPrograms.h"
#include "TransferProgress.h"
#include "ZmodemDetector.h"
#include "ZmodemNames.h"

#include "platform/core/PipedProgram.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talma {

// What a transfer needs of the session.
class TransferLink {
public:
    virtual ~TransferLink() = default;
    // Down the chain, through the telnet layer (byte 255 doubled).
    virtual void SendToHost(const char* data, std::size_t count) = 0;
    virtual void HoldBinary(bool on) = 0;
    virtual bool BinaryPending() const = 0;
    virtual bool BinaryReceive() const = 0;
    virtual bool BinaryTransmit() const = 0;
    // No local echo of what the program sends.
    virtual void SuspendEcho(bool on) = 0;
};

struct TransferRequest {
    TransferKind kind = TransferKind::Zmodem;
    bool upload = false;
    std::vector<std::string> files; // upload
    std::string receiveName;        // XMODEM download, a plain name
    std::string folder;             // where the receiver runs
    // Header bytes the auto-start saw, given to the receiver first.
    std::string initialHostBytes;
};

struct TransferResult {
    enum class Outcome { Complete, Failed, Cancelled, TimedOut, Crashed };
    Outcome outcome = Outcome::Failed;
    int exitCode = 0;
    std::string lastLine; // the program's last progress or error line
    // The download could not be written (the disk is full): the receiver
    // was stopped and the sender cancelled.
    bool writeFailed = false;
    // A download that did not end whole: its partial file's new name
    // (never the name the complete file would have).
    std::string keptAs;
};

class SessionTransfer {
public:
    // ZMODEM's abort: eight CANs, then backspaces to wipe them from a
    // command line the host may be back at.
    static constexpr char kAbort[] = "\x18\x18\x18\x18\x18\x18\x18\x18"
                                     "\b\b\b\b\b\b\b\b\b\b";
    enum class State { Idle, Offered, Negotiating, Running };

    explicit SessionTransfer(TransferLink& link);
    ~SessionTransfer();

    // Where the host's bytes go when no transfer takes them.
    void SetScreen(std::function<void(const char*, std::size_t)> screen) {
        screen_ = std::move(screen);
    }
    void SetAutoStart(bool on);
    // Host silence after which a transfer is given up.
    void SetIdleTimeout(int ms) { idleTimeoutMs_ = ms; }

    // Called (from the event loop, never inside Route) when the host starts
    // a ZMODEM session; the owner answers with Start or Decline. Until then
    // the host's bytes are held.
    std::function<void(ZmodemDetector::Found)> onOffer;
    std::function<void()> onProgress;
    std::function<void(const TransferResult&)> onFinished;

    // The session's received bytes.
    void Route(const char* data, std::size_t n);

    // False with the reason when nothing was started (a transfer runs, the
    // program is missing, the folder cannot be made).
    bool Start(TransferRequest request, std::string* error);
    // The offer is not taken: the held bytes go to the screen; a host that
    // waits for files is sent the abort.
    void Decline();
    void Cancel();

    State GetState() const { return state_; }
    bool Active() const { return state_ == State::Negotiating || state_ == State::Running; }
    const TransferProgress& Progress() const { return progress_; }
    std::uint64_t NowMs() const;
    const std::vector<std::string>& CommandLine() const { return argv_; }

private:
    void Launch();
    void ToProgram(const char* data, std::size_t n);
    void OnProgramOutput(const char* data, std::size_t n);
    void OnProgramFinished(int exitCode, bool crashed);
    void CheckIdle();
    void End(TransferResult result);
    // A download: the file the receiver writes, found among the files new
    // in the folder since it started; empty while there is none.
    std::string ReceivingPath();
    bool WritesFail();
    std::string KeepPartial();

    TransferLink& link_;
    std::function<void(const char*, std::size_t)> screen_;
    ZmodemDetector detector_;
    ZmodemDetector::Found offered_ = ZmodemDetector::Found::None;
    bool autoStart_ = true;
    int idleTimeoutMs_ = 30000;
    State state_ = State::Idle;
    TransferRequest request_;
    std::vector<std::string> argv_;
    std::unique_ptr<platform::PipedProgram> program_;
    std::string held_;
    // Host bytes given to the program since it last wrote anything: when it
    // ends, what it never read belongs to the screen (the host's prompt).
    std::string unread_;
    bool unreadOverflow_ = false;
    bool stripCrNul_ = false;
    // Names offered to a ZMODEM receiver lose their folders.
    std::unique_ptr<ZmodemNames> names_;
    std::string stripped_;
    std::string closing_;
    std::string renamed_;
    bool afterCr_ = false;
    bool cancelled_ = false;
    bool timedOut_ = false;
    bool writeFailed_ = false;
    // The download folder's names when the receiver started.
    std::set<std::string> namesBefore_;
    std::string receivingPath_;
    // The end of an XMODEM or YMODEM upload: once the host's receiver is
    // gone, the sender hears nothing more, says nothing more and is ended.
    std::unique_ptr<SenderEnd> senderEnd_;
    // The closing of a ZMODEM download; after the receiver has ended it
    // still takes the closing's late bytes off the screen's way.
    std::unique_ptr<ReceiverEnd> receiverEnd_;
    // Trailing "OO" a ZMODEM sender writes after the session.
    int dropTrailer_ = 0;
    TransferProgress progress_;
    QElapsedTimer clock_;
    std::uint64_t lastHostMs_ = 0;
    std::uint64_t lastActivityMs_ = 0;
    QTimer negotiation_;
    QTimer idle_;
    std::uint64_t negotiationStartMs_ = 0;
};

} // namespace talma
