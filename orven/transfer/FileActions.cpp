/*
 * Turns the user's choice of files into transfers, one after another: entries selected in the
 * view, a typed name, dropped paths, or a list meant for a given folder. getOneFile and putOneFile
 * settle the names, ask the user where needed, have a plan made and run it. The loops around them
 * collect the failures and stop on a cancel or a lost connection. A result of 2 stands for a
 * finished transfer and also for a file the user skipped, so skipped files are not reported as
 * failures. receiveIntoFolder plans and runs its downloads itself and returns the paths that
 * arrived.
 */
#include "FileActions.h"

#include "LocalName.h"
#include "ResumeTransfers.h"
#include "TransferLog.h"
#include "TransferView.h"
#include "Transfers.h"

#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <algorithm>
#include <cstdio>

namespace orven {

namespace {

constexpr std::size_t kMaxSelected = 1024;

// Said once, after the rest went: which files to move again.
void reportFailures(const std::vector<std::string>& failed, unsigned count, const char* what) {
    if (failed.empty()) {
        return;
    }
    // The box stays readable with many failures: of 13, ten are named and the last line says "...
    // and 3 more".
    constexpr std::size_t kNamed = 10;
    std::string text =
        std::to_string(failed.size()) + " of " + std::to_string(count) + " files " + what + ":";
    for (std::size_t i = 0; i < failed.size() && i < kNamed; ++i) {
        text += "\n" + failed[i];
    }
    if (failed.size() > kNamed) {
        text += "\n... and " + std::to_string(failed.size() - kNamed) + " more";
    }
    logMessagef("%zu of %u files %s", failed.size(), count, what);
    messageBox(text, MB_OK);
}

// Sends the files in turn: one that fails does not stop the rest; a
// cancelled transfer or a lost connection does.
void sendEach(FtpSession& s, const std::vector<std::string>& paths) {
    const unsigned n = static_cast<unsigned>(paths.size());
    std::vector<std::string> failed;
    for (unsigned i = 0; i < n; ++i) {
        // Any result but 2 counts as failed, and it is recorded before the stop test, so the file
        // during which the user cancelled is named too.
        if (putOneFile(s, paths[i], i + 1, n) != 2) {
            failed.push_back(paths[i]);
        }
        if (s.cancelRequested() || !s.connected()) {
            break;
        }
        transferView().yield();
    }
    // n is the size of the whole list even after an early end. "2 of 9" therefore does not mean
    // that seven were sent: files never tried are not named.
    reportFailures(failed, n, "were not sent");
}

std::vector<std::string> selection(bool remote) {
    std::vector<std::string> entries = transferView().selectedFiles(remote);
    if (entries.size() > kMaxSelected) {
        entries.resize(kMaxSelected);
    }
    return entries;
}

} // namespace

std::string entryName(const std::string& entry) {
    // An entry without information is the name itself, blanks and all;
    // with it, only the padding to 12 goes (a longer name was not padded).
    const std::size_t sep = entry.find("\t| ");
    // Without a separator sep is npos, and substr then copies the whole entry.
    std::string name = entry.substr(0, sep);
    // "a.txt" padded to 12 characters loses its seven blanks. A 13-character name that ends in a
    // blank keeps it, as the blank belongs to the name.
    while (sep != std::string::npos && name.size() <= 12 && !name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

std::string makeLocalName(std::string_view remoteName) {
    // The rules are filled in from the current settings on each call, so a changed option counts
    // from the next file.
    LocalNameRules rules;
    rules.hostType = currentProfile().hostType;
    rules.receiveUnique = sessionOptions().recu != 0;
    rules.dosNames = programOptions().dosNames != 0;
    rules.exists = [](const std::string& name) { return platform::fileExists(name); };
    return makeLocalName(remoteName, rules);
}

// Gives the reply class of the transfer, 2 when the user skips the file, and 0 when the replace
// question is cancelled. madeNow and stopped may be null: then names are not checked against
// earlier files, and a cancel shows only as 0.
int getOneFile(FtpSession& s, const std::string& remoteName, unsigned number, unsigned count,
               std::set<std::string>* madeNow, bool* stopped) {
    std::string localName = makeLocalName(remoteName);
    if (sessionOptions().prompt) {
        helpContext = 630;
        if (!askText(&localName, "Enter local file name for %s:", remoteName.c_str())) {
            logMessage("cancelled");
            return 2;
        }
    }
    const auto exists = [](const std::string& name) { return platform::fileExists(name); };
    const bool clash = madeNow && madeNow->count(localName);
    if (clash) {
        // Two remote names can lead to the same local name. The second gets a free one instead of
        // the replace question, since a Yes would destroy what was just received. Names in madeNow
        // count as taken even when no such file exists.
        const std::string other = numberedName(localName, [&](const std::string& name) {
            return exists(name) || madeNow->count(name) != 0;
        });
        logMessagef("%s was received earlier in this selection; %s goes to %s", localName.c_str(),
                    remoteName.c_str(), other.c_str());
        localName = other;
    }
    char mode = transferMode();
    const DownloadPlan plan = planDownload(s, remoteName, localName, mode);
    if (!plan.shorterCopy.empty()) {
        // The question about the shorter copy stands for the one below.
        if (plan.choice == ResumeChoice::Skip) {
            logMessagef("%s skipped: %s is kept", remoteName.c_str(), plan.shorterCopy.c_str());
            return 2;
        }
    } else if (!clash && exists(localName)) {
        char text[512];
        // Long names are cut to fit the buffer, which shortens only the question.
        std::snprintf(text, sizeof text, "%s already exists.\nReplace it with %s?",
                      localName.c_str(), remoteName.c_str());
        const int answer = messageBox(text, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDNO) {
            logMessagef("%s skipped: %s exists", remoteName.c_str(), localName.c_str());
            return 2;
        }
        // No skips one file and lets the selection go on. Any other answer but Yes ends the whole
        // selection: stopped makes the caller leave its loop without listing this file as failed.
        if (answer != IDYES) {
            logMessage("cancelled");
            if (stopped) {
                *stopped = true;
            }
            return 0;
        }
    }
    // Entered before the transfer runs, so the name stays taken when the download fails and a
    // later file of the selection does not land on it.
    if (madeNow) {
        madeNow->insert(localName);
    }
    logMessagef("receiving %s as %s (%u of %u)", remoteName.c_str(), localName.c_str(), number,
                count);
    const int result = runDownload(s, plan, remoteName, localName, mode).replyClass;
    if (result != 0 && transferLogging) {
        logTransfer(TransferDirection::Receive, localName, s.profile().host,
                    transferView().remoteDirectory(), remoteName, result != 2, s.lastTypeSent());
    }
    return result;
}

int putOneFile(FtpSession& s, const std::string& localPath, unsigned number, unsigned count) {
    // "C:\docs\a.txt" is cut at the backslash, "/home/u/a.txt" at the slash, both to "a.txt". A
    // path without either is used whole.
    auto cut = localPath.rfind('\\');
    if (cut == std::string::npos) {
        cut = localPath.rfind('/');
    }
    std::string remoteName = cut == std::string::npos ? localPath : localPath.substr(cut + 1);
    if (sessionOptions().prompt) {
        helpContext = 640;
        if (!askText(&remoteName, "Enter remote file name for %s:", localPath.c_str())) {
            logMessage("cancelled");
            // 2 and not 0, so that sendEach goes on with the next file and does not report this
            // one.
            return 2;
        }
    }
    char mode = transferMode();
    const UploadPlan plan = planUpload(s, localPath, remoteName, mode);
    if (plan.shorterRemote && plan.choice == ResumeChoice::Skip) {
        logMessagef("%s skipped: %s is kept on the server", localPath.c_str(), remoteName.c_str());
        return 2;
    }
    logMessagef("sending %s as %s (%u of %u)", localPath.c_str(), remoteName.c_str(), number,
                count);
    const int result = runUpload(s, plan, localPath, remoteName, mode).replyClass;
    if (result != 0 && transferLogging) {
        logTransfer(TransferDirection::Send, localPath, s.profile().host,
                    transferView().remoteDirectory(), remoteName, result != 2, s.lastTypeSent());
    }
    return result;
}

void sendSelectedFiles(FtpSession& s) {
    const std::vector<std::string> entries = selection(false);
    if (entries.empty()) {
        helpContext = 630;
        std::string answer;
        if (askText(&answer, "Enter local file name:")) {
            if (putOneFile(s, answer, 1, 1) == 2 && sessionOptions().doUpdate) {
                transferView().refreshRemoteDirectory();
            }
        }
        return;
    }
    std::vector<std::string> paths;
    for (const std::string& entry : entries) {
        paths.push_back(entryName(entry));
    }
    sendEach(s, paths);
    // Refreshed whatever the results were, because some files may have reached the server before
    // one failed. The single typed file above needs a 2 first.
    if (sessionOptions().doUpdate) {
        transferView().refreshRemoteDirectory();
    }
}

void receiveSelectedFiles(FtpSession& s) {
    const std::vector<std::string> entries = selection(true);
    if (entries.empty()) {
        helpContext = 640;
        std::string answer;
        if (askText(&answer, "Enter remote file name:")) {
            if (getOneFile(s, answer, 1, 1) == 2) {
                transferView().addLocalFile(inputText);
            }
        }
        return;
    }
    const unsigned n = static_cast<unsigned>(entries.size());
    // Lives for one selection only. A file left by an earlier selection is met with the replace
    // question instead of a new number.
    std::set<std::string> madeNow;
    std::vector<std::string> failed;
    for (unsigned i = 0; i < n; ++i) {
        const std::string name = entryName(entries[i]);
        bool stopped = false;
        if (getOneFile(s, name, i + 1, n, &madeNow, &stopped) == 2) {
            transferView().addLocalFile(name);
        } else if (!stopped) {
            failed.push_back(name);
        }
        if (stopped || s.cancelRequested() || !s.connected()) {
            break;
        }
        transferView().yield();
    }
    reportFailures(failed, n, "did not arrive");
    transferView().listLocalDirectory();
}

void sendDroppedFiles(FtpSession& s, const std::vector<std::string>& paths) {
    // Files can be dropped at any moment, also while a running transfer lets the user interface
    // work. A second transfer on the same control connection would mix its commands and replies
    // with the first.
    if (!s.connected()) {
        logMessage("NOT CONNECTED!! File(s) ignored.");
        return;
    }
    if (s.busyCount() > 0) {
        logMessage("Busy!! File(s) ignored.");
        return;
    }
    // Paths are used as dropped: this file system tells case apart.
    sendEach(s, paths);
    if (sessionOptions().doUpdate) {
        transferView().refreshRemoteDirectory();
    }
}

std::vector<std::string> receiveIntoFolder(FtpSession& s, const std::vector<std::string>& entries,
                                           const std::string& folder) {
    std::vector<std::string> arrived;
    if (!s.connected() || s.busyCount() > 0) {
        logMessage(s.connected() ? "Busy!! Nothing received."
                                 : "NOT CONNECTED!! Nothing received.");
        return arrived;
    }
    for (const std::string& entry : entries) {
        const std::string name = entryName(entry);
        // The name is joined to the folder below, so one like "../a.txt" would land outside it.
        // Such an entry is passed over and the rest still go.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            logMessagef("%s skipped: not a plain file name", name.c_str());
            continue;
        }
        // The server's name is kept as it is, without makeLocalName, and this function puts no
        // replace question for a file already there.
        const std::string localPath = platform::joinPath(folder, name);
        char mode = transferMode();
        const DownloadPlan plan = planDownload(s, name, localPath, mode);
        logMessagef("receiving %s as %s", name.c_str(), localPath.c_str());
        // Judged by complete() instead of the reply class, so only whole files are listed. Paths
        // gathered before a cancel or a lost connection are still returned.
        if (runDownload(s, plan, name, localPath, mode).complete()) {
            arrived.push_back(localPath);
        }
        if (s.cancelRequested() || !s.connected()) {
            break;
        }
    }
    return arrived;
}

} // namespace orven
