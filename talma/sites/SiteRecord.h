#pragma once

// One site of the site lists: a display name, a host and a port. The three
// texts are fixed 51-byte fields (at most 50 characters and the terminating
// zero) because that is how they lie in the site-list file.

#include "platform/core/SerialLine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace talma {

inline constexpr int kSiteTextSize = 51;   // bytes per text field, NUL included
inline constexpr int kSiteTextLength = 50; // characters kept
inline constexpr std::int32_t kTelnetPort = 23;
inline constexpr std::int32_t kSshPort = 22;

// How a site is reached. Telnet is what the site-list file knows; the other
// protocols and the user name live in a side file beside it (SiteProtocols).
enum class SiteProtocol { Telnet, Ssh, Serial };

// The character set a site's session is decoded and encoded in. Default
// leaves it to the emulation module, as for every site stored before there
// was a choice.
enum class SiteCharacterSet { Default, Utf8, Cp437, Latin1 };

// "UTF-8", "CP437", "LATIN-1" (the names the emulation modules know); empty
// for Default.
const char* CharacterSetName(SiteCharacterSet set);
// What the dialogs show for it: "UTF-8", "CP437", "Latin-1", "(default)".
const char* CharacterSetText(SiteCharacterSet set);
// The set a name stands for, without regard to case; Default for any other.
SiteCharacterSet CharacterSetFromName(std::string_view name);

class SiteRecord {
public:
    static constexpr std::uint16_t kStreamType = 2701;

    // All bytes zero, port 0: whoever makes one for the user sets the port.
    SiteRecord() = default;
    SiteRecord(std::string_view name, std::string_view address, std::int32_t port);

    void Assign(const SiteRecord& other) { *this = other; }

    std::string Name() const { return name_; }
    std::string Address() const { return address_; }
    std::string Reserved() const { return reserved_; }
    std::int32_t Port() const { return port_; }
    std::int32_t ReservedNumber() const { return reservedNumber_; }

    // Texts are cut to 50 characters (bytes) and at an embedded zero.
    void SetName(std::string_view name) { name_ = Clip(name); }
    void SetAddress(std::string_view address) {
        address_ = Clip(address);
        device_.clear();
    }
    void SetReserved(std::string_view text) { reserved_ = Clip(text); }
    void SetPort(std::int32_t port) { port_ = port; }
    void SetReservedNumber(std::int32_t n) { reservedNumber_ = n; }

    // Not part of the record's file layout.
    SiteProtocol Protocol() const { return protocol_; }
    void SetProtocol(SiteProtocol p) { protocol_ = p; }
    std::string User() const { return user_; }
    void SetUser(std::string_view user) { user_ = Clip(user); }
    // The emulation module's file name for this site (no directory); empty:
    // the one chosen for the program.
    std::string Emulation() const { return emulation_; }
    void SetEmulation(std::string_view fileName) { emulation_ = std::string(fileName); }
    SiteCharacterSet CharacterSet() const { return charset_; }
    void SetCharacterSet(SiteCharacterSet set) { charset_ = set; }
    // A serial site's device ("/dev/serial/by-id/..."), whole: the address
    // field keeps its first 50 characters for the record.
    std::string Device() const { return device_.empty() ? address_ : device_; }
    void SetDevice(std::string_view path) {
        device_ = std::string(path.substr(0, kMaxDeviceLength));
        address_ = Clip(path);
    }
    static constexpr std::size_t kMaxDeviceLength = 255;
    // The serial line's settings.
    const platform::SerialSettings& Serial() const { return serial_; }
    void SetSerial(const platform::SerialSettings& s) { serial_ = s; }
    // An SSH site's forwarding: the agent (off unless set), and local (-L)
    // and remote (-R) forwards as "[bind:]port:host:hostport" separated by
    // blanks.
    bool AgentForwarding() const { return agentForwarding_; }
    void SetAgentForwarding(bool on) { agentForwarding_ = on; }
    const std::string& LocalForwards() const { return localForwards_; }
    void SetLocalForwards(std::string_view f) { localForwards_ = std::string(f); }
    // Hosts an SSH site is reached through, as ProxyJump writes them
    // ("[user@]host[:port],..."); empty: what ~/.ssh/config says.
    const std::string& JumpHosts() const { return jumpHosts_; }
    // Seconds of quiet after which an SSH site sends the protocol's
    // keep-alive; 0: what ~/.ssh/config says.
    int KeepAliveSeconds() const { return keepAliveSeconds_; }
    void SetKeepAliveSeconds(int s) { keepAliveSeconds_ = s; }
    void SetJumpHosts(std::string_view j) { jumpHosts_ = std::string(j); }
    const std::string& RemoteForwards() const { return remoteForwards_; }
    void SetRemoteForwards(std::string_view f) { remoteForwards_ = std::string(f); }

    bool operator==(const SiteRecord&) const = default;

    static std::string Clip(std::string_view text);

private:
    std::string name_;
    std::string address_;
    std::string reserved_;
    std::int32_t port_ = 0;
    std::int32_t reservedNumber_ = 0;
    SiteProtocol protocol_ = SiteProtocol::Telnet;
    std::string user_;
    std::string emulation_;
    SiteCharacterSet charset_ = SiteCharacterSet::Default;
    platform::SerialSettings serial_;
    std::string device_;
    bool agentForwarding_ = false;
    std::string localForwards_;
    std::string remoteForwards_;
    std::string jumpHosts_;
    int keepAliveSeconds_ = 0;
};

// A site made for the user (New, the command line): empty, telnet port.
inline SiteRecord NewUserSite() {
    SiteRecord site;
    site.SetPort(kTelnetPort);
    return site;
}

} // namespace talma
