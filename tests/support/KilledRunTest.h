#pragma once
// The fixture of a test that runs the headless Dorvik (cad-demo-run) on the
// drawing of a served cadhost, and may kill it while it transforms: both
// programs in one set of scratch folders, cadhost started on a drawing and
// stopped (it saves the drawing), Dorvik's run started with its messages in
// a file.
#include "cadlink/walkers/DrawingRun.h"
#include "tests/support/KilledRun.h"
#include "tests/support/ServedCadhost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

struct TKillCase {
    const char* name;
    const char* route;  // cad-demo-run's: walker (Dorvik's own), inhost (the library in
                        // cadhost) or vba (the CAD-side macro, on a program that runs it)
    int marks;          // Dorvik is killed once cadhost has journalled this many of `at`
    bool refuse;        // another transformation is tried on the killed drawing instead
    const char* at = nullptr;  // the journal text counted; by default the entities' marks
    // A member ("Object.Member:access") the killed run's CAD answers busy, so
    // that the kill lands before the step that calls it, whatever the poll's lag.
    const char* held = nullptr;
    // A member ("Object.Member:access") the killed run's CAD answers late
    // once: a kill at its fault line (`at`) lands while the access waits,
    // and the access is carried out after it.
    const char* late = nullptr;
};

// The report of the run of the same transformation on the killed drawing:
// "Transformacja zakończona" after a kill during the walk; after one past
// it (the drawing moved whole) its own message, never that one.
inline void ExpectFinishingReport(TRunStage killedAt, int status, const std::string& said)
{
    if (killedAt == TRunStage::Walking) {
        EXPECT_EQ(status, 0) << said;
        return;
    }
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("przetransformowano już z „1992” do „2000/7”"), std::string::npos) << said;
    EXPECT_EQ(said.find("Transformacja zakończona"), std::string::npos) << said;
}

template <class TCase>
class TCadDemoRunTest : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(runner_) || !std::filesystem::exists(bin_ + "/cadhost"))
            GTEST_SKIP() << "cad-demo-run or cadhost is not built";
        dir_ = std::filesystem::temp_directory_path() / ("dorvik_cadkill_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        session_.emplace(dir_);
    }
    void TearDown() override
    {
        cad_.Kill();
        session_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The profile with the record's removal (the member and access of the
    // fault's key) held busy: a Dorvik killed after its walk never gets past
    // it, so no kill lands between the removal and the report.
    std::string HeldRemoval(const std::string& profile, const std::string& removal, const char* alsoHeld = nullptr,
                            const char* late = nullptr) const
    {
        const std::string held = Path("held-removal.ini");
        std::ofstream out(held);
        out << Slurp(bin_ + "/cadhost-profiles/" + profile + ".ini") << "\n[Faults]\n" << removal << "=busy 1000000\n";
        if (alsoHeld)
            out << alsoHeld << "=busy 1000000\n";
        if (late)
            out << late << "=late 1\n";
        return held;
    }

    // cadhost with the profile on the drawing, saving it to `saved` when stopped.
    void ServeWith(const std::string& profile, const std::string& drawing, const std::string& saved,
                   const std::string& journal)
    {
        std::vector<std::string> args = {"--profile", profile, "--drawing", drawing, "--save", saved};
        if (!journal.empty())
            args.insert(args.end(), {"--journal", journal});
        ASSERT_TRUE(cad_.Start(args));
    }
    void Save() { ASSERT_EQ(cad_.Stop(), 0); }
    // cad-demo-run with the arguments, from 1992 to the destination (on the
    // drawings of the list, when given).
    pid_t StartRunWith(std::vector<std::string> args, const std::string& destination, const std::string& messages,
                       const std::vector<std::string>& list = {})
    {
        args.insert(args.begin(), runner_);
        args.insert(args.end(), {"1992", destination});
        args.insert(args.end(), list.begin(), list.end());
        return SpawnQuiet(std::move(args), messages);
    }

    std::filesystem::path dir_;
    std::optional<TScratchSession> session_;
    TServedCadhost cad_;

private:
    const std::string bin_ = DORVIK_BIN_DIR;
    const std::string runner_ = bin_ + "/cad-demo-run";
};

using TKilledRunTest = TCadDemoRunTest<TKillCase>;
