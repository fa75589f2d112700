/*
 * Hands a transfer to the client, setting the status text once TransferHook has returned.
 */
#include "FileTransfer.h"

namespace talma {

bool StartUpload(const std::string& protocol, const UploadFileChooser& choose,
                 TransferClient& client) {
    UploadFileRequest request;
    request.title = protocol;
    // An empty chooser counts as a cancelled dialog; calling it would throw
    // std::bad_function_call.
    const std::vector<std::string> files = choose ? choose(request) : std::vector<std::string>{};
    if (files.empty()) {
        return false;
    }
    client.TransferHook('U', files);
    client.SetStatusText("Uploading");
    return true;
}

void StartDownload(TransferClient& client) {
    client.TransferHook('D', {});
    client.SetStatusText("Downloading");
}

} // namespace talma
