#pragma once

// The bottom of the chain for serial sites, in place of WinsockDriver and
// TelnetLayer: the TerminalLayer sits right on it, and every byte goes both
// ways as it is (file transfers run over it unchanged).
//
// Open(site) opens the device the site's address names with the settings
// given before (speed, character format, flow control), for this program
// alone; the owner window gets WM_CONN_STATUS 1 at once, and 0 on Close or
// when the device goes away (unplugged, the other end closed), which is also
// said in a "Serial line" box. A device that cannot be opened is said in a
// box and posts nothing. Close releases the device. Blocks handed down while
// the line is closed are dropped, as are those waiting when it closes.

#include "Layer.h"

#include "platform/core/SerialLine.h"

#include <string>

namespace talma {

inline constexpr unsigned WM_SERIAL_EVENT = platform::WM_USER + 102; // 1126
inline constexpr char kSerialCaption[] = "Serial line";

class SerialDriver : public Layer {
public:
    static constexpr std::size_t kReceiveSize = DataBlock::kMaxLength;

    explicit SerialDriver(platform::MessageTarget* ownerWindow);
    ~SerialDriver() override;

    void SetSettings(const platform::SerialSettings& settings) { settings_ = settings; }
    const platform::SerialSettings& Settings() const { return settings_; }

    void Open(const SiteAddress& site) override;
    void Close(int how) override;
    void OnDownData() override;
    void OnUpData() override {}

    const std::string& Device() const { return device_; }

protected:
    std::intptr_t HandleMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

private:
    void ReadLine();
    void SendQueued();
    void Lost(const std::string& why);
    void DropSendQueue();
    void PostOwner(unsigned message, platform::WParam wParam);

    platform::SerialLine line_;
    platform::SerialSettings settings_;
    std::string device_;
    std::uint8_t buffer_[kReceiveSize];
};

} // namespace talma
