// The texts a transfer reads from outside: the PASV reply, the size in a
// preliminary reply and the SIZE and MDTM answers (from the server), remote
// names turned into local names (from listings) and the unattended command
// line (from the user's script) and the quick connect fields (typed, or
// a link from the desktop).

#include "control/FileFacts.h"
#include "transfer/DataAddress.h"
#include "transfer/LocalName.h"
#include "transfer/QuickConnect.h"
#include "transfer/TransferFigures.h"
#include "transfer/UnattendedCommand.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The code points in s, or -1 where s is not well-formed UTF-8 (overlong
// forms, surrogates and values beyond U+10FFFF included).
long utf8Length(std::string_view s) {
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    long count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80       ? 1
                                : c >> 5 == 6  ? 2
                                : c >> 4 == 14 ? 3
                                : c >> 3 == 30 ? 4
                                               : 0;
        if (len == 0 || s.size() - i < len) {
            return -1;
        }
        std::uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) {
                return -1;
            }
            cp = cp << 6 | (b & 0x3Fu);
        }
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return -1;
        }
        i += len;
    }
    return count;
}

} // namespace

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
    // Never a path, an option or a directory entry of its own; a full name,
    // numbered or not, at most the 255 bytes a name on the disk may have; a
    // UTF-8 name stays UTF-8, no character cut in two.
    if (local.empty() || local == "." || local == ".." || local.front() == '-' ||
        local.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
        local.size() > 255 ||
        (utf8Length(text.substr(0, text.find('\0'))) >= 0 && utf8Length(local) < 0)) {
        std::abort();
    }
    // 8.3, the counter forms included: one dot at most, eight characters
    // before it and three after, counted in code points where the name is
    // UTF-8 and in bytes where it is not.
    if (rules.dosNames) {
        const bool chars = utf8Length(local) >= 0;
        const auto units = [chars](std::string_view part) {
            return chars ? static_cast<std::size_t>(utf8Length(part)) : part.size();
        };
        const std::size_t dot = local.find('.');
        const std::string_view base = std::string_view(local).substr(0, dot);
        const std::string_view ext =
            dot == std::string::npos ? std::string_view() : std::string_view(local).substr(dot + 1);
        if (ext.find('.') != std::string_view::npos || units(base) > 8 || units(ext) > 3) {
            std::abort();
        }
    }

    const orven::UnattendedCommand cmd = orven::parseUnattendedCommand(text);
    // A host with a colon is an IPv6 address (and a zone), and only as
    // written in brackets; "-ascii" is taken out of the line wherever it
    // stands, between the brackets too.
    if (cmd.error == orven::UnattendedCommand::None &&
        cmd.hostPart.find(':') != std::string::npos &&
        (std::string_view(cmd.hostPart)
                 .substr(0, cmd.hostPart.find('%'))
                 .find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
         (text.find("-ascii") == std::string_view::npos &&
          text.find("[" + cmd.hostPart + "]") == std::string_view::npos))) {
        std::abort();
    }

    // The quick connect fields, one a line: a target has a host and a port
    // a connection can use, and its entry in the recent list reads back as
    // the same server.
    std::string_view fields[4];
    std::string_view rest = text;
    for (std::string_view& f : fields) {
        const std::size_t nl = rest.find('\n');
        f = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    const orven::QuickConnectTarget quick =
        orven::parseQuickConnect(fields[0], fields[1], fields[2], fields[3]);
    if (quick.error == orven::QuickConnectTarget::None) {
        if (quick.profile.host.empty() || quick.profile.port < 1 || quick.profile.port > 65535) {
            std::abort();
        }
        const orven::QuickConnectTarget again =
            orven::parseQuickConnect(orven::quickConnectEntry(quick), "", "", "");
        if (quick.profile.host.find_first_of("%[]") == std::string::npos &&
            (again.error != orven::QuickConnectTarget::None ||
             again.profile.host != quick.profile.host ||
             again.profile.port != quick.profile.port)) {
            std::abort();
        }
    }
    return 0;
}
