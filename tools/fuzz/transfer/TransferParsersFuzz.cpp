// The texts a transfer reads from outside: the PASV reply, the size in a
// preliminary reply and the SIZE and MDTM answers (from the server), remote
// names turned into local names (from listings) and the unattended command
// line (from the user's script).

#include "control/FileFacts.h"
#include "transfer/DataAddress.h"
#include "transfer/LocalName.h"
#include "transfer/TransferFigures.h"
#include "transfer/UnattendedCommand.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const orven::PasvReply r = orven::parsePasvReply(text);
    if (r.status == orven::PasvReply::Ok &&
        r.port != std::uint16_t((r.numbers[4] & 0xFF) * 256u + r.numbers[5])) {
        std::abort();
    }

    // A time read back is the time written; a size is digits only.
    std::int64_t when = 0;
    if (orven::parseFactTime(text, when) && orven::formatFactTime(when) != text.substr(0, 14)) {
        std::abort();
    }
    std::uint64_t bytes = 0;
    if (orven::parseFactSize(text, bytes) &&
        text.find_first_not_of("0123456789\r\n ") != std::string_view::npos) {
        std::abort();
    }

    const std::uint64_t expected = orven::parseExpectedSize(text);
    (void)orven::transferPercentage(static_cast<std::int64_t>(size) * 1000, expected);

    orven::LocalNameRules rules;
    rules.hostType = size % 2 ? 6029 : 6000;
    rules.receiveUnique = true;
    rules.dosNames = size % 3 == 0;
    int calls = 0;
    rules.exists = [&calls](const std::string&) { return ++calls < 120; };
    const std::string local = orven::makeLocalName(text, rules);
    // Never a path, an option or a directory entry of its own; 8.3 (the
    // counter forms included) never longer than 12; a full name, numbered or
    // not, at most the 255 bytes a name on the disk may have.
    if (local.empty() || local == "." || local == ".." || local.front() == '-' ||
        local.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        local.size() > (rules.dosNames ? 12u : 255u)) {
        std::abort();
    }

    const orven::UnattendedCommand cmd = orven::parseUnattendedCommand(text);
    // A host with a colon is an IPv6 address, and only as written in brackets.
    if (cmd.error == orven::UnattendedCommand::None &&
        cmd.hostPart.find(':') != std::string::npos &&
        text.find("[" + cmd.hostPart + "]") == std::string_view::npos) {
        std::abort();
    }
    return 0;
}
