/*
 * Keeps the protocol name as free text; matching it to the offered names is a separate step.
 */
#include "ProtocolChoice.h"

#include "platform/core/ProfileFile.h"

namespace talma {

std::string LoadProtocolName(const platform::ProfileFile& ini) {
    std::string name;
    ini.readString("TALMA", "Protocol", "Zmodem", name, kProtocolNameLength + 1);
    return name;
}

bool SaveProtocolName(platform::ProfileFile& ini, std::string_view name) {
    return ini.writeString("TALMA", "Protocol", name);
}

int FindProtocol(std::string_view name) {
    for (std::size_t i = 0; i < kProtocolNames.size(); ++i) {
        const std::string_view entry = kProtocolNames[i];
        // "zmo" gives 3. "Xmodem" gives 0, as it comes before "Xmodem-1k", and an empty name
        // matches the first entry.
        if (entry.size() >= name.size() &&
            platform::equalsNoCase(entry.substr(0, name.size()), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace talma
