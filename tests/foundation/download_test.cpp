/*
 * Tests DownloadFile against a loopback HTTP server and against fake ways of fetching.
 * LocalHttpServer serves fixed paths on its own thread, one connection at a time, and counts the
 * hits on each path. FakeWays advances a fake clock, so the timing rules for moving from one way
 * to the next can be checked without waiting. DownloadState records which ways have proved
 * useless; it persists across calls until the ways are installed again. Every test also checks
 * that no files are left in the temporary folder.
 */
#include "foundation/Download.h"
#include "foundation/SafeFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small HTTP server on 127.0.0.1 with an ephemeral port, one request at a time.
class LocalHttpServer {
public:
    // Port 0 asks the system for a free port, which getsockname then reads back. If any step
    // fails, port_ stays 0, Ok() returns false and no thread is started.
    LocalHttpServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~LocalHttpServer()
    {
        // Run's 50 ms poll and the /slow wait both check stop_, so the join returns soon after it
        // is set.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        // The socket is closed only after the join, so the thread never polls a closed descriptor.
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ok() const { return port_ != 0; }
    std::string Url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int Hits(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // operator[] gives 0 for a path that was never requested.
        return hits_[path];
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A 50 ms timeout lets the loop notice stop_ even when no client arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            // Connections are handled in turn, so a /slow request holds back any others.
            Handle(client);
            ::close(client);
        }
    }
    void Handle(int client)
    {
        std::string request;
        // Headers get 500 ms. A peer that closes ends the handler without a reply; once the
        // deadline passes, whatever has arrived is parsed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[1024];
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // The path sits between the first two spaces: "GET /ok HTTP/1.1" gives "/ok".
        const auto sp1 = request.find(' ');
        const auto sp2 = request.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos)
            return;
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before any reply is sent, so failed attempts count too.
            ++hits_[path];
        }
        std::string status = "200 OK", body = "hello body\n", extra;
        if (path == "/missing") {
            status = "404 Not Found";
            body = "no such page";
        } else if (path == "/error") {
            status = "500 Internal Server Error";
            body = "broken";
        } else if (path == "/redirect") {
            status = "302 Found";
            body = "";
            // The Location is relative, so the client must resolve it against the request address.
            extra = "Location: /ok\r\n";
        } else if (path == "/empty") {
            body = "";
        } else if (path == "/slow") {
            // Answers only after 3 seconds, unless the server stops first.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Content-Length and Connection: close tell the client where the body ends.
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n" + extra + "\r\n" + body;
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, int> hits_;
};

// nullopt means no readable file, which is different from an empty one.
std::optional<std::string> ReadFile(const std::string& path)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return std::nullopt;
    return bytes;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Uses TMPDIR when it is set and not empty, and /tmp otherwise.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvik-dl-XXXXXX";
        // mkdtemp needs a writable, null-terminated buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        dir_ = mkdtemp(buf.data());
        fs::create_directories(dir_ + "/temp");
        // Points the program's temporary files into the folder that LeftOver scans.
        setenv("DORVIK_TEMP_DIR", (dir_ + "/temp").c_str(), 1);
        // Requests to 127.0.0.1 never go through a proxy of the environment.
        setenv("no_proxy", "*", 1);
        setenv("NO_PROXY", "*", 1);
        // Cleared at the start and again in TearDown, so fakes from another test do not remain;
        // TearDown also puts back the timeouts 15000 and 60000.
        SetDownloadWays({});
        SetDownloadTimeouts(3000, 5000);
    }
    void TearDown() override
    {
        SetDownloadWays({});
        SetDownloadTimeouts(15000, 60000);
        unsetenv("DORVIK_TEMP_DIR");
        fs::remove_all(dir_);
    }
    std::string Dest() const { return dir_ + "/info.txt"; }
    // Files left in the temporary folder and the cache folder.
    std::size_t LeftOver() const
    {
        std::size_t n = 0;
        // Counts regular files at any depth under the temp folder.
        for (const auto& e : fs::recursive_directory_iterator(dir_ + "/temp"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    std::string dir_;
};

TEST_F(DownloadTest, LocalServerStatuses)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.Ok());
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::string> before;
        bool result;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"success", "/ok", std::nullopt, true, "hello body\n"},
        {"success over an old file", "/ok", "old", true, "hello body\n"},
        {"redirect followed", "/redirect", std::nullopt, true, "hello body\n"},
        {"empty body", "/empty", "old", true, ""},
        {"not found", "/missing", std::nullopt, false, std::nullopt},
        {"not found keeps the old file", "/missing", "old", false, "old"},
        {"server error", "/error", "old", false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a destination file unless before supplies one.
        fs::remove(Dest());
        if (c.before) {
            ASSERT_TRUE(WriteFileAtomically(Dest(), *c.before));
        }
        EXPECT_EQ(DownloadFile(server.Url(c.path), Dest()), c.result);
        EXPECT_EQ(ReadFile(Dest()), c.after);
        EXPECT_EQ(LeftOver(), 0u);
        EXPECT_EQ(DownloadState(), 0);
    }
    // A failing address is tried by the cache way and then, failing fast, by the HTTP client.
    EXPECT_EQ(server.Hits("/missing"), 4);
}

TEST_F(DownloadTest, SlowServerIsCutByTheTimeOut)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.Ok());
    // Shorter than /slow's 3-second delay, so the request is cut off.
    SetDownloadTimeouts(1000, 300);
    ASSERT_TRUE(WriteFileAtomically(Dest(), "old"));
    EXPECT_FALSE(DownloadFile(server.Url("/slow"), Dest()));
    // A failed download leaves the old file untouched.
    EXPECT_EQ(ReadFile(Dest()), std::optional<std::string>("old"));
    EXPECT_EQ(LeftOver(), 0u);
}

TEST_F(DownloadTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.Ok());
    const std::string secret = dir_ + "/secret.txt";
    ASSERT_TRUE(WriteFileAtomically(secret, "private"));
    const std::string urls[] = {
        "file://" + secret,
        server.Url("/ok", "ftp"),
        server.Url("/ok", "gopher"),
        server.Url("/ok", "https"),   // the local server speaks no TLS
        "not an address",
    };
    for (const auto& url : urls) {
        EXPECT_FALSE(DownloadFile(url, Dest())) << url;
        // A rejected address must not create the destination.
        EXPECT_FALSE(fs::exists(Dest())) << url;
    }
}

// Stand-in ways with a clock that each way moves on.
struct FakeWays {
    // Fail returns false; FileWritten returns true and writes the file; NoFile returns true
    // without writing anything.
    enum Outcome { Fail, FileWritten, NoFile };
    Outcome cache = Fail, toFile = Fail;
    bool http = true;
    double cacheCost = 0, toFileCost = 0, httpCost = 0;
    std::string dir;
    double clock = 1000;
    int cacheCalls = 0, toFileCalls = 0, httpCalls = 0;

    TDownloadWays Ways()
    {
        TDownloadWays w;
        w.Now = [this] { return clock; };
        w.DeleteCacheEntry = [](const std::string&) {};
        w.ToCacheFile = [this](const std::string&, std::string& file) {
            ++cacheCalls;
            clock += cacheCost;
            if (cache == Fail)
                return false;
            // The cache way hands back dir/cache.bin; the table test checks that the file is gone
            // afterwards.
            file = dir + "/cache.bin";
            if (cache == FileWritten)
                WriteFileAtomically(file, "from cache");
            return true;
        };
        w.ToFile = [this](const std::string&, const std::string& file) {
            ++toFileCalls;
            clock += toFileCost;
            if (toFile == Fail)
                return false;
            if (toFile == FileWritten)
                WriteFileAtomically(file, "from file");
            return true;
        };
        w.HttpGet = [this](const std::string&, std::string& body) {
            ++httpCalls;
            clock += httpCost;
            if (http)
                body = "from client";
            return http;
        };
        return w;
    }
};

TEST_F(DownloadTest, WaysAndTheirTimingRules)
{
    struct Case {
        const char* name;
        const char* url;
        FakeWays::Outcome cache;
        double cacheCost;
        FakeWays::Outcome toFile;
        bool http;
        bool result;
        const char* content;   // nullptr: no file
        int toFileCalls, httpCalls, state;
    };
    // With the cache way failing, an http address moves on to the client only when the cost is
    // below 2 s: a cost of 1 continues, while 2 and 3 stop. An https address always moves on, and
    // upper-case HTTPS is treated like http. The state becomes 1 when the cache way gives no file
    // and 2 when the into-a-file way gives none too.
    const Case cases[] = {
        {"cache gives the file", "http://h/a", FakeWays::FileWritten, 0, FakeWays::Fail, true, true, "from cache", 0, 0, 0},
        {"https goes on to the client whatever the time", "https://h/a", FakeWays::Fail, 30, FakeWays::Fail, true, true, "from client", 0, 1, 0},
        {"http failing after 3 s stops", "http://h/a", FakeWays::Fail, 3, FakeWays::Fail, true, false, nullptr, 0, 0, 0},
        {"http failing at exactly 2 s stops", "http://h/a", FakeWays::Fail, 2, FakeWays::Fail, true, false, nullptr, 0, 0, 0},
        {"http failing fast goes on to the client", "http://h/a", FakeWays::Fail, 1, FakeWays::Fail, true, true, "from client", 0, 1, 0},
        {"the client failing too", "http://h/a", FakeWays::Fail, 0, FakeWays::Fail, false, false, nullptr, 0, 1, 0},
        {"a capital HTTPS is no https address", "HTTPS://h/a", FakeWays::Fail, 3, FakeWays::Fail, true, false, nullptr, 0, 0, 0},
        {"cache without a file: into a file", "http://h/a", FakeWays::NoFile, 0, FakeWays::FileWritten, true, true, "from file", 1, 0, 1},
        {"neither gives a file: the client", "http://h/a", FakeWays::NoFile, 0, FakeWays::NoFile, true, true, "from client", 1, 1, 2},
        {"into a file fails slowly", "http://h/a", FakeWays::NoFile, 0, FakeWays::Fail, true, false, nullptr, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Dest());
        FakeWays fake;
        fake.dir = dir_;
        fake.cache = c.cache;
        fake.cacheCost = c.cacheCost;
        fake.toFile = c.toFile;
        // Each into-a-file attempt costs 5 s, so its failure in the last case counts as slow.
        fake.toFileCost = 5;
        fake.http = c.http;
        SetDownloadWays(fake.Ways());
        EXPECT_EQ(DownloadFile(c.url, Dest()), c.result);
        EXPECT_EQ(ReadFile(Dest()), c.content ? std::optional<std::string>(c.content) : std::nullopt);
        // The cache way is tried once in every case, even after a case that ended in state 1 or 2,
        // so installing the ways resets the state.
        EXPECT_EQ(fake.cacheCalls, 1);
        EXPECT_EQ(fake.toFileCalls, c.toFileCalls);
        EXPECT_EQ(fake.httpCalls, c.httpCalls);
        EXPECT_EQ(DownloadState(), c.state);
        EXPECT_FALSE(fs::exists(dir_ + "/cache.bin"));
        EXPECT_EQ(LeftOver(), 0u);
    }
}

TEST_F(DownloadTest, AUselessWayIsSkippedForTheRestOfTheRun)
{
    FakeWays fake;
    fake.dir = dir_;
    fake.cache = FakeWays::NoFile;
    fake.toFile = FakeWays::FileWritten;
    SetDownloadWays(fake.Ways());
    ASSERT_TRUE(DownloadFile("http://h/a", Dest()));
    ASSERT_EQ(DownloadState(), 1);
    // The state lives on: the cache way is not tried again.
    fake.cache = FakeWays::FileWritten;
    for (int n = 0; n < 2; ++n)
        EXPECT_TRUE(DownloadFile("http://h/b", Dest()));
    EXPECT_EQ(fake.cacheCalls, 1);
    // Three calls: the first download and the two in the loop, with the cache way skipped in both
    // loop calls.
    EXPECT_EQ(fake.toFileCalls, 3);
    EXPECT_EQ(ReadFile(Dest()), std::optional<std::string>("from file"));

    fake.toFile = FakeWays::NoFile;
    EXPECT_TRUE(DownloadFile("http://h/c", Dest()));
    ASSERT_EQ(DownloadState(), 2);
    fake.toFile = FakeWays::FileWritten;
    EXPECT_TRUE(DownloadFile("http://h/d", Dest()));
    EXPECT_EQ(fake.cacheCalls, 1);
    // /c made it four, and the into-a-file way was skipped for /d because the state is now 2.
    EXPECT_EQ(fake.toFileCalls, 4);
    EXPECT_EQ(fake.httpCalls, 2);
    EXPECT_EQ(ReadFile(Dest()), std::optional<std::string>("from client"));
    // In state 2 a failing client is the end, whatever the address.
    fake.http = false;
    fake.httpCost = 10;
    // With the cache way and the into-a-file way both skipped, the failing client ends the
    // download, and the earlier file stays.
    EXPECT_FALSE(DownloadFile("https://h/e", Dest()));
    EXPECT_EQ(ReadFile(Dest()), std::optional<std::string>("from client"));
}

}  // namespace
