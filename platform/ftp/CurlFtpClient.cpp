// FtpClient on libcurl's easy interface. One easy handle is one session: the
// handle keeps the logged-in control connection between connect() and
// receiveFile(), and cleaning it up sends QUIT.

#include "FtpClient.h"
#include "ftp_address.h"
#include "partial_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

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
        if (!openSession()) return outOfMemory();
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
        if (!curl_ && !openSession()) return outOfMemory();

        PartialDownload download(localPath);
        if (!download.open(offset)) {
            auto code = offset > 0 ? CURLE_BAD_DOWNLOAD_RESUME : CURLE_WRITE_ERROR;
            return failure(code, download.error());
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
                return failure(CURLE_WRITE_ERROR, download.error());
            return result;
        }
        if (!download.commit()) return failure(CURLE_WRITE_ERROR, download.error());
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

    std::optional<std::string> baseUrl() const {
        auto address = parseServerAddress(settings_.server);
        if (!address) return std::nullopt;
        return "ftp://" + address->host + ":" + std::to_string(address->port) + "/";
    }

    bool openSession() {
        curl_ = curl_easy_init();
        if (!curl_) return false;
        errorBuffer_[0] = '\0';
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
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
            if (!settings_.caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, settings_.caFile.c_str());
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
        CURLcode code = curl_easy_perform(curl_);
        if (code == CURLE_OK) return {};
        std::string text = curl_easy_strerror(code);
        std::string detail = errorBuffer_;
        if (!detail.empty() && detail != text) text += ": " + detail;
        long reply = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply);
        if (reply >= 400) text += " (server reply " + std::to_string(reply) + ")";
        return failure(code, text);
    }

    FtpResult failure(int number, std::string text) const {
        // The password is never part of what we build, but a server may echo
        // what it got; keep it out of anything a caller might log.
        const auto& secret = settings_.password;
        if (secret.size() >= 4)
            for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
                text.replace(at, secret.size(), "***");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return {number, text + "\r\n"};
    }

    FtpResult badAddress() const {
        return failure(CURLE_URL_MALFORMAT, "The FTP server setting \"" + settings_.server +
                                                "\" is not a host name with an optional \":port\"");
    }
    FtpResult outOfMemory() const { return failure(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)); }

    FtpSettings settings_;
    CURL* curl_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace

std::unique_ptr<FtpClient> makeCurlFtpClient() { return std::make_unique<CurlFtpClient>(); }

}  // namespace okv::ftp
