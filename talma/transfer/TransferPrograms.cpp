/*
 * Maps a protocol name to a TransferKind and turns the kind into an argument vector, one string
 * per argument, for starting the child. An empty vector means the kind has no program, so a caller
 * must test for it before using argv[0]. PlainFileName works apart from these, on a receive name
 * before it is put into a request.
 */
#include "TransferPrograms.h"

#include "platform/core/ProfileFile.h"

namespace talma {

TransferKind KindOfProtocol(std::string_view name) {
    struct Entry {
        const char* name;
        TransferKind kind;
    };
    static constexpr Entry kKinds[] = {{"Xmodem", TransferKind::Xmodem},
                                       {"Xmodem-1k", TransferKind::Xmodem1k},
                                       {"Ymodem", TransferKind::Ymodem},
                                       {"Zmodem", TransferKind::Zmodem}};
    for (const Entry& e : kKinds) {
        if (platform::equalsNoCase(name, e.name)) {
            return e.kind;
        }
    }
    return TransferKind::Unsupported;
}

std::vector<std::string> ReceiveCommand(TransferKind kind, const std::string& name) {
    // -R: restricted; -E: rename instead of refusing a name already there;
    // -v: progress lines on the error output.
    switch (kind) {
    case TransferKind::Zmodem:
        return {"rz", "-R", "-E", "-vv"};
    case TransferKind::Ymodem:
        return {"rb", "-R", "-E", "-vv"};
    // The name follows "--", so one such as "-c" is still read as a name.
    case TransferKind::Xmodem:
    case TransferKind::Xmodem1k:
        // The receiver takes 128- and 1024-byte blocks alike; CRC where the
        // sender agrees.
        return {"rx", "-R", "-E", "-vv", "-c", "--", name};
    case TransferKind::Unsupported:
        break;
    }
    return {};
}

// Only the ZMODEM branch looks at escapeControls; the other kinds ignore it.
std::vector<std::string> SendCommand(TransferKind kind, const std::vector<std::string>& files,
                                     bool escapeControls) {
    std::vector<std::string> argv;
    switch (kind) {
    case TransferKind::Zmodem:
        argv = {"sz", "-vv"};
        if (escapeControls) {
            argv.push_back("-e");
        }
        break;
    case TransferKind::Ymodem:
        argv = {"sb", "-vv"};
        break;
    case TransferKind::Xmodem:
        argv = {"sx", "-vv"};
        break;
    case TransferKind::Xmodem1k:
        // -k asks for 1024-byte blocks.
        argv = {"sx", "-vv", "-k"};
        break;
    case TransferKind::Unsupported:
        return {};
    }
    // A file name is never taken for an option.
    argv.push_back("--");
    // Extra files are dropped: Xmodem with {a, b} gives sx -vv -- a. An empty list leaves the
    // command ending in "--".
    if (SendsOneFile(kind)) {
        if (!files.empty()) {
            argv.push_back(files.front());
        }
    } else {
        argv.insert(argv.end(), files.begin(), files.end());
    }
    return argv;
}

std::string PlainFileName(std::string_view typed) {
    // "docs/a.txt" gives "a.txt", and "docs/" gives an empty name.
    const std::size_t slash = typed.find_last_of('/');
    std::string name(slash == std::string_view::npos ? typed : typed.substr(slash + 1));
    if (name == "." || name == "..") {
        name.clear();
    }
    return name;
}

} // namespace talma
