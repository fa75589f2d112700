/*
 * Holds one copied run of bytes and consumes it from the front by moving an offset, without
 * copying again. offset_ plus length_ stays equal to size_.
 */
#include "DataBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace talma {

DataBlock::DataBlock(const void* data, std::size_t count) {
    count = std::min(count, kMaxLength);
    if (count == 0 || data == nullptr) {
        return;
    }
    data_.reset(new (std::nothrow) std::uint8_t[count]);
    if (!data_) {
        return;
    }
    std::memcpy(data_.get(), data, count);
    size_ = length_ = static_cast<std::uint16_t>(count);
}

void DataBlock::DropFront(std::size_t n) {
    // Dropping 9 of 6 remaining bytes drops 6, so length_ cannot wrap below zero.
    n = std::min<std::size_t>(n, length_);
    offset_ = static_cast<std::uint16_t>(offset_ + n);
    length_ = static_cast<std::uint16_t>(length_ - n);
}

} // namespace talma
