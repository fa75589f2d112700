/*
 * Moves bytes between a serial line and the layer above it, driven by WM_SERIAL_EVENT and
 * WM_LAYER_DOWN. Readable events lead through ReadLine into the UpQueue; blocks from the Upper
 * pass through the DownQueue to SendQueued, which a Writable event resumes after a partial write.
 * Both directions depend on open_, and a failed read or write ends in Lost, which closes the line
 * and tells the user and the owner.
 */
#include "SerialDriver.h"

#include "LayerUi.h"

namespace talma {

SerialDriver::SerialDriver(platform::MessageTarget* ownerWindow)
    : Layer(ownerWindow, "Serial driver") {}

SerialDriver::~SerialDriver() {
    line_.Close();
}

void SerialDriver::PostOwner(unsigned message, platform::WParam wParam) {
    if (OwnerWindow()) {
        OwnerWindow()->PostMessage(message, wParam, 0);
    }
}

void SerialDriver::DropSendQueue() {
    while (DequeueDown()) {
    }
}

void SerialDriver::Open(const SiteAddress& site) {
    if (open_) {
        // Reopening goes through a full close, so the owner gets status 0 before the new status 1.
        Close(0);
    }
    DropSendQueue();
    device_ = site.host;
    std::string error;
    if (!line_.Open(device_, settings_, error)) {
        GetLayerUi().ShowMessage("The serial line " + device_ + " could not be opened: " + error +
                                     ".",
                                 kSerialCaption, BoxOwner::ActiveWindow);
        return;
    }
    line_.Watch(this, WM_SERIAL_EVENT);
    open_ = true;
    PostOwner(WM_CONN_STATUS, 1);
}

void SerialDriver::Close(int) {
    line_.Close();
    DropSendQueue();
    open_ = false;
    PostOwner(WM_CONN_STATUS, 0);
}

void SerialDriver::Lost(const std::string& why) {
    if (!open_) {
        return;
    }
    line_.Close();
    DropSendQueue();
    // Cleared before the modal box, so that a serial event handled while the box is up is dropped
    // by HandleMessage instead of touching the closed line.
    open_ = false;
    GetLayerUi().ShowMessage("The serial line " + device_ + " was lost: " + why + ".",
                             kSerialCaption, BoxOwner::ActiveWindow);
    PostOwner(WM_CONN_STATUS, 0);
}

void SerialDriver::ReadLine() {
    std::string error;
    // At most 64 reads per event, about 4 MB with full buffers, so a fast sender cannot hold up
    // the UI thread; a read of 0 bytes ends the turn early.
    for (int rounds = 0; rounds < 64 && open_; ++rounds) {
        const long n = line_.Read(buffer_, sizeof buffer_, error);
        if (n < 0) {
            Lost(error);
            return;
        }
        if (n == 0) {
            return;
        }
        // The block copies the bytes, so the next round may overwrite buffer_.
        EnqueueUp(MakeBlock(buffer_, static_cast<std::size_t>(n)));
        PostUp();
    }
    // More waits: the rest after the keys and paints queued meanwhile.
    PostMessage(WM_SERIAL_EVENT, platform::SerialLine::Readable);
}

void SerialDriver::OnDownData() {
    if (!TakeUpperDown()) {
        return;
    }
    if (!open_) {
        DropSendQueue(); // typed into a closed line
        return;
    }
    SendQueued();
}

void SerialDriver::SendQueued() {
    std::string error;
    // Blocks are only peeked at until fully written, so an unsent rest keeps its place at the
    // front. If the line takes 600 of 1000 bytes, DropFront leaves 400 and the next Writable event
    // continues with them; a write of 0 bytes waits the same way.
    while (DataBlock* front = PeekDown()) {
        if (front->Empty()) {
            DequeueDown();
            continue;
        }
        const long n = line_.Write(front->Data(), front->Length(), error);
        if (n < 0) {
            Lost(error);
            return;
        }
        if (static_cast<std::size_t>(n) < front->Length()) {
            front->DropFront(static_cast<std::size_t>(n));
            line_.WantWrite(true); // the rest once the line takes more
            return;
        }
        DequeueDown();
    }
    // Reached only once the queue is empty; a partial write or a lost line returns before it.
    PostOwner(WM_CONN_WRITABLE, 1);
}

std::intptr_t SerialDriver::HandleMessage(unsigned message, platform::WParam wParam,
                                          platform::LParam lParam) {
    if (message != WM_SERIAL_EVENT) {
        return Layer::HandleMessage(message, wParam, lParam);
    }
    if (!open_) {
        return 0; // posted before a close
    }
    if (wParam == platform::SerialLine::Readable) {
        ReadLine();
    } else if (wParam == platform::SerialLine::Writable) {
        SendQueued();
    }
    return 0;
}

} // namespace talma
