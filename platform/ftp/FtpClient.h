#pragma once
// A small FTP client for the Updater: log in, fetch one file, log out.
//
// Every operation returns when its work is done and reports an FtpResult:
// number 0 means success; any other number names the failure (for the libcurl
// client it is the CURLcode, see FtpErrors below) and description tells it in
// words. Failures are never thrown.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace okv::ftp {

enum class TlsMode {
    None,              // plain FTP
    ExplicitRequired,  // AUTH TLS on the control channel, protected data channel; fail if refused
};

struct FtpSettings {
    // Host name or address, optionally followed by ":port" (IPv6 in brackets:
    // "[::1]:2121"). Port 21 when none is given. No scheme, user or path.
    std::string server;
    std::string user;
    // A secret: never logged, never part of a description.
    std::string password;
    TlsMode tls = TlsMode::None;
    // PEM file of the certificate authority to trust for FTPS; empty = the system's store.
    std::filesystem::path caFile;
    // Bound on reaching the server and logging in (a server that accepts the
    // connection and never answers fails after this).
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(20)};
    // A transfer or command that moves no data for this long fails (a data
    // channel that stalls after a burst may take a few seconds more: the
    // speed is measured over a short window).
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(30)};
};

struct FtpResult {
    int number = 0;           // 0 = success
    std::string description;  // empty on success; on failure ends with "\r\n" like a server reply line
    // The server's own words when it refused something: its last reply line
    // ("530 Login incorrect."), without the line end. Empty when the failure
    // came with no refusal from the server.
    std::string serverReply{};
    // errno of a failure of the local file (LocalWriteFailed and a refused
    // resume), so that a caller can tell a full disk from a missing right.
    int localError = 0;
    bool ok() const { return number == 0; }
};

// Failure numbers of the libcurl client that callers may want to tell apart.
// They are libcurl's own codes, so they stay stable across versions.
namespace FtpErrors {
inline constexpr int BadServerAddress = 3;      // settings' server is not "host[:port]"
inline constexpr int CouldNotConnect = 7;       // nothing listening / refused
inline constexpr int RemoteAccessDenied = 9;    // remote folder missing or not allowed
inline constexpr int PartialFile = 18;          // the server ended the transfer early
inline constexpr int LocalWriteFailed = 23;     // local file could not be written or put in place
inline constexpr int TimedOut = 28;             // connect, login or transfer time-out
inline constexpr int ServerNotTrusted = 60;     // FTPS certificate not signed by a trusted authority
inline constexpr int TlsRefused = 64;           // server does not offer the required TLS
inline constexpr int LoginDenied = 67;          // wrong user or password
inline constexpr int RemoteFileNotFound = 78;   // remote file missing
}  // namespace FtpErrors

class FtpClient {
public:
    virtual ~FtpClient() = default;

    // Holds the values for later connections; connects nothing.
    virtual void configure(const FtpSettings& settings) = 0;

    // Logs in with the configured values; the session stays open for receiveFile.
    virtual FtpResult connect() = 0;

    // Fetches remotePath into localPath. remotePath is written the product's
    // way, folder and file joined by backslashes relative to the login folder
    // ("public_html\\OKVupdate.txt"). The data goes to a temporary file beside
    // localPath, which replaces localPath only when the whole file arrived; on
    // failure localPath is untouched and no temporary file is left. offset > 0
    // resumes: the first offset bytes of the existing local file are kept and
    // the rest is fetched from the server. Logs in first when not connected.
    virtual FtpResult receiveFile(const std::string& remotePath, std::int64_t offset,
                                  const std::filesystem::path& localPath) = 0;

    // Ends the session with QUIT and checks the server's reply: a refused
    // QUIT or a line dropped before the reply is a failure with its number
    // and description. The session is closed in every case. Success when no
    // session is open (never connected, or the connection was already lost).
    virtual FtpResult disconnect() = 0;
};

// The real client, built on libcurl.
std::unique_ptr<FtpClient> makeCurlFtpClient();

}  // namespace okv::ftp
