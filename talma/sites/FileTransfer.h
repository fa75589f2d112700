#pragma once

// The upload and download commands: both end in the main window's
// TransferHook, which runs the transfer. Upload first lets the user pick the
// files, in an open-file dialog titled with the protocol's name.

#include <functional>
#include <string>
#include <vector>

namespace talma {

// What the main window offers the transfer commands.
class TransferClient {
public:
    virtual ~TransferClient() = default;
    // direction 'U' or 'D'; the chosen files (none for a download). False
    // when no transfer started (the reason was shown).
    virtual bool TransferHook(char direction, const std::vector<std::string>& files) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

// The open-file dialog the upload asks for.
struct UploadFileRequest {
    std::string title; // the protocol name
    std::string filterName = "All files";
    std::string filterPattern = "*.*";
    std::string defaultExtension = "*";
    bool mustExist = true;
    bool multiple = true;
};

// Shows the dialog; the chosen files, none when the user cancelled.
using UploadFileChooser = std::function<std::vector<std::string>(const UploadFileRequest&)>;

// Upload (1520): when the user picks files, TransferHook('U', files) and,
// when it started, the status text "Uploading". Returns whether it started.
bool StartUpload(const std::string& protocol, const UploadFileChooser& choose,
                 TransferClient& client);

// Download (1510): TransferHook('D', none) and, when it started, the status
// text "Downloading". Returns whether it started.
bool StartDownload(TransferClient& client);

} // namespace talma
