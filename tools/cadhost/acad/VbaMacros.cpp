#include "tools/cadhost/acad/VbaMacros.h"

#include <charconv>
#include <cmath>
#include <strings.h>
#include <sys/stat.h>

#include "cadlink/service/LibraryParamFile.h"
#include "cadlink/walkers/DrawingRun.h"
#include "foundation/Encoding.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/acad/ObjModel.h"
#include "tools/cadhost/acad/VbaTransformEntity.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

namespace {

bool Exists(const std::string& p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

void Note(TCadSession& s, const std::string& kind, const std::string& name, const std::string& detail)
{
    TJson o = TJson::Object();
    if (!detail.empty())
        o.Set("detail", detail);
    s.Journal().Add(kind, name, o);
}

void WriteAnswer(TCadSession& s, const std::string& name, const std::string& text)
{
    std::string path = VbaTempFile(name);
    if (!WriteFileAtomically(path, text))
        Note(s, "error", "macro", "cannot write " + path);
    else
        Note(s, "file", "write", path);
}

void VbaCheck(TCadSession& s) { WriteAnswer(s, "Velmor_chk.tmp", "1\r\n"); }

void AddCadApp(TCadSession& s)
{
    try {
        TAutoObjectPtr con = CreateAutoObject("VelmorSvrConnector.VmConApplication");
        con->Call("AddCadApp", {TVariant(s.Application()), TVariant(static_cast<std::int32_t>(0)),
                                TVariant(static_cast<std::int32_t>(s.PlatformCode()))});
    } catch (const EAutoError& e) {
        Note(s, "error", "AddCadApp", e.what());
    }
}

void GetDrawingBoundingBox(TCadSession& s)
{
    TBox b = DrawingExtents(s.Drawing());
    std::string text;
    if (b.valid)
        text = "1\r\n" + NumberText(b.min.y) + "\r\n" + NumberText(b.min.x) + "\r\n" + NumberText(b.max.y) + "\r\n" +
               NumberText(b.max.x) + "\r\n";
    else
        text = "0\r\n";
    WriteAnswer(s, "Velmor_out.tmp", text);
    WriteAnswer(s, "Velmor_end.tmp", "123\r\n");
}

struct TTransformParams {
    long long target = 0;
    std::string cancelFile;
    TVbaWalkOptions options;
    TDrawingRun run;  // lines 10 to 12: the record kept while the walk is under way
};

// A whole decimal number, exactly: window handles do not fit a double.
bool ParseWhole(const std::string& text, long long& v)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

bool ReadParams(TCadSession& s, TTransformParams& p)
{
    std::string text;
    std::string path = VbaTempFile("Velmor_in.tmp");
    if (!ReadFileBytes(path, text)) {
        Note(s, "error", "Transform", "cannot read " + path);
        return false;
    }
    auto lines = SplitTextLines(text);
    if (lines.size() < 8) {
        Note(s, "error", "Transform", "the parameter file has " + std::to_string(lines.size()) + " lines");
        return false;
    }
    long long v[6] = {};
    const int at[6] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i)
        if (!ParseWhole(lines[at[i]], v[i])) {
            Note(s, "error", "Transform", "line " + std::to_string(at[i] + 1) + " is not an integer");
            return false;
        }
    p.target = v[0];
    p.cancelFile = lines[2];
    p.options.xrefs = v[1] != 0;
    p.options.images = v[2] != 0;
    p.options.noRotText = v[3] != 0;
    p.options.noRotSymbol = v[4] != 0;
    p.options.noScaleSymbol = v[5] != 0;
    if (lines.size() >= 12) {
        p.run.Source = AnsiToUtf8(lines[9]);
        p.run.Destination = AnsiToUtf8(lines[10]);
        p.run.Key = lines[11];
    }
    return true;
}

// Dorvik's record of the walk in the drawing, through its object model as
// the project writes it: written before the walk when the parameter file
// names the transformation, a "done" mark on each entity as it is written;
// once the walk went through the marks are removed and the record is
// marked complete (Dorvik removes it when it has the answer).
class TMacroRecord {
public:
    TMacroRecord(TCadSession& s, const TDrawingRun& run) : s_(s), dictionaries_(NewDictionariesObject(s)), run_(run)
    {
        mark_.Path = TMarkPath::Done;
    }
    // False, with nothing written, when the drawing carries a record already.
    bool Begin()
    {
        // One it cannot read counts as one.
        TDrawingRun recorded;
        try {
            if (ReadDrawingRun(*dictionaries_, recorded))
                return false;
        } catch (const EDrawingRunUnreadable&) {
            return false;
        }
        if (run_.Key.empty())
            return true;
        run_.Id = mark_.RunId = NewDrawingRunId();
        try {
            WriteDrawingRun(*dictionaries_, run_);
            keep_ = true;
        } catch (const EAutoError& e) {
            Note(s_, "error", "Transform", std::string("no record of the run: ") + e.what());
        }
        return true;
    }
    // False, with the CAD's error in why, when the entity does not take its mark.
    bool Mark(const TEntity& e, std::string& why)
    {
        if (!keep_)
            return true;
        try {
            WriteEntityMark(*NewEntityObject(s_, e.handle), mark_);
            marked_.push_back(e.handle);
            return true;
        } catch (const EAutoError& x) {
            why = "no mark on " + e.handle + ": " + x.what();
            return false;
        }
    }
    void Complete()
    {
        if (!keep_)
            return;
        try {
            run_.Stage = TRunStage::Clearing;
            WriteDrawingRun(*dictionaries_, run_);
            // A mark that stays leaves the record clearing, for the walker.
            bool cleared = true;
            for (const std::string& handle : marked_) {
                try {
                    ClearEntityMark(*NewEntityObject(s_, handle));
                } catch (const EAutoError&) {
                    cleared = false;
                }
            }
            if (!cleared)
                return;
            run_.Stage = TRunStage::Complete;
            WriteDrawingRun(*dictionaries_, run_);
        } catch (const EAutoError& e) {
            Note(s_, "error", "Transform", std::string("the record is not marked complete: ") + e.what());
        }
    }

private:
    TCadSession& s_;
    TAutoObjectPtr dictionaries_;
    TDrawingRun run_;
    TEntityMark mark_;
    bool keep_ = false;
    std::vector<std::string> marked_;
};

void Transform(TCadSession& s)
{
    TTransformParams p;
    if (!ReadParams(s, p))
        return;
    if (!s.pointRequester) {
        Note(s, "error", "Transform", "no point service is connected");
        return;
    }
    // A drawing that carries a run under way is finished by Dorvik's
    // walker, which reads the marks: it is not this macro's to walk.
    TMacroRecord record(s, p.run);
    if (!record.Begin()) {
        Note(s, "error", "Transform", "the drawing carries a transformation under way");
        WriteAnswer(s, "Velmor_in.tmp_out", "0\r\n");
        return;
    }
    long points = 0;
    TVbaEntityChange change(s, p.options, [&s, &p, &points](TPoint3& pt) {
        // The drawing's point through the point service (X northing = y).
        double nx = 0, ny = 0;
        if (!s.pointRequester(p.target, pt.y, pt.x, nx, ny))
            return false;
        ++points;
        pt.x = ny;
        pt.y = nx;
        return true;
    });
    long done = 0, changed = 0;
    bool complete = false;
    std::string stopped;  // why the walk stopped on its way
    auto& entities = s.Drawing().entities;
    size_t i = 0;
    for (;; ++i) {
        if (i == entities.size()) {
            complete = true;
            break;
        }
        if (!p.cancelFile.empty() && Exists(p.cancelFile)) {
            Note(s, "macro", "Transform", "cancelled");
            break;
        }
        TEntity& e = entities[i];
        if (e.paperSpace)  // the macro walks ThisDrawing.ModelSpace
            continue;
        const TVbaEntityChange::TPlan plan = change.Prepare(e);
        if (plan == TVbaEntityChange::TPlan::ServiceFailed) {
            stopped = "the point service did not answer";
            break;
        }
        if (plan == TVbaEntityChange::TPlan::Change) {
            // Marked before its change; an entity that takes no mark is
            // not changed and the walk stops.
            if (!record.Mark(e, stopped))
                break;
            const int failed = change.left.Count + change.wrong.Count;
            change.Apply();
            if (change.left.Count + change.wrong.Count == failed)
                ++changed;
        }
        ++done;
    }
    // What a stopped walk did not reach is left as it was.
    if (!stopped.empty())
        for (; i < entities.size(); ++i)
            if (!entities[i].paperSpace)
                change.left.Add(ObjectNameOf(entities[i]));
    if (!stopped.empty())
        Note(s, "error", "Transform", stopped);
    // A cancelled or failed walk keeps the record and the marks for the walker.
    if (complete)
        record.Complete();
    // The answer beside the parameter file: "1" or "0", the entities left
    // and found wrong by kind, the entities changed, and why a walk stopped.
    const std::string param = VbaTempFile("Velmor_in.tmp");
    if (!WriteLibraryResultFile(param, complete, change.left, change.wrong, static_cast<int>(changed), stopped))
        Note(s, "error", "macro", "cannot write " + LibraryResultFileName(param));
    else
        Note(s, "file", "write", LibraryResultFileName(param));
    const long left = change.left.Count;
    TJson o = TJson::Object();
    o.Set("entities", static_cast<long long>(done));
    o.Set("points", static_cast<long long>(points));
    o.Set("left", static_cast<long long>(left));
    o.Set("wrong", static_cast<long long>(change.wrong.Count));
    s.Journal().Add("macro", "Transform.done", o);
}

} // namespace

std::string VbaTempFile(const std::string& name) { return GetTempDir() + name; }

void VbaLoadProject(TCadSession& s, const std::string& path)
{
    if (s.Profile().vba == "none")
        throw EAutoError(aeUnknownName, "Unknown command \"VBALOAD\".");
    if (!Exists(path))
        throw EAutoError(aeFailed, "VBA project not found: " + path);
    s.loadedProjects.insert(path);
    Note(s, "macro", "load", path);
}

void VbaUnloadProject(TCadSession& s, const std::string& path)
{
    s.loadedProjects.erase(path);
    Note(s, "macro", "unload", path);
}

bool VbaRunMacro(TCadSession& s, const std::string& macroText)
{
    if (s.Profile().vba == "none") {
        Note(s, "error", "macro", "VBA is not installed: " + macroText);
        return false;
    }
    std::string macro = macroText;
    size_t bang = macroText.rfind('!');
    if (bang != std::string::npos) {
        VbaLoadProject(s, macroText.substr(0, bang));
        macro = macroText.substr(bang + 1);
    }
    if (s.loadedProjects.empty()) {
        Note(s, "error", "macro", "no VBA project is loaded: " + macroText);
        return false;
    }
    size_t dot = macro.rfind('.');
    std::string name = dot == std::string::npos ? macro : macro.substr(dot + 1);
    Note(s, "macro", name, macroText);
    auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
    if (!is("VbaCheck") && !is("AddCadApp") && !is("Transform") && !is("GetDrawingBoundingBox"))
        return false;
    if (s.Profile().vba == "blocked") {
        Note(s, "macro-blocked", name, "the macro may not write files");
        return true;
    }
    if (is("VbaCheck")) VbaCheck(s);
    else if (is("AddCadApp")) AddCadApp(s);
    else if (is("Transform")) Transform(s);
    else GetDrawingBoundingBox(s);
    return true;
}
