// The site-list readers on arbitrary bytes: they must never crash, whatever
// they accept must survive being written and read again unchanged, and what
// the strict reader accepts the salvaging one reads the same.

#include "sites/SiteList.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

bool sameList(const talma::SiteList& a, const talma::SiteList& b) {
    return a.Items() == b.Items() && a.Limit() == b.Limit() && a.Delta() == b.Delta();
}

void roundTrip(const talma::SiteList& list) {
    if (list.Count() > list.Limit()) {
        std::abort();
    }
    const auto bytes = talma::EncodeSiteList(list);
    const auto again = talma::DecodeSiteList(bytes);
    if (!again || !sameList(*again, list) || talma::EncodeSiteList(*again) != bytes) {
        std::abort();
    }
    const auto salvaged = talma::SalvageSiteList(bytes);
    if (!salvaged || !salvaged->whole || salvaged->unreadItems != 0 ||
        !sameList(salvaged->list, list)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto strict = talma::DecodeSiteList(std::span(data, size));
    const auto salvaged = talma::SalvageSiteList(std::span(data, size));
    if (strict) {
        if (!salvaged || salvaged->list.Items() != strict->Items()) {
            std::abort();
        }
        roundTrip(*strict);
    }
    if (salvaged) {
        if (salvaged->unreadItems > 0 && salvaged->whole) {
            std::abort();
        }
        roundTrip(salvaged->list);
    }
    return 0;
}
