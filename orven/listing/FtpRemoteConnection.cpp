/*
 * Carries out directory, file and listing operations on an FTP session that the caller has already
 * logged on. Plain commands go through replied(), which turns the reply class into a bool and
 * keeps the error text, while file transfers go through outcomeOf(), which does the same for a
 * TransferOutcome. A listing is received into a temporary file, read back whole and parsed into
 * entries. The calls share the session's last reply and its working directory, so their order
 * matters.
 */
#include "FtpRemoteConnection.h"

#include "RemoteCommands.h"
#include "RemoteListing.h"

#include "platform/core/LocalFiles.h"
#include "platform/core/TempFiles.h"
#include "transfer/Transfers.h"

#include <fstream>
#include <iterator>

namespace orven {

FtpRemoteConnection::FtpRemoteConnection(FtpSession& session) : session_(session) {}

FtpRemoteConnection::~FtpRemoteConnection() {
    if (!listingFile_.empty()) {
        platform::removeFile(listingFile_);
    }
}

// Reads the session's latest reply line, so it has to run before another command replaces that
// line. An empty line gets a fixed text, which leaves error() non-empty after every failure.
bool FtpRemoteConnection::replied(int replyClass) {
    if (replyClass == 2) {
        error_.clear();
        return true;
    }
    error_ = session_.replyLine()[0] ? session_.replyLine() : "no reply from the server";
    return false;
}

bool FtpRemoteConnection::isOpen() const {
    return session_.ctrlSocket() != -1 && session_.connected();
}

void FtpRemoteConnection::close() {
    session_.close(FtpSession::Close::Quit);
}

std::string FtpRemoteConnection::currentDirectory() {
    if (!replied(printRemoteDir(session_))) {
        return {};
    }
    return directoryOfReply(session_.replyLine());
}

bool FtpRemoteConnection::changeDirectory(const std::string& path) {
    return replied(changeRemoteDir(session_, path));
}

// The entries are cleared first, so a failed call leaves them empty. An empty path lists the
// directory the session is in; any other path becomes the session's working directory and stays so
// afterwards.
bool FtpRemoteConnection::list(const std::string& path, std::vector<ListingEntry>& entries) {
    entries.clear();
    FtpSession& s = session_;
    // Into the directory first: a name with blanks or a leading '-' is safe
    // there, where LIST would take it for a mask or an option.
    if (!path.empty() && !changeDirectory(path)) {
        return false;
    }
    // Created on the first listing and used again by later ones; the destructor removes it.
    if (listingFile_.empty()) {
        listingFile_ = platform::createTempFile("orl");
        if (listingFile_.empty()) {
            error_ = "Cannot make a listing file in " + platform::tempDirectory();
            return false;
        }
    }
    // Servers announce MLSD under the feature name MLST; there is no separate MLSD entry to look
    // for.
    bool machine = s.readFeatures(s.ctrlSocket()).has("MLST");
    TransferOutcome t = listToFile(s, machine ? "MLSD" : "LIST", listingFile_);
    // Only 500 to 504, the replies to a command not understood or not implemented, lead to LIST. A
    // 550, for example, is reported as the failure it is.
    if (!t.complete() && machine && t.replyCode >= 500 && t.replyCode <= 504) {
        machine = false; // offered but not understood after all
        t = listToFile(s, "LIST", listingFile_);
    }
    if (!t.complete()) {
        error_ = !t.localError.empty()  ? t.localError
                 : !t.replyLine.empty() ? t.replyLine
                                        : "The listing of " + path + " did not arrive";
        return false;
    }
    std::ifstream in(listingFile_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (ListingEntry& e : listingEntries(s, text, machine, path)) {
        if (e.name != "." && e.name != "..") {
            entries.push_back(std::move(e));
        }
    }
    // With an empty path replied() has not run here, so the text of an earlier failure would
    // otherwise remain.
    error_.clear();
    return true;
}

bool FtpRemoteConnection::makeDirectory(const std::string& path) {
    return replied(makeRemoteDir(session_, path));
}

bool FtpRemoteConnection::removeDirectory(const std::string& path) {
    return replied(removeRemoteDir(session_, path));
}

bool FtpRemoteConnection::rename(const std::string& from, const std::string& to) {
    // RNFR must answer 3xx before RNTO may follow. Passing 0 reports any other class as a failure,
    // even a 2xx.
    if (session_.doCommand("RNFR %s", from.c_str()) != 3) {
        return replied(0);
    }
    return replied(session_.doCommand("RNTO %s", to.c_str()));
}

bool FtpRemoteConnection::remove(const std::string& path) {
    return replied(session_.doCommand("DELE %s", path.c_str()));
}

// A negative byte count becomes 0, since the cast to unsigned would make -1 a huge number. For the
// error text a local error goes before the server's reply.
RemoteFileOutcome FtpRemoteConnection::outcomeOf(const TransferOutcome& t) {
    RemoteFileOutcome out;
    out.complete = t.complete();
    out.bytes = t.bytes > 0 ? static_cast<std::uint64_t>(t.bytes) : 0;
    out.offsetRefused = t.restartRefused;
    out.connectionLost = session_.ctrlSocket() == -1 || t.replyCode == kLostConnectionCode;
    out.localError = t.localError;
    out.reply = t.replyLine;
    out.partialPath = t.partialPath;
    error_ = out.complete              ? std::string()
             : !out.localError.empty() ? out.localError
             : !out.reply.empty()      ? out.reply
                                       : std::string("the transfer did not take place");
    return out;
}

namespace {

TransferRequest quietRequest(const std::string& command, const RemoteFileRequest& r) {
    TransferRequest t = transferRequest(command, r.localPath, r.mode);
    t.report = quietReport();
    t.report.progress = r.progress;
    t.unique = false; // the name asked for is the name it gets
    return t;
}

} // namespace

RemoteFileOutcome FtpRemoteConnection::receiveFile(const RemoteFileRequest& request) {
    TransferRequest t = quietRequest("RETR " + request.remotePath, request);
    if (request.offset > 0) {
        // The target holds the first bytes already: the rest is appended.
        t.resumeFrom = request.localPath;
        t.restartAt = request.offset;
    }
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return outcomeOf(orven::receiveFile(session_, t));
}

RemoteFileOutcome FtpRemoteConnection::sendFile(const RemoteFileRequest& request) {
    TransferRequest t = quietRequest("STOR " + request.remotePath, request);
    t.sendFrom = request.offset;
    // An offset of 1000 sets the flag and sends from 1000; an offset of 0 leaves it false for a
    // whole upload.
    t.restBeforeStore = request.offset > 0;
    return outcomeOf(orven::sendFile(session_, t));
}

} // namespace orven
