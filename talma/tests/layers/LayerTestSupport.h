#pragma once

// Shared pieces of the layer tests: the application object, message pumps, a
// window that records what it is posted, a recording LayerUi, and stand-in
// layers that let a test feed one layer and look at what it produced.

#include "layers/Layer.h"
#include "layers/LayerUi.h"
#include "peers/RealServers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace layertest {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "talma_layers_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Delivers posted messages (and socket events) until pred() holds or the
// time is up.
inline bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 15000) {
    app();
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Delivers what has been posted, and what that posts, until nothing is left.
inline void drainPosted() {
    app();
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::sendPostedEvents();
    }
}

// Lets events arrive for a while (for "nothing more happens" checks).
inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// A scripted peer's step that holds the peer until the test opens the gate
// (bounded, so a test that never opens it still ends).
class Gate {
public:
    void open() { open_ = true; }
    std::function<void(int)> step(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return [this, limit](int) {
            const auto until = std::chrono::steady_clock::now() + limit;
            while (!open_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
    }

private:
    std::atomic<bool> open_{false};
};

struct Message {
    unsigned message;
    platform::WParam wParam;
};

// Stands in for the main window.
class RecordingWindow : public platform::MessageTarget {
public:
    std::vector<Message> messages;
    std::function<void(unsigned, platform::WParam)> onMessage;

    int count(unsigned message, platform::WParam wParam) const {
        int n = 0;
        for (const auto& m : messages) {
            n += (m.message == message && m.wParam == wParam) ? 1 : 0;
        }
        return n;
    }
    int count(unsigned message) const {
        int n = 0;
        for (const auto& m : messages) {
            n += m.message == message ? 1 : 0;
        }
        return n;
    }

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam) override {
        messages.push_back({message, wParam});
        if (onMessage) {
            onMessage(message, wParam);
        }
        return 0;
    }
};

struct Box {
    std::string text;
    std::string caption;
    talma::BoxOwner owner;
};

class RecordingUi : public talma::LayerUi {
public:
    RecordingUi() : scope_(this) {}
    std::vector<Box> boxes;
    void ShowMessage(std::string_view text, std::string_view caption,
                     talma::BoxOwner owner) override {
        boxes.push_back({std::string(text), std::string(caption), owner});
    }

private:
    talma::ScopedLayerUi scope_;
};

inline std::string bytes(const talma::DataBlock& b) {
    return b.Data() ? std::string(reinterpret_cast<const char*>(b.Data()), b.Length())
                    : std::string();
}

// A bottom layer whose "received" bytes the test chooses. It leaves what is
// handed down in the upper layer's DownQueue unless told to take it.
class FakeLower : public talma::Layer {
public:
    explicit FakeLower(bool* destroyed = nullptr)
        : Layer(nullptr, "fake lower"), destroyed_(destroyed) {}
    ~FakeLower() override {
        if (destroyed_) {
            *destroyed_ = true;
        }
    }
    void Receive(const std::string& s) {
        EnqueueUp(talma::MakeBlock(s.data(), s.size()));
        PostUp();
    }
    void OnDownData() override {
        if (!takeDown || !Upper()) {
            return;
        }
        for (int n = Upper()->DownCount(); n > 0; --n) {
            auto b = Upper()->DequeueDown();
            sentBlocks.push_back(bytes(*b));
            sent += sentBlocks.back();
        }
    }
    void Open(const talma::SiteAddress& site) override { opened.push_back(site.host); }
    void Close(int how) override { closed.push_back(how); }

    bool takeDown = false;
    std::string sent;
    std::vector<std::string> sentBlocks;
    std::vector<std::string> opened;
    std::vector<int> closed;

private:
    bool* destroyed_;
};

// A top layer that leaves what comes up in the lower layer's UpQueue.
class FakeUpper : public talma::Layer {
public:
    explicit FakeUpper(std::unique_ptr<talma::Layer> lower)
        : Layer(nullptr, "fake upper", std::move(lower)) {}
    void Type(const std::string& s) { EnqueueDown(talma::MakeBlock(s.data(), s.size())); }
};

} // namespace layertest
