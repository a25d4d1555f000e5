#pragma once
// A misbehaving FTP server on 127.0.0.1 for the failure cases a real server
// will not produce on demand. It serves one control connection on a thread of
// the test and is stopped by its destructor.

#include <atomic>
#include <string>
#include <thread>

namespace okv::test {

class FakeFtpServer {
public:
    enum class Behaviour {
        WellBehaved,       // logs in and answers QUIT with 221 (no transfer takes place)
        NeverAnswers,      // accepts the connection and never sends a greeting
        DropsMidTransfer,  // sends half of the file, then closes both connections
        StallsMidTransfer, // sends half of the file, then goes silent with both open
        RefusesQuit,       // logs in, then answers QUIT with a 5xx reply
        DropsAtQuit,       // logs in, then closes the connection on QUIT without a reply
    };

    FakeFtpServer(Behaviour behaviour, std::string fileContent);
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    int port() const { return port_; }

private:
    void serve();
    void talk(int control);
    bool waitReadable(int fd) const;
    std::string readLine(int control) const;

    Behaviour behaviour_;
    std::string content_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace okv::test
