#pragma once

// The layer chain: WinsockDriver <- TelnetLayer <- TerminalLayer.
//
// Layers never call each other's data handlers. A layer that produced blocks
// puts them into its own UpQueue or DownQueue and posts WM_LAYER_UP to its
// Upper or WM_LAYER_DOWN to its Lower; the neighbour, when the message comes
// out of the queue, takes the blocks out of the sender's queue. Everything
// runs on the UI thread in message order; no layer runs inside another's
// handler.
//
// Ownership: a layer owns its Lower and every block in its queues; whoever
// takes a block out of a queue owns it. Destroying the top layer destroys
// the whole chain.

#include "DataBlock.h"

#include "platform/core/MessageTarget.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace talma {

// Between layers (wParam and lParam 0).
inline constexpr unsigned WM_LAYER_DOWN = platform::WM_USER + 5; // 1029, to the Lower
inline constexpr unsigned WM_LAYER_UP = platform::WM_USER + 6;   // 1030, to the Upper

// From the driver to its OwnerWindow.
inline constexpr unsigned WM_CONN_STATUS = platform::WM_USER + 7;   // 1031: wParam 1 up, 0 down
inline constexpr unsigned WM_CONN_WRITABLE = platform::WM_USER + 9; // 1033: wParam 1

// From the terminal layer to its notify window: a received block was added
// to its BlockStream.
inline constexpr unsigned WM_TERM_DATA = platform::WM_USER + 100; // 1124

// To the driver itself: socket notifications and the end of a host look-up.
inline constexpr unsigned WM_SOCKET_EVENT = platform::WM_USER + 100; // 1124
inline constexpr unsigned WM_HOST_FOUND = platform::WM_USER + 101;   // 1125

// What a connection needs of a site: the host (a name or a dotted address;
// the driver keeps at most 50 characters of it) and the port (low 16 bits);
// the SSH driver also takes the user to log in as (empty: the local user).
struct SiteAddress {
    std::string host;
    std::uint32_t port = 23;
    std::string user;
};

class Layer : public platform::MessageTarget {
public:
    // A layer built on a lower layer takes it over and links itself above it.
    Layer(platform::MessageTarget* ownerWindow, std::string name,
          std::unique_ptr<Layer> lower = nullptr);
    // Unlinks itself from its Upper, destroys its Lower and its queued blocks.
    ~Layer() override;

    // Slots, in their order.
    // Only the driver sets its flag: ask the driver (or follow WM_CONN_STATUS)
    // to know whether the connection is up.
    virtual bool IsOpen() const { return open_; }
    virtual void SetUpper(Layer* upper) { upper_ = upper; }
    virtual void ClearUpper() { upper_ = nullptr; }
    virtual void ClearLower();   // forgets the Lower without destroying it
    virtual void OnUpData() {}   // WM_LAYER_UP: take the Lower's UpQueue
    virtual void OnDownData() {} // WM_LAYER_DOWN: take the Upper's DownQueue
    // Passed down the chain; the driver does the work.
    virtual void Open(const SiteAddress& site);
    // how: 3 from the main window, 1 from a layer's destruction, 0 from the
    // driver itself; passed down unchanged, interpreted by no layer.
    virtual void Close(int how);

    void EnqueueUp(BlockPtr block);
    BlockPtr DequeueUp(); // null when empty
    int UpCount() const { return static_cast<int>(upQueue_.size()); }

    void EnqueueDown(BlockPtr block);
    BlockPtr DequeueDown();
    const DataBlock* PeekDown() const {
        return downQueue_.empty() ? nullptr : downQueue_.front().get();
    }
    DataBlock* PeekDown() { return downQueue_.empty() ? nullptr : downQueue_.front().get(); }
    int DownCount() const { return static_cast<int>(downQueue_.size()); }
    // Joins the blocks at the front of the DownQueue into one, as long as
    // they fit a block, so that what was queued together leaves in one
    // write. Returns how many blocks were joined into the front one.
    int CoalesceDown();

    // Takes the blocks the Upper had queued when called, in order, into this
    // layer's DownQueue; false when there is no Upper.
    bool TakeUpperDown();

    // Posted to the neighbour's window; skipped when there is none.
    void PostUp();
    void PostDown();

    Layer* Upper() const { return upper_; }
    Layer* Lower() const { return lower_.get(); }
    const std::string& Name() const { return name_; }
    platform::MessageTarget* OwnerWindow() const { return ownerWindow_; }

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

    bool open_ = false; // only the driver sets it

private:
    std::string name_;
    platform::MessageTarget* ownerWindow_;
    std::deque<BlockPtr> upQueue_;
    std::deque<BlockPtr> downQueue_;
    Layer* upper_ = nullptr;
    std::unique_ptr<Layer> lower_;
};

} // namespace talma
