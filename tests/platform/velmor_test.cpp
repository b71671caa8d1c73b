// The CAD-side server stand-in: the registrar shared by the session, the
// connector, the test file and the library call inside the CAD process.
#include "SessionFixture.h"

#include "platform/VelmorServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// An automation object with one method, Report. Report joins its first three arguments as strings
// with spaces, so a test can see which values a library entry point passed back.
class TReportingApp : public TAutoDispatch {
public:
    std::string report;
    TReportingApp()
    {
        Method("Report", [this](TAutoArgs& a) {
            report = a.at(0).AsString() + " " + a.at(1).AsString() + " " + a.at(2).AsString();
            return TVariant();
        });
    }
};

// Runs f and returns the code of any EAutoError it throws, or 0 if it returns normally. Other
// exceptions pass through. The cases use 0 to mean success.
std::int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EAutoError& e) {
        return e.Code();
    }
    return 0;
}

// A program folder holding a copy of the test library, a second folder
// beside it with another copy, and a link from the first to the second.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a folder named after itself under the session scratch root. It is cleared
        // first, so files left by an earlier run cannot change the result.
        root = fs::path(SessionScratchRoot()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        fs::create_directories(root / "prog");
        fs::create_directories(root / "elsewhere");
        fs::copy_file(PLATFORM_TESTLIB, root / "prog/DorvikLib64.so");
        // The two copies are identical, so the access-denied cases test only where a library lies,
        // not what it contains.
        fs::copy_file(PLATFORM_TESTLIB, root / "elsewhere/DorvikLib64.so");
        // The link lies inside prog but resolves to the copy in elsewhere.
        fs::create_symlink(root / "elsewhere/DorvikLib64.so", root / "prog/Linked64.so");
        // No file named Dorvik is created. DORVIK_PROGRAM_PATH points at it, and
        // VmServerProgramFolder returns its parent folder.
        program = (root / "prog/Dorvik").string();
    }
    void TearDown() override
    {
        ::unsetenv("DORVIK_PROGRAM_PATH");
        // Revokes the registration made by the test, so the next test starts without a registered
        // server.
        RevokeCadSideServer();
    }
    fs::path root;
    std::string program;
};

TEST_F(ProgramFolderTest, LibrariesLoadFromTheProgramFolderOnly)
{
    ::setenv("DORVIK_PROGRAM_PATH", program.c_str(), 1);
    EXPECT_EQ(VmServerProgramFolder(), (root / "prog").string());
    RegisterCadSideServer();
    TAutoObjectPtr server = CreateAutoObject(VmServerProgId);
    auto app = std::make_shared<TReportingApp>();
    const std::string prog = (root / "prog").string();
    // Library names leave out the suffix that the files in prog carry, and a bare name is looked
    // up in prog. Paths that end up outside prog after resolving .. or a link are refused.
    const struct {
        std::string lib, func;
        std::int32_t code;
    } cases[] = {
        {prog + "/DorvikLib", "TransformActiveDesign", 0},
        {"DorvikLib", "TransformActiveDesign", 0},
        {prog + "/Missing", "TransformActiveDesign", aeModuleNotFound},
        {prog + "/DorvikLib", "NoSuchExport", aeProcNotFound},
        // Found through the library's own dependencies, not defined by it.
        {prog + "/DorvikLib", "abort", aeProcNotFound},
        {prog + "/DorvikLib", "exit", aeProcNotFound},
        // Defined by the library but not an entry point, and an entry point it lacks.
        {prog + "/DorvikLib", "GetFormats", aeProcNotFound},
        {prog + "/DorvikLib", "vmDumpProc", aeProcNotFound},
        {(root / "elsewhere/DorvikLib").string(), "TransformActiveDesign", aeAccessDenied},
        {prog + "/../elsewhere/DorvikLib", "TransformActiveDesign", aeAccessDenied},
        {prog + "/Linked", "TransformActiveDesign", aeAccessDenied},
    };
    for (const auto& c : cases) {
        app->report.clear();
        TVariant result;
        EXPECT_EQ(CodeOf([&] {
                      // Passes the app, two numbers, the library, the export and a file name. On
                      // success the export calls Report on the app with the numbers and the file
                      // name.
                      result = server->Call("RunVmDllFunc", {TVariant(TAutoObjectPtr(app)), TVariant(std::int64_t(126)),
                                                             TVariant(std::int32_t(12)), TVariant(c.lib),
                                                             TVariant(c.func), TVariant("Velmor_in.tmp")});
                  }),
                  c.code)
            << c.lib << " " << c.func;
        // A refused call must not reach the library at all, so Report stays empty.
        EXPECT_EQ(app->report, c.code == 0 ? "126 12 Velmor_in.tmp" : "") << c.lib;
        if (c.code == 0) {
            EXPECT_EQ(result.AsInt(), 0);
        }
    }
}

TEST_F(ProgramFolderTest, CadProcessRegistersAndRunsTheLibraryThere)
{
    // The peer is started as prog/Dorvik, so prog is its program folder too.
    TPeerProcess cad(program);
    ASSERT_TRUE(cad.Ready());
    TAutoObjectPtr cadApp = GetActiveObject("Dorvik.TestPeer");
    // The peer registers its application under type 12, which is read back below as
    // CadAppItemType.
    cadApp->Call("RegisterWithConnector", {TVariant(std::int32_t(12))});

    TAutoObjectPtr registrar = GetActiveObject(VmServerProgId);
    ASSERT_EQ(registrar->Get("CadAppItemCount").AsInt(), 1);
    TAutoArgs index{TVariant(std::int32_t(0))};
    EXPECT_EQ(registrar->Get("CadAppItemType", index).AsInt(), 12);
    EXPECT_EQ(registrar->Get("CadAppItemVer", index).AsDouble(), 0.0);
    TAutoObjectPtr app = registrar->Get("CadAppItemIUnk", index).AsObject();
    // The entry's object is the peer's application reached across processes, and Add shows calls
    // on it work.
    EXPECT_EQ(app->Call("Add", {TVariant(2.0), TVariant(3.0)}).AsDouble(), 5.0);
    TAutoArgs beyond{TVariant(std::int32_t(1))};
    // Index 1 is one past the only entry.
    EXPECT_EQ(CodeOf([&] { registrar->Get("CadAppItemType", beyond); }), aeBadIndex);

    // The server made inside the CAD process.
    TAutoObjectPtr inCad = app->Call("CreateObjectInMicroStation", {TVariant(VmServerProgId)}).AsObject();
    EXPECT_EQ(inCad->Get("CadAppItemCount").AsInt(), 1);
    const std::string check = (root / "check").string();
    TAutoArgs test{TVariant(app), TVariant(std::int64_t(201)), TVariant(std::int32_t(2)), TVariant(check)};
    // Given the check path, Test creates that file, which shows the server inside the peer ran it.
    inCad->Invoke("Test", test);
    EXPECT_TRUE(fs::exists(check));
    inCad->Call("RunVmDllFunc", {TVariant(app), TVariant(std::int64_t(201)), TVariant(std::int32_t(2)),
                                 TVariant((root / "prog/DorvikLib").string()), TVariant("TransformActiveDesign"),
                                 TVariant("param.txt")});
    EXPECT_EQ(app->Call("LastReport").AsString(), "201 2 param.txt");
    // The folder rule also holds inside the peer: elsewhere lies outside the peer's program
    // folder.
    EXPECT_EQ(CodeOf([&] {
                  inCad->Call("RunVmDllFunc", {TVariant(app), TVariant(std::int64_t(201)), TVariant(std::int32_t(2)),
                                               TVariant((root / "elsewhere/DorvikLib").string()),
                                               TVariant("TransformActiveDesign"), TVariant("param.txt")});
              }),
              aeAccessDenied);
}

} // namespace
