/*
 * Runs one TCP session through window messages. Open starts a host look-up, WM_HOST_FOUND leads
 * OnHostFound to a connect that does not block, and WM_SOCKET_EVENT then reports the connection,
 * arriving bytes, room to send and the close. Received bytes go up through Deliver; blocks from
 * above are taken by OnDownData and written by SendQueued, which also runs on FD_WRITE. The flags
 * open_ and dropping_ together decide whether a waiting block is sent, kept or thrown away, and
 * the look-up and socket handles tell current notifications from those of an earlier attempt.
 */
#include "WinsockDriver.h"

#include "LayerUi.h"
#include "SocketErrorTexts.h"

#include "platform/core/SocketErrors.h"

#include <chrono>

namespace talma {

namespace {
constexpr int kLingerSeconds = 10;
constexpr int kAddressFamilyInet = 2;
} // namespace

WinsockDriver::WinsockDriver(platform::MessageTarget* ownerWindow)
    : Layer(ownerWindow, "WSC driver") {
    if (platform::StartSockets() == 0) {
        started_ = true;
    } else {
        // Goes on: every later socket call fails and is reported.
        GetLayerUi().ShowMessage("Unable to initialize winsock-API!", "Error",
                                 BoxOwner::ActiveWindow);
    }
}

WinsockDriver::~WinsockDriver() {
    if (open_) {
        // Close also posts WM_CONN_STATUS 0, so the owner window, if there is one, must still
        // exist when an open driver is destroyed.
        Close(1);
    }
    // Needed without a connection too: a look-up may be running or a socket created. It has to
    // come before StopSockets.
    Release();
    if (started_) {
        platform::StopSockets();
    }
}

void WinsockDriver::PostOwner(unsigned message, platform::WParam wParam) {
    if (OwnerWindow()) {
        OwnerWindow()->PostMessage(message, wParam, 0);
    }
}

// Zeroing lookupHandle_ makes OnHostFound ignore a result that is already queued as a message. The
// send queue and the flags stay as they are; Close deals with those.
void WinsockDriver::Release() {
    lookup_.Cancel();
    lookupHandle_ = 0;
    socket_.Close();
}

// Example: "1.2" gives the parts 1, 2, 0, 0 and so 0x01020000, and a part "300" becomes 300 & 0xFF
// = 44. What follows a fourth part's dot is not read.
bool WinsockDriver::ReadDottedAddress(std::string_view host, std::uint32_t& address) {
    for (const char c : host) {
        if (c != '.' && (c < '0' || c > '9')) {
            return false;
        }
    }
    std::uint32_t parts[4] = {0, 0, 0, 0};
    std::size_t at = 0;
    for (int part = 0; part < 4 && at <= host.size(); ++part) {
        // The part's leading digits; only their low 8 bits count, and the
        // value modulo 256 does not depend on how far a 32-bit number wraps.
        std::uint32_t value = 0;
        while (at < host.size() && host[at] != '.') {
            value = (value * 10 + static_cast<std::uint32_t>(host[at] - '0')) & 0xFF;
            ++at;
        }
        parts[part] = value;
        if (at >= host.size()) {
            break;
        }
        ++at; // the dot
    }
    address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
    return true;
}

void WinsockDriver::Open(const SiteAddress& site) {
    site_.host = site.host.substr(0, kMaxHostLength);
    site_.port = site.port;

    // A connection or an attempt still running is given up.
    if (open_) {
        Close(0);
    }
    Release();
    // Cleared after Close, which sets it. From here until the connection stands both flags are
    // false, so blocks handed down wait in the queue.
    dropping_ = false;

    if (!socket_.Create()) {
        ReportSocketError();
    }
    if (!socket_.Bind(0, 0)) {
        ReportSocketError();
    }
    socket_.SetLinger(true, kLingerSeconds);
    // A session is keys and echoes of a few bytes each, and option answers
    // of three: none of them may wait for the host's delayed acknowledgement.
    socket_.SetNoDelay(true);

    state_ = State::LookingUp;
    // Which kind of look-up runs is remembered, because a failure ends the attempt for a name but
    // not for a numeric address.
    lookupByName_ = !ReadDottedAddress(site_.host, dottedAddress_);
    lookupHandle_ = lookupByName_ ? lookup_.ByName(site_.host, this, WM_HOST_FOUND)
                                  : lookup_.ByAddress(dottedAddress_, this, WM_HOST_FOUND);
    if (lookupHandle_ == 0) {
        ReportAttemptError();
    }
}

void WinsockDriver::OnHostFound(platform::WParam handle, platform::LParam lParam) {
    if (lookupHandle_ == 0 || handle != lookupHandle_) {
        return; // a look-up given up by Close or a later Open
    }
    // Zeroed at once, so a handle is accepted one time and a repeated message with it is ignored.
    lookupHandle_ = 0;
    const int error = platform::SelectError(lParam);
    if (lookupByName_) {
        if (error != 0) {
            GetLayerUi().ShowMessage(UnresolvedHostMessage(site_.host), "Socket error",
                                     BoxOwner::FocusWindow);
            DropSendQueue();
            dropping_ = true;
            return;
        }
        host_ = lookup_.Result();
    } else {
        // The reverse look-up of a numeric address only names the host; the
        // address is good whether or not it has a name.
        host_ = error == 0 ? lookup_.Result() : platform::HostEntry{};
        host_.family = kAddressFamilyInet;
        host_.addresses.assign(1, dottedAddress_);
    }

    // Until the connection stands the connect result is the one event asked for; OnSocketEvent
    // widens the selection afterwards.
    socket_.Select(this, WM_SOCKET_EVENT, platform::FD_CONNECT);
    state_ = State::Connecting;
    const std::uint32_t address = host_.addresses.empty() ? 0 : host_.addresses.front();
    const auto port = static_cast<std::uint16_t>(site_.port & 0xFFFF);
    // WouldBlock is the usual answer of a connect that does not wait; the outcome comes later as
    // FD_CONNECT.
    if (!socket_.Connect(address, port) &&
        platform::LastSocketError() != platform::sockerr::WouldBlock) {
        ReportAttemptError();
    }
}

// The bits are tested separately, reads before the close, so a call carrying both delivers the
// data before Close releases the socket.
void WinsockDriver::OnSocketEvent(unsigned events, int error) {
    if (events & platform::FD_READ) {
        ++reads_;
        const auto start = std::chrono::steady_clock::now();
        std::size_t taken = 0;
        for (bool first = true;; first = false) {
            const long n = socket_.Receive(buffer_, sizeof buffer_);
            if (n < 0) {
                // Running dry after the first receive is the normal end.
                if (first || platform::LastSocketError() != platform::sockerr::WouldBlock) {
                    ReportSocketError(site_.host, site_.port & 0xFFFF);
                }
                break;
            }
            if (n == 0 && !first) {
                break; // the host closed; FD_CLOSE follows
            }
            Deliver(buffer_, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            // A receive that does not fill the buffer has emptied the socket for now. With
            // 4097-byte receives the budget is reached at the 256th. Stopping early relies on a
            // further FD_READ for what is left.
            if (static_cast<std::size_t>(n) < sizeof buffer_ || taken >= kReadBudget ||
                std::chrono::steady_clock::now() - start >=
                    std::chrono::milliseconds(kReadSliceMs)) {
                break;
            }
        }
    }
    if (events & platform::FD_WRITE) {
        PostOwner(WM_CONN_WRITABLE, 1);
        SendQueued();
    }
    if (events & platform::FD_CONNECT) {
        if (error < 10000) {
            open_ = true;
            state_ = State::Open;
            socket_.Select(this, WM_SOCKET_EVENT,
                           platform::FD_READ | platform::FD_WRITE | platform::FD_CLOSE);
            PostOwner(WM_CONN_STATUS, 1);
        } else {
            // The error came with the message, while ReportAttemptError reads the last socket
            // error, so it is stored there first.
            platform::SetLastSocketError(error);
            ReportAttemptError();
        }
    }
    if (events & platform::FD_CLOSE) {
        Close(0);
        PostOwner(WM_CONN_STATUS, 0);
        open_ = false;
    }
}

void WinsockDriver::Deliver(const void* data, std::size_t count) {
    ++received_;
    EnqueueUp(MakeBlock(data, count));
    PostUp();
}

void WinsockDriver::OnDownData() {
    if (!TakeUpperDown()) {
        return;
    }
    // The third case, neither dropping nor open, is an attempt in progress: the blocks stay queued
    // until FD_WRITE calls SendQueued.
    if (dropping_) {
        DropSendQueue();
    } else if (open_) {
        SendQueued();
    }
}

void WinsockDriver::DropSendQueue() {
    while (DequeueDown()) {
    }
}

void WinsockDriver::ReportAttemptError() {
    // Read before the report, since showing a box may run code that changes the last error.
    const int before = platform::LastSocketError();
    ReportSocketError(site_.host, site_.port & 0xFFFF);
    if (before / 10000 == 1 && before != platform::sockerr::WouldBlock) {
        DropSendQueue();
        dropping_ = true;
    }
}

void WinsockDriver::SendQueued() {
    // Option answers and keys queued in one burst leave in one write.
    const int joined = CoalesceDown();
    if (joined > 1) {
        // Keeps the counter in terms of the blocks handed down: three joined into one add 2 here
        // and 1 when the joined block has gone.
        sent_ = static_cast<std::uint16_t>(sent_ + joined - 1);
    }
    while (DataBlock* front = PeekDown()) {
        if (front->Empty()) {
            DequeueDown();
            continue;
        }
        const long n = socket_.Send(front->Data(), front->Length());
        if (n < 0) {
            break; // WouldBlock: the rest goes at the next FD_WRITE
        }
        if (static_cast<std::size_t>(n) < front->Length()) {
            // If 400 bytes of a 1000-byte block were taken, the other 600 stay at the front, so
            // the order of the stream is kept.
            front->DropFront(static_cast<std::size_t>(n));
            break;
        }
        DequeueDown();
        ++sent_;
    }
}

// The status is posted whether or not a connection existed. dropping_ stays set until the next
// Open.
void WinsockDriver::Close(int how) {
    Release();
    DropSendQueue();
    dropping_ = true;
    PostOwner(WM_CONN_STATUS, 0);
    open_ = false;
    state_ = State::Idle;
}

void WinsockDriver::ReportSocketError(const std::string& host, std::uint32_t port) {
    const int error = platform::LastSocketError();
    if (error / 10000 != 1 || error == platform::sockerr::WouldBlock) {
        return;
    }
    GetLayerUi().ShowMessage(SocketErrorMessage(error, host, port), "Socket error",
                             BoxOwner::ActiveWindow);
}

std::intptr_t WinsockDriver::HandleMessage(unsigned message, platform::WParam wParam,
                                           platform::LParam lParam) {
    switch (message) {
    case WM_SOCKET_EVENT:
        // Notifications still queued for a socket closed since are dropped.
        if (socket_.IsValid() && wParam == socket_.Handle()) {
            OnSocketEvent(platform::SelectEvent(lParam), platform::SelectError(lParam));
        }
        return 0;
    case WM_HOST_FOUND:
        OnHostFound(wParam, lParam);
        return 0;
    default:
        return Layer::HandleMessage(message, wParam, lParam);
    }
}

} // namespace talma
