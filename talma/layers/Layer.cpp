/*
 * Links connection layers into a chain and moves blocks between the queues of neighbours. PostUp
 * and PostDown only announce data: HandleMessage in the neighbour calls its OnUpData or
 * OnDownData, which must fetch the blocks itself, on the way down through TakeUpperDown. Blocks
 * therefore have to be queued before the post. Open and Close fall through to the lowest layer
 * unless one on the way overrides them.
 */
#include "Layer.h"

#include <cstring>

namespace talma {

Layer::Layer(platform::MessageTarget* ownerWindow, std::string name, std::unique_ptr<Layer> lower)
    : name_(std::move(name)), ownerWindow_(ownerWindow), lower_(std::move(lower)) {
    if (lower_) {
        lower_->SetUpper(this);
    }
}

// The Upper must let go first, or it would delete this layer a second time; the Lower forgets this
// layer before it is destroyed, so its own destructor does not call back here.
Layer::~Layer() {
    if (upper_) {
        upper_->ClearLower();
    }
    if (lower_) {
        lower_->ClearUpper();
        lower_.reset();
    }
}

void Layer::ClearLower() {
    // The Lower is being destroyed by its owner (this layer) or elsewhere.
    (void)lower_.release();
}

void Layer::Open(const SiteAddress& site) {
    if (lower_) {
        lower_->Open(site);
    }
}

void Layer::Close(int how) {
    if (lower_) {
        lower_->Close(how);
    }
}

void Layer::EnqueueUp(BlockPtr block) {
    if (block) {
        upQueue_.push_back(std::move(block));
    }
}

BlockPtr Layer::DequeueUp() {
    if (upQueue_.empty()) {
        return nullptr;
    }
    BlockPtr b = std::move(upQueue_.front());
    upQueue_.pop_front();
    return b;
}

void Layer::EnqueueDown(BlockPtr block) {
    if (block) {
        downQueue_.push_back(std::move(block));
    }
}

BlockPtr Layer::DequeueDown() {
    if (downQueue_.empty()) {
        return nullptr;
    }
    BlockPtr b = std::move(downQueue_.front());
    downQueue_.pop_front();
    return b;
}

// Lengths 40000, 20000 and 10000 give 60000 for the first two; the third would pass 65535 and
// stays queued, so the result is 2.
int Layer::CoalesceDown() {
    std::size_t total = 0;
    std::size_t count = 0;
    for (const BlockPtr& b : downQueue_) {
        if (total + b->Length() > DataBlock::kMaxLength) {
            break;
        }
        total += b->Length();
        ++count;
    }
    if (count < 2) {
        return 0;
    }
    std::uint8_t joined[DataBlock::kMaxLength];
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        BlockPtr& b = downQueue_.front();
        if (b->Length()) {
            std::memcpy(joined + at, b->Data(), b->Length());
            at += b->Length();
        }
        downQueue_.pop_front();
    }
    downQueue_.push_front(MakeBlock(joined, at));
    return static_cast<int>(count);
}

bool Layer::TakeUpperDown() {
    if (!upper_) {
        return false;
    }
    for (int count = upper_->DownCount(); count > 0; --count) {
        BlockPtr block = upper_->DequeueDown();
        if (!block) {
            break;
        }
        // Goes behind the blocks already waiting here, which keeps the byte order.
        EnqueueDown(std::move(block));
    }
    return true;
}

void Layer::PostUp() {
    if (upper_) {
        upper_->PostMessage(WM_LAYER_UP);
    }
}

void Layer::PostDown() {
    if (lower_) {
        lower_->PostMessage(WM_LAYER_DOWN);
    }
}

std::intptr_t Layer::HandleMessage(unsigned message, platform::WParam, platform::LParam) {
    switch (message) {
    case WM_LAYER_UP:
        OnUpData();
        break;
    case WM_LAYER_DOWN:
        OnDownData();
        break;
    default:
        break;
    }
    return 0;
}

} // namespace talma
