#pragma once

// Which transfer program runs for a protocol and a direction, and with what
// arguments. The programs are the lrzsz ones: sz/rz (ZMODEM), sb/rb
// (YMODEM), sx/rx (XMODEM). Receivers always run in restricted mode, in the
// download folder: no absolute names, no parent references, no existing file
// changed (a name already there is renamed), a failed file removed.

#include <string>
#include <string_view>
#include <vector>

namespace talma {

enum class TransferKind { Xmodem, Xmodem1k, Ymodem, Zmodem, Unsupported };

// The protocol dialog's names, without regard to case; Telink and anything
// unknown are Unsupported.
TransferKind KindOfProtocol(std::string_view name);

// XMODEM carries no file name, so the receiver needs one.
inline bool NeedsReceiveName(TransferKind kind) {
    return kind == TransferKind::Xmodem || kind == TransferKind::Xmodem1k;
}
// XMODEM sends one file.
inline bool SendsOneFile(TransferKind kind) {
    return NeedsReceiveName(kind);
}

// The program and its arguments; empty for Unsupported. escapeControls asks
// the ZMODEM sender to escape every control character, for a link that is
// not 8-bit clean.
std::vector<std::string> ReceiveCommand(TransferKind kind, const std::string& name = {});
std::vector<std::string> SendCommand(TransferKind kind, const std::vector<std::string>& files,
                                     bool escapeControls);

// The Debian package that holds the programs.
inline constexpr char kTransferPackage[] = "lrzsz";

// A typed receive name reduced to a plain name in the download folder: the
// part after the last slash; empty when nothing usable is left ("", ".",
// "..").
std::string PlainFileName(std::string_view typed);

} // namespace talma
