// FtpClient on libcurl's easy interface. One easy handle is one session: the
// handle keeps the logged-in control connection between connect() and
// receiveFile(), and cleaning it up sends QUIT.

#include "FtpClient.h"
#include "ftp_address.h"
#include "partial_download.h"

#include "io/file_system.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <fcntl.h>

namespace okv::ftp {
namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long wholeSecondsAtLeastOne(std::chrono::milliseconds duration) {
    auto seconds = std::chrono::ceil<std::chrono::seconds>(duration).count();
    return static_cast<long>(std::max<std::int64_t>(1, seconds));
}

class CurlFtpClient final : public FtpClient {
public:
    CurlFtpClient() { initCurlOnce(); }
    ~CurlFtpClient() override { closeSession(); }

    void configure(const FtpSettings& settings) override {
        closeSession();
        settings_ = settings;
    }

    FtpResult connect() override {
        closeSession();
        auto base = baseUrl();
        if (!base) return badAddress();
        if (auto opened = openSession(); !opened.ok()) return opened;
        // A request for the login folder without a body: logs in and transfers nothing.
        curl_easy_setopt(curl_, CURLOPT_URL, base->c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
        auto result = perform();
        if (!result.ok()) closeSession();
        return result;
    }

    FtpResult receiveFile(const std::string& remotePath, std::int64_t offset,
                          const std::filesystem::path& localPath) override {
        auto base = baseUrl();
        if (!base) return badAddress();
        auto path = toServerUrlPath(remotePath);
        if (!path) return failure(CURLE_URL_MALFORMAT, "Remote path \"" + remotePath + "\" names no file");
        if (offset < 0) return failure(CURLE_BAD_DOWNLOAD_RESUME, "Negative starting offset");
        if (!curl_)
            if (auto opened = openSession(); !opened.ok()) return opened;

        PartialDownload download(localPath);
        if (!download.open(offset)) {
            auto code = offset > 0 ? CURLE_BAD_DOWNLOAD_RESUME : CURLE_WRITE_ERROR;
            return localFailure(code, download);
        }
        auto url = *base + *path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlFtpClient::writeChunk);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &download);
        auto result = perform();
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, nullptr);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, curl_off_t{0});
        if (!result.ok()) {
            if (result.number == CURLE_WRITE_ERROR && !download.error().empty())
                return localFailure(CURLE_WRITE_ERROR, download);
            return result;
        }
        if (!download.commit()) return localFailure(CURLE_WRITE_ERROR, download);
        return {};
    }

    FtpResult disconnect() override {
        if (!hasOpenConnection()) {
            closeSession();
            return {};
        }
        // QUIT is sent as a command after an empty request, so that it is
        // the last thing said on the line and its reply is checked; a server
        // that refuses it or drops the line is reported, and the session is
        // closed either way.
        curl_slist* quit = curl_slist_append(nullptr, "QUIT");
        if (!quit) {
            closeSession();
            return outOfMemory();
        }
        auto base = baseUrl();
        FtpResult result;
        if (!base) {
            result = badAddress();
        } else {
            curl_easy_setopt(curl_, CURLOPT_URL, base->c_str());
            curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, quit);
            // After a QUIT nothing is left to reuse; a dropped line must
            // not be answered by a fresh login.
            curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
            result = perform();
            curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
        }
        closeSession();
        curl_slist_free_all(quit);
        return result;
    }

private:
    static size_t writeChunk(char* data, size_t size, size_t count, void* user) {
        auto* download = static_cast<PartialDownload*>(user);
        return download->write(data, size * count) ? size * count : 0;
    }

    // Every line the server sends passes here; the last reply line is kept,
    // so that a refusal can be told in the server's own words.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        if (type != CURLINFO_HEADER_IN) return 0;
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
            static_cast<CurlFtpClient*>(user)->lastReply_ = std::move(line);
        return 0;
    }

    std::optional<std::string> baseUrl() const {
        auto address = parseServerAddress(settings_.server);
        if (!address) return std::nullopt;
        return "ftp://" + address->host + ":" + std::to_string(address->port) + "/";
    }

    FtpResult openSession() {
        // The CA file lies beside the settings, in a folder other accounts may
        // write: it is read by the one rule (no link followed, no pipe waited
        // on) and handed to libcurl as bytes, never as a name to open.
        std::string ca;
        if (settings_.tls == TlsMode::ExplicitRequired && !settings_.caFile.empty()) {
            if (!readCaFile(ca)) {
                auto result = failure(CURLE_SSL_CACERT_BADFILE, "Cannot read the CA certificate file " +
                                                                   settings_.caFile.string() + ": " +
                                                                   dbase::io::openErrorText(errno));
                result.localError = errno;
                return result;
            }
        }
        curl_ = curl_easy_init();
        if (!curl_) return outOfMemory();
        errorBuffer_[0] = '\0';
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
        // The debug callback sees the server's reply lines; with it set,
        // libcurl writes nothing of its own to standard error.
        curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CurlFtpClient::onDebug);
        curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl_, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, settings_.password.c_str());
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
        // Silence on the control channel after login, and a data channel
        // moving less than a byte a second, both end after the stall time-out.
        auto stall = wholeSecondsAtLeastOne(settings_.stallTimeout);
        curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, stall);
        curl_easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        if (settings_.tls == TlsMode::ExplicitRequired) {
            curl_easy_setopt(curl_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            if (!ca.empty()) {
                curl_blob blob{ca.data(), ca.size(), CURL_BLOB_COPY};
                curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &blob);
            }
        }
        return {};
    }

    bool readCaFile(std::string& into) const {
        auto& io = dbase::io::files();
        const int fd = io.open(settings_.caFile.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) return false;
        // A bundle of every public authority is a few hundred kilobytes.
        into.resize(4 * 1024 * 1024);
        const long long got = dbase::io::readFully(fd, into.data(), into.size(), 0);
        const int error = errno;
        io.close(fd);
        errno = error;
        if (got < 0) return false;
        into.resize(static_cast<std::size_t>(got));
        if (into.empty()) {
            errno = ENODATA;
            return false;
        }
        return true;
    }

    // Whether the handle still holds a control connection; libcurl drops one
    // that failed mid-transfer, and a new login just to say QUIT is pointless.
    bool hasOpenConnection() const {
        if (!curl_) return false;
        curl_socket_t socket = CURL_SOCKET_BAD;
        return curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD;
    }

    void closeSession() {
        if (curl_) curl_easy_cleanup(curl_);
        curl_ = nullptr;
    }

    FtpResult perform() {
        errorBuffer_[0] = '\0';
        lastReply_.clear();
        CURLcode code = curl_easy_perform(curl_);
        if (code == CURLE_OK) return {};
        std::string text = curl_easy_strerror(code);
        std::string detail = errorBuffer_;
        if (!detail.empty() && detail != text) text += ": " + detail;
        long reply = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply);
        if (reply >= 400) text += " (server reply " + std::to_string(reply) + ")";
        auto result = failure(code, text);
        if (reply >= 400 && lastReply_.rfind(std::to_string(reply), 0) == 0) result.serverReply = withoutSecret(lastReply_);
        return result;
    }

    // The password is never part of what we build, but a server may echo
    // what it got; keep it out of anything a caller might log.
    std::string withoutSecret(std::string text) const {
        const auto& secret = settings_.password;
        if (secret.size() >= 4)
            for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
                text.replace(at, secret.size(), "***");
        return text;
    }

    FtpResult failure(int number, std::string text) const {
        text = withoutSecret(std::move(text));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return {number, text + "\r\n"};
    }

    FtpResult localFailure(int number, const PartialDownload& download) const {
        auto result = failure(number, download.error());
        result.localError = download.systemError();
        return result;
    }

    FtpResult badAddress() const {
        return failure(CURLE_URL_MALFORMAT, "The FTP server setting \"" + settings_.server +
                                                "\" is not a host name with an optional \":port\"");
    }
    FtpResult outOfMemory() const { return failure(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)); }

    FtpSettings settings_;
    CURL* curl_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::string lastReply_;
};

}  // namespace

std::unique_ptr<FtpClient> makeCurlFtpClient() { return std::make_unique<CurlFtpClient>(); }

}  // namespace okv::ftp
