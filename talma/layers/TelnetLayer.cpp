#include "TelnetLayer.h"

#include <algorithm>
#include <cstring>

namespace talma {

using namespace telnet;

TelnetLayer::TelnetLayer(std::unique_ptr<Layer> lower)
    : Layer(nullptr, "Telnet", std::move(lower)), out_(kMaxUpBlock) {}

TelnetLayer::~TelnetLayer() = default;

void TelnetLayer::SetTerminalType(std::string_view name) {
    terminalType_.assign(name);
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
    Layer::Open(site);
    if (binaryHolders_ > 0) {
        hostBinary_ = Binary::WantOn;
        ourBinary_ = Binary::WantOn;
        SendCommand(DO, TRANSMIT_BINARY);
        SendCommand(WILL, TRANSMIT_BINARY);
    }
}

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
    if (option == TRANSMIT_BINARY) {
        OnBinaryOption(command);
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

void TelnetLayer::RequestBinary() {
    if (binaryHolders_++ > 0) {
        return;
    }
    if (hostBinary_ != Binary::On) {
        hostBinary_ = Binary::WantOn;
        SendCommand(DO, TRANSMIT_BINARY);
    }
    if (ourBinary_ != Binary::On) {
        ourBinary_ = Binary::WantOn;
        SendCommand(WILL, TRANSMIT_BINARY);
    }
}

void TelnetLayer::ReleaseBinary() {
    if (binaryHolders_ == 0 || --binaryHolders_ > 0) {
        return;
    }
    if (hostBinary_ == Binary::On || hostBinary_ == Binary::WantOn) {
        hostBinary_ = Binary::WantOff;
        SendCommand(DONT, TRANSMIT_BINARY);
    }
    if (ourBinary_ == Binary::On || ourBinary_ == Binary::WantOn) {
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
// changes nothing while no one holds binary mode is refused as any other
// option is.
void TelnetLayer::OnBinaryOption(std::uint8_t command) {
    const bool wanted = binaryHolders_ > 0;
    const bool hostSide = command == WILL || command == WONT;
    Binary& state = hostSide ? hostBinary_ : ourBinary_;
    const std::uint8_t yes = hostSide ? DO : WILL;
    const std::uint8_t no = hostSide ? DONT : WONT;
    if (command == WILL || command == DO) {
        switch (state) {
        case Binary::Off:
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
    if (before == Binary::Off || before == Binary::On) {
        SendCommand(no, TRANSMIT_BINARY);
    }
}

void TelnetLayer::OnSubnegotiationEnd() {
    static constexpr std::uint8_t kIs[] = {IAC, SB, TERMINAL_TYPE, IS};
    static constexpr std::uint8_t kSe[] = {IAC, SE};
    EnqueueDown(MakeBlock(kIs, sizeof kIs));
    EnqueueDown(MakeBlock(terminalType_.data(), terminalType_.size()));
    EnqueueDown(MakeBlock(kSe, sizeof kSe));
    PostDown();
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
        while (left > 0) {
            const std::uint8_t* span = nullptr;
            const std::size_t got = input_.ReadSpan(span, left);
            if (got == 0) {
                break;
            }
            produced += parser_.Feed(span, got, out_.data() + produced, *this);
            left -= got;
        }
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
