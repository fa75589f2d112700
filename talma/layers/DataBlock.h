#pragma once

// A run of bytes travelling through the layer chain: one heap copy made when
// the block is built, moved between queues by pointer afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace talma {

class DataBlock {
public:
    // The most bytes one block carries; longer runs are split by the senders.
    static constexpr std::size_t kMaxLength = 0xFFFF;

    // Copies count bytes (at most kMaxLength) from data. When the allocation
    // is refused, or count is 0, the block carries no bytes but still travels.
    DataBlock(const void* data, std::size_t count);
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;

    // The bytes not yet dropped; null when the block is empty.
    const std::uint8_t* Data() const { return length_ ? data_.get() + offset_ : nullptr; }
    std::uint16_t Size() const { return size_; }     // bytes allocated
    std::uint16_t Length() const { return length_; } // bytes of data left
    bool Empty() const { return length_ == 0; }

    // Drops n bytes from the front (the driver, after a partial send).
    void DropFront(std::size_t n);

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint16_t size_ = 0;
    std::uint16_t length_ = 0;
    std::uint16_t offset_ = 0;
};

using BlockPtr = std::unique_ptr<DataBlock>;

inline BlockPtr MakeBlock(const void* data, std::size_t count) {
    return std::make_unique<DataBlock>(data, count);
}

} // namespace talma
