// Update check against an HTTP server of the test on 127.0.0.1.
#include "app/AppLanguage.h"
#include "app/Updates.h"
#include "foundation/AppIniFile.h"
#include "foundation/FormatSettings.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/NvLang.h"
#include "foundation/gui/DialogSeam.h"
#include "platform/Internet.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small HTTP server: one request per connection, each connection on its
// own thread; answers from a table of paths, 404 for the rest; remembers
// every path asked for. A stalled path is never answered.
class TTestHttpServer {
public:
    TTestHttpServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // SO_REUSEADDR lets each new test server bind at once, even while sockets of an earlier
        // one linger in TIME_WAIT.
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname below reads back which one, so
        // parallel or repeated fixtures never clash.
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0)
            throw std::runtime_error("test server cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The accept thread starts last, once listener_ and port_ are set, because Run reads
        // listener_ from that thread.
        thread_ = std::thread([this] { Run(); });
    }

    // stop_ is set first so the accept loop and every stalled Handle see it and return. The accept
    // thread is joined before handlers_ is walked, because only that thread appends to handlers_.
    ~TTestHttpServer()
    {
        stop_ = true;
        thread_.join();
        for (auto& handler : handlers_)
            handler.join();
        ::close(listener_);
    }

    // The bare origin without a path; the fixture adds "/upd" to it, and Path() gives the matching
    // request paths.
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

    // A later Serve for the same path replaces the earlier route. The mutex is needed because
    // handler threads read routes_ while the test changes it. Status 0 is kept for Stall.
    void Serve(const std::string& path, const std::string& body, int status = 200)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = {status, body};
    }

    // An empty body with status 0: Handle sees the 0 and holds the connection without answering.
    void Stall(const std::string& path) { Serve(path, "", 0); }

    // The paths asked for, in order; a path asked again at once counts once
    // (a download may retry the same address by another way).
    std::vector<std::string> Requests()
    {
        // Only runs of the same path next to each other collapse, so A, A, B, A gives A, B, A, and
        // a real second visit after another path still shows.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> distinct;
        for (const auto& path : requests_)
            if (distinct.empty() || distinct.back() != path)
                distinct.push_back(path);
        return distinct;
    }

private:
    struct TRoute {
        int status;
        std::string body;
    };

    // Polling with a 50 ms timeout lets the loop notice stop_ within about 50 ms, even when no
    // client ever connects. A failed accept is skipped, not fatal.
    void Run()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            // Each connection gets its own thread, which closes the socket after Handle. A stalled
            // path therefore blocks only its own thread, never the accept loop.
            handlers_.emplace_back([this, connection] {
                Handle(connection);
                ::close(connection);
            });
        }
    }

    // The path is taken from between the first two spaces of the request line. For example, "GET
    // /upd/Dorvik.Polski.upd HTTP/1.1" gives "/upd/Dorvik.Polski.upd". Only the headers are read;
    // any body is ignored.
    void Handle(int connection)
    {
        // With a 2 s receive timeout, a client that connects and sends nothing ends its handler
        // after 2 s instead of holding it.
        timeval timeout{2, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string request;
        char buffer[2048];
        // Reading stops at the blank line that ends the headers, after 64 KiB, or when recv fails
        // or times out.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, std::size_t(n));
        }
        const auto firstSpace = request.find(' ');
        const auto secondSpace = request.find(' ', firstSpace + 1);
        // A request without two spaces is dropped unanswered and is not recorded in requests_.
        if (firstSpace == std::string::npos || secondSpace == std::string::npos)
            return;
        const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // Paths with no route get 404 "not found". This is how the tests make every address fail.
        TRoute route{404, "not found"};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Every parsed path is recorded under the lock before any answer, stalled and 404
            // paths included.
            requests_.push_back(path);
            if (auto it = routes_.find(path); it != routes_.end())
                route = it->second;
        }
        // A stalled path sends nothing and keeps the connection open until the server is
        // destroyed, checking stop_ every 20 ms.
        if (route.status == 0) {
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        // The reason phrase is "OK" for 200 and "Error" for anything else. Content-Length matches
        // the body, and Connection: close fits the one request per connection.
        const std::string response = "HTTP/1.1 " + std::to_string(route.status)
            + (route.status == 200 ? " OK" : " Error") + "\r\nContent-Type: text/plain"
            + "\r\nContent-Length: " + std::to_string(route.body.size())
            + "\r\nConnection: close\r\n\r\n" + route.body;
        std::size_t sent = 0;
        while (sent < response.size()) {
            // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the
            // test. The loop resends after partial writes and stops on any error.
            const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent,
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // stop_ is atomic because the destructor writes it while the accept thread and all handler
    // threads read it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> handlers_;
    // mutex_ guards routes_ and requests_, which the test thread and the handler threads share.
    std::mutex mutex_;
    std::map<std::string, TRoute> routes_;
    std::vector<std::string> requests_;
};

// A whole check: with an application object (another test may have made
// one) it runs beside the caller until it has ended.
void CheckNow()
{
    // CheckUpdatesNow returns before the check ends. Waiting here lets each test read messages_
    // and the requests right after the call.
    CheckUpdatesNow();
    WaitForUpdateChecks();
}
void CheckAtExit()
{
    // The quiet check behind the same wait, so its outcome is visible when CheckAtExit returns.
    CheckUpdatesAtExit();
    WaitForUpdateChecks();
}

// Local date-time in days since 1899-12-30, computed independently of the
// code under test.
double NowDays()
{
    // 25569 is the day count from 1899-12-30 to 1970-01-01. Adding the UTC offset turns the epoch
    // milliseconds into local time. Example: local midnight at the start of 1970 gives 25569.0,
    // and noon that day gives 25569.5.
    const QDateTime now = QDateTime::currentDateTime();
    const double localMs = double(now.toMSecsSinceEpoch()) + double(now.offsetFromUtc()) * 1000.0;
    return 25569.0 + localMs / 86400000.0;
}

// Three lines, each ending in eol. For example, UpdFile("2021.0", a, "") gives
// "2021.0\r\na\r\n\r\n", the empty description still keeping its line end.
std::string UpdFile(const std::string& version, const std::string& address,
                    const std::string& description, const char* eol = "\r\n")
{
    return version + eol + address + eol + description + eol;
}

// Expected box texts in Polish, because SetUp sets AppLanguageName to "Polski" for every test.
const char kOfferPrefix[] = "Jest dostępna aktualizacja programu do wersji ";
const char kMoreQuestion[] = "Czy chcesz dowiedzieć się więcej?";
const char kNewest[] = "Masz zainstalowaną najnowszą wersję programu.";
const char kUnpublished[] = "Używasz najnowszej, jeszcze niepublikowanej wersji!";
const char kNoConnection[] = "Nie mogę połączyć się z serwerem";
const char kInfoAddress[] = "https://example.org/dorvik/news";

// The expected offer text. Offer("2022") gives the prefix with "2022", a blank line and the
// question. A description adds its own paragraph between them.
std::string Offer(const std::string& version, const std::string& description = "")
{
    std::string text = kOfferPrefix + version;
    if (!description.empty())
        text += "\n\n" + description;
    return text + "\n\n" + kMoreQuestion;
}

class UpdatesTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder, and the XDG variables point config and data into it so no
    // real user files are read. DORVIK_TEMP_DIR is the folder TearDown checks for leftovers.
    // no_proxy keeps loopback requests off any proxy.
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in pattern in place, so pattern then holds the created
        // folder's name.
        char pattern[] = "/tmp/dorvik-updates-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        ::setenv("XDG_CONFIG_HOME", (scratch_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch_ + "/data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (scratch_ + "/common").c_str(), 1);
        ::setenv("DORVIK_TEMP_DIR", (scratch_ + "/tmp").c_str(), 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        // The download folder must exist before any check runs, and TearDown walks it.
        fs::create_directories(scratch_ + "/tmp");
        // A settings file beside the program is the one used.
        SetProgramPath(scratch_ + "/Dorvik");
        { std::FILE* f = std::fopen((scratch_ + "/Dorvik.ini").c_str(), "w"); std::fclose(f); }
        // The settings path is resolved again after SetProgramPath. The assert then proves it is
        // the empty file just created beside the program.
        ResetSettingsIniPath();
        ASSERT_EQ(GetSettingsIniPath(), scratch_ + "/Dorvik.ini");
        // The language system starts only once per process, when GlobalLanguage is not yet set.
        if (!GlobalLanguage)
            NvLangStartup();
        // '.' is the baseline separator. UpdateIgnore switches to ',' for some cases, and TearDown
        // restores '.'.
        SetDecimalSeparator('.');

        AppLanguageName = "Polski";
        // server_ is already running here because members are built before SetUp runs.
        SetSetting("UpdateLinkData", server_.Root() + "/upd");
        // A box that shows answerButton_ gets answerResult_. Any other box gets No when it offers
        // No, else Ok. Example: after Answer(mbYes, mrYes) an offer box gets mrYes, while an error
        // box with only OK gets mrOk.
        SetMessageResponder([this](const TMessageRequest& request) {
            messages_.push_back(request);
            if ((request.buttons & unsigned(answerButton_)) != 0)
                return answerResult_;
            return (request.buttons & mbNo) ? int(mrNo) : int(mrOk);
        });
        // Addresses are only recorded, so tests can see what would open without starting a
        // browser.
        SetUpdatesAddressOpener([this](const std::string& address) { opened_.push_back(address); });
        // Connectivity comes from online_, which is true unless a schedule case sets it false.
        SetInternetConnectedOverride([this] { return online_; });
    }

    // A file left in the download folder fails the test, whatever the outcome of the check.
    void TearDown() override
    {
        // No update file (nor any other download file) stays behind.
        std::vector<std::string> left;
        std::error_code error;
        // The error_code overload keeps a missing folder from throwing.
        for (const auto& entry : fs::recursive_directory_iterator(scratch_ + "/tmp", error))
            if (!entry.is_directory())
                left.push_back(entry.path().string());
        // gtest evaluates the streamed message only on failure, so front() is reached only when
        // left is not empty.
        EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << left.front();
        SetMessageResponder({});
        SetUpdatesAddressOpener({});
        SetInternetConnectedOverride({});
        ResetSettingsIniPath();
        AppLanguageName = "Polski";
        SetDecimalSeparator('.');
        // Removal errors go into error instead of throwing out of TearDown.
        fs::remove_all(scratch_, error);
    }

    // A fresh TIniFile each call, so every read sees what the code under test wrote last.
    TIniFile Settings() const { return TIniFile(scratch_ + "/Dorvik.ini"); }
    void SetSetting(const std::string& key, const std::string& value)
    {
        Settings().WriteString("Updates", key, value);
    }
    std::string Setting(const std::string& key) const
    {
        // An absent key reads as "", which the tests compare against directly.
        return Settings().ReadString("Updates", key, "");
    }

    // The answer given to a box that shows the button.
    void Answer(TMsgDlgBtn button, int result)
    {
        answerButton_ = button;
        answerResult_ = result;
    }

    // Files sit under "/upd/", matching the "/upd" added to UpdateLinkData in SetUp.
    std::string Path(const std::string& file) const { return "/upd/" + file; }

    // The quiet check, due and online.
    void RunQuietCheck()
    {
        // "0" puts the last check far in the past, so the quiet check is due. Online is left true.
        SetSetting("RecentCheckAge", "0");
        CheckAtExit();
    }

    TTestHttpServer server_;
    std::string scratch_;
    std::vector<TMessageRequest> messages_;
    std::vector<std::string> opened_;
    bool online_ = true;
    // By default an offer box (Yes/No) is answered No, so nothing is opened or stored unless a
    // test says otherwise.
    TMsgDlgBtn answerButton_ = mbNo;
    int answerResult_ = mrNo;
};

// ---- Addresses tried ------------------------------------------------------

struct TOrderCase {
    const char* language;
    std::vector<std::string> files;
};
// Names each case by its language in gtest output instead of dumping the raw bytes.
void PrintTo(const TOrderCase& c, std::ostream* os) { *os << "language '" << c.language << "'"; }

class UpdateAddressOrder : public UpdatesTest, public ::testing::WithParamInterface<TOrderCase> {};

// No route is served, so every address answers 404. The test checks the exact order of addresses
// tried and one error box with OK only.
TEST_P(UpdateAddressOrder, TriesEveryAddressInOrderThenReportsTheFailure)
{
    AppLanguageName = GetParam().language;
    CheckNow();

    std::vector<std::string> expected;
    for (const auto& file : GetParam().files)
        expected.push_back(Path(file));
    EXPECT_EQ(server_.Requests(), expected);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), kNoConnection);
    EXPECT_EQ(messages_[0].type, mtError);
    EXPECT_EQ(messages_[0].buttons, unsigned(mbOK));
}

// As the lists show, the program's own language file comes first. "Deutsch" then tries English and
// Polski, a name already tried is not repeated, and the lower-case names count as other languages.
// An empty name asks for "Dorvik.upd" and then "Dorvik.Polski.upd".
INSTANTIATE_TEST_SUITE_P(
    Languages, UpdateAddressOrder,
    ::testing::Values(
        TOrderCase{"Deutsch", {"Dorvik.Deutsch.upd", "Dorvik.English.upd", "Dorvik.Polski.upd"}},
        TOrderCase{"English", {"Dorvik.English.upd", "Dorvik.Polski.upd"}},
        TOrderCase{"Polski", {"Dorvik.Polski.upd", "Dorvik.English.upd"}},
        TOrderCase{"", {"Dorvik.upd", "Dorvik.Polski.upd"}},
        TOrderCase{"polski", {"Dorvik.polski.upd", "Dorvik.English.upd", "Dorvik.Polski.upd"}},
        TOrderCase{"english", {"Dorvik.english.upd", "Dorvik.English.upd", "Dorvik.Polski.upd"}}));

TEST_F(UpdatesTest, StopsAtTheFirstAddressThatDelivers)
{
    AppLanguageName = "Deutsch";
    // A 500 counts as not fetched, and English then delivers. Polski's "2030" would have been an
    // offer, so the single "newest" box also proves the search stopped.
    server_.Serve(Path("Dorvik.Deutsch.upd"), "server trouble", 500);
    server_.Serve(Path("Dorvik.English.upd"), UpdFile("2021.0", kInfoAddress, ""));
    server_.Serve(Path("Dorvik.Polski.upd"), UpdFile("2030", kInfoAddress, ""));
    CheckNow();

    EXPECT_EQ(server_.Requests(),
              (std::vector<std::string>{Path("Dorvik.Deutsch.upd"), Path("Dorvik.English.upd")}));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), kNewest);
}

TEST_F(UpdatesTest, ServerThatNeverAnswersIsGivenUp)
{
    // The stalled Polski address is given up, and English then delivers the 2022 offer in the
    // quiet check.
    server_.Stall(Path("Dorvik.Polski.upd"));
    server_.Serve(Path("Dorvik.English.upd"), UpdFile("2022", kInfoAddress, ""));
    RunQuietCheck();
    EXPECT_EQ(server_.Requests(),
              (std::vector<std::string>{Path("Dorvik.Polski.upd"), Path("Dorvik.English.upd")}));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), Offer("2022"));
}

// A body whose first line is no version counts as a failure, and the next address is tried. Once
// English is empty as well, both fail.
TEST_F(UpdatesTest, FileWithoutVersionCountsAsNotFetched)
{
    // A server that answers every name with a page of its own.
    server_.Serve(Path("Dorvik.Polski.upd"), "<html><body>Not here</body></html>\r\n");
    server_.Serve(Path("Dorvik.English.upd"), UpdFile("2021,5", kInfoAddress, ""));
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), Offer("2021,5"));

    messages_.clear();
    server_.Serve(Path("Dorvik.English.upd"), "");
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), kNoConnection);
}

struct TBaseCase {
    const char* setting;
    const char* base;
};

TEST(UpdateBaseAddress, SchemeInFrontAndOneSlashBehind)
{
    const TBaseCase cases[] = {
        {"updates.example.org/dorvik", "http://updates.example.org/dorvik/"},
        {"https://updates.example.org/dorvik", "https://updates.example.org/dorvik/"},
        {"http://updates.example.org/dorvik/", "http://updates.example.org/dorvik/"},
        {"  http://updates.example.org  ", "http://updates.example.org/"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateBaseAddress(c.setting), c.base) << "setting '" << c.setting << "'";
}

TEST_F(UpdatesTest, LinkWithoutSchemeIsFetchedOverHttp)
{
    // A link without a scheme must reach the test server over plain http at "/files".
    SetSetting("UpdateLinkData", server_.HostAndPort() + "/files");
    server_.Serve("/files/Dorvik.Polski.upd", UpdFile("2021", kInfoAddress, ""));
    CheckNow();
    EXPECT_EQ(server_.Requests(), std::vector<std::string>{"/files/Dorvik.Polski.upd"});
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), kNewest);
}

// Without an address the quiet check stays silent and the check on demand shows an error. No
// request is made, and RecentCheckAge stays "0".
TEST_F(UpdatesTest, WithoutUpdateAddressNothingIsFetched)
{
    SetSetting("UpdateLinkData", "");
    SetSetting("RecentCheckAge", "0");
    CheckAtExit();
    EXPECT_TRUE(messages_.empty());

    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), "Nie ustawiono adresu aktualizacji.");
    EXPECT_EQ(messages_[0].type, mtError);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(Setting("RecentCheckAge"), "0");
}

// ---- Versions -------------------------------------------------------------

struct TVersionCase {
    const char* firstLine;
    bool served;               // false: every address fails
    std::string onDemandText;  // the one box of the check on demand
    bool quietOffer;           // the quiet check shows the offer
};
void PrintTo(const TVersionCase& c, std::ostream* os)
{
    *os << "first line '" << c.firstLine << "'" << (c.served ? "" : ", nothing served");
}

class UpdateVersions : public UpdatesTest, public ::testing::WithParamInterface<TVersionCase> {
protected:
    void ServeVersion()
    {
        // With served false nothing is routed, so every address answers 404.
        if (GetParam().served)
            server_.Serve(Path("Dorvik.Polski.upd"), UpdFile(GetParam().firstLine, kInfoAddress, ""));
    }
};

// Only an offer has Yes and No; every other outcome has OK. Only the no-connection outcome is an
// error box. The default No answer means nothing is opened.
TEST_P(UpdateVersions, OnDemand)
{
    ServeVersion();
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), GetParam().onDemandText);
    const bool offer = GetParam().quietOffer;
    EXPECT_EQ(messages_[0].buttons, offer ? unsigned(mbYes | mbNo) : unsigned(mbOK));
    EXPECT_EQ(messages_[0].type, GetParam().onDemandText == kNoConnection ? mtError : mtInformation);
    EXPECT_TRUE(opened_.empty());
}

// The quiet check shows nothing but an offer, which adds Ignore. The newest, unpublished and
// failed outcomes all stay silent.
TEST_P(UpdateVersions, Quietly)
{
    ServeVersion();
    RunQuietCheck();
    EXPECT_FALSE(server_.Requests().empty());
    if (GetParam().quietOffer) {
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text.toStdString(), GetParam().onDemandText);
        EXPECT_EQ(messages_[0].buttons, unsigned(mbYes | mbNo | mbIgnore));
    } else {
        EXPECT_TRUE(messages_.empty()) << messages_[0].text.toStdString();
    }
}

// The cases show versions read as numbers with either separator. 2021, 2021.0 and 2021,0 all count
// as the newest, higher numbers give an offer and lower ones the unpublished note. A first line
// that is no number counts as not fetched, and the offer repeats the version as written.
INSTANTIATE_TEST_SUITE_P(
    FirstLines, UpdateVersions,
    ::testing::Values(TVersionCase{"2021,5", true, Offer("2021,5"), true},
                      TVersionCase{"2022.25", true, Offer("2022.25"), true},
                      TVersionCase{"2021.0", true, kNewest, false},
                      TVersionCase{"2021", true, kNewest, false},
                      TVersionCase{"2021,0", true, kNewest, false},
                      TVersionCase{"2020.9", true, kUnpublished, false},
                      TVersionCase{"0", true, kUnpublished, false},
                      TVersionCase{"wersja", true, kNoConnection, false},
                      TVersionCase{"", true, kNoConnection, false},
                      TVersionCase{"2021,5", false, kNoConnection, false}));

struct TDescriptionCase {
    std::string thirdLine;  // as the file holds it (Windows-1250)
    const char* eol;
    std::string shown;      // the description paragraph of the offer
};
void PrintTo(const TDescriptionCase& c, std::ostream* os) { *os << "third line '" << c.thirdLine << "'"; }

class UpdateDescription : public UpdatesTest,
                          public ::testing::WithParamInterface<TDescriptionCase> {};

TEST_P(UpdateDescription, ParagraphOfTheOffer)
{
    // The third line is served with the given line ends. The expected text shows "#13" turned into
    // a line break, the Windows-1250 byte shown as "ł", and markup and % sequences kept as they
    // are.
    server_.Serve(Path("Dorvik.Polski.upd"),
                  UpdFile("2021,5", kInfoAddress, GetParam().thirdLine, GetParam().eol));
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), Offer("2021,5", GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    ThirdLines, UpdateDescription,
    ::testing::Values(
        TDescriptionCase{"", "\r\n", ""},
        TDescriptionCase{"", "\n", ""},
        TDescriptionCase{"Poprawki#13Nowe uk\xB3" "ady", "\r\n", "Poprawki\nNowe układy"},
        TDescriptionCase{"Jeden#13#13Dwa#13", "\n", "Jeden\n\nDwa\n"},
        TDescriptionCase{"<b>bold</b> &amp; %s %d", "\r\n", "<b>bold</b> &amp; %s %d"}));

TEST_F(UpdatesTest, OfferWithoutThirdLine)
{
    // Two lines with no line end after the address still give an offer, with no description
    // paragraph.
    server_.Serve(Path("Dorvik.Polski.upd"), "2021,5\r\n" + std::string(kInfoAddress));
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), Offer("2021,5"));
}

// ---- Opening the address --------------------------------------------------

struct TOpenCase {
    const char* secondLine;
    int answer;
    const char* opened;  // nullptr: nothing is opened
};
void PrintTo(const TOpenCase& c, std::ostream* os)
{
    *os << "second line '" << c.secondLine << "', answer " << c.answer;
}

class UpdateOpenAddress : public UpdatesTest, public ::testing::WithParamInterface<TOpenCase> {};

// The cases show that only http or https addresses (in any case), with a host and no inner space
// after trimming, are opened, and only after Yes. Other schemes, paths, commands and empty lines
// open nothing.
TEST_P(UpdateOpenAddress, OnlyAWebAddressIsOpened)
{
    server_.Serve(Path("Dorvik.Polski.upd"), UpdFile("2022", GetParam().secondLine, ""));
    Answer(mbYes, GetParam().answer);
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    if (GetParam().opened)
        EXPECT_EQ(opened_, std::vector<std::string>{GetParam().opened});
    else
        EXPECT_TRUE(opened_.empty()) << opened_.front();
}

INSTANTIATE_TEST_SUITE_P(
    SecondLines, UpdateOpenAddress,
    ::testing::Values(
        TOpenCase{"https://example.org/dorvik/news", mrYes, "https://example.org/dorvik/news"},
        TOpenCase{"http://example.org/n?v=2022", mrYes, "http://example.org/n?v=2022"},
        TOpenCase{"HTTPS://EXAMPLE.ORG/x", mrYes, "HTTPS://EXAMPLE.ORG/x"},
        TOpenCase{"  https://example.org/x  ", mrYes, "https://example.org/x"},
        TOpenCase{"https://example.org/dorvik/news", mrNo, nullptr},
        TOpenCase{"file:///etc/passwd", mrYes, nullptr},
        TOpenCase{"/usr/bin/xterm", mrYes, nullptr},
        TOpenCase{"xterm -e rm -rf ~", mrYes, nullptr},
        TOpenCase{"../../bin/sh", mrYes, nullptr},
        TOpenCase{"javascript:alert(1)", mrYes, nullptr},
        TOpenCase{"ftp://example.org/dorvik", mrYes, nullptr},
        TOpenCase{"http://", mrYes, nullptr},
        TOpenCase{"https://example.org/a b", mrYes, nullptr},
        TOpenCase{"", mrYes, nullptr}));

// ---- Ignored version ------------------------------------------------------

class UpdateIgnore : public UpdatesTest, public ::testing::WithParamInterface<char> {};

// The parameter sets the decimal separator in use. StrToFloatTolerant reads either form, so the
// ignored version compares as 2021.5 in both cases.
TEST_P(UpdateIgnore, RememberedForQuietChecksOnly)
{
    SetDecimalSeparator(GetParam());
    server_.Serve(Path("Dorvik.Polski.upd"), UpdFile("2021,5", kInfoAddress, ""));
    Answer(mbIgnore, mrIgnore);
    RunQuietCheck();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(Setting("IgnoredVersion")), 2021.5);

    // The same version again: quiet check silent, check on demand offers it.
    messages_.clear();
    // Later boxes are answered No, so the check below cannot store a new ignored version.
    Answer(mbNo, mrNo);
    RunQuietCheck();
    EXPECT_TRUE(messages_.empty());
    CheckNow();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), Offer("2021,5"));

    // A later version is offered again.
    messages_.clear();
    // 2021.6 is above the ignored 2021.5, so it is offered. Because it is answered No,
    // IgnoredVersion keeps 2021.5.
    server_.Serve(Path("Dorvik.Polski.upd"), UpdFile("2021.6", kInfoAddress, ""));
    RunQuietCheck();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text.toStdString(), Offer("2021.6"));
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(Setting("IgnoredVersion")), 2021.5);
}

INSTANTIATE_TEST_SUITE_P(DecimalSeparators, UpdateIgnore, ::testing::Values('.', ','));

TEST_F(UpdatesTest, YesInTheQuietCheckOpensTheAddressAndStoresNothing)
{
    server_.Serve(Path("Dorvik.Polski.upd"), UpdFile("2021,5", kInfoAddress, ""));
    Answer(mbYes, mrYes);
    RunQuietCheck();
    ASSERT_EQ(messages_.size(), 1u);
    // Yes opens the file's address once and leaves IgnoredVersion unset.
    EXPECT_EQ(opened_, std::vector<std::string>{kInfoAddress});
    EXPECT_EQ(Setting("IgnoredVersion"), "");
}

// ---- When the quiet check runs --------------------------------------------

struct TScheduleCase {
    double daysAgo;
    bool online;
    char separator;  // of the stored "RecentCheckAge"
    bool runs;
};
void PrintTo(const TScheduleCase& c, std::ostream* os)
{
    *os << c.daysAgo << " days ago, " << (c.online ? "online" : "offline") << ", separator '"
        << c.separator << "'";
}

class UpdateSchedule : public UpdatesTest, public ::testing::WithParamInterface<TScheduleCase> {};

TEST_P(UpdateSchedule, QuietCheckDueAfterSevenDaysAndOnline)
{
    server_.Serve(Path("Dorvik.Polski.upd"), UpdFile("2022", kInfoAddress, ""));
    // The stored time is now minus daysAgo, with 8 decimals and the chosen separator. For example,
    // 7.5 days ago is due, 6.9 is not, and -1.5 lies in the future and is not due.
    QString stored = QString::number(NowDays() - GetParam().daysAgo, 'f', 8);
    stored.replace(QLatin1Char('.'), QLatin1Char(GetParam().separator));
    SetSetting("RecentCheckAge", stored.toStdString());
    // Offline, the check never runs even when it is due.
    online_ = GetParam().online;

    const double before = NowDays();
    CheckAtExit();

    if (GetParam().runs) {
        EXPECT_EQ(server_.Requests(), std::vector<std::string>{Path("Dorvik.Polski.upd")});
        EXPECT_EQ(messages_.size(), 1u);
        // When the check runs, the stored time moves to at least the moment just before the call.
        // Otherwise the stored text stays exactly as written.
        EXPECT_GE(StrToFloatTolerant(Setting("RecentCheckAge")), before - 1e-6);
    } else {
        EXPECT_TRUE(server_.Requests().empty());
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(Setting("RecentCheckAge"), stored.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Ages, UpdateSchedule,
                         ::testing::Values(TScheduleCase{7.5, true, '.', true},
                                           TScheduleCase{7.5, true, ',', true},
                                           TScheduleCase{400, true, '.', true},
                                           TScheduleCase{6.9, true, '.', false},
                                           TScheduleCase{6.9, true, ',', false},
                                           TScheduleCase{-1.5, true, '.', false},
                                           TScheduleCase{7.5, false, '.', false}));

// ---- The stored time of the last check ------------------------------------

struct TMovedOnCase {
    const char* name;
    bool quiet;
    bool served;
};

TEST_F(UpdatesTest, RecentCheckAgeMovesOnWhateverTheOutcome)
{
    const TMovedOnCase cases[] = {
        {"on demand, found", false, true},
        {"on demand, all failing", false, false},
        {"quiet, found", true, true},
        {"quiet, all failing", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When nothing is served, the empty Polski body and the unrouted English address both
        // fail.
        server_.Serve(Path("Dorvik.Polski.upd"), c.served ? UpdFile("2021", kInfoAddress, "") : "");
        SetSetting("RecentCheckAge", "0");
        const double before = NowDays();
        if (c.quiet)
            CheckAtExit();
        else
            CheckNow();
        const double after = NowDays();
        const double stored = StrToFloatTolerant(Setting("RecentCheckAge"));
        // The time of the check plus 0, 1 or 2 whole days.
        const double extraDays = std::round(stored - before);
        EXPECT_TRUE(extraDays == 0 || extraDays == 1 || extraDays == 2) << stored - before;
        EXPECT_GE(stored - extraDays, before - 1.0 / 86400);
        EXPECT_LE(stored - extraDays, after + 1.0 / 86400);
    }
}

} // namespace
