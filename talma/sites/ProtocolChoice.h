#pragma once

// The file-transfer protocol name: the Protocol key of [TALMA] and the five
// names the protocol dialog offers.

#include <array>
#include <string>
#include <string_view>

namespace platform {
class ProfileFile;
}

namespace talma {

inline constexpr std::array<const char*, 5> kProtocolNames = {"Xmodem", "Xmodem-1k", "Ymodem",
                                                              "Zmodem", "Telink"};
inline constexpr int kProtocolNameLength = 30; // characters read from the settings

std::string LoadProtocolName(const platform::ProfileFile& ini); // default "Zmodem"
bool SaveProtocolName(platform::ProfileFile& ini, std::string_view name);

// The first of the names that begins with name, without regard to case; -1
// when none does.
int FindProtocol(std::string_view name);

} // namespace talma
