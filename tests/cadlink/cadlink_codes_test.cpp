// Platform codes and names, MicroStation version texts, the guarded object
// creation and the sibling-file lookup.
#include "tests/cadlink/CadLinkFixture.h"
#include "tests/support/ServedCadhost.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Each row pairs a platform code and a version code with the key, short name, long name and
// enabled flag expected for them. Codes 0, 7 and -1 all expect the empty key, the generic "CAD"
// names and false, and 50 has a key of its own but stays disabled. Only the row for platform 2
// with version 201 gets a different key from its version, and 11 and 12 share one key.
TEST(CadCodes, KeysAndNamesOfEveryCode)
{
    struct Case {
        int platform, version;
        const char *key, *name, *longName;
        bool enabled;
    };
    const Case cases[] = {
        {0, 0, "", "CAD", "CAD", false},
        {1, 0, "USTN7", "MicroStation", "MicroStation 95/V7/SE/J", true},
        {2, 0, "USTN", "MicroStation", "MicroStation V8/XM", true},
        {2, 201, "USTNXM", "MicroStation", "MicroStation V8/XM", true},
        {11, 0, "ACAD", "AutoCAD", "AutoCAD R14", true},
        {12, 122, "ACAD", "AutoCAD", "AutoCAD/BricsCAD", true},
        {21, 201, "ICAD", "IntelliCAD", "IntelliCAD", true},
        {31, 0, "TCAD", "TurboCAD", "TurboCAD", true},
        {41, 411, "DCAD", "DesignCAD", "DesignCAD", true},
        {50, 0, "NVCAD", "CAD", "CAD", false},
        {60, 0, "CORD", "Corel DRAW", "Corel DRAW", true},
        {7, 0, "", "CAD", "CAD", false},
        {-1, 0, "", "CAD", "CAD", false},
    };
    for (const Case& c : cases) {
        // Several rows expect the same texts, so the trace names the platform code of a failing
        // row.
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(vmPlatformKey(c.platform, c.version), c.key);
        EXPECT_EQ(vmPlatformName(c.platform), c.name);
        EXPECT_EQ(vmPlatformLongName(c.platform), c.longName);
        EXPECT_EQ(vmIsPlatformEnabled(c.platform), c.enabled);
    }
    // The enabled list is compared in its own order, which is not numeric because 12 comes before
    // 11. Its eight entries are the codes whose rows above expect true.
    const std::vector<int> order(vmEnabledPlatforms().begin(), vmEnabledPlatforms().end());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 12, 11, 21, 31, 41, 60}));
}

TEST(CadVersion, MicroStationVersionTexts)
{
    struct Case {
        const char* text;
        float version;
    };
    const Case cases[] = {
        {"08.11.09.578", 8.1109578f},
        {"8", 0},
        {"", 0},
        {"10.00.00.25", 10.000025f},
        {"Version 10.16.00.80", 10.16008f},
        {"Wersja 08.05.02.27", 8.050227f},
        {"08.11.07.443-E", 8.1107443f},
        {"x64 10.13.00.48", 10.130048f},
        {"07.01", 7.01f},
        // A dot before "Version" must not take the decimal point's place.
        {"MicroStation 2.0 Version 08.11.09.578", 8.1109578f},
        {"V8i 3.1 Wersja 08.11.09.578", 8.1109578f},
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place, which values like 8.1109578 need
    // because a float cannot hold them exactly.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(vmVersionFromText(c.text), c.version) << c.text;
}

// The marks are per ProgID under kKey in the user's hive. kRaising is a second class whose
// creation raises, so the raising rows keep their marks apart from those of kProgId.
class GuardedCreation : public CadLinkTest {
protected:
    static constexpr const char* kKey = "SOFTWARE\\Norvel\\Velmor\\coLog";
    static constexpr const char* kProgId = "MicroStationDGN.Application";
    static constexpr const char* kRaising = "Dorvik.Raising";

    // A CAD program that can be created under progId; its creation does
    // what onCreate says ("object", "raise", "hang").
    void Creatable(const std::string& progId, const std::string& onCreate)
    {
        const std::string profile = dir / (onCreate + ".ini");
        // The running object is published under "Dorvik." plus onCreate, while progId appears only
        // as a class factory, so the guarded call gets the program through creation and not by
        // finding it running.
        WriteAll(profile, "[Product]\nFamily=AutoCAD\nName=AutoCAD\nVersion=1.0\nCaption=AutoCAD\nProgIDs=Dorvik." +
                              onCreate + "\nClassFactories=" + progId + "\nOnCreate=" + onCreate + "\n");
        // The hosts live in the vector until the fixture is destroyed.
        hosts.push_back(std::make_unique<TServedCadhost>());
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(hosts.back()->Start({"--profile", profile}));
    }

    std::vector<std::unique_ptr<TServedCadhost>> hosts;
};

// No mark or "1" creates without asking and leaves "1". "2" refuses without asking. "0" asks: Yes
// creates and writes "1", No refuses and writes "2". A creation that raises its own error still
// ends with "1". With UseAutoSettings off nothing is asked and "1" is written whatever the mark
// was.
TEST_F(GuardedCreation, CrashMarksDecideWhetherToCreate)
{
    Creatable(kProgId, "object");
    Creatable(kRaising, "raise");
    enum { kCreated, kRefused, kRaisesOwnError };
    struct Case {
        const char* mark;  // nullptr: no value yet
        bool autoSettings;
        // The reply that the fixture's dialog hook gives if a question comes.
        int answer;
        bool raises;
        int outcome;
        bool asked;
        const char* markAfter;
    };
    const Case cases[] = {
        {nullptr, true, mrYes, false, kCreated, false, "1"},
        {"1", true, mrYes, false, kCreated, false, "1"},
        {"2", true, mrYes, false, kRefused, false, "2"},
        {"0", true, mrYes, false, kCreated, true, "1"},
        {"0", true, mrNo, false, kRefused, true, "2"},
        {nullptr, true, mrYes, true, kRaisesOwnError, false, "1"},
        {"0", true, mrYes, true, kRaisesOwnError, true, "1"},
        // Without the automatic settings there is no guard.
        {"2", false, mrNo, false, kCreated, false, "1"},
        {"0", false, mrNo, false, kCreated, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mark ? c.mark : "none") + (c.autoSettings ? " auto" : " manual"));
        const char* progId = c.raises ? kRaising : kProgId;
        // Each row starts from its own mark; without the delete, a "1" or "2" written by the
        // previous row would carry over.
        RegistryDeleteValue(HKEY_CURRENT_USER, kKey, progId);
        if (c.mark)
            RegWriteString(HKEY_CURRENT_USER, kKey, progId, c.mark);
        vmState.UseAutoSettings = c.autoSettings;
        // Cleared so that the created case can tell that this row's creation set LastAppInterface.
        vmState.LastAppInterface.reset();
        questions.clear();
        answer = c.answer;

        TVariant app;
        int code = 0;
        // Only EAutoError is caught, and its code stays 0 when nothing is thrown, which the
        // created case checks.
        try {
            vmCreateOleObjectGuarded(progId, app);
        } catch (const EAutoError& e) {
            code = e.Code();
        }
        switch (c.outcome) {
        case kCreated:
            EXPECT_EQ(code, 0);
            ASSERT_EQ(app.Type(), TVarType::Object);
            EXPECT_EQ(app.AsObject()->Get("Name").AsString(), "AutoCAD");
            EXPECT_EQ(vmState.LastAppInterface, app.AsObject());
            break;
        case kRefused:
            // Fails as an unregistered class would.
            EXPECT_EQ(code, aeClassNotRegistered);
            EXPECT_TRUE(app.IsEmpty());
            break;
        case kRaisesOwnError:
            EXPECT_EQ(code, aeException);
            EXPECT_TRUE(app.IsEmpty());
            break;
        }
        ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // The test fixes only the first line of the question.
            EXPECT_TRUE(questions[0].text.startsWith("Wykryto problem podczas ostatniego uruchomienia.\n"));
            EXPECT_EQ(questions[0].buttons, unsigned(mbYes | mbNo));
        }
        EXPECT_EQ(UserValue(kKey, progId), c.markAfter);
    }
}

TEST_F(GuardedCreation, AHostDyingDuringTheCreationLeavesTheMarkForTheNextRun)
{
    Creatable("Dorvik.Hanging", "hang");
    Creatable(kProgId, "object");
    // The creation hangs in the CAD program; the process that asked for it
    // dies meanwhile (as DorvikLib64 does inside a CAD program that hangs).
    EXPECT_EXIT(
        {
            std::thread([] {
                // The watcher polls every 10 ms, at most 3000 times (about 30 s), until the guard
                // has written "0" for the hanging ProgID, which means the creation is under way.
                for (int i = 0; i < 3000 && UserValue(kKey, "Dorvik.Hanging") != "0"; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // _Exit ends the child at once, skipping destructors and exit handlers, so nothing
                // can reset the mark. If the mark never appears, the child still exits with 7, and
                // only the registry check after the death test catches that.
                std::_Exit(7);
            }).detach();
            TVariant app;
            vmCreateOleObjectGuarded("Dorvik.Hanging", app);
        },
        ::testing::ExitedWithCode(7), "");
    // The child wrote to the same user hive, so the parent still sees the "0" it left behind.
    EXPECT_EQ(UserValue(kKey, "Dorvik.Hanging"), "0");

    // The next run asks; No refuses without touching the program.
    answer = mrNo;
    TVariant app;
    EXPECT_THROW(vmCreateOleObjectGuarded("Dorvik.Hanging", app), EAutoError);
    ASSERT_EQ(questions.size(), 1u);
    // The No answer turns the leftover "0" into "2", and that later refuses without asking.
    EXPECT_EQ(UserValue(kKey, "Dorvik.Hanging"), "2");
    // Another ProgID is not affected.
    vmCreateOleObjectGuarded(kProgId, app);
    EXPECT_EQ(app.Type(), TVarType::Object);
}

// The four places are listed in their expected order of preference. Each pass expects the first
// place still present and then removes it, so the next place has to be found.
TEST_F(CadLinkTest, SiblingFilesAreTakenInTheirOrder)
{
    const std::string name = "Velmor_1_2.dvb";
    const std::vector<std::string> places = {
        dir / ("root/prog/Velmor/" + name),
        dir / ("root/prog/" + name),
        dir / ("root/Velmor/" + name),
        dir / ("common/Pellwick Shared/Velmor/" + name),
    };
    for (const std::string& p : places) {
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        WriteAll(p, "x");
    }
    for (const std::string& p : places) {
        EXPECT_EQ(vmFindCadFile(name), p);
        std::filesystem::remove(p);
    }
    // With all four removed, the lookup yields the empty string.
    EXPECT_EQ(vmFindCadFile(name), "");
    // A folder of that name is not a file.
    std::filesystem::create_directories(places[1]);
    EXPECT_EQ(vmFindCadFile(name), "");
}

} // namespace
