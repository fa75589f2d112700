#pragma once

// What the transfers need from the windows: the "Transfer Status" dialog or
// the main window's byte counters, the transfer-mode buttons, the file lists
// and a chance for the user interface to run. The shell implements it; tests
// install a fake. Until one is installed a quiet default does nothing and
// reports empty lists.

#include <cstdint>
#include <string>
#include <vector>

namespace orven {

// A local or remote copy shorter than the file it is to become: the user
// chooses to go on from its end, to transfer the whole file again, or to
// leave this file alone.
enum class ResumeChoice { Resume, Overwrite, Skip };

struct ResumeQuestion {
    bool upload = false;
    std::string localPath; // for a download: the partial file or the target
    std::string remoteName;
    std::uint64_t have = 0;  // bytes already there
    std::uint64_t whole = 0; // bytes of the whole file
    // The copy is known to be the beginning of this file (a ".part", or a
    // copy written after the other side's file last changed): Resume is
    // offered first. Otherwise a shorter copy may be another file
    // altogether, and Overwrite comes first.
    bool beginning = false;
};

class TransferView {
public:
    virtual ~TransferView() = default;

    // The status dialog (HASH on): opened over the main window with the
    // progress text; a bar towards expectedSize when it is above 0.
    virtual void openTransferStatus(const std::string& progressText,
                                    std::uint64_t expectedSize) = 0;
    // The running byte count: the dialog's counter when it is open, else the
    // main window's send or receive counter. total < 0 clears the counter.
    virtual void showByteCount(bool sending, std::int64_t total) = 0;
    virtual void closeTransferStatus() = 0;

    // Lets pending events run (the dialog's Cancel, timers, painting).
    virtual void yield() = 0;

    // The transfer-mode radio buttons follow the mode ('A', 'I', 'L').
    virtual void showTransferMode(char mode) = 0;

    // A stop box captioned "Transfer" (write errors of a download).
    virtual void transferErrorBox(const std::string& text) = 0;

    // The selected entries of the local or remote file list, in list order.
    virtual std::vector<std::string> selectedFiles(bool remote) = 0;
    virtual void addLocalFile(const std::string& name) = 0;
    virtual void listLocalDirectory() = 0;
    // Fetches the remote listing again (a fresh LIST, never the cache).
    virtual void refreshRemoteDirectory() = 0;
    // The current remote directory as the last PWD reported it.
    virtual std::string remoteDirectory() = 0;

    // "Resume / Overwrite / Skip" for a file a transfer broke off. Without
    // windows the whole file is transferred, as it always was.
    virtual ResumeChoice askResume(const ResumeQuestion&) { return ResumeChoice::Overwrite; }
};

TransferView& transferView();
// For the calling thread (other threads start with the quiet default).
void setTransferView(TransferView* view); // nullptr restores the default

} // namespace orven
