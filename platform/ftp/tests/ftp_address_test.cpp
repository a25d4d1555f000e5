/*
 * Runs two parsers over tables of cases: one splits a typed server address into host and port, the
 * other turns a path with either kind of slash into an encoded URL path. Both results are tested
 * for success before they are dereferenced, so an unexpected refusal ends that test with the
 * offending text shown.
 */
#include "ftp_address.h"

#include <gtest/gtest.h>

namespace okv::ftp {
namespace {

TEST(ServerAddress, AcceptsHostWithOptionalPort) {
    struct Case { const char* text; const char* host; int port; };
    // Port 21 fills in when none is given. Brackets stay in the host: "[::1]:990" splits into
    // "[::1]" and 990.
    for (const Case& c : {Case{"ftp.example.com", "ftp.example.com", 21},
                          Case{" 127.0.0.1:2121 ", "127.0.0.1", 2121},
                          Case{"[::1]:990", "[::1]", 990},
                          Case{"[::1]", "[::1]", 21}}) {
        auto address = parseServerAddress(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

TEST(ServerAddress, RefusesAnythingElse) {
    // 0 and 65536 lie just outside the valid port range, 1 to 65535.
    for (const char* text : {"", "   ", "ftp://host", "user@host", "host/dir", "host:", "host:0", "host:65536",
                             "host:21x", ":21", "[::1", "[]:21", "[::1]x", "ho st"})
        EXPECT_FALSE(parseServerAddress(text)) << '"' << text << '"';
}

TEST(RemotePath, BackslashesBecomeSlashesAndSegmentsAreEncoded) {
    struct Case { const char* product; const char* server; };
    for (const Case& c : {Case{"public_html\\OKVupdate.txt", "public_html/OKVupdate.txt"},
                          Case{"OKVupdate.exe", "OKVupdate.exe"},
                          Case{"a\\\\b/c.zip", "a/b/c.zip"},
                          Case{"\\public_html\\x.exe", "public_html/x.exe"},
                          Case{"my files\\100%#?.zip", "my%20files/100%25%23%3F.zip"}}) {
        auto path = toServerUrlPath(c.product);
        ASSERT_TRUE(path) << c.product;
        EXPECT_EQ(*path, c.server);
    }
}

TEST(RemotePath, RefusesPathsWithoutAFileName) {
    for (const char* text : {"", "\\", "public_html\\", "a/"}) EXPECT_FALSE(toServerUrlPath(text)) << text;
}

}  // namespace
}  // namespace okv::ftp
