// The site-list reader on arbitrary bytes: it must never crash, and whatever
// it accepts must survive being written and read again unchanged.

#include "sites/SiteList.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto list = talma::DecodeSiteList(std::span(data, size));
    if (!list) {
        return 0;
    }
    if (list->Count() > list->Limit()) {
        std::abort();
    }
    const auto bytes = talma::EncodeSiteList(*list);
    const auto again = talma::DecodeSiteList(bytes);
    if (!again || again->Items() != list->Items() || again->Limit() != list->Limit() ||
        again->Delta() != list->Delta() || talma::EncodeSiteList(*again) != bytes) {
        std::abort();
    }
    return 0;
}
