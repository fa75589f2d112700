#pragma once

#include "platform/core/MessageTarget.h"

#include <QFile>

#include <functional>
#include <string>

namespace talma {

// Plays a file into the screen as if the host had sent it: every 5 ms the
// next 10 bytes at most; at the end of the file it stops and reports that it
// is done, and its owner then destroys it. It has no window of its own.
class FileViewer : public platform::MessageTarget {
public:
    static constexpr unsigned kTimer = 1;
    static constexpr unsigned kIntervalMs = 5;
    static constexpr std::size_t kStep = 10;

    using Sink = std::function<void(const char* data, std::size_t count)>;
    using Done = std::function<void(FileViewer*)>;

    FileViewer(const std::string& path, Sink sink, Done done);
    ~FileViewer() override;

    // Starts the timer (the viewer's window exists from now on).
    void Start();
    bool Finished() const { return finished_; }
    const std::string& Path() const { return path_; }

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

private:
    void Tick();

    std::string path_;
    QFile file_;
    Sink sink_;
    Done done_;
    bool finished_ = false;
};

} // namespace talma
