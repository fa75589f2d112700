/*
 * Sits between the driver and the layer above, turning the host's telnet stream into plain data
 * and plain data into telnet. OnUpData runs received bytes through the parser, which calls back
 * into OnOption and OnSubnegotiationEnd in mid-delivery; their replies are queued downward while
 * the remaining data bytes go up. OnDownData takes the opposite path, doubling 255 and adding the
 * local echo. Binary mode and window size keep a state per option, so that an answer to our own
 * request can be told from a new request by the host. Open resets these states before it makes any
 * offer.
 */
#include "TelnetLayer.h"

#include <algorithm>
#include <cstring>

namespace talma {

using namespace telnet;

// The parser writes straight into out_, so it gets its full size here; OnUpData never feeds more
// than kMaxUpBlock bytes for one output block.
TelnetLayer::TelnetLayer(std::unique_ptr<Layer> lower)
    : Layer(nullptr, "Telnet", std::move(lower)), out_(kMaxUpBlock) {}

TelnetLayer::~TelnetLayer() = default;

void TelnetLayer::SetTerminalType(std::string_view name) {
    SetTerminalTypes({std::string(name)});
}

void TelnetLayer::SetTerminalTypes(std::vector<std::string> names) {
    // The list must hold at least one entry, because TerminalType and OnSubnegotiationEnd index it
    // without a check.
    if (names.empty()) {
        names.emplace_back();
    }
    terminalTypes_ = std::move(names);
    // Start over with the new list: an index kept from a longer one could lie past its end.
    nextType_ = 0;
    repeatedLast_ = false;
}

void TelnetLayer::Open(const SiteAddress& site) {
    localEcho_ = true;
    // A session that ended inside a skipped subnegotiation must not swallow
    // the next session's output.
    parser_.Reset();
    // A new host knows nothing of what the last one agreed to; a binary
    // request still held is asked again once the connection is up.
    hostBinary_ = Binary::Off;
    ourBinary_ = Binary::Off;
    naws_ = Naws::Off;
    // 0 is a size that cannot be reported, so the first real size of this session differs from it
    // and is sent.
    sentCols_ = sentRows_ = 0;
    nextType_ = 0;
    repeatedLast_ = false;
    session_ = true;
    Layer::Open(site);
    // The offers follow Layer::Open, so they are not made while the driver may still hold the
    // previous connection. BinaryWanted also counts holders, whose number is kept across sessions.
    if (BinaryWanted()) {
        AskBinary();
    }
    if (reportSize_) {
        naws_ = Naws::WantOn;
        SendCommand(WILL, NAWS);
    }
}

void TelnetLayer::Close(int how) {
    // From here on, changes to the 8-bit and window size settings are only recorded; the next Open
    // acts on them.
    session_ = false;
    Layer::Close(how);
}

void TelnetLayer::SetReportWindowSize(bool on) {
    if (on == reportSize_) {
        return;
    }
    reportSize_ = on;
    if (!session_) {
        return;
    }
    if (on && naws_ == Naws::Off) {
        naws_ = Naws::WantOn;
        SendCommand(WILL, NAWS);
    } else if (!on && naws_ != Naws::Off) {
        // This also withdraws an offer the host has not answered. As reportSize_ is already false,
        // a late DO goes to AnswerOption and is refused with WONT.
        naws_ = Naws::Off;
        SendCommand(WONT, NAWS);
    }
}

void TelnetLayer::SetWindowSize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    if (naws_ == Naws::On) {
        SendWindowSize();
    }
}

std::string TelnetLayer::WindowSizeReport(int cols, int rows) {
    if (cols < 1 || cols > 0xFFFF || rows < 1 || rows > 0xFFFF) {
        return {};
    }
    std::string out{char(IAC), char(SB), char(NAWS)};
    // High byte first, as the option wants it. For 255 x 24 the bytes after NAWS are 0, 255, 255,
    // 0, 24: the width's low byte is doubled so that the host does not take it for a command.
    for (const int v : {cols >> 8, cols & 0xFF, rows >> 8, rows & 0xFF}) {
        out += static_cast<char>(v);
        // The test is made on the int; as a signed char the value would be -1 and never equal IAC.
        if (v == IAC) {
            out += static_cast<char>(IAC);
        }
    }
    out += static_cast<char>(IAC);
    out += static_cast<char>(SE);
    return out;
}

void TelnetLayer::SendWindowSize() {
    if (cols_ == sentCols_ && rows_ == sentRows_) {
        return;
    }
    const std::string report = WindowSizeReport(cols_, rows_);
    if (report.empty()) {
        return;
    }
    // Noted only once a report exists, so an unusable size leaves the last size sent on record,
    // and returning to that size sends nothing.
    sentCols_ = cols_;
    sentRows_ = rows_;
    EnqueueDown(MakeBlock(report.data(), report.size()));
    PostDown();
}

// The host's DO is the usual start (telnetd asks first); an answer to our
// own offer gets no reply, and a DONT after agreement is acknowledged once
// (RFC 1143). The host has no size of its own to report: its WILL is refused.
void TelnetLayer::OnNawsOption(std::uint8_t command) {
    if (command == WILL || command == WONT) {
        SendCommand(DONT, NAWS);
        return;
    }
    if (command == DO) {
        // Only an unprompted DO needs a WILL; in WantOn our offer has already said it. The
        // agreement must go out before the size report that follows.
        if (naws_ == Naws::Off) {
            SendCommand(WILL, NAWS);
        }
        if (naws_ != Naws::On) {
            naws_ = Naws::On;
            sentCols_ = sentRows_ = 0;
            SendWindowSize();
        }
        return;
    }
    // After a DONT, WantOn means our offer was refused and Off means nothing changes; neither
    // needs a reply.
    const Naws before = naws_;
    naws_ = Naws::Off;
    if (before == Naws::On) {
        SendCommand(WONT, NAWS);
    }
}

// Keeps no memory of earlier answers, so a repeated request gets the same reply again. Example:
// 255 251 3 (WILL, option 3) is answered with 255 254 3 (DONT). Apart from the returned bytes its
// one effect is on localEcho, which ECHO requests alone change: it goes off when the host echoes
// and on when the host leaves that to us.
std::array<std::uint8_t, 3> TelnetLayer::AnswerOption(std::uint8_t command, std::uint8_t option,
                                                      bool& localEcho) {
    if (option == ECHO) {
        switch (command) {
        case WILL:
            localEcho = false;
            return {IAC, DO, ECHO};
        case WONT:
            localEcho = true;
            return {IAC, DONT, ECHO};
        case DO:
            localEcho = true;
            return {IAC, WILL, ECHO};
        default:
            localEcho = false;
            return {IAC, WONT, ECHO};
        }
    }
    if (option == TERMINAL_TYPE) {
        switch (command) {
        case WILL:
            return {IAC, DO, TERMINAL_TYPE};
        case WONT:
            return {IAC, DONT, TERMINAL_TYPE};
        case DO:
            return {IAC, WILL, TERMINAL_TYPE};
        default:
            return {IAC, WONT, TERMINAL_TYPE};
        }
    }
    // Refused the way the host expects (RFC 854): its WILL/WONT with DONT,
    // its DO/DONT with WONT. Answering a WILL with WONT leaves servers waiting.
    const bool hostOffers = command == WILL || command == WONT;
    return {IAC, hostOffers ? DONT : WONT, option};
}

void TelnetLayer::OnOption(std::uint8_t command, std::uint8_t option) {
    // Binary mode, and window size while it is reported, need their negotiation state and are kept
    // away from the stateless answers below.
    if (option == TRANSMIT_BINARY) {
        OnBinaryOption(command);
        return;
    }
    if (option == NAWS && reportSize_) {
        OnNawsOption(command);
        return;
    }
    reply_ = AnswerOption(command, option, localEcho_);
    EnqueueDown(MakeBlock(reply_.data(), reply_.size()));
    PostDown();
}

void TelnetLayer::SendCommand(std::uint8_t command, std::uint8_t option) {
    reply_ = {IAC, command, option};
    EnqueueDown(MakeBlock(reply_.data(), reply_.size()));
    PostDown();
}

void TelnetLayer::SetEightBitSession(bool on) {
    if (on == eightBit_) {
        return;
    }
    eightBit_ = on;
    // While a holder exists binary mode has already been asked for, so only the flag changes;
    // ReleaseBinary reads it when the last holder leaves.
    if (session_ && binaryHolders_ == 0) {
        if (on) {
            AskBinary();
        } else {
            DropBinary(true, true);
        }
    }
}

// A holder asks again for what the host refused the session before; the
// last release returns to what the session had before the first request.
void TelnetLayer::RequestBinary() {
    if (binaryHolders_++ > 0) {
        return;
    }
    // Recorded before AskBinary changes the states. If the session has the host's side but was
    // refused ours, this gives true and false, and the last release then drops our side alone.
    hostBinaryBefore_ = eightBit_ && hostBinary_ == Binary::On;
    ourBinaryBefore_ = eightBit_ && ourBinary_ == Binary::On;
    AskBinary();
}

void TelnetLayer::ReleaseBinary() {
    // A release without a request is ignored, so the count cannot fall below zero.
    if (binaryHolders_ == 0 || --binaryHolders_ > 0) {
        return;
    }
    DropBinary(!(eightBit_ && hostBinaryBefore_), !(eightBit_ && ourBinaryBefore_));
}

void TelnetLayer::AskBinary() {
    if (hostBinary_ != Binary::On) {
        // The state changes before the command is queued, so that the host's answer is taken as a
        // confirmation. A direction that is already On is not asked for again.
        hostBinary_ = Binary::WantOn;
        SendCommand(DO, TRANSMIT_BINARY);
    }
    if (ourBinary_ != Binary::On) {
        ourBinary_ = Binary::WantOn;
        SendCommand(WILL, TRANSMIT_BINARY);
    }
}

void TelnetLayer::DropBinary(bool hostSide, bool ourSide) {
    // A request still unanswered is withdrawn like an agreed one; in Off and WantOff there is
    // nothing left to turn off.
    if (hostSide && (hostBinary_ == Binary::On || hostBinary_ == Binary::WantOn)) {
        hostBinary_ = Binary::WantOff;
        SendCommand(DONT, TRANSMIT_BINARY);
    }
    if (ourSide && (ourBinary_ == Binary::On || ourBinary_ == Binary::WantOn)) {
        ourBinary_ = Binary::WantOff;
        SendCommand(WONT, TRANSMIT_BINARY);
    }
}

bool TelnetLayer::BinaryPending() const {
    const auto pending = [](Binary b) { return b == Binary::WantOn || b == Binary::WantOff; };
    return pending(hostBinary_) || pending(ourBinary_);
}

// Answers that only confirm what we asked for get no reply, so that the two
// sides never bounce the option back and forth (RFC 1143). A request that
// changes nothing while no one wants binary mode is refused as any other
// option is.
void TelnetLayer::OnBinaryOption(std::uint8_t command) {
    const bool wanted = BinaryWanted();
    const bool hostSide = command == WILL || command == WONT;
    // WILL and WONT are about what the host sends, DO and DONT about what we send. The rules are
    // the same for both, so one body works on the matching state with the matching pair of
    // replies.
    Binary& state = hostSide ? hostBinary_ : ourBinary_;
    const std::uint8_t yes = hostSide ? DO : WILL;
    const std::uint8_t no = hostSide ? DONT : WONT;
    if (command == WILL || command == DO) {
        switch (state) {
        case Binary::Off:
            // Reached when the host makes the first move, or offers again after an earlier
            // refusal.
            state = wanted ? Binary::On : Binary::Off;
            SendCommand(wanted ? yes : no, TRANSMIT_BINARY);
            break;
        case Binary::WantOn:
        case Binary::On:
            state = Binary::On;
            break;
        case Binary::WantOff:
            state = Binary::Off;
            break;
        }
        return;
    }
    const Binary before = state;
    state = Binary::Off;
    // WantOn means the host refused and WantOff that it confirmed; both end the exchange silently.
    // A loss of agreed binary mode is acknowledged.
    if (before == Binary::Off || before == Binary::On) {
        SendCommand(no, TRANSMIT_BINARY);
    }
}

// Each request moves one step through the list. With names A and B, successive requests get A, B,
// B, A: repeatedLast_ marks that B has gone out once, and the second B resets both fields. With a
// single name the reply is the same every time.
void TelnetLayer::OnSubnegotiationEnd() {
    static constexpr std::uint8_t kIs[] = {IAC, SB, TERMINAL_TYPE, IS};
    static constexpr std::uint8_t kSe[] = {IAC, SE};
    const std::string& name = terminalTypes_[nextType_];
    EnqueueDown(MakeBlock(kIs, sizeof kIs));
    EnqueueDown(MakeBlock(name.data(), name.size()));
    EnqueueDown(MakeBlock(kSe, sizeof kSe));
    PostDown();
    if (nextType_ + 1 < terminalTypes_.size()) {
        ++nextType_;
    } else if (!repeatedLast_) {
        repeatedLast_ = true;
    } else {
        nextType_ = 0;
        repeatedLast_ = false;
    }
}

void TelnetLayer::OnUpData() {
    Layer* lower = Lower();
    if (!lower) {
        return;
    }
    for (int count = lower->UpCount(); count > 0; --count) {
        input_.Append(lower->DequeueUp());
    }
    std::size_t n = std::min<std::size_t>(kMaxUpBlock, input_.Available());
    while (n > 0) {
        std::size_t produced = 0;
        std::size_t left = n;
        // A span may end before the wanted count, so the block is filled in several rounds. The
        // parser writes no more bytes than it reads, which keeps produced within out_.
        while (left > 0) {
            const std::uint8_t* span = nullptr;
            const std::size_t got = input_.ReadSpan(span, left);
            if (got == 0) {
                break;
            }
            produced += parser_.Feed(span, got, out_.data() + produced, *this);
            left -= got;
        }
        // A stretch holding nothing but commands yields no data and sends no block up.
        if (produced > 0) {
            EnqueueUp(MakeBlock(out_.data(), produced));
            PostUp();
        }
        n = std::min<std::size_t>(kMaxUpBlock, input_.Available());
    }
}

void TelnetLayer::SendDownDoubled(BlockPtr block) {
    const std::uint8_t* p = block->Data();
    const std::size_t len = block->Length();
    // Blocks without a 255, and empty ones, pass through uncopied.
    if (!p || !std::memchr(p, IAC, len)) {
        EnqueueDown(std::move(block));
        return;
    }
    doubled_.clear();
    doubled_.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
        doubled_.push_back(p[i]);
        if (p[i] == IAC) {
            doubled_.push_back(IAC);
        }
    }
    // Doubling may outgrow one block; the pieces go out back to back.
    for (std::size_t at = 0; at < doubled_.size(); at += DataBlock::kMaxLength) {
        EnqueueDown(
            MakeBlock(doubled_.data() + at, std::min(DataBlock::kMaxLength, doubled_.size() - at)));
    }
}

void TelnetLayer::OnDownData() {
    Layer* upper = Upper();
    if (!upper) {
        return;
    }
    for (int count = upper->DownCount(); count > 0; --count) {
        BlockPtr block = upper->DequeueDown();
        if (!block) {
            break;
        }
        BlockPtr echo;
        // Copied before the block is moved away and doubled, so the echo holds the bytes as typed.
        // It goes up without passing the parser, so a 255 in it is not read as a command.
        if (localEcho_ && !echoSuspended_) {
            echo = MakeBlock(block->Data(), block->Length());
        }
        SendDownDoubled(std::move(block));
        PostDown();
        if (echo) {
            EnqueueUp(std::move(echo));
            PostUp();
        }
    }
}

} // namespace talma
