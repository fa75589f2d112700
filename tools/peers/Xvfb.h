#pragma once

// Screenshot helpers want a real X server for their pictures: they run
// themselves again under xvfb-run, and fall back to the offscreen platform
// where there is none.

namespace peers {

// Call first in main(). In the parent: runs argv0 again under xvfb-run with
// childFlag set in the environment and returns the child's exit status, or -1
// when there is no xvfb-run (the caller then goes on offscreen, as it does in
// the child, and the function has set the environment for that). In the
// child (childFlag already set) it returns -1 at once.
int rerunUnderXvfb(char* argv0, const char* childFlag);

// A window manager (openbox) on the X display of DISPLAY, so windows get a
// frame with real margins; stopped with the object (and with the test when
// it dies). Windows shown before it has taken over get their frame late.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // False with the reason when there is no display or no window manager installed.
    bool start();
    const char* skipReason() const { return skip_; }

private:
    int pid_ = -1;
    const char* skip_ = "";
};

} // namespace peers
