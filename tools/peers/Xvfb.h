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

} // namespace peers
