// Received bytes from the driver's receive step through the telnet layer into
// the terminal layer's stream, drained the way the main window drains it:
// 4 KiB receives, each handled by the message loop before the next.
// Plain data, and data where one data byte in ten is a 255 (sent as IAC IAC).
// Rates are wire bytes per second.
// A last case runs the same over a real loopback connection.

#include "layers/TelnetLayer.h"
#include "layers/TerminalLayer.h"
#include "layers/WinsockDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace talma;

namespace {

constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kReceive = 4096;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "talma_layers_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// The main window's part: drain the stream in chunks of 2049 bytes.
class Drain : public platform::MessageTarget {
public:
    TerminalLayer* terminal = nullptr;
    std::size_t bytes = 0;
    int closed = 0;

protected:
    std::intptr_t HandleMessage(unsigned m, platform::WParam w, platform::LParam) override {
        if (m == WM_TERM_DATA) {
            char buf[2049];
            while (const std::size_t n = terminal->Received().Read(buf, sizeof buf)) {
                benchmark::DoNotOptimize(buf[0]);
                bytes += n;
            }
        } else if (m == WM_CONN_STATUS && w == 0) {
            ++closed;
        }
        return 0;
    }
};

struct Chain {
    Chain() {
        app();
        auto d = std::make_unique<WinsockDriver>(&drain);
        driver = d.get();
        auto t = std::make_unique<TelnetLayer>(std::move(d));
        telnet = t.get();
        terminal = std::make_unique<TerminalLayer>(std::move(t), &drain);
        drain.terminal = terminal.get();
    }
    Drain drain;
    WinsockDriver* driver;
    TelnetLayer* telnet;
    std::unique_ptr<TerminalLayer> terminal;
};

// kTotal bytes of wire data; with iacEvery > 0 every iacEvery-th data byte is
// a 255, doubled on the wire. Returns the data bytes it stands for.
std::size_t makeWire(std::vector<char>& wire, std::size_t iacEvery) {
    wire.clear();
    wire.reserve(kTotal);
    std::size_t data = 0;
    while (wire.size() < kTotal) {
        ++data;
        if (iacEvery && data % iacEvery == 0) {
            wire.push_back('\xFF');
            wire.push_back('\xFF');
        } else {
            wire.push_back(static_cast<char>(' ' + data % 90));
        }
    }
    wire.resize(kTotal);
    return data;
}

void runChain(benchmark::State& state, std::size_t iacEvery) {
    std::vector<char> wire;
    makeWire(wire, iacEvery);
    std::size_t expected = 0;
    for (auto _ : state) {
        Chain chain;
        for (std::size_t at = 0; at < wire.size(); at += kReceive) {
            chain.driver->Deliver(wire.data() + at, std::min(kReceive, wire.size() - at));
            QCoreApplication::sendPostedEvents();
        }
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::sendPostedEvents();
        }
        expected = chain.drain.bytes;
        if (expected == 0) {
            state.SkipWithError("nothing reached the stream");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
    state.counters["stream_bytes"] = static_cast<double>(expected);
}

void BM_ChainPlain(benchmark::State& state) {
    runChain(state, 0);
}

void BM_ChainTenPercentIacIac(benchmark::State& state) {
    runChain(state, 10);
}

// The same path with a real socket below: a writer thread sends kTotal bytes
// over loopback and closes.
void BM_LoopbackSocket(benchmark::State& state) {
    app();
    std::vector<char> wire;
    makeWire(wire, 0);
    for (auto _ : state) {
        const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lfd, 1);
        socklen_t len = sizeof a;
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
        std::thread writer([&] {
            const int fd = ::accept(lfd, nullptr, nullptr);
            std::size_t at = 0;
            while (fd >= 0 && at < wire.size()) {
                const ssize_t n = ::send(fd, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
        Chain chain;
        chain.terminal->Open({"127.0.0.1", ntohs(a.sin_port)});
        QElapsedTimer t;
        t.start();
        while (chain.drain.closed < 2 && t.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        }
        writer.join();
        ::close(lfd);
        if (chain.drain.bytes != wire.size()) {
            state.SkipWithError("bytes lost");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

} // namespace

BENCHMARK(BM_ChainPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChainTenPercentIacIac)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoopbackSocket)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
