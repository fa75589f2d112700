#include "SshForwarding.h"

#include "platform/core/StreamConnect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <libssh/callbacks.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace platform::ssh {

namespace {

constexpr std::size_t kChunk = 32 * 1024;
constexpr std::size_t kMaxPending = 1024 * 1024; // per direction, before reading stops
constexpr int kConnectMs = 10000;

bool ParsePort(std::string_view t, std::uint16_t& port) {
    unsigned v = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (error != std::errc() || end != t.data() + t.size() || v == 0 || v > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(v);
    return true;
}

// The fields of "a:b:c:d", where a field in brackets may hold colons.
std::vector<std::string> Fields(std::string_view t) {
    std::vector<std::string> out;
    std::string field;
    bool bracket = false;
    for (const char c : t) {
        if (c == '[' && field.empty() && !bracket) {
            bracket = true;
        } else if (c == ']' && bracket) {
            bracket = false;
        } else if (c == ':' && !bracket) {
            out.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    out.push_back(field);
    return out;
}

void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string ListenText(const ForwardSpec& s) {
    return (s.bind.empty() ? std::string("127.0.0.1") : s.bind) + ":" + std::to_string(s.port);
}

// A listening socket for bind:port; -1 with error set.
int Listen(const ForwardSpec& s, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    const std::string port = std::to_string(s.port);
    const char* node = s.bind.empty() || s.bind == "localhost" ? "127.0.0.1"
                       : s.bind == "*"                         ? nullptr
                                                               : s.bind.c_str();
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(node, port.c_str(), &hints, &found); rc != 0) {
        error = ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    error = "no address to listen on";
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        NonBlocking(fd);
    }
    return fd;
}

int ConnectAgent() {
    const char* path = std::getenv("SSH_AUTH_SOCK");
    if (!path || !*path || std::strlen(path) >= sizeof(sockaddr_un{}.sun_path)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    NonBlocking(fd);
    return fd;
}

// One forwarded connection: a socket here and a channel there.
struct Link {
    int fd = -1;
    ssh_channel channel = nullptr;
    std::string toSocket;
    bool socketEnded = false;  // nothing more comes from the socket
    bool channelEnded = false; // nothing more comes from the channel
    bool shutDown = false;     // the socket was told the channel ended

    ~Link() {
        if (channel) {
            ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // False once the link is done with.
    bool Service(bool& moved) {
        std::vector<char> buffer(kChunk);
        if (!channelEnded && toSocket.size() < kMaxPending) {
            const int n = ssh_channel_read_nonblocking(channel, buffer.data(),
                                                       static_cast<std::uint32_t>(kChunk), 0);
            if (n == SSH_ERROR) {
                return false;
            }
            if (n > 0) {
                toSocket.append(buffer.data(), static_cast<std::size_t>(n));
                moved = true;
            } else if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) {
                channelEnded = true;
            }
        }
        while (!toSocket.empty()) {
            const ssize_t w =
                ::send(fd, toSocket.data(), toSocket.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                break;
            }
            if (w <= 0) {
                return false;
            }
            toSocket.erase(0, static_cast<std::size_t>(w));
            moved = true;
        }
        if (channelEnded && toSocket.empty() && !shutDown) {
            ::shutdown(fd, SHUT_WR);
            shutDown = true;
        }
        if (!socketEnded) {
            const ssize_t r = ::recv(fd, buffer.data(), kChunk, MSG_DONTWAIT);
            if (r > 0) {
                if (ssh_channel_write(channel, buffer.data(), static_cast<std::uint32_t>(r)) ==
                    SSH_ERROR) {
                    return false;
                }
                moved = true;
            } else if (r == 0) {
                socketEnded = true;
                ssh_channel_send_eof(channel);
                moved = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                return false;
            }
        }
        return !(socketEnded && channelEnded && toSocket.empty()) &&
               !ssh_channel_is_closed(channel);
    }
};

} // namespace

bool ParseForward(std::string_view text, ForwardSpec& spec) {
    const std::vector<std::string> f = Fields(text);
    ForwardSpec s;
    std::size_t at = 0;
    if (f.size() == 4) {
        s.bind = f[0];
        at = 1;
    } else if (f.size() != 3) {
        return false;
    }
    if (!ParsePort(f[at], s.port) || f[at + 1].empty() || !ParsePort(f[at + 2], s.hostPort)) {
        return false;
    }
    s.host = f[at + 1];
    spec = s;
    return true;
}

std::vector<ForwardSpec> ParseForwards(std::string_view text, std::vector<std::string>& errors) {
    std::vector<ForwardSpec> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',' || text[at] == '\t')) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != ',' && text[end] != '\t') {
            ++end;
        }
        if (end > at) {
            ForwardSpec s;
            if (ParseForward(text.substr(at, end - at), s)) {
                out.push_back(s);
            } else {
                errors.push_back(std::string(text.substr(at, end - at)));
            }
        }
        at = end;
    }
    return out;
}

struct Forwarder::State {
    ssh_session session = nullptr;
    ssh_callbacks_struct callbacks{};
    bool agent = false;
    std::deque<ssh_channel> agentRequests; // channels the host opened for the agent
    struct Listener {
        int fd;
        ForwardSpec spec;
    };
    std::vector<Listener> listeners;
    std::vector<ForwardSpec> remote; // with the port the host bound
    std::vector<std::unique_ptr<Link>> links;
    Waker connectWaker;

    static ssh_channel OnAgentRequest(ssh_session session, void* user) {
        auto* s = static_cast<State*>(user);
        if (!s->agent) {
            return nullptr;
        }
        ssh_channel c = ssh_channel_new(session);
        if (c) {
            s->agentRequests.push_back(c);
        }
        return c;
    }

    void AddLink(int fd, ssh_channel channel) {
        auto link = std::make_unique<Link>();
        link->fd = fd;
        link->channel = channel;
        links.push_back(std::move(link));
    }
};

Forwarder::Forwarder(ssh_session session) : s_(std::make_unique<State>()) {
    s_->session = session;
}

Forwarder::~Forwarder() {
    for (const State::Listener& l : s_->listeners) {
        ::close(l.fd);
    }
    s_->links.clear();
    for (ssh_channel c : s_->agentRequests) {
        ssh_channel_free(c);
    }
    if (s_->agent) {
        ssh_callbacks_struct none{};
        ssh_callbacks_init(&none);
        ssh_set_callbacks(s_->session, &none);
    }
}

std::vector<std::string> Forwarder::Start(ssh_channel shell, const ForwardingSettings& settings) {
    std::vector<std::string> problems;
    if (settings.agent) {
        s_->agent = true;
        ssh_callbacks_init(&s_->callbacks);
        s_->callbacks.userdata = s_.get();
        s_->callbacks.channel_open_request_auth_agent_function = &State::OnAgentRequest;
        ssh_set_callbacks(s_->session, &s_->callbacks);
        if (ssh_channel_request_auth_agent(shell) != SSH_OK) {
            problems.push_back("The host did not take the agent forwarding (" +
                               std::string(ssh_get_error(s_->session)) + ").");
        }
    }
    for (const ForwardSpec& spec : settings.local) {
        std::string error;
        const int fd = Listen(spec, error);
        if (fd < 0) {
            problems.push_back("The local forward " + ListenText(spec) + " to " + spec.host + ":" +
                               std::to_string(spec.hostPort) + " could not listen: " + error + ".");
            continue;
        }
        s_->listeners.push_back({fd, spec});
    }
    for (ForwardSpec spec : settings.remote) {
        int bound = 0;
        const char* address = spec.bind.empty()  ? "localhost"
                              : spec.bind == "*" ? ""
                                                 : spec.bind.c_str();
        if (ssh_channel_listen_forward(s_->session, address, spec.port, &bound) != SSH_OK) {
            problems.push_back("The host did not listen for the remote forward " +
                               (spec.bind.empty() ? std::string("localhost") : spec.bind) + ":" +
                               std::to_string(spec.port) + " (" + ssh_get_error(s_->session) +
                               ").");
            continue;
        }
        if (bound > 0) {
            spec.port = static_cast<std::uint16_t>(bound);
        }
        s_->remote.push_back(spec);
    }
    return problems;
}

bool Forwarder::Wait(const Waker& waker, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.push_back({ssh_get_fd(s_->session), POLLIN, 0});
    fds.push_back({waker.Fd(), POLLIN, 0});
    for (const State::Listener& l : s_->listeners) {
        fds.push_back({l.fd, POLLIN, 0});
    }
    for (const auto& link : s_->links) {
        short events = 0;
        if (!link->socketEnded) {
            events |= POLLIN;
        }
        if (!link->toSocket.empty()) {
            events |= POLLOUT;
        }
        fds.push_back({link->fd, events, 0});
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) {
        return false;
    }
    return (fds[1].revents & POLLIN) != 0;
}

bool Forwarder::Service() {
    bool moved = false;
    for (const State::Listener& l : s_->listeners) {
        for (;;) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const int fd = ::accept4(l.fd, reinterpret_cast<sockaddr*>(&from), &length,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                break;
            }
            moved = true;
            ssh_channel c = ssh_channel_new(s_->session);
            if (!c || ssh_channel_open_forward(c, l.spec.host.c_str(), l.spec.hostPort, "127.0.0.1",
                                               l.spec.port) != SSH_OK) {
                if (c) {
                    ssh_channel_free(c);
                }
                ::close(fd);
                continue;
            }
            s_->AddLink(fd, c);
        }
    }
    if (!s_->remote.empty()) {
        for (;;) {
            int port = 0;
            char* originator = nullptr;
            int originatorPort = 0;
            ssh_channel c =
                ssh_channel_open_forward_port(s_->session, 0, &port, &originator, &originatorPort);
            ssh_string_free_char(originator);
            if (!c) {
                break;
            }
            moved = true;
            const auto spec = std::find_if(s_->remote.begin(), s_->remote.end(),
                                           [&](const ForwardSpec& r) { return r.port == port; });
            int error = 0;
            const int fd = spec == s_->remote.end()
                               ? -1
                               : ConnectStream(spec->host, spec->hostPort, s_->connectWaker,
                                               kConnectMs, error);
            if (fd < 0) {
                ssh_channel_close(c);
                ssh_channel_free(c);
                continue;
            }
            NonBlocking(fd);
            s_->AddLink(fd, c);
        }
    }
    while (!s_->agentRequests.empty()) {
        ssh_channel c = s_->agentRequests.front();
        s_->agentRequests.pop_front();
        moved = true;
        const int fd = ConnectAgent();
        if (fd < 0) {
            ssh_channel_close(c);
            ssh_channel_free(c);
            continue;
        }
        s_->AddLink(fd, c);
    }
    for (auto it = s_->links.begin(); it != s_->links.end();) {
        if ((*it)->Service(moved)) {
            ++it;
        } else {
            it = s_->links.erase(it);
            moved = true;
        }
    }
    return moved;
}

std::size_t Forwarder::Connections() const {
    return s_->links.size();
}

} // namespace platform::ssh
