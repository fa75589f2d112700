#include "SiteRecord.h"

namespace talma {

SiteRecord::SiteRecord(std::string_view name, std::string_view address, std::int32_t port)
    : name_(Clip(name)), address_(Clip(address)), port_(port) {}

std::string SiteRecord::Clip(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    return std::string(text.substr(0, kSiteTextLength));
}

} // namespace talma
