/*
 * Checks the shipped starting list, resources/Transf/proj.txt, which is found relative to the test
 * data folder. ReadStartingList decodes the file and turns each line with more than six fields
 * into a TListLine. The first test checks every line on its own: a unique name, an ordered box, a
 * positive EPSG code, and a definition that PROJ accepts. It also checks that the expected names
 * are present. The second test compares each built-in system, ETRF89 variants excepted, with the
 * built-in formulas, transforming to "1992" at nine points in its box.
 */
#include "engine/BuiltIn.h"
#include "engine/ProjAdapter.h"
#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// One list line: fields 1 to 7 give the name, the box (xmin, ymin, xmax, ymax), the EPSG code and
// the definition.
struct TListLine {
    std::string name;
    double xmin, ymin, xmax, ymax;
    int epsg;
    std::string definition;
};

std::vector<TListLine> ReadStartingList()
{
    // If the file is missing, the read gives no bytes and therefore no lines; the first test then
    // fails on every expected name.
    std::ifstream in(std::string(DORVIK_TEST_DATA) + "/../../../resources/Transf/proj.txt",
                     std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<TListLine> lines;
    std::istringstream text(DecodeText(bytes));
    std::string line;
    while (std::getline(text, line)) {
        // Lines with six fields or fewer, including blank ones, are not list entries and are
        // skipped.
        if (FieldCount(line, 0) <= 6)
            continue;
        // The EPSG field goes through the float parser and is then truncated to int.
        lines.push_back({GetField(line, 0, 1), StrToFloatTolerant(GetField(line, 0, 2)),
                         StrToFloatTolerant(GetField(line, 0, 3)),
                         StrToFloatTolerant(GetField(line, 0, 4)),
                         StrToFloatTolerant(GetField(line, 0, 5)),
                         static_cast<int>(StrToFloatTolerant(GetField(line, 0, 6))),
                         GetField(line, 0, 7)});
    }
    return lines;
}

class StartingList : public ::testing::Test {
protected:
    // Both tests create systems through ProjInitPlus, so the adapter is shut down after each one.
    void TearDown() override { ProjAdapterShutdown(); }
};

TEST_F(StartingList, EveryBuiltInSystemIsListedWithAUsableLine)
{
    const char* builtIn[] = {"1965/1", "1965/2", "1965/3", "1965/4", "1965/5", "GUGiK-80",
                             "2000/5", "2000/6", "2000/7", "2000/8", "1992",
                             "2000/5 ETRF89", "2000/6 ETRF89", "2000/7 ETRF89",
                             "2000/8 ETRF89", "1992 ETRF89", "1942/15", "1942/18",
                             "1942/21", "1942/24", "1942/15(6)", "1942/21(6)"};
    const auto lines = ReadStartingList();
    std::set<std::string> names;
    for (const auto& l : lines) {
        SCOPED_TRACE(l.name);
        // insert's second member is false when the name was already in the set.
        EXPECT_TRUE(names.insert(l.name).second) << "listed twice";
        EXPECT_LT(l.xmin, l.xmax);
        EXPECT_LT(l.ymin, l.ymax);
        EXPECT_GT(l.epsg, 0);
        TProjSystem* s = ProjInitPlus(l.definition);
        // On failure, the message shows PROJ's error text for the rejected definition.
        EXPECT_NE(s, nullptr) << ProjStrErrno(ProjGetErrno());
        ProjFree(s);
    }
    for (const char* name : builtIn)
        EXPECT_EQ(names.count(name), 1u) << name;
    for (const char* name : {"WGS 84", "ETRF2000-PL", "UTM 33N", "UTM 34N", "UTM 35N",
                             "Google Projection"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // At least one listed name must begin with '#', that is, a switched-off line must be present.
    bool switchedOff = false;
    for (const auto& n : names)
        switchedOff = switchedOff || n[0] == '#';
    EXPECT_TRUE(switchedOff);
}

// Each built-in line's definition agrees with the built-in formulas over
// its box: a definition with a wrong shift or zone parameter fails here.
TEST_F(StartingList, DefinitionsAgreeWithTheBuiltInFormulas)
{
    const auto lines = ReadStartingList();
    const TListLine* ref = nullptr;
    for (const auto& l : lines)
        if (l.name == "1992")
            ref = &l;
    // Every comparison goes to "1992", so the test cannot go on without it.
    ASSERT_NE(ref, nullptr);
    TProjSystem* to92 = ProjInitPlus(ref->definition);
    ASSERT_NE(to92, nullptr);
    for (const auto& l : lines) {
        // Only built-in names take part; ETRF89 variants are left out.
        if (!IsBuiltInProjection(l.name) || l.name.find("ETRF89") != std::string::npos)
            continue;
        SCOPED_TRACE(l.name);
        TProjSystem* sys = ProjInitPlus(l.definition);
        ASSERT_NE(sys, nullptr);
        // Selects the built-in pipeline that TransformBuiltIn runs.
        ASSERT_TRUE(SetSourceProjection(l.name, false));
        ASSERT_TRUE(SetDestProjection("1992", false));
        // PROJ's oblique stereographic and the built-in series of the
        // stereographic zones part by up to some centimetres towards the edges;
        // the other systems agree to a millimetre.
        const bool stereo = l.name.rfind("1965/", 0) == 0 && l.name != "1965/5";
        const bool gugik = l.name == "GUGiK-80";
        const double tol = stereo || gugik ? 0.1 : 0.001;
        // Points are the centre plus or minus dx and dy in each axis. For a box from 0 to 1000, cx
        // is 500 and dx is 400, giving x = 100, 500 and 900, which is 80% of the half-width.
        const double cx = (l.xmin + l.xmax) / 2, cy = (l.ymin + l.ymax) / 2;
        const double dx = (l.xmax - l.xmin) / 2.5, dy = (l.ymax - l.ymin) / 2.5;
        for (double fx : {-1.0, 0.0, 1.0}) {
            for (double fy : {-1.0, 0.0, 1.0}) {
                const double X = cx + fx * dx, Y = cy + fy * dy;
                double bx = 0, by = 0;
                // Writes the built-in result into bx and by from the input X and Y.
                TransformBuiltIn(bx, by, X, Y);
                // PROJ takes easting first, so the list's Y is passed as e and X as n. That is why
                // n is compared with bx and e with by.
                double e = Y, n = X;
                ASSERT_EQ(ProjTransform(sys, to92, 1, 0, &e, &n, nullptr), 0);
                EXPECT_NEAR(n, bx, tol) << X << " " << Y;
                EXPECT_NEAR(e, by, tol) << X << " " << Y;
            }
        }
        ProjFree(sys);
    }
    ProjFree(to92);
}

} // namespace
