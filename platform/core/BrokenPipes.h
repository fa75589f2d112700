#pragma once

namespace platform {

// A write to a socket or pipe whose other end has gone fails with EPIPE
// instead of ending the process: a server that dies in the middle of an
// upload, or a transfer program that exits early, is reported as a failed
// transfer. Sends also pass MSG_NOSIGNAL, but the TLS and SSH libraries'
// socket writes and pipe writes have no such flag, so the signal is
// ignored for the whole process once at start.
void ignoreBrokenPipes();

} // namespace platform
