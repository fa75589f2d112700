#include "ResumeTransfers.h"

#include "CommandGuard.h"
#include "Transfers.h"

#include "platform/core/LocalFiles.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <strings.h>

#include <cctype>

namespace orven {

namespace {

// Whether anything may be asked before the transfer; when not, the transfer
// itself refuses and says why.
bool mayAsk(const FtpSession& s, const std::string& name) {
    return s.ctrlSocket() != -1 && s.connected() && !s.busy() && !hasLineBreak(name);
}

// What the server offers for a transfer: read (FEAT) only when the host
// type was left to detection or the profile asks for the extensions; a
// hand-set type keeps the plain exchange, which older servers expect.
const FtpFeatures& features(FtpSession& c) {
    static const FtpFeatures none;
    const SessionProfile& p = c.profile();
    if (p.hostType != kHostTypeAuto && !p.useExtensions) {
        return none;
    }
    return c.readFeatures(c.ctrlSocket());
}

// "REST STREAM" (RFC 3659): REST takes a byte offset for a stream transfer.
bool offersRestStream(const FtpFeatures& f) {
    for (const std::string& line : f.lines) {
        if (line.size() > 5 && strncasecmp(line.c_str(), "REST ", 5) == 0) {
            // The copy is put in capitals before the search, so "REST Stream" matches as well; the
            // stored feature line stays as the server sent it.
            std::string rest = line.substr(5);
            for (char& c : rest) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            if (rest.find("STREAM") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// size is written only when path is a regular file; otherwise the caller's value stays as it was.
bool regularFile(const std::string& path, std::uint64_t& size) {
    platform::FileStatus st;
    if (!platform::fileStatus(path, st) || !st.isRegular) {
        return false;
    }
    size = st.size;
    return true;
}

// A fixed policy answers without calling the view, so an unattended run does not stop here; only
// Ask reaches the user.
ResumeChoice decide(const ResumeQuestion& q) {
    switch (resumePolicy()) {
    case ResumePolicy::Resume:
        return ResumeChoice::Resume;
    case ResumePolicy::Overwrite:
        return ResumeChoice::Overwrite;
    case ResumePolicy::Ask:
        break;
    }
    return transferView().askResume(q);
}

// "%llu" needs unsigned long long, while std::uint64_t is unsigned long on some platforms.
unsigned long long ull(std::uint64_t n) {
    return static_cast<unsigned long long>(n);
}

} // namespace

// Callers set the policy through the returned reference; it then holds for every later plan in the
// process.
ResumePolicy& resumePolicy() {
    static ResumePolicy policy = ResumePolicy::Ask;
    return policy;
}

DownloadPlan planDownload(FtpSession& c, const std::string& remoteName,
                          const std::string& localPath, char& mode, const RemoteFileFacts* known) {
    DownloadPlan plan;
    if (!mayAsk(c, remoteName)) {
        return plan;
    }
    const FtpFeatures& f = features(c);
    const bool size = f.has("SIZE");
    const bool time = f.has("MDTM") && programOptions().keepTime != 0;
    if (!size && !time) {
        return plan;
    }
    // SIZE counts the bytes of the file in the current type: TYPE first.
    announceMode(c, mode, "RETR " + remoteName);
    // What the listing of a tree said of the file stands for SIZE and MDTM
    // in binary (a listing's size counts the file's bytes; only a machine
    // listing's time is given, being UTC): round trips fewer per file.
    const bool binary = known && mode != 'A';
    if (size) {
        if (binary && known->sizeKnown) {
            plan.facts.sizeKnown = true;
            plan.facts.size = known->size;
        } else {
            plan.facts.sizeKnown = remoteSize(c, remoteName, plan.facts.size);
        }
    }
    if (time) {
        if (binary && known->timeKnown) {
            plan.facts.timeKnown = true;
            plan.facts.modified = known->modified;
        } else {
            plan.facts.timeKnown = remoteModified(c, remoteName, plan.facts.modified);
        }
    }
    // Resuming needs the whole size and byte offsets: a binary transfer. A
    // copy as long as the server's or longer is never resumed onto.
    if (!plan.facts.sizeKnown || mode == 'A') {
        return plan;
    }
    bool beginning = false;
    for (const std::string& candidate : {partialFileName(localPath), localPath}) {
        std::uint64_t have = 0;
        if (regularFile(candidate, have) && have > 0 && have < plan.facts.size) {
            plan.shorterCopy = candidate;
            plan.shorterSize = have;
            // A partial file is one by its name; a copy under the target's
            // name only when it was written after the server's file changed.
            platform::FileStatus st;
            beginning = candidate != localPath ||
                        (plan.facts.timeKnown && platform::fileStatus(candidate, st) &&
                         st.modified > plan.facts.modified);
            break;
        }
    }
    std::uint64_t have = 0;
    if (plan.shorterCopy.empty() && resumePolicy() == ResumePolicy::Resume &&
        regularFile(localPath, have) && have == plan.facts.size) {
        plan.alreadyWhole = true;
    }
    if (!plan.shorterCopy.empty()) {
        plan.choice = decide(
            {false, plan.shorterCopy, remoteName, plan.shorterSize, plan.facts.size, beginning});
    }
    return plan;
}

TransferOutcome runDownload(FtpSession& c, const DownloadPlan& plan, const std::string& remoteName,
                            const std::string& localPath, char mode, const TransferReport& report) {
    if (plan.alreadyWhole) {
        logMessagef("%s is already complete (%llu bytes): nothing to fetch", localPath.c_str(),
                    ull(plan.facts.size));
        TransferOutcome whole;
        whole.replyClass = 2;
        return whole;
    }
    TransferRequest r = transferRequest("RETR " + remoteName, localPath, mode);
    r.report = report;
    r.sizeKnown = plan.facts.sizeKnown;
    r.knownSize = plan.facts.size;
    const bool partial = !plan.shorterCopy.empty() && plan.shorterCopy != localPath;
    if (!plan.shorterCopy.empty() && plan.choice == ResumeChoice::Resume) {
        logMessagef("resuming %s at byte %llu of %llu", plan.shorterCopy.c_str(),
                    ull(plan.shorterSize), ull(plan.facts.size));
        r.resumeFrom = plan.shorterCopy;
        r.restartAt = plan.shorterSize;
    } else if (partial) {
        // The whole file again, into the partial file that is already there.
        r.resumeFrom = plan.shorterCopy;
        r.restartAt = 0;
    }
    const TransferOutcome out = receiveFile(c, r);
    if (out.complete() && plan.facts.timeKnown &&
        !platform::setFileModified(localPath, plan.facts.modified)) {
        logMessagef("cannot set the time of %s", localPath.c_str());
    }
    return out;
}

UploadPlan planUpload(FtpSession& c, const std::string& localPath, const std::string& remoteName,
                      char& mode, bool policyDecides) {
    UploadPlan plan;
    // A file that cannot be read is refused by the transfer itself, before
    // anything is asked of the server.
    platform::FileStatus local;
    if (!mayAsk(c, remoteName) || !platform::fileStatus(localPath, local) || local.isDirectory ||
        !platform::FileReader(localPath).isOpen()) {
        return plan;
    }
    const FtpFeatures& f = features(c);
    // With STOU the server picks the name: nothing to ask about or to time.
    if (sessionOptions().stou) {
        return plan;
    }
    plan.setTime = f.has("MFMT") && programOptions().keepTime != 0;
    plan.restStream = offersRestStream(f);
    if (!f.has("SIZE") || !regularFile(localPath, plan.localSize) || plan.localSize == 0) {
        return plan;
    }
    announceMode(c, mode, localPath);
    if (mode == 'A' || !remoteSize(c, remoteName, plan.remoteSize)) {
        return plan;
    }
    plan.remoteExists = true;
    if (!policyDecides) {
        std::int64_t remoteTime = 0;
        if (f.has("MDTM") && remoteModified(c, remoteName, remoteTime)) {
            plan.remoteTime = remoteTime;
        }
        return plan;
    }
    if (plan.remoteSize > 0 && plan.remoteSize < plan.localSize) {
        plan.shorterRemote = true;
        // The server's copy is a beginning when it was written after the
        // local file last changed.
        std::int64_t remoteTime = 0;
        platform::FileStatus st;
        const bool beginning = f.has("MDTM") && remoteModified(c, remoteName, remoteTime) &&
                               platform::fileStatus(localPath, st) && remoteTime >= st.modified;
        plan.choice =
            decide({true, localPath, remoteName, plan.remoteSize, plan.localSize, beginning});
    }
    return plan;
}

TransferOutcome runUpload(FtpSession& c, const UploadPlan& plan, const std::string& localPath,
                          const std::string& remoteName, char mode, const TransferReport& report) {
    TransferOutcome out;
    auto send = [&](const std::string& command, std::uint64_t from, bool rest) {
        TransferRequest r = transferRequest(command, localPath, mode);
        r.report = report;
        r.sendFrom = from;
        r.restBeforeStore = rest;
        return sendFile(c, r);
    };
    if (plan.shorterRemote && plan.choice == ResumeChoice::Resume) {
        logMessagef("resuming the upload of %s at byte %llu of %llu", localPath.c_str(),
                    ull(plan.remoteSize), ull(plan.localSize));
        out = send((plan.restStream ? "STOR " : "APPE ") + remoteName, plan.remoteSize,
                   plan.restStream);
        const int code = c.lastReplyCode();
        if (!plan.restStream && out.replyClass == 0 &&
            (code == 500 || code == 502 || code == 504)) {
            logMessagef("the server does not append: %s is sent whole", localPath.c_str());
            out = send("STOR " + remoteName, 0, false);
        }
    } else {
        out = send("STOR " + remoteName, 0, false);
    }
    platform::FileStatus st;
    if (out.complete() && plan.setTime && platform::fileStatus(localPath, st)) {
        setRemoteModified(c, remoteName, st.modified);
    }
    return out;
}

} // namespace orven
