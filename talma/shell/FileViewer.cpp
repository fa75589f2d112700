/*
 * Feeds a file to a callback in small pieces, one read per timer tick. Start sets the timer,
 * HandleMessage passes its ticks to Tick, and the first tick that gets no bytes ends the playback.
 */
#include "FileViewer.h"

namespace talma {

FileViewer::FileViewer(const std::string& path, Sink sink, Done done)
    : path_(path), file_(QString::fromLocal8Bit(path.c_str())), sink_(std::move(sink)),
      done_(std::move(done)) {
    // A file that cannot be read has no bytes left: the first tick ends it.
    file_.open(QIODevice::ReadOnly);
}

FileViewer::~FileViewer() {
    KillTimer(kTimer);
    file_.close();
}

void FileViewer::Start() {
    SetTimer(kTimer, kIntervalMs);
}

std::intptr_t FileViewer::HandleMessage(unsigned message, platform::WParam wParam,
                                        platform::LParam) {
    if (message == platform::WM_TIMER && wParam == kTimer) {
        Tick();
    }
    return 0;
}

void FileViewer::Tick() {
    if (finished_) {
        return;
    }
    char buf[kStep];
    const qint64 left = file_.isOpen() ? file_.size() - file_.pos() : 0;
    // A failed read returns -1 and ends the playback just as the end of the file does.
    const qint64 n = left > 0 ? file_.read(buf, std::min<qint64>(left, kStep)) : 0;
    if (n > 0) {
        if (sink_) {
            sink_(buf, static_cast<std::size_t>(n));
        }
        return;
    }
    finished_ = true;
    KillTimer(kTimer);
    file_.close();
    if (done_) {
        // Must stay last: the owner may destroy this object inside the call.
        done_(this);
    }
}

} // namespace talma
