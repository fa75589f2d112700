/*
 * Asks the client to start an upload or download and sets the status text only after its hook
 * reports a start.
 */
#include "FileTransfer.h"

namespace talma {

bool StartUpload(const std::string& protocol, const UploadFileChooser& choose,
                 TransferClient& client) {
    UploadFileRequest request;
    request.title = protocol;
    // Calling an empty std::function throws, so a missing chooser counts as a cancelled choice.
    const std::vector<std::string> files = choose ? choose(request) : std::vector<std::string>{};
    if (files.empty()) {
        return false;
    }
    if (!client.TransferHook('U', files)) {
        return false;
    }
    client.SetStatusText("Uploading");
    return true;
}

bool StartDownload(TransferClient& client) {
    if (!client.TransferHook('D', {})) {
        return false;
    }
    client.SetStatusText("Downloading");
    return true;
}

} // namespace talma
