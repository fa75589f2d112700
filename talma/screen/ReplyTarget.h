#pragma once

// Where the bytes an emulation wants sent to the host go (answers to host
// queries). The main window adapts its connection to this.

#include <cstddef>

namespace talma {

class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    virtual void SendData(const char* data, std::size_t count) = 0;
};

} // namespace talma
