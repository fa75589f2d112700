#pragma once

// One file each way with what today's servers offer beyond the transfer
// itself: the size before a download (SIZE), the modification time carried
// over (MDTM after a download, MFMT after an upload), and a transfer that
// broke off taken up where it stopped (REST before RETR or STOR, or APPE).
// The server's FEAT decides what is sent; a server without FEAT gets the
// transfer as it always was.

#include "control/FileFacts.h"
#include "control/FtpSession.h"
#include "transfer/TransferView.h"
#include "transfer/Transfers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orven {

// What happens to a shorter copy that is already there: the user is asked,
// or (unattended) it is resumed or transferred whole without a question.
enum class ResumePolicy { Ask, Resume, Overwrite };
ResumePolicy& resumePolicy();

// What was learned and decided before a download.
struct DownloadPlan {
    RemoteFileFacts facts;
    // The partial file ("<name>.part") or the target itself when it is
    // shorter than the server's file; "" when there is none.
    std::string shorterCopy;
    std::uint64_t shorterSize = 0;
    ResumeChoice choice = ResumeChoice::Overwrite; // when shorterCopy is set
    // Resuming (the policy says so) a local copy as long as the server's
    // file: there is nothing left to fetch.
    bool alreadyWhole = false;
};

// FEAT (once per connection), then, as the server offers them, TYPE for the
// mode, SIZE and MDTM of remoteName; a shorter copy beside localPath for a
// binary transfer, and the policy's answer for it (asked when the policy
// says so). mode is the mode the transfer will use.
// known: what the listing of a tree told of the file (its size; a machine
// listing's UTC time), used instead of SIZE and MDTM for a binary transfer.
DownloadPlan planDownload(FtpSession& connection, const std::string& remoteName,
                          const std::string& localPath, char& mode,
                          const RemoteFileFacts* known = nullptr);

// receiveFile of "RETR remoteName" into localPath as planned; the server's
// time on the file when it arrived whole and KEEPTIME is on.
TransferOutcome runDownload(FtpSession& connection, const DownloadPlan& plan,
                            const std::string& remoteName, const std::string& localPath, char mode,
                            const TransferReport& report = interactiveReport());

struct UploadPlan {
    std::uint64_t localSize = 0;
    std::uint64_t remoteSize = 0;           // of the copy on the server
    bool remoteExists = false;              // SIZE found the name on the server
    std::optional<std::int64_t> remoteTime; // its MDTM, when the caller asks itself
    bool shorterRemote = false;
    bool restStream = false; // resumed with REST and STOR, else with APPE
    bool setTime = false;    // MFMT afterwards
    ResumeChoice choice = ResumeChoice::Overwrite;
};

// FEAT, then as offered TYPE and SIZE of remoteName: a shorter copy on the
// server is resumed, overwritten or skipped as the policy decides.
// policyDecides false: the caller asks about a copy that is there itself;
// the plan then only tells what the server has (its size, and its MDTM as
// offered) and leaves shorterRemote unset.
UploadPlan planUpload(FtpSession& connection, const std::string& localPath,
                      const std::string& remoteName, char& mode, bool policyDecides = true);

// sendFile of localPath as remoteName as planned ("STOR", or "APPE" / REST
// and "STOR" to resume; a refused APPE sends the whole file with STOR); MFMT
// with the local time when the upload completed.
TransferOutcome runUpload(FtpSession& connection, const UploadPlan& plan,
                          const std::string& localPath, const std::string& remoteName, char mode,
                          const TransferReport& report = interactiveReport());

} // namespace orven
