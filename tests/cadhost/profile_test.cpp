// The profiles against the variant rules of the CAD link's first
// connection: what Dorvik would recognise from each product's answers.
#include <sys/stat.h>

#include "CadhostFixture.h"

namespace {

// Works byte by byte; the unsigned char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Holds the values the rules derive from one started profile, compared field by field with the
// table in the test below.
struct TRecognised {
    int platform = 0;
    int variant = 0;
    std::string cadName;
    bool docCommand = false;
    bool pointObjects = false;
};

// The IntelliCAD rules, applied to the application object's answers.
TRecognised RecogniseIntelliCad(const TAutoObjectPtr& app, const TAutoObjectPtr& doc)
{
    // Every case starts on platform 21; only the "18." / "19." version branch changes it, to 12.
    TRecognised r;
    r.platform = 21;
    // name first comes from FullName, the full path of the program, upper-cased for the substring
    // tests.
    std::string name = Upper(app->Get("FullName").AsString());
    struct stat st{};
    // When FullName is an existing file, its modification time decides docCommand. Otherwise the
    // rules fall back to the short Name, and only there is the "ARES" prefix checked. So a program
    // reached through a real file path never gets cadName "Ares".
    if (::stat(app->Get("FullName").AsString().c_str(), &st) == 0) {
        r.docCommand = st.st_mtime > 1456833600;  // after 1 March 2016
    } else {
        name = Upper(app->Get("Name").AsString());
        if (name.rfind("ARES", 0) == 0)
            r.cadName = "Ares";
    }
    // Version stays text for the prefix and substring tests; verInt stays 0 unless ParseInt
    // accepts the whole text.
    std::string ver = app->Get("Version").AsString();
    int verInt = 0;
    long long vi = 0;
    if (ParseInt(ver, vi))
        verInt = static_cast<int>(vi);
    // The empty branch leaves an "Ares" result as the fallback set it: variant 0, and docCommand
    // false, since stat failed.
    if (r.cadName == "Ares") {
    } else if (Has(name, "ZWCAD")) {
        r.cadName = "ZwCAD";
        r.docCommand = false;
        // y[3] is the year's last digit: "2009." gives 212 + ('9' - '7') = 214, and "2007." gives
        // 212.
        for (const char* y : {"2007.", "2008.", "2009."})
            if (Has(ver, y)) r.variant = 212 + (y[3] - '7');
        // Later matches overwrite earlier ones; any of these four years gives 215.
        for (const char* y : {"2010.", "2011.", "2012.", "2015."})
            if (Has(ver, y)) r.variant = 215;
        // The version prefix is tested before the year checks below and sets platform 12; variant
        // keeps what the loops set, which is 0 in the table's case.
        if (ver.rfind("18.", 0) == 0 || ver.rfind("19.", 0) == 0) {
            r.cadName = "ZwCAD+";
            r.platform = 12;
        } else if (Has(ver, "2017") || verInt == 2017 || verInt == 2018) {
            r.variant = 216;
        } else if (Has(ver, "2019") || verInt >= 2019) {
            r.variant = 217;
        }
    } else if (Has(name, "GSTAR")) {
        r.docCommand = false;
        r.cadName = "GstarCAD";
        // The year variant applies only with version prefix "7." or "12.". The year 2010 or 2011
        // gives 222, 2012 gives 223, and anything else writes 0.
        if (ver.rfind("7.", 0) == 0 || ver.rfind("12.", 0) == 0)
            r.variant = Has(name, "2010") || Has(name, "2011") ? 222 : Has(name, "2012") ? 223 : 0;
        // This only changes the capitalisation of cadName, to the spelling with a capital S that
        // the table expects.
        if (Has(name, "GSTARCAD8") || ((Has(name, "201") || Has(name, "202")) && ver.rfind("3.", 0) == 0))
            r.cadName = "GStarCAD";
    } else if (Has(name, "PROGECAD")) {
        r.cadName = "progeCAD";
        // The else-if order decides overlaps: a name with both "2010" and "2013" gets 210.
        if (Has(name, "2010") || Has(name, "2011")) r.variant = 210;
        else if (Has(name, "2013")) r.variant = 233;
        else if (Has(name, "2017") || Has(name, "2018")) {
            r.variant = 237;
            r.docCommand = false;
        }
    } else if (Has(name, "INTERSOFT")) {
        // Here docCommand replaces the file-time result and is true only when "10." occurs in the
        // version.
        r.docCommand = Has(ver, "10.");
        r.variant = 260;
    } else if (Has(name, "CARLSON_ICAD2019")) {
        r.variant = 261;
    } else if (Has(name, "CAD") && Has(name, "NANO")) {
        r.docCommand = false;
        r.variant = 250;
    }
    // pointObjects records whether the program accepts a point object, made by the Library's
    // CreatePoint, as PolarPoint's first argument. An EAutoError from any of these calls counts as
    // no.
    try {
        TAutoObjectPtr p = app->Get("Library").AsObject()->Call("CreatePoint", {TVariant(0.0), TVariant(0.0), TVariant(0.0)}).AsObject();
        doc->Get("Utility").AsObject()->Call("PolarPoint", {TVariant(p), TVariant(1.0), TVariant(1.0)});
        r.pointObjects = true;
    } catch (const EAutoError&) {
        r.pointObjects = false;
    }
    return r;
}

} // namespace

// Each row starts its own program, and host_ and session_ are reset at the end of each iteration
// so the next Start begins without the previous one.
TEST_F(CadhostTest, IntelliCadProfilesAreRecognisedAsTheirVariants)
{
    struct {
        const char* profile;
        int platform, variant;
        const char* cadName;
        bool docCommand, pointObjects;
    } cases[] = {
        {"zwcad2009", 21, 214, "ZwCAD", false, true},
        {"zwcad2012", 21, 215, "ZwCAD", false, true},
        {"zwcad2017", 21, 216, "ZwCAD", false, false},
        {"zwcad2019", 21, 217, "ZwCAD", false, false},
        {"zwcad-icadplus", 12, 0, "ZwCAD+", false, false},
        {"gstarcad2011", 21, 222, "GstarCAD", false, true},
        {"gstarcad2012", 21, 223, "GstarCAD", false, true},
        {"gstarcad2020", 21, 0, "GStarCAD", false, false},
        {"progecad2011", 21, 210, "progeCAD", false, true},
        {"progecad2013", 21, 233, "progeCAD", false, true},
        {"progecad2018", 21, 237, "progeCAD", false, true},
        {"nanocad", 21, 250, "", false, false},
        {"intersoft-icad10", 21, 260, "", true, true},
        {"carlson_icad2019", 21, 261, "", true, true},
        {"ares2018", 21, 0, "Ares", false, false},
    };
    for (const auto& c : cases) {
        Start(c.profile, "");
        TRecognised r = RecogniseIntelliCad(App(), Doc());
        EXPECT_EQ(r.platform, c.platform) << c.profile;
        EXPECT_EQ(r.variant, c.variant) << c.profile;
        EXPECT_EQ(r.cadName, c.cadName) << c.profile;
        EXPECT_EQ(r.docCommand, c.docCommand) << c.profile;
        EXPECT_EQ(r.pointObjects, c.pointObjects) << c.profile;
        host_.reset();
        session_.reset();
    }
}

// Checks the family rules a client applies to the application's Name, version and Path: the light
// edition, the version-17 threshold, no cancel prefix from version 20, and 64-bit.
TEST_F(CadhostTest, AutoCadProfilesAnswerTheFamilyRules)
{
    struct {
        const char* profile;
        const char* progId;
        bool lt, bricsFrom17, noCancelPrefix, x64;
    } cases[] = {
        {"acad2010", "AutoCAD.Application", false, false, false, false},
        {"acad2015", "AutoCAD.Application", false, false, true, true},
        {"acad2024", "AutoCAD.Application", false, false, true, true},
        {"acadlt2018", "AutoCADLT.Application", true, false, true, true},
        {"bricscad-v11", "BricscadApp.AcadApplication", false, false, false, true},
        {"bricscad-v20", "BricscadApp.AcadApplication", false, true, true, true},
        {"zwcadplus2015", "ZwCAD+.Application", false, false, true, true},
    };
    for (const auto& c : cases) {
        Start(c.profile, "");
        // The application is looked up by the row's ProgID, so a profile registering a different
        // ProgID fails here.
        TAutoObjectPtr app = GetActiveObject(c.progId);
        std::string name = app->Get("Name").AsString();
        for (char& ch : name)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        std::string version = app->Get("version").AsString();
        double v = 0;
        // Only the leading digits and dots are parsed, so "23.1s" yields 23.1; when every
        // character qualifies, find_first_not_of gives npos and the whole text is kept.
        ParseNumber(version.substr(0, version.find_first_not_of("0123456789.")), v);
        EXPECT_EQ(Has(name, "autocad lt"), c.lt) << c.profile;
        EXPECT_EQ(Has(name, "bricscad") && v >= 17, c.bricsFrom17) << c.profile;
        // The raw version text is added to the note, since it is what the threshold was computed
        // from.
        EXPECT_EQ(v >= 20, c.noCancelPrefix) << c.profile << " " << version;
        // 64-bit is taken to mean an install path without "(x86)" in it.
        EXPECT_EQ(!Has(app->Get("Path").AsString(), "(x86)"), c.x64) << c.profile;
        host_.reset();
        session_.reset();
    }
}

// Every shipped profile must load, at least 20 must exist, and each damaged text must be refused
// with an EProfileError naming its fault.
TEST_F(CadhostTest, EveryProfileLoadsAndDamagedOnesAreRefused)
{
    int count = 0;
    for (const auto& f : std::filesystem::directory_iterator(CADHOST_PROFILE_DIR)) {
        EXPECT_NO_THROW(LoadProfile(f.path().string())) << f.path();
        ++count;
    }
    // The lower bound keeps an empty or wrong profile directory from passing the loop without
    // checking anything.
    EXPECT_GE(count, 20);
    struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"[Other]\nName=x\n", "no [Product]"},
        {"[Product]\nFamily=AutoCAD\nVersion=1\nCaption=c\nProgIDs=a\n", "Name is missing"},
        {"[Product]\nFamily=MicroCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n", "not allowed"},
        {"[Product]\nFamily=AutoCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n[Behaviour]\nCmdActiveBusyReads=many\n", "not a number"},
        {"[Product]\nFamily=AutoCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n[Faults]\nMove=explode\n", "none of raise"},
        {"[Product]\nFamily=AutoCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n[Faults]\nMove=raise 0\n", "raise takes a count"},
        {"[Product]\nFamily=AutoCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n[Faults]\nRewrite=late soon\n", "late takes a count"},
        {"[Product]\nFamily=AutoCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n[Behaviour]\nCmdActiveAnswers=1,busy\n", "CmdActiveAnswers"},
        {"[Product]\nFamily=AutoCAD\nName=x\nVersion=1\nCaption=c\nProgIDs=a\n[Behaviour]\nSetVariableRefuses=Long\n", "SetVariableRefuses"},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same file before loading it.
        std::string path = root_ + "/bad.ini";
        Write(path, c.text);
        try {
            LoadProfile(path);
            // Reached only when LoadProfile accepted the damaged text.
            ADD_FAILURE() << c.text;
        } catch (const EProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
    std::string binary = root_ + "/binary.ini";
    // The count 20 keeps bytes a plain literal conversion would cut at the \0: the 19 characters
    // shown plus the literal's terminating NUL, so the file holds two NUL bytes.
    Write(binary, std::string("[Product]\nName=a\0b\n", 20));
    EXPECT_THROW(LoadProfile(binary), EProfileError);
}
