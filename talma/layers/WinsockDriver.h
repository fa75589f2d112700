#pragma once

// The bottom of the chain: the one TCP connection to the host.
//
// Open(site) looks the host up and connects without blocking; the owner
// window then gets
//   WM_CONN_STATUS   wParam 1  the connection is established
//   WM_CONN_STATUS   wParam 0  the connection ended or a close was asked for
//                              (twice when the host closed)
//   WM_CONN_WRITABLE wParam 1  the socket became writable
// Received bytes go up as blocks of at most 4097 bytes. Blocks handed down
// while a connection is being made wait and go out at its first FD_WRITE; a
// partly sent block keeps its rest at the front. A close, the host's close
// and a failed attempt drop what waits, and what is handed down after them
// is dropped until the next Open: keys typed into a closed session never
// reach the next one.
//
// Failures are shown to the user through LayerUi ("Socket error" boxes with
// the error text and the host and port, "Unable to resolve hostname" and
// the name, "Unable to initialize winsock-API!") and never close the
// socket; none posts WM_CONN_STATUS.

#include "Layer.h"

#include "platform/core/AsyncSocket.h"
#include "platform/core/HostLookup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talma {

class WinsockDriver : public Layer {
public:
    // One receive; a read event takes up to kReadBudget bytes in such
    // receives (fewer when the socket runs dry or kReadSliceMs pass), so that
    // a flood is taken in large deliveries and keys still get their turn.
    static constexpr std::size_t kReceiveSize = DataBlock::kMaxLength;
    static constexpr std::size_t kReadBudget = 1024 * 1024;
    static constexpr int kReadSliceMs = 8;
    static constexpr std::size_t kMaxHostLength = 50;

    enum class State { Idle, LookingUp, Connecting, Open };

    explicit WinsockDriver(platform::MessageTarget* ownerWindow);
    ~WinsockDriver() override;

    // Looks the host up and connects; returns at once. A connection or
    // attempt still running is given up first.
    void Open(const SiteAddress& site) override;
    // Closes the socket (if any) and posts WM_CONN_STATUS 0.
    void Close(int how) override;
    // Takes the telnet layer's DownQueue; sends at once when open.
    void OnDownData() override;
    void OnUpData() override {}

    // Sends what waits in the own DownQueue until done or the socket is full.
    void SendQueued();

    // Shows the text of LastSocketError() in a "Socket error" box, except for
    // WouldBlock and numbers outside 10000..19999; with the host and port
    // when host is given.
    static void ReportSocketError(const std::string& host = {}, std::uint32_t port = 0);

    // A host text of digits and dots read as an IPv4 address (host order):
    // up to four parts, each its leading digits' value reduced to 8 bits,
    // missing parts 0. False when the text holds any other character.
    static bool ReadDottedAddress(std::string_view host, std::uint32_t& address);

    // The step after each receive: the bytes become one block for the telnet
    // layer. Also used to feed the chain without a socket (benchmarks).
    void Deliver(const void* data, std::size_t count);

    State GetState() const { return state_; }
    const SiteAddress& Site() const { return site_; }
    const platform::HostEntry& Host() const { return host_; }
    // Blocks received and sent (16-bit counters, they wrap).
    std::uint16_t ReceivedBlocks() const { return received_; }
    std::uint16_t SentBlocks() const { return sent_; }

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

private:
    void OnHostFound(platform::WParam handle, platform::LParam lParam);
    void OnSocketEvent(unsigned events, int error);
    void PostOwner(unsigned message, platform::WParam wParam);
    void Release();
    // A failure of the attempt: reported with the target, the queue dropped.
    void ReportAttemptError();
    void DropSendQueue();

    platform::AsyncSocket socket_;
    platform::HostLookup lookup_;
    unsigned lookupHandle_ = 0;
    bool lookupByName_ = false;
    std::uint32_t dottedAddress_ = 0;
    platform::HostEntry host_;
    SiteAddress site_;
    State state_ = State::Idle;
    bool dropping_ = false; // closed or failed: blocks handed down are dropped
    bool started_ = false;
    std::uint16_t received_ = 0;
    std::uint16_t sent_ = 0;
    std::uint8_t buffer_[kReceiveSize];
    std::uint32_t reads_ = 0;

public:
    // Read events handled (each may have taken several receives).
    std::uint32_t ReadEvents() const { return reads_; }
};

} // namespace talma
