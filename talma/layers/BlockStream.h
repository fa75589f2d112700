#pragma once

// A list of received blocks read as one byte stream. Fully read blocks are
// freed as the reader moves on; at most three stay ahead of the current one.

#include "DataBlock.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace talma {

class BlockStream {
public:
    BlockStream() = default;
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // Adds the block at the end; when nothing is being read it becomes the
    // block read next at once.
    void Append(BlockPtr block);

    // Bytes left: the rest of the current block and every block after it.
    std::uint32_t Available() const;

    // False when there is nothing to read.
    bool ReadByte(std::uint8_t& c);

    // Copies up to n bytes; returns how many.
    std::size_t Read(void* buffer, std::size_t n);

    // The longest run of up to max bytes that lies in one block, without
    // copying: data points at it (valid until the next call on the stream)
    // and the stream moves past it. 0 when there is nothing to read.
    std::size_t ReadSpan(const std::uint8_t*& data, std::size_t max);

    // For tests and diagnostics: blocks held and the index being read.
    std::size_t BlockCount() const { return blocks_.size(); }
    long CurrentIndex() const { return current_; }

private:
    void MoveNext();
    void Settle();

    std::deque<BlockPtr> blocks_;
    long current_ = -1;
    const std::uint8_t* position_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t after_ = 0; // bytes in the blocks after the current one
};

} // namespace talma
