#pragma once

// A scripted TCP peer on 127.0.0.1 for protocol tests. It listens on an
// ephemeral port and, on its own thread, runs a script of steps against the
// connections it accepts: accept, expect bytes, send bytes, wait, close.
// Any mismatch stops the script and is reported with the bytes seen.
//
//   peers::ScriptedPeer peer;
//   peer.accept().send("220 ready\r\n").expect("USER anonymous\r\n").close();
//   peer.start();
//   ... run the client against peer.port() ...
//   EXPECT_TRUE(peer.finish()) << peer.error();

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class ScriptedPeer {
public:
    // port 0: an ephemeral port, known after construction. ipv6: on ::1.
    explicit ScriptedPeer(std::uint16_t port = 0, bool ipv6 = false);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Steps, run in order once start() is called.
    ScriptedPeer& accept();                      // waits for the next connection
    ScriptedPeer& expect(std::string bytes);     // the next bytes must be exactly these
    ScriptedPeer& expectLine(std::string line);  // a line (CR LF added) must come next
    ScriptedPeer& readLine();                    // reads one line, recorded in lines()
    ScriptedPeer& readUntil(std::string marker); // reads until marker was seen
    ScriptedPeer& readAll();                     // reads until the client closes
    ScriptedPeer& send(std::string bytes);
    ScriptedPeer& sendSlowly(std::string bytes, std::chrono::milliseconds gap);
    // Pauses end early when the peer is destroyed, so a script that still
    // waits never holds up the end of a test.
    ScriptedPeer& wait(std::chrono::milliseconds ms);
    // Keeps the connection open and silent until the peer is destroyed (at
    // most a minute): a server that never answers.
    ScriptedPeer& hold();
    ScriptedPeer& expectClosed();                            // the client must close
    ScriptedPeer& close();                                   // closes the current connection
    ScriptedPeer& stopReading(std::chrono::milliseconds ms); // reads nothing for a while
    ScriptedPeer& setReceiveBuffer(int bytes);               // on connections accepted later
    ScriptedPeer& run(std::function<void(int fd)> step);     // a custom step on the socket

    // Seconds each read step waits before it fails (default 10).
    void setTimeout(std::chrono::milliseconds t) { timeout_ = t; }

    void start();

    // Waits until the script has finished (or failed); true when it ran
    // through without a mismatch.
    bool finish(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool finished() const;

    std::string error() const;
    std::string received() const;           // every byte read, over all connections
    std::vector<std::string> lines() const; // lines recorded by readLine/expectLine
    int connections() const;

private:
    struct Step;
    void runScript();
    bool readSome(std::string& into);
    void fail(const std::string& why);
    void pause(std::chrono::milliseconds ms);

    static constexpr std::chrono::milliseconds kHoldLimit{60000};

    int listenFd_ = -1;
    int connFd_ = -1;
    std::uint16_t port_ = 0;
    std::chrono::milliseconds timeout_{10000};
    int rcvbuf_ = 0;
    std::vector<Step> steps_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::condition_variable wake_; // pauses
    bool ending_ = false;
    bool finished_ = false;
    std::string error_;
    std::string received_;
    std::string pending_; // read but not yet matched
    std::vector<std::string> lines_;
    int connections_ = 0;
};

} // namespace peers
