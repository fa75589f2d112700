/*
 * Reads a queue of blocks as one stream through a raw pointer pair, position_ and end_, into the
 * current block. Append adds to after_, and MoveNext takes a block's length out again when it
 * becomes current, so Available needs no walk over the queue. A null position_ means that nothing
 * is left to read.
 */
#include "BlockStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace talma {

namespace {
constexpr long kReadBlocksKept = 3;
}

void BlockStream::Append(BlockPtr block) {
    if (!block) {
        return;
    }
    after_ += block->Length();
    blocks_.push_back(std::move(block));
    // After ReadSpan has used up a block, position_ is at end_ but not null, so the new block
    // waits for Settle.
    if (position_ == nullptr) {
        MoveNext();
    }
}

std::uint32_t BlockStream::Available() const {
    const std::uint64_t n = static_cast<std::uint64_t>(end_ - position_) + after_;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

void BlockStream::MoveNext() {
    position_ = end_ = nullptr;
    const long count = static_cast<long>(blocks_.size());
    // Empty blocks are stepped over but still become current, so a later Append resumes after
    // them.
    for (long i = current_ + 1; i < count; ++i) {
        current_ = i;
        const DataBlock& b = *blocks_[static_cast<std::size_t>(i)];
        if (b.Length() > 0) {
            after_ -= b.Length();
            position_ = b.Data();
            end_ = position_ + b.Length();
            break;
        }
    }
    // Three read blocks stay behind the current one: at index 4 one is freed and the index becomes
    // 3.
    while (current_ > kReadBlocksKept) {
        blocks_.pop_front();
        --current_;
    }
}

void BlockStream::Settle() {
    if (position_ != nullptr && position_ == end_) {
        MoveNext();
    }
}

bool BlockStream::ReadByte(std::uint8_t& c) {
    Settle();
    if (position_ == nullptr) {
        return false;
    }
    c = *position_++;
    if (position_ == end_) {
        MoveNext();
    }
    return true;
}

std::size_t BlockStream::ReadSpan(const std::uint8_t*& data, std::size_t max) {
    Settle();
    if (position_ == nullptr || max == 0) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(max, static_cast<std::size_t>(end_ - position_));
    data = position_;
    // Moving on could free the block the caller is about to read; that waits
    // for the next call.
    position_ += n;
    return n;
}

std::size_t BlockStream::Read(void* buffer, std::size_t n) {
    Settle();
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // With blocks of 3 and 5 bytes, a read of 6 copies 3, moves on, copies 3 more and leaves 2.
    while (done < n && position_ != nullptr) {
        const std::size_t got =
            std::min<std::size_t>(n - done, static_cast<std::size_t>(end_ - position_));
        std::memcpy(out + done, position_, got);
        done += got;
        position_ += got;
        if (position_ == end_) {
            MoveNext();
        }
    }
    return done;
}

} // namespace talma
