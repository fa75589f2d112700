/*
 * Supplies the working connection and screen behind the terminal's abstract interfaces. The
 * connection owns three stacks of layers and sends most calls to the active one, while raw
 * pointers into the stacks carry the settings that belong to one protocol. The screen wraps an
 * emulation window that it does not delete; once that window is gone, its methods do nothing or
 * return neutral values. Host data goes in through Receive(), and what the emulation module
 * answers comes back through the screen's private SendData() to the connection set as reply
 * target.
 */
#include "TerminalParts.h"

#include "emulation/EmulationModule.h"
#include "emulation/EmulationWindow.h"
#include "layers/SerialDriver.h"
#include "layers/SshDriver.h"
#include "layers/TelnetLayer.h"
#include "layers/TerminalLayer.h"
#include "layers/WinsockDriver.h"

#include <QPointer>
#include <QWidget>

#include <cstring>

namespace talma {

namespace {

// Three chains, one per protocol: a site's protocol picks the one its Open
// and everything after it go through, until the next Open.
class ChainConnection : public TerminalConnection, private TransferLink {
public:
    // Each raw pointer is taken before std::move hands the object to the layer above it, because
    // the unique_ptr is empty afterwards. Telnet starts as the active chain, so a call before the
    // first Open has a target.
    explicit ChainConnection(platform::MessageTarget* owner) {
        auto driver = std::make_unique<WinsockDriver>(owner);
        driver_ = driver.get();
        auto telnet = std::make_unique<TelnetLayer>(std::move(driver));
        telnet_ = telnet.get();
        telnetChain_ = std::make_unique<TerminalLayer>(std::move(telnet), owner);
        auto ssh = std::make_unique<SshDriver>(owner);
        ssh_ = ssh.get();
        sshChain_ = std::make_unique<TerminalLayer>(std::move(ssh), owner);
        auto serial = std::make_unique<SerialDriver>(owner);
        serial_ = serial.get();
        serialChain_ = std::make_unique<TerminalLayer>(std::move(serial), owner);
        active_ = telnetChain_.get();
    }
    // The reset puts the SSH chain first; left to the members' reverse order, the serial chain
    // would go before it.
    ~ChainConnection() override {
        // The SSH chain's worker is stopped before the owner goes.
        sshChain_.reset();
    }

    // Picks the chain, closes the one being left, passes the site's settings to the serial and SSH
    // drivers and only then opens. Those settings go to both drivers whichever chain is chosen.
    void Open(const SiteRecord& site) override {
        SiteAddress address;
        address.host = site.Protocol() == SiteProtocol::Serial ? site.Device() : site.Address();
        address.port = static_cast<std::uint32_t>(site.Port());
        address.user = site.User();
        TerminalLayer* next = site.Protocol() == SiteProtocol::Ssh      ? sshChain_.get()
                              : site.Protocol() == SiteProtocol::Serial ? serialChain_.get()
                                                                        : telnetChain_.get();
        if (next != active_) {
            // The other protocol's connection is given up, as a new Open
            // gives up the old connection of its own chain.
            const bool busy = active_ == sshChain_.get() ? ssh_->Busy() || ssh_->IsOpen()
                              : active_ == serialChain_.get()
                                  ? serial_->IsOpen()
                                  : driver_->GetState() != WinsockDriver::State::Idle;
            // Close has to reach the old chain, so it comes before active_ changes; a chain with
            // nothing running is left alone.
            if (busy) {
                active_->Close(0);
            }
            active_ = next;
        }
        serial_->SetSettings(site.Serial());
        // Forwards a hand-edited file got wrong are left out; the dialog
        // takes only good ones.
        platform::ssh::ForwardingSettings forwarding;
        std::vector<std::string> bad;
        forwarding.agent = site.AgentForwarding();
        forwarding.local = platform::ssh::ParseForwards(site.LocalForwards(), bad);
        forwarding.remote = platform::ssh::ParseForwards(site.RemoteForwards(), bad);
        ssh_->SetForwarding(forwarding);
        ssh_->SetJumpHosts(platform::ssh::ParseJumpHosts(site.JumpHosts()));
        ssh_->SetKeepAliveSeconds(site.KeepAliveSeconds());
        active_->Open(address);
    }
    void Close(int how) override { active_->Close(how); }
    void SendData(const char* data, std::size_t count) override { active_->SendData(data, count); }
    void SendText(const char* text) override { active_->SendText(text); }
    // Builds the length-prefixed form: "abc" becomes 3, 'a', 'b', 'c'. The length has to fit in
    // one byte, so at most 255 characters are sent, and with the length byte they fill the
    // 256-byte buffer exactly.
    void SendString(std::string_view s) override {
        unsigned char buf[256];
        const std::size_t n = std::min<std::size_t>(s.size(), 255);
        buf[0] = static_cast<unsigned char>(n);
        std::memcpy(buf + 1, s.data(), n);
        active_->SendString(buf);
    }
    std::uint32_t Available() override { return active_->Received().Available(); }
    std::size_t Read(char* buffer, std::size_t n) override {
        return active_->Received().Read(buffer, n);
    }
    void SetTerminalType(const std::string& name) override {
        telnet_->SetTerminalType(name);
        ssh_->SetTerminalType(name);
    }
    void SetTerminalTypes(const std::vector<std::string>& names) override {
        telnet_->SetTerminalTypes(names);
        // The SSH driver takes one terminal type, so it gets the first of the list, or an empty
        // name from an empty list.
        ssh_->SetTerminalType(names.empty() ? std::string() : names.front());
    }
    void SetScreenSize(int cols, int rows) override {
        ssh_->SetWindowSize(cols, rows);
        telnet_->SetWindowSize(cols, rows);
    }
    void SetReportWindowSize(bool on) override { telnet_->SetReportWindowSize(on); }
    // False means that nothing was sent, which happens only on the telnet chain.
    bool SendKeepAlive() override {
        if (active_ == serialChain_.get()) {
            return true; // a line of its own: nothing to keep alive
        }
        if (!Ssh()) {
            return false;
        }
        ssh_->SendKeepAlive();
        return true;
    }
    // Only telnet is told, since the other two chains carry every byte unchanged anyway. Any set
    // but UTF-8 turns the eight-bit session off.
    void SetCharacterSet(const std::string& charset) override {
        telnet_->SetEightBitSession(charset == EMULATION_CHARSET_UTF8);
    }

    // TransferLink is a private base, so outside code reaches it only through this pointer, which
    // lasts as long as the connection.
    TransferLink* Transfers() override { return this; }

private:
    bool Ssh() const { return active_ == sshChain_.get(); }
    // An SSH channel and a serial line carry every byte as it is: binary
    // both ways, no local echo to suspend.
    bool Transparent() const { return active_ != telnetChain_.get(); }
    void SendToHost(const char* data, std::size_t count) override {
        active_->SendData(data, count);
    }
    // Telnet has to agree binary mode with the host, so the request is only a start and
    // BinaryPending() tells whether it is still open. The other chains need no agreement.
    void HoldBinary(bool on) override {
        if (Transparent()) {
            return;
        }
        if (on) {
            telnet_->RequestBinary();
        } else {
            telnet_->ReleaseBinary();
        }
    }
    // On a transparent chain nothing is pending and both directions count as binary, so a transfer
    // need not wait.
    bool BinaryPending() const override { return !Transparent() && telnet_->BinaryPending(); }
    bool BinaryReceive() const override { return Transparent() || telnet_->BinaryReceive(); }
    bool BinaryTransmit() const override { return Transparent() || telnet_->BinaryTransmit(); }
    void SuspendEcho(bool on) override { telnet_->SetEchoSuspended(on); }

    // The chains own their layers. The raw pointers below lead into them and are valid only while
    // their chain exists.
    std::unique_ptr<TerminalLayer> telnetChain_;
    std::unique_ptr<TerminalLayer> sshChain_;
    std::unique_ptr<TerminalLayer> serialChain_;
    TerminalLayer* active_ = nullptr;
    WinsockDriver* driver_ = nullptr;
    TelnetLayer* telnet_ = nullptr;
    SshDriver* ssh_ = nullptr;
    SerialDriver* serial_ = nullptr;
};

// The emulation window, and the way the bytes its module wants sent reach
// the connection.
class EmulationScreen : public TerminalScreen, private ReplyTarget {
public:
    explicit EmulationScreen(QWidget* frame) : window_(new EmulationWindow(frame)) {}
    // The window is not deleted here and can outlive this object, so it must forget this reply
    // target, or it would call into a destroyed one.
    ~EmulationScreen() override {
        if (window_) {
            window_->SetReplyTarget(nullptr);
        }
    }

    QWidget* Widget() override { return window_; }
    // The window is given this object, not the connection, and only while there is a connection;
    // replies then pass through SendData() below.
    void SetReplyTarget(TerminalConnection* connection) override {
        reply_ = connection;
        if (window_) {
            window_->SetReplyTarget(connection ? this : nullptr);
        }
    }
    void Receive(const char* data, std::size_t count) override {
        if (window_) {
            window_->Receive(data, count);
        }
    }
    int KeyDown(platform::ui::KeyMessage& message) override {
        return window_ ? window_->KeyDown(message) : 0;
    }
    int MapChar(platform::ui::KeyMessage& message) override {
        return window_ ? window_->MapChar(message) : 0;
    }
    bool CopySelection() override { return window_ && window_->CopySelection(); }
    bool BracketedPaste() override { return window_ && window_->Screen().Modes().bracketedPaste; }
    void SelectEmulation() override {
        if (window_) {
            window_->SelectEmulation();
        }
    }
    std::string GetEmulationName() override {
        return window_ ? window_->GetEmulationName() : std::string();
    }
    std::vector<std::string> TerminalTypes() override {
        return window_ ? window_->Host().TerminalTypes() : std::vector<std::string>();
    }
    std::string EmulationFile() override { return window_ ? window_->LoadedFile() : std::string(); }
    // True if the named module is in use at the end. One that is already running keeps its
    // instance and is not loaded again. If the new one does not load, the earlier file is loaded
    // again, and the result is still false.
    bool UseEmulation(const std::string& fileName) override {
        if (!window_) {
            return false;
        }
        if (window_->LoadedFile() == fileName && window_->HasEmulation()) {
            return true;
        }
        const std::string before = window_->LoadedFile();
        window_->LoadEmulation(fileName, false);
        if (window_->HasEmulation()) {
            return true;
        }
        if (!before.empty()) {
            window_->LoadEmulation(before, false);
        }
        return false;
    }
    void SetTitleHandler(std::function<void(const QString&)> handler) override {
        if (window_) {
            // The wrapper itself is never empty, so an empty handler has to be caught inside it.
            // Titles arrive as UTF-8 bytes and leave as QString.
            window_->Host().SetTitleHandler([handler = std::move(handler)](const std::string& t) {
                if (handler) {
                    handler(QString::fromUtf8(t));
                }
            });
        }
    }
    void SetColumnsHandler(std::function<bool(int)> handler) override {
        if (window_) {
            window_->SetColumnsHandler(std::move(handler));
        }
    }
    std::string SessionCharacterSet() override {
        return window_ ? window_->Host().ModuleCharacterSet() : std::string();
    }
    void SetCharacterSet(const std::string& name) override {
        if (!window_) {
            return;
        }
        EmulationHost& host = window_->Host();
        // Has to be read before SetCharacterSet replaces the value. Going from a named set to an
        // empty name loads the module again; going from empty to empty does not.
        const bool told = !host.CharacterSet().empty();
        host.SetCharacterSet(name);
        if (name.empty() && told && window_->HasEmulation()) {
            // The module has no word for "your own again": a fresh instance
            // has it.
            window_->LoadEmulation(window_->LoadedFile(), false);
        }
    }
    int Rows() const override { return window_ ? window_->Rows() : 0; }
    int Cols() const override { return window_ ? window_->Cols() : 0; }
    void SetScreenSize(int cols, int rows) override {
        if (window_) {
            window_->SetScreenSize(cols, rows);
        }
    }
    QFont FontDescription() const override {
        return window_ ? window_->GetFontDescription().ToQFont() : QFont();
    }
    int FontCharSet() const override { return window_ ? window_->GetFontDescription().charSet : 1; }
    void SetFont(const QFont& font, int charSet, const QRect& area) override {
        if (!window_) {
            return;
        }
        // Starts from the current description, so that whatever the steps below don't set is kept.
        // The character set comes separately because a QFont has none.
        talma::FontDescription d = window_->GetFontDescription();
        d.TakeFrom(font);
        d.charSet = charSet;
        d.italic = font.italic();
        d.underline = font.underline();
        window_->SetFont(d, area);
    }
    void SetVerticalScrollBar(bool on) override {
        if (window_) {
            window_->SetVerticalScrollBar(on);
        }
    }
    QSize FitTo(const QSize& frame) override { return window_ ? window_->FitTo(frame) : QSize(); }
    void SetResizeChangesScreen(bool on) override {
        if (window_) {
            window_->SetResizeChangesScreen(on);
        }
    }
    int FontSize() const override { return window_ ? window_->FontSize() : 0; }
    int StartFontSize() const override { return window_ ? window_->StartFontSize() : 0; }
    void SetFontSize(int pixels) override {
        if (window_) {
            window_->SetFontSize(pixels);
        }
    }
    void RefitFont() override {
        if (window_) {
            window_->RefitFont();
        }
    }
    // The invalid QSize returned without a window counts as empty, which is what the options
    // dialog tests before it stores a font size.
    QSize CellSize() const override {
        return window_ ? QSize(window_->CellWidth(), window_->CellHeight()) : QSize();
    }
    QSize SizeFor(int cols, int rows) const override {
        return window_ ? window_->SizeFor(cols, rows) : QSize();
    }
    QString DrawnFamily() const override { return window_ ? window_->DrawnFamily() : QString(); }
    void ReadSettings() override {
        if (window_) {
            window_->ReadSettings();
        }
    }
    bool Version2Module() const override { return window_ && window_->Host().Version2(); }

private:
    // The window calls this with the bytes its module wants sent. Without a connection they are
    // dropped.
    void SendData(const char* data, std::size_t count) override {
        if (reply_) {
            reply_->SendData(data, count);
        }
    }

    // Becomes null by itself when the window is destroyed elsewhere; hence the tests in the
    // methods above.
    QPointer<EmulationWindow> window_;
    TerminalConnection* reply_ = nullptr;
};

class Factory : public TerminalPartsFactory {
public:
    std::unique_ptr<TerminalConnection> CreateConnection(platform::MessageTarget* owner) override {
        return std::make_unique<ChainConnection>(owner);
    }
    std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) override;
};

std::unique_ptr<TerminalScreen> Factory::CreateScreen(QWidget* frame) {
    return std::make_unique<EmulationScreen>(frame);
}

} // namespace

// Each call makes a new factory. It holds no state, and the parts it creates keep no pointer to
// it.
std::unique_ptr<TerminalPartsFactory> RealTerminalParts() {
    return std::make_unique<Factory>();
}

} // namespace talma
