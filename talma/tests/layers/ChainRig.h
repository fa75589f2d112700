#pragma once

// The whole chain as the main window builds it, with a recording window that
// drains the terminal layer's stream on every WM_TERM_DATA.

#include "LayerTestSupport.h"

#include "layers/TelnetLayer.h"
#include "layers/TerminalLayer.h"
#include "layers/WinsockDriver.h"

namespace layertest {

class ChainRig {
public:
    explicit ChainRig(const char* terminalType = "VT100") {
        app(); // the socket notifiers need the event loop's thread data, even in a test run alone
        window.onMessage = [this](unsigned m, platform::WParam) {
            if (m == talma::WM_TERM_DATA) {
                char buf[2049];
                while (const std::size_t n = terminal->Received().Read(buf, sizeof buf)) {
                    received.append(buf, n);
                }
            }
        };
        auto d = std::make_unique<talma::WinsockDriver>(&window);
        driver = d.get();
        auto t = std::make_unique<talma::TelnetLayer>(std::move(d));
        telnet = t.get();
        telnet->SetTerminalType(terminalType);
        terminal = std::make_unique<talma::TerminalLayer>(std::move(t), &window);
    }
    ~ChainRig() {
        if (terminal) {
            terminal->Close(3);
        }
        terminal.reset();
        drainPosted();
    }

    int status(platform::WParam w) const { return window.count(talma::WM_CONN_STATUS, w); }
    bool waitStatus(platform::WParam w, int times = 1, int ms = 15000) {
        return pumpUntil([&] { return status(w) >= times; }, ms);
    }
    bool waitReceived(const std::string& what, int ms = 15000) {
        return pumpUntil([&] { return received.find(what) != std::string::npos; }, ms);
    }

    RecordingUi ui; // before the driver: its start-up may show a box
    RecordingWindow window;
    talma::WinsockDriver* driver = nullptr;
    talma::TelnetLayer* telnet = nullptr;
    std::unique_ptr<talma::TerminalLayer> terminal;
    std::string received;
};

} // namespace layertest
