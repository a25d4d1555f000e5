// The libcurl client against the loopback servers that scripts/with-services
// starts (skipped when their variables are missing, failed instead under
// OKV_TEST_REQUIRE_SERVICES) and against fake servers
// that fail in ways a real one will not do on demand.

#include "FtpClient.h"
#include "fake_ftp_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include "required_services.h"
#include "file_bytes.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace okv::ftp {
namespace {

using okv::test::readText;

void writeAll(const fs::path& path, const std::string& content) { okv::test::writeText(path, content); }

// Sorted because directory_iterator gives no fixed order. Names starting with a dot are listed
// too, so a forgotten ".OKVupdate.exe.part-" file would show up.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte value and both line ends: a text-mode transfer would change it.
std::string binaryContent() {
    // 300 rounds of 256 values plus the 6 bytes of the ending make 76,806 bytes.
    std::string content;
    for (int round = 0; round < 300; ++round)
        for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
    return content + "\r\nend\n";
}

// A variable that is set but empty counts as missing, so callers need to test only for nullptr.
const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Gives each test a temporary folder whose target file already exists with known content. A failed
// download can then be told from one that replaced or removed the file.
class LocalFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<okv::test::TempFolder>("okv-ftp");
        local_ = folder_->path();
        target_ = local_ / "OKVupdate.exe";
        writeAll(target_, "old package");
    }
    void TearDown() override { folder_.reset(); }

    // The local folder holds the old file only: nothing replaced, no temporary left.
    void expectLocalUntouched() {
        EXPECT_EQ(readText(target_), "old package");
        EXPECT_EQ(namesIn(local_), std::vector<std::string>{"OKVupdate.exe"});
    }

    // The time-outs are far below the client's defaults of 20 and 30 seconds, so that tests which
    // wait for one end quickly. TLS stays off unless the caller changes it.
    static FtpSettings settingsFor(int port) {
        FtpSettings settings;
        settings.server = "127.0.0.1:" + std::to_string(port);
        settings.user = env("TEST_FTP_USER") ? env("TEST_FTP_USER") : "tester";
        settings.password = env("TEST_FTP_PASSWORD") ? env("TEST_FTP_PASSWORD") : "secret";
        settings.connectTimeout = 2s;
        settings.stallTimeout = 1s;
        return settings;
    }

    std::unique_ptr<okv::test::TempFolder> folder_;
    fs::path local_;
    fs::path target_;
};

// ---- against the loopback pyftpdlib servers --------------------------------

struct ServerKind {
    const char* name;
    const char* portVariable;
    TlsMode tls;
};
const ServerKind kPlain{"plain", "TEST_FTP_PORT", TlsMode::None};
const ServerKind kTls{"FTPS", "TEST_FTPS_PORT", TlsMode::ExplicitRequired};

// Adds a remote folder to the local one. The tests write the server's files straight to disk below
// TEST_FTP_ROOT, so that must be the folder the server shows after login.
class LoopbackServer : public LocalFolder {
protected:
    void SetUp() override {
        LocalFolder::SetUp();
        const char* root = env("TEST_FTP_ROOT");
        // Only the plain server is required here. A missing FTPS server is handled by the single
        // tests, which pass over it.
        if (!env(kPlain.portVariable) || !root) OKV_GTEST_MISSING("no loopback FTP server (TEST_FTP_PORT / TEST_FTP_ROOT not set)");
        // A folder of this test's own: other suites use the same server at once.
        folder_ = "okv-ftp-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        remote_ = fs::path(root) / folder_;
        fs::create_directories(remote_);
        writeAll(remote_ / "OKVupdate.exe", content_);
    }
    void TearDown() override {
        // remote_ is still empty when SetUp ended before choosing a folder, and TearDown runs even
        // then.
        if (!remote_.empty()) fs::remove_all(remote_);
        LocalFolder::TearDown();
    }

    // nullopt when that server was not started.
    static std::optional<FtpSettings> settingsFor(const ServerKind& kind) {
        const char* port = env(kind.portVariable);
        if (!port) return std::nullopt;
        // The overload taking a ServerKind hides the base class's version, so that one must be
        // named in full.
        auto settings = LocalFolder::settingsFor(std::atoi(port));
        settings.tls = kind.tls;
        if (kind.tls == TlsMode::ExplicitRequired) {
            // Without its CA file the FTPS server could not be verified, so it is treated as not
            // started.
            if (!env("TEST_FTPS_CA")) return std::nullopt;
            settings.caFile = env("TEST_FTPS_CA");
        }
        return settings;
    }

    // Hides the base class's folder_, which still owns the local temporary folder. In this class
    // and its tests the name means the remote folder, relative to the login folder.
    std::string folder_;
    fs::path remote_;
    std::string content_ = binaryContent();
};

TEST_F(LoopbackServer, ReceivesWholeFileInPlaceOverPlainAndTls) {
    for (const ServerKind& kind : {kPlain, kTls}) {
        SCOPED_TRACE(kind.name);
        auto settings = settingsFor(kind);
        if (!settings) continue;
        // The round before left the full content in the target. Without this reset, the second
        // server could pass on the first one's download.
        writeAll(target_, "old package");
        auto client = makeCurlFtpClient();
        client->configure(*settings);
        ASSERT_EQ(client->connect().number, 0);
        // Twice on one session: the second download reuses the login.
        for (int round = 0; round < 2; ++round) {
            auto result = client->receiveFile(folder_ + "\\OKVupdate.exe", 0, target_);
            ASSERT_EQ(result.number, 0) << result.description;
            EXPECT_EQ(result.description, "");
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary contents.
            EXPECT_TRUE(readText(target_) == content_);
        }
        EXPECT_EQ(client->disconnect().number, 0);
        // The target must be the only name left, which shows that the temporary files of both
        // downloads were renamed or removed.
        EXPECT_EQ(namesIn(local_), std::vector<std::string>{"OKVupdate.exe"});
    }
}

TEST_F(LoopbackServer, ReceiveWithoutConnectLogsInItself) {
    auto client = makeCurlFtpClient();
    // Dereferencing is fine here: SetUp has already made sure that the plain server's port
    // variable is set.
    client->configure(*settingsFor(kPlain));
    auto result = client->receiveFile(folder_ + "\\OKVupdate.exe", 0, target_);
    ASSERT_EQ(result.number, 0) << result.description;
    EXPECT_TRUE(readText(target_) == content_);
}

TEST_F(LoopbackServer, OffsetResumesFromTheLocalFilesHead) {
    // The cut falls inside the byte pattern: 1000 is 3 * 256 + 232, so the server's part must
    // start with byte value 232. A repeated or skipped byte at the seam would change the content.
    writeAll(target_, content_.substr(0, 1000));
    auto client = makeCurlFtpClient();
    client->configure(*settingsFor(kPlain));
    auto result = client->receiveFile(folder_ + "\\OKVupdate.exe", 1000, target_);
    ASSERT_EQ(result.number, 0) << result.description;
    EXPECT_TRUE(readText(target_) == content_);

    // An offset beyond the local file cannot be resumed.
    writeAll(target_, "old package");
    result = client->receiveFile(folder_ + "\\OKVupdate.exe", 1000, target_);
    // The target now holds 11 bytes, so there are no 1000 bytes to keep. The number is a CURLcode
    // to which FtpErrors gives no name.
    EXPECT_EQ(result.number, 36);
    expectLocalUntouched();
}

// Runs a table of failures through one sequence: connect, download if the case gets that far,
// check the report, disconnect, check the local folder. A new failure needs just a new row.
TEST_F(LoopbackServer, FailuresCarryTheirNumberAndLeaveTheLocalFileAlone) {
    enum Stage { AtConnect, AtReceive };
    struct Case {
        const char* what;
        ServerKind server;
        // Kept apart from server.tls so that a row can pair a client and a server that disagree
        // about TLS.
        TlsMode clientTls;
        bool trustCa;
        const char* password;  // nullptr: the right one
        std::string remoteFile;  // relative to this test's folder, or from the login folder when it starts with '/'
        // The step expected to fail. For AtReceive the login before it must succeed.
        Stage stage;
        int number;
        const char* reply = nullptr;  // how the server's own refusal starts, when it gives one
    };
    // A row without a reply text leaves serverReply unchecked; its number and description are
    // still tested.
    const Case cases[] = {
        {"wrong password", kPlain, TlsMode::None, false, "not-the-secret", "OKVupdate.exe", AtConnect,
         FtpErrors::LoginDenied, "530 "},
        {"missing file", kPlain, TlsMode::None, false, nullptr, "OKVnothing.exe", AtReceive,
         FtpErrors::RemoteFileNotFound, "550 "},
        {"missing folder", kPlain, TlsMode::None, false, nullptr, "/no-such-folder\\OKVupdate.exe", AtReceive,
         FtpErrors::RemoteAccessDenied},
        {"TLS required, server plain", kPlain, TlsMode::ExplicitRequired, false, nullptr, "OKVupdate.exe", AtConnect,
         FtpErrors::TlsRefused},
        {"server requires TLS, client plain", kTls, TlsMode::None, false, nullptr, "OKVupdate.exe", AtConnect,
         FtpErrors::LoginDenied},
        {"FTPS server not trusted", kTls, TlsMode::ExplicitRequired, false, nullptr, "OKVupdate.exe", AtConnect,
         FtpErrors::ServerNotTrusted},
        {"FTPS wrong password", kTls, TlsMode::ExplicitRequired, true, "not-the-secret", "OKVupdate.exe", AtConnect,
         FtpErrors::LoginDenied, "530 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* port = env(c.server.portVariable);
        // A row whose server or CA file is not available is passed over, and the rest still run.
        if (!port || (c.trustCa && !env("TEST_FTPS_CA"))) continue;
        auto settings = LocalFolder::settingsFor(std::atoi(port));
        settings.tls = c.clientTls;
        if (c.password) settings.password = c.password;
        // For an FTPS row without trustCa, caFile stays empty and the system's store decides. That
        // is how the "not trusted" row gets its failure.
        if (c.trustCa) settings.caFile = env("TEST_FTPS_CA");
        // "/no-such-folder\\OKVupdate.exe" loses its slash and is taken from the login folder;
        // "OKVnothing.exe" is put below this test's own folder.
        auto remote = c.remoteFile.front() == '/' ? c.remoteFile.substr(1) : folder_ + "\\" + c.remoteFile;

        auto client = makeCurlFtpClient();
        client->configure(settings);
        auto result = client->connect();
        if (c.stage == AtReceive) {
            ASSERT_EQ(result.number, 0) << result.description;
            result = client->receiveFile(remote, 0, target_);
        }
        EXPECT_EQ(result.number, c.number) << result.description;
        // Must stop the test when it fails: on a description shorter than 2 characters, size() - 2
        // below would wrap round and substr would throw.
        ASSERT_GE(result.description.size(), 4u);
        EXPECT_EQ(result.description.substr(result.description.size() - 2), "\r\n");
        // Looks for the password this row really used, right or wrong, since neither may appear in
        // a description.
        EXPECT_EQ(result.description.find(settings.password), std::string::npos) << result.description;
        if (c.reply) {
            // The server's words, for a user who has to tell what was refused.
            EXPECT_EQ(result.serverReply.rfind(c.reply, 0), 0u) << result.serverReply;
            // The code alone is not enough: some text must follow "530 " or "550 ".
            EXPECT_GT(result.serverReply.size(), std::strlen(c.reply)) << result.serverReply;
            EXPECT_EQ(result.serverReply.find(settings.password), std::string::npos) << result.serverReply;
        }
        if (c.stage == AtConnect) {
            // A failed login leaves nothing to download with.
            result = client->receiveFile(remote, 0, target_);
            // receiveFile logs in by itself when there is no session, so it meets the same refusal
            // again. The exact number is left open.
            EXPECT_NE(result.number, 0);
        }
        // Success is expected at both stages. After a failed login there is no session to end, and
        // a refused download must not spoil the QUIT.
        EXPECT_EQ(client->disconnect().number, 0);
        expectLocalUntouched();
    }
}

// ---- against servers that fail on purpose ----------------------------------

class FailingServer : public LocalFolder {};

TEST_F(FailingServer, NothingListeningIsRefusedAtOnce) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind pick a free one, which getsockname then reads back. A fixed
    // number could be in use on the test machine.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);  // the port is free again and nobody listens on it

    auto client = makeCurlFtpClient();
    client->configure(settingsFor(ntohs(address.sin_port)));
    auto result = client->connect();
    EXPECT_EQ(result.number, FtpErrors::CouldNotConnect) << result.description;
    // This call makes its own attempt to log in, and must report the same number as connect did.
    EXPECT_EQ(client->receiveFile("public_html\\OKVupdate.exe", 0, target_).number, FtpErrors::CouldNotConnect);
    expectLocalUntouched();
}

TEST_F(FailingServer, SilentServerTimesOutAtConnect) {
    okv::test::FakeFtpServer server(okv::test::FakeFtpServer::Behaviour::NeverAnswers, "");
    auto settings = settingsFor(server.port());
    // The time-out covers the login as well as reaching the server, so silence must end in
    // TimedOut. 300 ms replaces the 2 seconds of settingsFor to keep the wait short.
    settings.connectTimeout = 300ms;
    auto client = makeCurlFtpClient();
    client->configure(settings);
    auto result = client->connect();
    EXPECT_EQ(result.number, FtpErrors::TimedOut) << result.description;
}

// Covers two ways for a download to break off after a good login. A transfer ended early is a
// PartialFile, and one that goes quiet runs into the stall time-out of 1 second.
TEST_F(FailingServer, ServerStoppingMidTransferLeavesNoFile) {
    struct Case {
        okv::test::FakeFtpServer::Behaviour behaviour;
        int number;
    };
    for (const Case& c : {Case{okv::test::FakeFtpServer::Behaviour::DropsMidTransfer, FtpErrors::PartialFile},
                          Case{okv::test::FakeFtpServer::Behaviour::StallsMidTransfer, FtpErrors::TimedOut}}) {
        SCOPED_TRACE(c.number);
        // A new server for each case, with content to send, so that the transfer has a middle to
        // fail in.
        okv::test::FakeFtpServer server(c.behaviour, binaryContent());
        auto client = makeCurlFtpClient();
        client->configure(settingsFor(server.port()));
        ASSERT_EQ(client->connect().number, 0);
        auto result = client->receiveFile("public_html\\OKVupdate.exe", 0, target_);
        EXPECT_EQ(result.number, c.number) << result.description;
        // The result is left unchecked, because the state of the session after such a failure is
        // not what this test is about. The call comes first so that the folder is checked once the
        // session is closed.
        client->disconnect();
        expectLocalUntouched();
    }
}

// Each case logs in normally and differs only in what the server does with QUIT, so a failure can
// come only from disconnect.
TEST_F(FailingServer, DisconnectReportsWhatBecameOfQuit) {
    using Behaviour = okv::test::FakeFtpServer::Behaviour;
    struct Case {
        const char* name;
        Behaviour behaviour;
        bool ok;
        const char* inDescription;
    };
    for (const Case& c : {Case{"answers 221", Behaviour::WellBehaved, true, ""},
                          Case{"refuses", Behaviour::RefusesQuit, false, "550"},
                          Case{"drops the line", Behaviour::DropsAtQuit, false, ""}}) {
        SCOPED_TRACE(c.name);
        okv::test::FakeFtpServer server(c.behaviour, "");
        auto client = makeCurlFtpClient();
        client->configure(settingsFor(server.port()));
        ASSERT_EQ(client->connect().number, 0);
        auto result = client->disconnect();
        // ok() is compared instead of a number, as the test fixes no particular code for a failed
        // QUIT.
        EXPECT_EQ(result.ok(), c.ok) << result.number << " " << result.description;
        if (!c.ok) {
            EXPECT_FALSE(result.description.empty());
            // For a refusal, the server's code 550 must be found in the text, so that the user can
            // see what it answered.
            EXPECT_NE(result.description.find(c.inDescription), std::string::npos) << result.description;
        }
        // The session is over either way: a second disconnect has nothing to end.
        EXPECT_EQ(client->disconnect().number, 0);
    }
}

// Needs no server: configure only stores the values, so there is no session to end.
TEST_F(FailingServer, DisconnectWithoutSessionSucceeds) {
    auto client = makeCurlFtpClient();
    client->configure(settingsFor(21));
    EXPECT_EQ(client->disconnect().number, 0);
}

TEST_F(FailingServer, CaFileThatIsALinkOrAPipeIsRefusedBeforeConnecting) {
    // The CA file lies beside the settings, where another account may put a
    // link to a certificate of its choosing, or a pipe to hold the Updater.
    writeAll(local_ / "real-ca.pem", "-----BEGIN CERTIFICATE-----\n");
    // The link points to a file that exists and can be read, so a refusal must be due to the link
    // itself and not to a missing file.
    fs::create_symlink(local_ / "real-ca.pem", local_ / "linked-ca.pem");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does so here.
    ASSERT_EQ(::mkfifo((local_ / "pipe-ca.pem").c_str(), 0600), 0);
    for (const char* name : {"linked-ca.pem", "pipe-ca.pem"}) {
        SCOPED_TRACE(name);
        auto settings = settingsFor(21);
        settings.tls = TlsMode::ExplicitRequired;
        settings.caFile = local_ / name;
        auto client = makeCurlFtpClient();
        client->configure(settings);
        auto result = client->connect();  // a wait on the pipe would hang here
        // The number also shows the order of steps. Had the client tried port 21 first with
        // nothing listening there, the result would be CouldNotConnect.
        EXPECT_EQ(result.number, 77) << result.description;
        // The full path must be in the text, so that the user knows which file to replace.
        EXPECT_NE(result.description.find((local_ / name).string()), std::string::npos) << result.description;
    }
}

TEST_F(FailingServer, BadSettingsOrPathFailWithoutNetwork) {
    auto client = makeCurlFtpClient();
    auto settings = settingsFor(21);
    // By the rules of parseServerAddress, this text splits at its first colon into host "ftp" and
    // port text "//example.com/", which is not a number.
    settings.server = "ftp://example.com/";
    client->configure(settings);
    EXPECT_EQ(client->connect().number, FtpErrors::BadServerAddress);

    client->configure(settingsFor(21));
    // The path ends in a separator and so names no file. Such a path shares its number with a bad
    // server address. No connect comes before the call, so the path must be refused before the
    // client tries to log in.
    EXPECT_EQ(client->receiveFile("public_html\\", 0, target_).number, FtpErrors::BadServerAddress);
    expectLocalUntouched();
}

}  // namespace
}  // namespace okv::ftp
