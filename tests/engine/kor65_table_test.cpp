// The build-time generator of the correction table: a complete table must
// replace the shipped one without code changes, a damaged one must stop
// the build.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source tree root, three levels above the test data directory that the build defines as
// DORVIK_TEST_DATA.
const fs::path kSource = fs::path(DORVIK_TEST_DATA) / ".." / ".." / "..";

// Reads the shipped table line by line. If the file cannot be opened the vector comes back empty,
// and the size check later fails the test.
std::vector<std::string> ShippedLines() {
  std::ifstream in(kSource / "resources" / "kor65" / "kor65.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Returns the index of the first line, at or after from, that equals text exactly. If there is
// none, it records a non-fatal failure and returns lines.size().
std::size_t Find(const std::vector<std::string>& lines, const std::string& text,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i] == text) return i;
  ADD_FAILURE() << "no line " << text;
  return lines.size();
}

class Kor65Table : public ::testing::Test {
protected:
  // Each test gets a fresh directory from mkdtemp, under TMPDIR when it is set and non-empty,
  // otherwise under /tmp. TearDown deletes it.
  void SetUp() override {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kor65gen.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the generator on the given lines; true when it succeeded.
  bool Generate(const std::vector<std::string>& lines) {
    {
      // The inner scope closes the ofstream, so the file is flushed before cmake reads it.
      std::ofstream out(dir / "kor65.txt");
      for (const std::string& l : lines) out << l << '\n';
    }
    // Runs the generator in cmake script mode, passing the input and output paths as -D
    // definitions. The paths are single-quoted for the shell, and all output is discarded.
    const std::string cmd = "cmake '-DKOR65_IN=" + (dir / "kor65.txt").string() +
                            "' '-DKOR65_OUT=" + (dir / "Kor65Table.h").string() + "' -P '" +
                            (kSource / "engine" / "Generated.cmake").string() +
                            "' >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    // Reports success only when the shell could be started, the child exited normally and its
    // status was 0.
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  }
  std::string Header() {
    std::ifstream in(dir / "Kor65Table.h");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

TEST_F(Kor65Table, ShippedAndCompletedTables) {
  std::vector<std::string> lines = ShippedLines();
  // A complete shipped table runs to well over 1400 lines, so a short or empty read fails here
  // rather than later.
  ASSERT_GT(lines.size(), 1400u);
  ASSERT_TRUE(Generate(lines));
  std::string h = Header();
  // Spot-checks a coefficient of the first branch and the start of the last branch's row, which
  // shows that the row begins with direction, zone, degree and s.
  EXPECT_NE(h.find("315754.537279187L"), std::string::npos);
  EXPECT_NE(h.find("{2, 5, 12, 0.0000046860488749539L"), std::string::npos);

  // Higher coefficients filled in go straight into the table.
  const std::size_t b11 = Find(lines, "branch 1 1 16 0.00000316701285208058 5517488.50603 "
                                      "4598889.1111 5517488.53158 4598889.14168");
  // Coefficient lines read "i j a b". The search starts at the first branch's header, so the edits
  // land in that branch.
  const std::size_t u16 = Find(lines, "16 0 0 0", b11);
  lines[u16] = "16 0 -10649.6363336597 0";
  lines[Find(lines, "8 8 0 0", b11)] = "8 8 11746.877344355 2.5e-3";
  ASSERT_TRUE(Generate(lines));
  h = Header();
  EXPECT_NE(h.find("-10649.6363336597L"), std::string::npos);
  EXPECT_NE(h.find("11746.877344355L"), std::string::npos);
  // The literal comes out as written plus L, which shows the generator copies the number text
  // rather than reformatting it.
  EXPECT_NE(h.find("2.5e-3L"), std::string::npos);
}

// Each edit is applied to a fresh copy of the shipped lines. The generator must then fail without
// leaving a header behind.
TEST_F(Kor65Table, DamagedTablesAreRefused) {
  using Edit = std::function<void(std::vector<std::string>&)>;
  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"missing coefficient", [](auto& l) { l.erase(l.begin() + Find(l, "5 5 0 0")); }},
      {"pairs out of order",
       [](auto& l) { std::swap(l[Find(l, "0 2 0 0")], l[Find(l, "0 3 0 0")]); }},
      {"extra coefficient", [](auto& l) { l.insert(l.begin() + Find(l, "16 0 0 0") + 1, "16 1 0 0"); }},
      {"not a number", [](auto& l) { l[Find(l, "0 2 0 0")] = "0 2 1);abort(); 0"; }},
      {"not a number either", [](auto& l) { l[Find(l, "0 2 0 0")] = "0 2 0x10 0"; }},
      {"three values", [](auto& l) { l[Find(l, "0 2 0 0")] = "0 2 0"; }},
      {"branch twice",
       [](auto& l) {
         // Replacing the first ten characters turns the zone 2 header into a second direction 1
         // zone 1 header.
         for (auto& s : l)
           if (s.rfind("branch 1 2 ", 0) == 0) s.replace(0, 10, "branch 1 1");
       }},
      {"zone 6",
       [](auto& l) {
         for (auto& s : l)
           if (s.rfind("branch 2 5 ", 0) == 0) s.replace(0, 10, "branch 2 6");
       }},
      {"last branch gone",
       [](auto& l) {
         for (std::size_t i = 0; i < l.size(); ++i)
           if (l[i].rfind("branch 2 5 ", 0) == 0) {
             // Cutting at this header drops the final branch and every line after it.
             l.resize(i);
             break;
           }
       }},
      {"coefficient before a branch", [](auto& l) { l.insert(l.begin(), "0 0 1 1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = ShippedLines();
    c.edit(lines);
    // The header is removed before each run, so a file from an earlier run cannot satisfy the
    // existence check.
    fs::remove(dir / "Kor65Table.h");
    EXPECT_FALSE(Generate(lines));
    EXPECT_FALSE(fs::exists(dir / "Kor65Table.h"));
  }
}

}  // namespace
