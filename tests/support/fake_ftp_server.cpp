/*
 * Plays the server side of one FTP session on its own thread. The constructor opens the listener
 * and starts serve, which accepts a single client and either holds it in silence or hands it to
 * talk, a loop that reads a command line and answers it. Blocking waits go through waitReadable,
 * which watches `stopping_`, so the destructor can end the thread at whatever point the session
 * has reached.
 */
#include "fake_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace okv::test {
namespace {

// The address is bound with port 0, so the system picks a free port, and getsockname reads back
// which one.
int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

// MSG_NOSIGNAL turns a send to a closed connection into an error, ignored here, where SIGPIPE
// would end the test process.
void sendText(int fd, const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

}  // namespace

FakeFtpServer::FakeFtpServer(Behaviour behaviour, std::string fileContent)
    : behaviour_(behaviour), content_(std::move(fileContent)) {
    // Listening starts before the thread does, so port() is valid and clients can connect once the
    // constructor returns.
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
}

FakeFtpServer::~FakeFtpServer() {
    // The flag must be set before the join, or a waiting thread would not end; the listener is
    // closed after it because the thread may still be polling it.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

// Polls in slices of 20 ms to notice `stopping_`. poll ignores a negative descriptor, so
// waitReadable(-1) simply waits until the destructor runs.
bool FakeFtpServer::waitReadable(int fd) const {
    pollfd entry{fd, POLLIN, 0};
    while (!stopping_)
        if (::poll(&entry, 1, 20) > 0) return true;
    return false;
}

// An empty result means the client has gone, the server is stopping or the line was blank; each of
// these ends the loop in talk.
std::string FakeFtpServer::readLine(int control) const {
    std::string line;
    char c = 0;
    while (waitReadable(control) && ::recv(control, &c, 1, 0) == 1) {
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
    return {};
}

void FakeFtpServer::serve() {
    if (!waitReadable(listener_)) return;
    int control = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (control < 0) return;
    if (behaviour_ == Behaviour::NeverAnswers)
        waitReadable(-1);  // holds the connection until the test ends
    else
        talk(control);
    ::close(control);
}

void FakeFtpServer::talk(int control) {
    int dataListener = -1;
    sendText(control, "220 fake server\r\n");
    for (std::string line = readLine(control); !line.empty(); line = readLine(control)) {
        auto verb = line.substr(0, line.find(' '));
        if (verb == "USER") {
            sendText(control, "331 password please\r\n");
        } else if (verb == "PASS") {
            sendText(control, "230 logged in\r\n");
        } else if (verb == "PWD") {
            sendText(control, "257 \"/\"\r\n");
        } else if (verb == "CWD" || verb == "TYPE") {
            sendText(control, "200 ok\r\n");
        } else if (verb == "SIZE") {
            // SIZE gives the full length, so a client can tell that the half sent by RETR is
            // short.
            sendText(control, "213 " + std::to_string(content_.size()) + "\r\n");
        } else if (verb == "EPSV") {
            int dataPort = 0;
            // A repeated EPSV replaces the earlier data listener, which would otherwise stay open.
            if (dataListener >= 0) ::close(dataListener);
            dataListener = listenOnLoopback(dataPort);
            sendText(control, "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort) + "|)\r\n");
        } else if (verb == "RETR" && dataListener >= 0 && waitReadable(dataListener)) {
            int data = ::accept4(dataListener, nullptr, nullptr, SOCK_CLOEXEC);
            sendText(control, "150 sending\r\n");
            // Half is rounded down: of 5 bytes, 2 are sent.
            sendText(data, content_.substr(0, content_.size() / 2));
            if (behaviour_ == Behaviour::StallsMidTransfer) waitReadable(-1);
            ::close(data);
            break;  // both connections end here
        } else if (verb == "QUIT") {
            if (behaviour_ == Behaviour::RefusesQuit) {
                sendText(control, "550 not leaving\r\n");
                // The session stays open after the refusal and goes on reading commands.
                continue;
            }
            if (behaviour_ != Behaviour::DropsAtQuit) sendText(control, "221 bye\r\n");
            break;
        } else {
            sendText(control, "502 not here\r\n");
        }
    }
    if (dataListener >= 0) ::close(dataListener);
}

}  // namespace okv::test
