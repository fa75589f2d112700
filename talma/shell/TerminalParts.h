#pragma once

// What the main window needs of the connection chain and of the screen
// window. The program builds the real chain and the emulation window behind
// these (RealTerminalParts); tests put recorders in their place.

#include "platform/core/MessageTarget.h"
#include "platform/ui/VirtualKeys.h"
#include "sites/SiteRecord.h"
#include "transfer/SessionTransfer.h"

#include <QFont>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace talma {

// The font character set of the OEM set (code page 437).
inline constexpr int kOemCharSet = 255;

// The top of the layer chain, as the main window uses it.
class TerminalConnection {
public:
    virtual ~TerminalConnection() = default;
    virtual void Open(const SiteRecord& site) = 0;
    virtual void Close(int how) = 0;
    virtual void SendData(const char* data, std::size_t count) = 0;
    // Up to the first NUL.
    virtual void SendText(const char* text) = 0;
    // A short string (at most 255 characters); a NUL inside ends it.
    virtual void SendString(std::string_view s) = 0;
    // Received bytes waiting in the terminal layer's stream.
    virtual std::uint32_t Available() = 0;
    virtual std::size_t Read(char* buffer, std::size_t n) = 0;
    virtual void SetTerminalType(const std::string& name) = 0;
    // Names for the host's successive terminal-type requests, most capable
    // first; the first is the one protocols that ask once are told.
    virtual void SetTerminalTypes(const std::vector<std::string>& names) {
        SetTerminalType(names.empty() ? std::string() : names.front());
    }
    // The "Report window size" switch: whether the host may be told the
    // screen's size (telnet's NAWS; SSH always tells it).
    virtual void SetReportWindowSize(bool on) {}
    // The site's character set (EMULATION_CHARSET_*): a UTF-8 site's telnet
    // session asks for 8-bit (binary) mode both ways.
    virtual void SetCharacterSet(const std::string& charset) {}
    // What file transfers use of the chain; none where transfers cannot run.
    virtual TransferLink* Transfers() { return nullptr; }
    // The screen's columns and lines, for protocols that tell the host.
    virtual void SetScreenSize(int cols, int rows) {}
    // The keep-alive of a protocol that has one of its own (SSH's global
    // request); false when the connection's protocol has none, and the
    // caller sends its keep-alive keys instead.
    virtual bool SendKeepAlive() { return false; }
};

// The terminal screen window, as the main window uses it.
class TerminalScreen {
public:
    virtual ~TerminalScreen() = default;
    virtual QWidget* Widget() = 0;
    virtual void SetReplyTarget(TerminalConnection* connection) = 0;
    virtual void Receive(const char* data, std::size_t count) = 0;
    // Non-zero when the emulation handled the key.
    virtual int KeyDown(platform::ui::KeyMessage& message) = 0;
    // 2 when the emulation took the character and nothing is to be sent.
    virtual int MapChar(platform::ui::KeyMessage& message) = 0;
    virtual bool CopySelection() = 0;
    // The host asked for pasted text between ESC [ 200 ~ and ESC [ 201 ~.
    virtual bool BracketedPaste() { return false; }
    virtual void SelectEmulation() = 0;
    virtual std::string GetEmulationName() = 0;
    // The file of the module running, without directory; empty when none.
    virtual std::string EmulationFile() { return {}; }
    // Runs the module of that file (in the module directory) for a session,
    // unless it runs already; the program's own choice of module stays as
    // it is. False when it could not be loaded: the module that ran before
    // runs on.
    virtual bool UseEmulation(const std::string& fileName) { return false; }
    // The session's character set ("UTF-8", "CP437", "LATIN-1"); empty
    // gives the module its own again.
    virtual void SetCharacterSet(const std::string& name) {}
    // The set the module says it works in; empty when it does not say.
    virtual std::string SessionCharacterSet() { return {}; }
    // Receives the title the host gives the window (empty: it has none).
    virtual void SetTitleHandler(std::function<void(const QString& title)> handler) {}
    // Asked when the host wants another width (80 or 132 columns): true
    // when the window can show it and the screen is to take it.
    virtual void SetColumnsHandler(std::function<bool(int columns)> handler) {}
    // What the host is told on its successive terminal-type requests: the
    // module's list where it gives one, else its name.
    virtual std::vector<std::string> TerminalTypes() { return {GetEmulationName()}; }
    virtual int Rows() const = 0;
    virtual int Cols() const = 0;
    // Sets the grid; values the screen cannot hold are clamped to its limits.
    virtual void SetScreenSize(int cols, int rows) = 0;
    virtual QFont FontDescription() const = 0;
    // The font's character set (kOemCharSet: code page 437).
    virtual int FontCharSet() const = 0;
    // A new face and style in the given character set, fitted to area.
    virtual void SetFont(const QFont& description, int charSet, const QRect& area) = 0;
    virtual void SetVerticalScrollBar(bool on) = 0;
    // Fits the window into a frame of this size (whole character cells and a
    // font to match) and returns the outer size it took.
    virtual QSize FitTo(const QSize& frame) = 0;
    // Resizing changes the screen's rows and columns rather than the font.
    virtual void SetResizeChangesScreen(bool on) {}
    // The font's cell height while resizing changes the screen, and the one
    // it started with.
    virtual int FontSize() const { return 0; }
    virtual int StartFontSize() const { return 0; }
    virtual void SetFontSize(int pixels) {}
    // Makes the font again at the size set, the grid as it is.
    virtual void RefitFont() {}
    // One cell, in pixels.
    virtual QSize CellSize() const { return QSize(); }
    // The outer size that shows cols x rows cells with the font as it is.
    virtual QSize SizeFor(int cols, int rows) const { return QSize(); }
    // The face drawn (the system's substitute for one not installed).
    virtual QString DrawnFamily() const { return FontDescription().family(); }
    // Reads again what Options sets of the screen window (scroll-back,
    // cursor, word characters).
    virtual void ReadSettings() {}
    // The module running is an xterm-class one (version 2).
    virtual bool Version2Module() const { return false; }
};

class TerminalPartsFactory {
public:
    virtual ~TerminalPartsFactory() = default;
    // owner receives the connection's status messages and WM_TERM_DATA.
    virtual std::unique_ptr<TerminalConnection>
    CreateConnection(platform::MessageTarget* owner) = 0;
    virtual std::unique_ptr<TerminalScreen> CreateScreen(QWidget* frame) = 0;
};

// The real chain (WinsockDriver, TelnetLayer, TerminalLayer) and the
// emulation window.
std::unique_ptr<TerminalPartsFactory> RealTerminalParts();

} // namespace talma
