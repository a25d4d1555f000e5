#pragma once
// Turning the settings' server text and the product's remote paths into the
// parts of an ftp:// address.

#include <optional>
#include <string>
#include <string_view>

namespace okv::ftp {

struct ServerAddress {
    std::string host;  // as it goes into a URL: IPv6 addresses keep their brackets
    int port = 21;
};

// "host", "host:port", "[v6]" or "[v6]:port"; nullopt for anything else
// (a scheme, user, path, blank or a port outside 1..65535).
std::optional<ServerAddress> parseServerAddress(std::string_view server);

// "public_html\\OKVupdate.txt" -> "public_html/OKVupdate.txt", each segment
// percent-encoded, relative to the login folder. Forward slashes are taken as
// separators too. Empty segments are dropped; nullopt when no file name is left.
std::optional<std::string> toServerUrlPath(std::string_view productPath);

}  // namespace okv::ftp
