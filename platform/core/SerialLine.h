#pragma once

// A serial line (a terminal device such as /dev/ttyUSB0) in raw mode, with
// its speed, character format and flow control. The device is opened for
// this process alone (no second opener, from here or another program that
// honours the lock) and released by Close. Reads and writes never block;
// readiness arrives as posted messages (wParam SerialLine::Readable or
// Writable) to the target given to Watch.

#include "platform/core/MessageTarget.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

struct SerialSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class Flow { None, RtsCts, XonXoff };
    int speed = 9600; // bits per second, one of the standard rates
    int dataBits = 8; // 5 to 8
    Parity parity = Parity::None;
    int stopBits = 1; // 1 or 2
    Flow flow = Flow::None;

    bool operator==(const SerialSettings&) const = default;
};

// The standard speeds, ascending.
const int* SerialSpeeds(std::size_t& count);
bool IsSerialSpeed(int speed);

class SerialLine {
public:
    static constexpr unsigned long Readable = 1;
    static constexpr unsigned long Writable = 2;

    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens and sets up the device; false with the reason in error ("...
    // is in use by another program", the system's text otherwise).
    bool Open(const std::string& device, const SerialSettings& settings, std::string& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Posts message to target when the line can be read, and (while
    // wantWrite) when it can take more.
    void Watch(MessageTarget* target, unsigned message);
    void WantWrite(bool on);

    // Bytes read, 0 when nothing waits, -1 when the line is gone (error set).
    long Read(void* buffer, std::size_t size, std::string& error);
    // Bytes taken (0 when the line is full), -1 when the line is gone.
    long Write(const void* data, std::size_t size, std::string& error);

private:
    struct Notifiers;
    int fd_ = -1;
    std::unique_ptr<Notifiers> notifiers_;
};

} // namespace platform
