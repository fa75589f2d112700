/*
 * Opens a terminal device for exclusive raw use and moves bytes through it without blocking. Open
 * takes the locks, applies the settings through Configure and stores the descriptor only when all
 * of that worked. Watch then ties two Qt notifiers to the descriptor; each switches itself off
 * when it fires and posts one message. Read switches the read notifier on again, while WantWrite
 * must be called for each further writable message. Close drops both, so a new Open needs a new
 * Watch.
 */
#include "SerialLine.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/ioctl.h>

namespace platform {

namespace {

struct Rate {
    int speed;
    speed_t code;
};

// Configure accepts only the speeds in this table; kSpeeds lists the same values for callers, so a
// new rate has to go into both.
constexpr Rate kRates[] = {
    {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {921600, B921600},   {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
    {3000000, B3000000}, {4000000, B4000000},
};

constexpr int kSpeeds[] = {300,    600,     1200,    2400,    4800,    9600,
                           19200,  38400,   57600,   115200,  230400,  460800,
                           921600, 1000000, 1500000, 2000000, 3000000, 4000000};

// Changes the device's current settings and applies them at once. On failure it leaves fd open for
// Open to close.
bool Configure(int fd, const SerialSettings& s, std::string& error) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&t);
    speed_t code = 0;
    bool found = false;
    for (const Rate& r : kRates) {
        if (r.speed == s.speed) {
            code = r.code;
            found = true;
        }
    }
    if (!found) {
        error = "the speed " + std::to_string(s.speed) + " is not one of the standard rates";
        return false;
    }
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    // The character size is a bit field, so old bits must go before new ones are set: on Linux CS7
    // (0x20) OR-ed onto CS8 (0x30) would still be CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    switch (s.dataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    default:
        t.c_cflag |= CS8;
    }
    switch (s.parity) {
    case SerialSettings::Parity::None:
        break;
    case SerialSettings::Parity::Even:
        t.c_cflag |= PARENB;
        break;
    case SerialSettings::Parity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case SerialSettings::Parity::Mark:
        // With CMSPAR the parity bit is constant: 1 when PARODD is set (mark), 0 when it is not
        // (space).
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case SerialSettings::Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (s.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.flow == SerialSettings::Flow::RtsCts) {
        t.c_cflag |= CRTSCTS;
    } else if (s.flow == SerialSettings::Flow::XonXoff) {
        t.c_iflag |= IXON | IXOFF;
    }
    // One byte at least: a read of an empty line then says "try again"
    // (the descriptor does not block), and only a line that is gone reads
    // as its end.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

const int* SerialSpeeds(std::size_t& count) {
    count = std::size(kSpeeds);
    return kSpeeds;
}

bool IsSerialSpeed(int speed) {
    for (const int s : kSpeeds) {
        if (s == speed) {
            return true;
        }
    }
    return false;
}

struct SerialLine::Notifiers {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

SerialLine::SerialLine() = default;

SerialLine::~SerialLine() {
    Close();
}

bool SerialLine::Open(const std::string& device, const SerialSettings& settings,
                      std::string& error) {
    Close();
    // O_NOCTTY keeps the device from becoming the process's controlling terminal; O_NONBLOCK also
    // keeps the open itself from waiting for carrier.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        error = "it is not a terminal device";
        return false;
    }
    // Ours alone: an advisory lock for the programs that look, and the
    // terminal's exclusive mode against any later open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        const int e = errno;
        ::close(fd);
        error = e == EWOULDBLOCK || e == EBUSY ? std::string("it is in use by another program")
                                               : std::string(std::strerror(e));
        return false;
    }
    if (!Configure(fd, settings, error)) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    fd_ = fd; // what the line sent before (a prompt) is read as the session's first bytes
    return true;
}

// Discards unread input and also bytes that Write took but the device has not sent yet.
void SerialLine::Close() {
    // This comes before the descriptor closes: its number can be reused, and a notifier left
    // behind would watch the wrong file.
    notifiers_.reset();
    if (fd_ >= 0) {
        ::tcflush(fd_, TCIOFLUSH);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_); // also ends the lock
        fd_ = -1;
    }
}

// Replaces any earlier watch; a null target just ends it. The target is kept as a bare pointer, so
// it must outlive the watch.
void SerialLine::Watch(MessageTarget* target, unsigned message) {
    notifiers_ = std::make_unique<Notifiers>();
    if (fd_ < 0 || !target) {
        return;
    }
    notifiers_->read = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifiers_->read.get(), &QSocketNotifier::activated, [this, target, message] {
        // Off until the owner has read, so that one wait posts one message.
        notifiers_->read->setEnabled(false);
        target->PostMessage(message, Readable);
    });
    notifiers_->write = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    // An idle line can usually take bytes, so this would fire at once; it stays off until
    // WantWrite(true).
    notifiers_->write->setEnabled(false);
    QObject::connect(notifiers_->write.get(), &QSocketNotifier::activated, [this, target, message] {
        notifiers_->write->setEnabled(false);
        target->PostMessage(message, Writable);
    });
}

void SerialLine::WantWrite(bool on) {
    if (notifiers_ && notifiers_->write) {
        notifiers_->write->setEnabled(on);
    }
}

// size must be above zero: a zero-byte read returns 0, which is taken here as the end of the line.
long SerialLine::Read(void* buffer, std::size_t size, std::string& error) {
    if (fd_ < 0) {
        error = "the line is closed";
        return -1;
    }
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) {
        // Bytes left over make the notifier fire again, so the owner need not drain the line in
        // one call.
        if (notifiers_ && notifiers_->read) {
            notifiers_->read->setEnabled(true);
        }
        return n;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (notifiers_ && notifiers_->read) {
            notifiers_->read->setEnabled(true);
        }
        return 0;
    }
    // End of file or an error: the device went away (unplugged, the other
    // end of a pseudo-terminal closed).
    error = n == 0 ? std::string("the device was closed") : std::string(std::strerror(errno));
    // The read notifier is not switched on again here, since a dead line stays readable and would
    // post without end.
    return -1;
}

// May take fewer bytes than given; the caller keeps the rest and can ask for WantWrite(true).
long SerialLine::Write(const void* data, std::size_t size, std::string& error) {
    if (fd_ < 0) {
        error = "the line is closed";
        return -1;
    }
    const ssize_t n = ::write(fd_, data, size);
    if (n >= 0) {
        return n;
    }
    if (errno == EAGAIN || errno == EINTR) {
        return 0;
    }
    error = std::strerror(errno);
    return -1;
}

} // namespace platform
