// The headless Dorvik (cad-demo-run) connects as the window does: the first
// connection, the platform detected or preset as "/cad:" sets it, recognises
// the product (its point objects, version and VBA project) on the IntelliCAD
// family's profiles, and the drawing is transformed and saved where the DXF
// transformer puts it; a list of drawings is run as the CAD tab's "Lista
// plików" runs it. A run that did not do the work ends with status 1.
#include "tests/app/EngineDxf.h"
#include "tests/support/KilledRunTest.h"
#include "tools/cadhost/drawing/DrawingCompare.h"
#include "tools/cadhost/drawing/DrawingIo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TDemoCase {
    const char* name;
    const char* profile;
    const char* route;    // cad-demo-run's route, "" the link's own choice
    int platform;         // preset as "/cad:" sets it, 0 detected
    const char* project;  // the VBA project the CAD program loads, "" none
    bool list;            // two drawings on the list, not the active one
    bool missing;         // a third drawing of the list that does not exist
    bool done;            // the run does the work
};

void PrintTo(const TDemoCase& c, std::ostream* os)
{
    *os << c.name;
}

const TDemoCase kDemos[] = {
    {"zwcad_plus_detected", "zwcad-icadplus", "walker", 0, "", false, false, true},
    {"zwcad_plus_on_platform_21", "zwcad-icadplus", "", 21, "", false, false, true},
    {"ares_detected", "ares2018", "walker", 0, "", false, false, true},
    {"gstarcad2020_on_platform_21", "gstarcad2020", "walker", 21, "", false, false, true},
    {"zwcad2017_detected", "zwcad2017", "walker", 0, "", false, false, true},
    {"zwcad2019_on_platform_21", "zwcad2019", "walker", 21, "", false, false, true},
    {"zwcad2012_vba_loads_its_zvb", "zwcad2012", "vba", 21, "Velmor_1_5.zvb", false, false, true},
    {"gstarcad2012_vba_loads_its_vbi", "gstarcad2012", "vba", 0, "Velmor_1_gstar2012_3.vbi", false, false, true},
    {"gstarcad2011_takes_no_vba_route", "gstarcad2011", "vba", 21, "", false, false, false},
    {"zwcad2019_has_no_vba_project", "zwcad2019", "vba", 21, "", false, false, false},
    {"list_on_zwcad_plus", "zwcad-icadplus", "walker", 0, "", true, false, true},
    {"list_with_a_missing_drawing", "acad2018", "walker", 12, "", true, true, false},
};

// Every VBA project of Dorvik's, where the first connection looks for them.
const char* const kProjects[] = {"Velmor_1_2.dvb", "Velmor_1_5.zvb", "Velmor_1_3.vbi", "Velmor_1_gstar2012_3.vbi",
                                 "Velmor_1_proge.vbi", "Velmor_1_proge2013_2.vbi"};

class CadDemo : public TCadDemoRunTest<TDemoCase> {};

INSTANTIATE_TEST_SUITE_P(Profiles, CadDemo, ::testing::ValuesIn(kDemos),
                         [](const ::testing::TestParamInfo<TDemoCase>& info) { return std::string(info.param.name); });

TEST_P(CadDemo, FirstConnectionRecognisesTheProductAndTheDrawingIsTransformed)
{
    const TDemoCase& c = GetParam();
    const fs::path projects = dir_ / "common/Pellwick Shared/Velmor";
    fs::create_directories(projects);
    for (const char* p : kProjects)
        std::ofstream(projects / p) << "Velmor VBA project";
    const std::string sample = std::string(DORVIK_TEST_DATA) + "/cad-kinds/plan-r2000.dxf";
    const std::string source = Path("plan.dxf"), saved = Path("saved.dxf"), journal = Path("journal.jsonl"),
                      messages = Path("messages.txt"), byFile = Path("byfile.dxf");
    fs::copy_file(sample, source);
    ASSERT_EQ(TransformDxfByEngine(source, byFile).UnchangedEntities, 0);

    std::vector<std::string> list;
    if (c.list) {
        for (const char* name : {"first.dxf", "second.dxf"}) {
            list.push_back(Path(name));
            fs::copy_file(sample, list.back());
        }
        if (c.missing)
            list.insert(list.begin() + 1, Path("missing.dxf"));
    }
    ServeWith(c.profile, source, saved, journal);
    std::vector<std::string> args;
    if (*c.route)
        args.insert(args.end(), {"--route", c.route});
    if (c.platform)
        args.insert(args.end(), {"--cad-platform", std::to_string(c.platform)});
    const int status = FinishWithin(StartRunWith(args, "2000/7", messages, list), {cad_.Pid()});
    Save();
    const std::string said = Slurp(messages);
    EXPECT_EQ(status, c.done ? 0 : 1) << said;
    if (*c.project) {
        EXPECT_GE(TJournalCount(journal, c.project).Count(), 1) << "the CAD program did not load " << c.project << "\n"
                                                                << Slurp(journal);
    }

    const TDrawing expected = LoadDrawing(byFile);
    if (!c.list) {
        const std::vector<std::string> off = CompareDrawingPoints(expected, LoadDrawing(saved), 0.002);
        if (c.done)
            EXPECT_EQ(off, std::vector<std::string>()) << said;
        else
            EXPECT_EQ(CompareDrawingPoints(LoadDrawing(source), LoadDrawing(saved), 0), std::vector<std::string>())
                << "the drawing changed";
        return;
    }
    // Every drawing of the list is saved in its place.
    for (const std::string& drawing : list) {
        if (drawing == Path("missing.dxf")) {
            EXPECT_NE(said.find(drawing + ": "), std::string::npos) << said;
            EXPECT_EQ(said.find(drawing + ": Gotowe"), std::string::npos) << said;
            continue;
        }
        EXPECT_NE(said.find(drawing + ": Gotowe"), std::string::npos) << said;
        EXPECT_EQ(CompareDrawingPoints(expected, LoadDrawing(drawing), 0.002), std::vector<std::string>()) << drawing;
    }
}

} // namespace
