// The telnet layer fed host bytes in pieces chosen by the input: it must not
// crash, must hold no more than it was given, and must give the same screen
// bytes and answers however the input was cut. The tail of the input is also
// typed, to check doubling and echo downward.

#include "layers/TelnetLayer.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace talma;

namespace {

class Bottom : public Layer {
public:
    Bottom() : Layer(nullptr, "bottom") {}
};

class Top : public Layer {
public:
    explicit Top(std::unique_ptr<Layer> lower) : Layer(nullptr, "top", std::move(lower)) {}
};

struct Run {
    std::string screen;
    std::string sent;
};

void collect(TelnetLayer& telnet, Run& run) {
    while (auto b = telnet.DequeueUp()) {
        if (b->Data()) {
            run.screen.append(reinterpret_cast<const char*>(b->Data()), b->Length());
        }
    }
    while (auto b = telnet.DequeueDown()) {
        if (b->Data()) {
            run.sent.append(reinterpret_cast<const char*>(b->Data()), b->Length());
        }
    }
}

// Feeds the bytes in pieces of the given sizes (cycled), each handled alone.
Run feed(const std::uint8_t* data, std::size_t size, const std::uint8_t* cuts, std::size_t ncuts,
         bool echoOn, std::uint8_t options) {
    auto bottom = std::make_unique<Bottom>();
    Bottom* b = bottom.get();
    auto telnetOwned = std::make_unique<TelnetLayer>(std::move(bottom));
    TelnetLayer* telnet = telnetOwned.get();
    Top top(std::move(telnetOwned));
    telnet->SetTerminalType("VT100");
    // What a site may ask for: the window size, an 8-bit session, a
    // module's list of terminal types.
    if (options & 0x10) {
        telnet->SetReportWindowSize(true);
        telnet->SetWindowSize(80, 24);
    }
    if (options & 0x20) {
        telnet->SetEightBitSession(true);
    }
    if (options & 0x40) {
        telnet->SetTerminalTypes({"XTERM-256COLOR", "XTERM", "VT100"});
    }
    if (echoOn) {
        telnet->Open({"", 23}); // the bottom does nothing with it
    }
    Run run;
    const std::size_t half = size / 2;
    std::size_t at = 0;
    std::size_t k = 0;
    while (at < size) {
        std::size_t piece = ncuts ? 1 + cuts[k++ % ncuts] : 4097;
        piece = std::min(piece, (at < half ? half : size) - at);
        b->EnqueueUp(MakeBlock(data + at, piece));
        telnet->SendMessage(WM_LAYER_UP);
        collect(*telnet, run);
        at += piece;
        // A resize half-way through (at the same byte however the input
        // is cut) goes out as agreed.
        if ((options & 0x10) && at == half) {
            telnet->SetWindowSize(132, 43);
            collect(*telnet, run);
        }
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte says how many cut sizes follow and which options the
    // session wants; the rest is host data.
    const std::size_t ncuts = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::uint8_t* cuts = data + 1;
    const std::uint8_t* host = data + 1 + ncuts;
    const std::size_t hostSize = size - 1 - ncuts;
    const bool echoOn = data[0] & 0x80;

    const Run whole = feed(host, hostSize, nullptr, 0, echoOn, data[0]);
    const Run cut = feed(host, hostSize, cuts, ncuts, echoOn, data[0]);
    // The layers' posts to their neighbours were never delivered; let the
    // queue forget them so that it does not grow from run to run.
    QCoreApplication::sendPostedEvents();
    if (whole.screen != cut.screen || whole.sent != cut.sent) {
        std::abort();
    }
    if (whole.screen.size() > hostSize) {
        std::abort();
    }

    // Typing the same bytes: each 255 goes down doubled and nothing else
    // changes; with echo on the screen gets them undoubled.
    auto bottom = std::make_unique<Bottom>();
    auto telnetOwned = std::make_unique<TelnetLayer>(std::move(bottom));
    TelnetLayer* telnet = telnetOwned.get();
    Top top(std::move(telnetOwned));
    if (echoOn) {
        telnet->Open({"", 23});
    }
    top.EnqueueDown(MakeBlock(host, hostSize));
    telnet->SendMessage(WM_LAYER_DOWN);
    Run typed;
    collect(*telnet, typed);
    std::string expected;
    for (std::size_t i = 0; i < hostSize; ++i) {
        expected += static_cast<char>(host[i]);
        if (host[i] == 0xFF) {
            expected += '\xFF';
        }
    }
    if (typed.sent != expected) {
        std::abort();
    }
    if (typed.screen !=
        (echoOn ? std::string(reinterpret_cast<const char*>(host), hostSize) : std::string())) {
        std::abort();
    }
    return 0;
}
