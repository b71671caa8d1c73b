// The DXF transformer's output read back by an independent reader
// (python3-ezdxf, run through tests/app/data/dxf_oracle.py) and compared
// with the source geometry transformed directly.
#include "app/FileTransform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kScript = std::string(DORVIK_TEST_DATA) + "/dxf_oracle.py";

// A similarity in (X northing, Y easting): scale, rotation, shift.
constexpr double kScale = 1.0003, kTheta = 0.01, kTx = 1000.5, kTy = -2000.25;
const double kA = kScale * std::cos(kTheta), kB = kScale * std::sin(kTheta);

bool Helmert(double xp, double yp, double& xw, double& yw)
{
    xw = kA * xp - kB * yp + kTx;
    yw = kB * xp + kA * yp + kTy;
    return true;
}

struct TRecord {
    std::string handle, field;
    std::vector<double> values;
};

std::string Python()
{
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import ezdxf' >/dev/null 2>&1").c_str()) == 0)
            return p;
    return {};
}

std::vector<TRecord> Parse(const std::string& text)
{
    std::vector<TRecord> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        TRecord r;
        words >> r.handle >> r.field;
        std::string w;
        while (words >> w) {
            double v = 0;
            std::from_chars(w.data(), w.data() + w.size(), v);
            r.values.push_back(v);
        }
        out.push_back(r);
    }
    return out;
}

class DxfOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        python_ = Python();
        if (python_.empty())
            GTEST_SKIP() << "python3 with ezdxf (python3-ezdxf) is not installed";
        dir_ = fs::temp_directory_path() / ("dorvik_dxfo_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    std::string Script(const std::string& command, const std::string& path)
    {
        const std::string outPath = (dir_ / "dump.txt").string();
        const std::string cmd = python_ + " '" + kScript + "' " + command + " '" + path + "' > '" +
                                outPath + "' 2>'" + (dir_ / "err.txt").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(outPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string python_;
    fs::path dir_;
};

TEST_F(DxfOracle, ReadBackGeometryIsTheDirectTransformation)
{
    const std::string src = (dir_ / "src.dxf").string(), dst = (dir_ / "dst.dxf").string();
    Script("make", src);
    const std::vector<TRecord> before = Parse(Script("dump", src));
    ASSERT_FALSE(before.empty());

    TFileTransformContext ctx;
    ctx.TransformPoint = Helmert;
    double tx = 0, ty = 0;
    TransformDXF(src, dst, false, tx, ty, ctx);
    const std::vector<TRecord> after = Parse(Script("dump", dst));
    ASSERT_EQ(after.size(), before.size());

    const double rotation = std::atan2(kB, kA) * 180 / std::numbers::pi;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const TRecord& b = before[i];
        const TRecord& a = after[i];
        SCOPED_TRACE(b.handle + " " + b.field);
        ASSERT_EQ(a.handle, b.handle);
        ASSERT_EQ(a.field, b.field);
        ASSERT_EQ(a.values.size(), b.values.size());
        std::vector<double> want = b.values;
        double tol = 0;
        if (b.handle == "header" || b.handle == "block" || b.field == "ratio") {
            // Outside ENTITIES, and values that no rule touches.
        } else if (b.field == "point") {
            double xw, yw;
            Helmert(b.values[1], b.values[0], xw, yw);
            want = {yw, xw};
            tol = 1e-6;
        } else if (b.field == "vector") {
            want = {kA * b.values[0] + kB * b.values[1], -kB * b.values[0] + kA * b.values[1]};
            tol = 1e-6;
        } else if (b.field == "radius") {
            want[0] *= kScale;
            tol = 1e-6;
        } else if (b.field == "angle") {
            want[0] -= rotation;
            tol = 1e-7;
        } else {
            ADD_FAILURE() << "unexpected record";
        }
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(a.values[k], want[k], tol) << k;
    }
}

} // namespace
