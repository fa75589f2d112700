/*
 * Lets a test build a terminal whose connection and screen only record what is done to them, or
 * whose screen alone does so above the real connection chain. The test passes a factory to the
 * terminal; when the terminal asks for its parts, the factory creates them, hands over ownership
 * and keeps a plain pointer for the test. Calls are then read back from public fields, and other
 * fields set what the fakes answer. Those pointers are null until the parts are created and must
 * not be used after the terminal has destroyed them.
 */
#pragma once

// Recorders in place of the connection chain and the screen window.

#include "shell/TerminalParts.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talma::test {

// Opens no socket. Outgoing text from all three Send methods gathers in one string, so a test sees
// its order but not which method sent it.
struct FakeConnection : TerminalConnection {
    std::vector<std::string> opened; // "host:port"
    // The argument of each Close, in order of the calls.
    std::vector<int> closes;
    std::string sent;
    // A test puts the host's bytes here; Read takes them from the front.
    std::string inbound;
    std::vector<std::size_t> reads;
    std::vector<std::string> terminalTypes;

    // Both lists grow together, so the same index gives the short "host:port" form and the full
    // record as it was at the time of the call.
    void Open(const SiteRecord& site) override {
        opened.push_back(site.Address() + ":" + std::to_string(site.Port()));
        openedSites.push_back(site);
    }
    void Close(int how) override { closes.push_back(how); }
    std::vector<SiteRecord> openedSites;
    void SendData(const char* data, std::size_t count) override { sent.append(data, count); }
    void SendText(const char* text) override {
        if (text) {
            sent += text;
        }
    }
    void SendString(std::string_view s) override {
        // Stops at the first zero byte or after 255 bytes, whichever comes first: "ab", a zero and
        // "cd" send "ab", and 300 letters send 255. Without a zero byte find() gives npos, and the
        // limit decides.
        sent += std::string(s.substr(0, std::min(s.find('\0'), std::size_t{255})));
    }
    std::uint32_t Available() override { return static_cast<std::uint32_t>(inbound.size()); }
    std::size_t Read(char* buffer, std::size_t n) override {
        // With 10 bytes waiting and room for 4, 4 are copied and 6 remain. An empty queue gives 0,
        // and that read is recorded too.
        const std::size_t k = std::min(n, inbound.size());
        inbound.copy(buffer, k);
        inbound.erase(0, k);
        reads.push_back(k);
        return k;
    }
    void SetTerminalType(const std::string& name) override { terminalTypes.push_back(name); }
    std::vector<std::string> charsets;
    void SetCharacterSet(const std::string& name) override { charsets.push_back(name); }
    bool reportWindowSize = false;
    void SetReportWindowSize(bool on) override { reportWindowSize = on; }
    std::vector<std::pair<int, int>> sizes; // SetScreenSize's columns and rows
    void SetScreenSize(int c, int r) override { sizes.emplace_back(c, r); }
};

// Answers from its fields and draws nothing. Received bytes are kept raw, without any emulation
// working on them.
struct FakeScreen : TerminalScreen {
    static constexpr int kCellW = 8, kCellH = 16;
    QWidget* widget = nullptr;
    TerminalConnection* replyTarget = nullptr;
    std::string received;
    // The size of each Receive call, which shows how the bytes in received were split up.
    std::vector<std::size_t> receives;
    int mapCharResult = 0;
    int rows = 24, cols = 80;
    QFont font{QStringLiteral("Courier New")};
    int charSet = 1;
    bool vscroll = true;
    int selectCalls = 0;
    std::string emulationName = "VT100";
    std::vector<QFont> fontsSet;
    bool copyResult = false;
    int copies = 0;
    // Module files and their names; UseEmulation fails for any other file.
    std::map<std::string, std::string> modules{{"vt100.so", "VT100"}, {"xterm.so", "XTERM"}};
    std::string emulationFile = "vt100.so";
    std::vector<std::string> used;     // UseEmulation's files
    std::vector<std::string> charsets; // SetCharacterSet's names
    std::function<void(const QString&)> titleHandler;

    // The frame is the widget's Qt parent and deletes it, so this struct has no clean-up of its
    // own.
    explicit FakeScreen(QWidget* frame) : widget(new QWidget(frame)) {
        widget->setObjectName(QStringLiteral("FakeScreen"));
    }
    QWidget* Widget() override { return widget; }
    void SetReplyTarget(TerminalConnection* c) override { replyTarget = c; }
    void Receive(const char* data, std::size_t count) override {
        received.append(data, count);
        receives.push_back(count);
    }
    int KeyDown(platform::ui::KeyMessage&) override { return 0; }
    int MapChar(platform::ui::KeyMessage&) override { return mapCharResult; }
    bool bracketed = false;
    bool BracketedPaste() override { return bracketed; }
    bool CopySelection() override {
        // Counts the attempt even when copyResult makes it report that nothing was copied.
        ++copies;
        return copyResult;
    }
    void SelectEmulation() override {
        ++selectCalls;
        emulationName = "ANSI";
    }
    std::string GetEmulationName() override { return emulationName; }
    std::string EmulationFile() override { return emulationFile; }
    bool UseEmulation(const std::string& file) override {
        // Recorded before the lookup, so failed attempts are listed too. An unknown file leaves
        // the present module's file and name as they were.
        used.push_back(file);
        const auto found = modules.find(file);
        if (found == modules.end()) {
            return false;
        }
        emulationFile = file;
        emulationName = found->second;
        return true;
    }
    void SetCharacterSet(const std::string& name) override { charsets.push_back(name); }
    std::string moduleCharset; // what the module says it works in
    std::string SessionCharacterSet() override { return moduleCharset; }
    void SetTitleHandler(std::function<void(const QString&)> handler) override {
        titleHandler = std::move(handler);
    }
    std::function<bool(int)> columnsHandler;
    void SetColumnsHandler(std::function<bool(int)> handler) override {
        columnsHandler = std::move(handler);
    }
    int Rows() const override { return rows; }
    int Cols() const override { return cols; }
    void SetScreenSize(int c, int r) override {
        // Sizes are held to 1 to 132 columns and 1 to 256 rows, so a request for 0 by 300 gives 1
        // by 256.
        cols = std::clamp(c, 1, 132);
        rows = std::clamp(r, 1, 256);
    }
    QFont FontDescription() const override { return font; }
    int FontCharSet() const override { return charSet; }
    void SetFont(const QFont& f, int set, const QRect&) override {
        font = f;
        charSet = set;
        fontsSet.push_back(f);
    }
    void SetVerticalScrollBar(bool on) override { vscroll = on; }
    bool version2 = false;
    bool Version2Module() const override { return version2 || emulationFile == "xterm.so"; }
    bool resizeChangesScreen = false;
    void SetResizeChangesScreen(bool on) override { resizeChangesScreen = on; }
    QSize SizeFor(int c, int r) const override {
        // 2 pixels go to the border and 16 to the scroll bar: 80 by 24 cells need 80*8 + 2 + 16 =
        // 658 by 24*16 + 2 = 386.
        return QSize(c * kCellW + 2 + (vscroll ? 16 : 0), r * kCellH + 2);
    }
    QSize CellSize() const override { return QSize(kCellW, kCellH); }
    // In resize mode this reverses SizeFor and rounds down to whole cells: a room of 700 by 500
    // holds 85 by 31 cells, and the answer is 698 by 498. Otherwise the room is ignored and the
    // present grid's size comes back.
    QSize FitTo(const QSize& room) override {
        if (resizeChangesScreen && !room.isEmpty()) {
            // The cells keep their size and the grid follows the room.
            SetScreenSize((room.width() - 2 - (vscroll ? 16 : 0)) / kCellW,
                          (room.height() - 2) / kCellH);
        }
        return SizeFor(cols, rows);
    }
};

struct FakeFactory : TerminalPartsFactory {
    FakeConnection* connection = nullptr;
    FakeScreen* screen = nullptr;
    std::unique_ptr<TerminalConnection> CreateConnection(platform::MessageTarget*) override {
        auto c = std::make_unique<FakeConnection>();
        // Noted before the return passes ownership on. A second call would replace the pointer
        // with the newer part.
        connection = c.get();
        return c;
    }
    std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override {
        auto s = std::make_unique<FakeScreen>(frame);
        screen = s.get();
        return s;
    }
};

// The real connection chain under a recording screen.
struct ChainUnderFakeScreen : TerminalPartsFactory {
    FakeScreen* screen = nullptr;
    std::unique_ptr<TerminalConnection> CreateConnection(platform::MessageTarget* owner) override {
        return RealTerminalParts()->CreateConnection(owner);
    }
    std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override {
        auto s = std::make_unique<FakeScreen>(frame);
        screen = s.get();
        return s;
    }
};

} // namespace talma::test
