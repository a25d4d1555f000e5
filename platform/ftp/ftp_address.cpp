#include "ftp_address.h"

#include <cctype>
#include <charconv>

namespace okv::ftp {
namespace {

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

std::optional<int> parsePort(std::string_view text) {
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars accepts a minus sign, so "-1" is parsed and then stopped by the range. The end
    // check refuses "21x", and the empty check refuses the bare colon of "host:".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// RFC 3986 unreserved characters stay as they are; everything else is %XX.
std::string percentEncode(std::string_view segment) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : segment) {
        // A byte above 127 can be a negative char, which would be undefined for isalnum and a
        // wrong index into hex. As unsigned, 0xE9 gives 14 and 9, so "%E9".
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::optional<ServerAddress> parseServerAddress(std::string_view server) {
    while (!server.empty() && std::isspace(static_cast<unsigned char>(server.front()))) server.remove_prefix(1);
    while (!server.empty() && std::isspace(static_cast<unsigned char>(server.back()))) server.remove_suffix(1);
    if (server.empty()) return std::nullopt;

    ServerAddress address;
    std::string_view rest;
    if (server.front() == '[') {
        auto close = server.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        auto inner = server.substr(1, close - 1);
        // Only the characters are checked, not whether they form a valid IPv6 address.
        for (char c : inner)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
        address.host = std::string(server.substr(0, close + 1));
        rest = server.substr(close + 1);
    } else {
        // An IPv6 address without brackets fails here: "::1" has an empty host, and "fe80::1"
        // leaves ":1" as its port text.
        auto colon = server.find(':');
        auto host = server.substr(0, colon);
        if (host.empty()) return std::nullopt;
        for (char c : host)
            if (!isHostChar(c)) return std::nullopt;
        address.host = std::string(host);
        rest = colon == std::string_view::npos ? std::string_view() : server.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        auto port = parsePort(rest.substr(1));
        if (!port) return std::nullopt;
        address.port = *port;
    }
    return address;
}

std::optional<std::string> toServerUrlPath(std::string_view productPath) {
    std::string out;
    std::string_view lastSegment;
    while (!productPath.empty()) {
        auto cut = productPath.find_first_of("\\/");
        auto segment = productPath.substr(0, cut);
        productPath = cut == std::string_view::npos ? std::string_view() : productPath.substr(cut + 1);
        if (segment.empty()) continue;
        // The slash goes in only between kept segments, so the result never starts with one:
        // "\\a\\\\b" becomes "a/b".
        if (!out.empty()) out += '/';
        out += percentEncode(segment);
        lastSegment = segment;
        if (cut != std::string_view::npos && productPath.empty()) lastSegment = {};  // ends in a separator
    }
    if (out.empty() || lastSegment.empty()) return std::nullopt;
    return out;
}

}  // namespace okv::ftp
