/*
 * Simulates a MicroStation host driven by key-ins, data points and resets. All of them go through
 * one queue that RunQueue drains in order, and RunOne dispatches each key-in to an action on the
 * design, the active command, the selection, the fence, the view centres or the macro runners.
 * Data points feed the active command through commandPoints_, and elements are located by nearest
 * distance within locateTolerance. Each action is recorded when a journal is set. The profile
 * decides which features exist, such as BASIC macros, refused or ignored macros, queued key-ins
 * from objects, and the object model and its generation.
 */
#include "tools/cadhost/mstn/MstnHost.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/Encoding.h"
#include "foundation/Errors.h"
#include "foundation/IniFile.h"
#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

namespace mstn {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A string of only blanks gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Trims first, then strips a matching pair of outer double quotes only.
std::string Unquote(std::string s) {
    s = Trim(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

// Matches only at position 0.
bool StartsWith(const std::string& upper, const char* prefix) { return upper.rfind(prefix, 0) == 0; }

// Up to three comma-separated numbers of a key-in ("x,y[,z]"); gives how many.
int Coordinates(const std::string& v, double (&xyz)[3]) {
    // Example: "3,4" fills xyz[0]=3 and xyz[1]=4, leaves xyz[2] as it was, and returns 2. Fields
    // past the third are ignored. A trailing comma still yields an empty third field, because
    // start may equal the size.
    int n = 0;
    size_t start = 0;
    while (n < 3 && start <= v.size()) {
        size_t c = v.find(',', start);
        xyz[n++] = StrToFloatPoint(Trim(v.substr(start, c == std::string::npos ? std::string::npos : c - start)));
        if (c == std::string::npos) break;
        start = c + 1;
    }
    return n;
}

// Distance in the xy plane from p to segment ab, with t clamped to the ends. A zero-length segment
// measures to a. Example: a (0,0), b (10,0), p (5,3) give t 0.5 and distance 3.
double SegmentDistance(const TMstnPoint& p, const TMstnPoint& a, const TMstnPoint& b) {
    double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
    double t = len > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The smallest xy distance over the element's geometry, or infinity when none applies. A text or
// raster reference whose range holds p counts as 0.
double Distance(const TMstnElement& e, const TMstnPoint& p) {
    double best = std::numeric_limits<double>::infinity();
    if (e.vertices.size() == 1) best = std::hypot(p.x - e.vertices[0].x, p.y - e.vertices[0].y);
    for (size_t i = 0; i + 1 < e.vertices.size(); ++i)
        best = std::min(best, SegmentDistance(p, e.vertices[i], e.vertices[i + 1]));
    // primaryAxis is used as the radius for both arcs and ellipses.
    if (e.type == mtArc || e.type == mtEllipse)
        best = std::min(best, std::fabs(std::hypot(p.x - e.origin.x, p.y - e.origin.y) - e.primaryAxis));
    else if (e.hasOrigin && e.components.empty())
        best = std::min(best, std::hypot(p.x - e.origin.x, p.y - e.origin.y));
    if (e.type == mtText || e.type == mtRasterReference) {
        TMstnPoint lo, hi;
        e.Range(lo, hi);
        if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y) best = 0;
    }
    return best;
}

// The component nearest to p, depth first; pos receives its position.
double Nearest(const TMstnElement& e, const TMstnPoint& p, int& pos) {
    double best = std::numeric_limits<double>::infinity();
    if (e.components.empty()) {
        pos = e.filePos;
        return Distance(e, p);
    }
    for (const auto& c : e.components) {
        int cp = -1;
        double d = Nearest(c, p, cp);
        if (d < best) {
            best = d;
            pos = cp;
        }
    }
    return best;
}

} // namespace

// The journal entry's name: Object.Member of a member access, else the
// macro or file it is about.
static std::string JournalName(const TJson& f) {
    // Gives Object.Member, or just Member when no object is named.
    std::string member = f.GetString("member");
    if (!member.empty()) return f.GetString("object").empty() ? member : f.GetString("object") + "." + member;
    for (const char* k : {"macro", "project", "file"})
        if (const TJson* v = f.Find(k); v && v->IsString()) return v->AsString();
    return "";
}

// The profile used when none is given.
TMstnProfile DefaultMstnProfile() {
    TMstnProfile p;
    p.profileName = "mstn-v8i";
    p.family = "MicroStation";
    p.name = "MicroStation V8i";
    p.version = "08.11.09.578";
    p.caption = "MicroStation V8i";
    p.windowClass = "MstnTop";
    p.progIds = {"MicroStationDGN.Application"};
    p.ddeServices = {"Ustn"};
    p.fullName = "C:/Bentley/Program/MicroStation/ustation.exe";
    p.path = "C:/Bentley/Program/MicroStation/";
    return p;
}

// The default loader takes the path as the file name when the design has none. It always reports
// success, so a failure can only arrive as an exception, which RD= catches.
TMstnHost::TMstnHost(TMstnProfile profile, TMstnDesign design)
    : profile_(std::move(profile)), design_(std::move(design)) {
    loader_ = [](const std::string& path, TMstnDesign& d) {
        d = TMstnDesign::Load(path);
        if (d.fileName.empty()) d.fileName = path;
        return true;
    };
}

TMstnHost::~TMstnHost() = default;

// Names are stored upper-cased, so lookups ignore case; registering a name again replaces the
// macro.
void TMstnHost::RegisterVbaMacro(const std::string& name, TMstnVbaMacro macro) { vba_[Upper(name)] = std::move(macro); }

void TMstnHost::Journal(const std::string& event, const std::vector<std::pair<std::string, TJson>>& fields) {
    // Without a journal, nothing is built.
    if (!journal_) return;
    TJson j = TJson::Object();
    for (const auto& [k, v] : fields) j.Set(k, v);
    journal_->Add(event, JournalName(j), j);
}

TMstnInput TMstnHost::AskInput(const std::string& prompt) {
    TMstnInput in;
    if (picks_) in = picks_(prompt);
    // A pick that names an existing element takes that element's first vertex, or its origin when
    // it has no vertices, as its point.
    if (in.kind == TMstnInput::TKind::DataPoint && in.elementId != 0) {
        if (const TMstnElement* e = design_.ById(in.elementId)) {
            if (!e->vertices.empty()) in.point = e->vertices[0];
            else in.point = e->origin;
        }
    }
    Journal("pick", {{"prompt", prompt},
                      {"answer", in.kind == TMstnInput::TKind::DataPoint ? "point" : in.kind == TMstnInput::TKind::Reset ? "reset" : "command"}});
    return in;
}

// Deleted elements and raster references are never located. The outputs are written for the
// nearest element even when it lies outside locateTolerance and the result is false; they stay
// untouched only when no element qualifies.
bool TMstnHost::LocateAt(const TMstnPoint& p, int& headerPos, int& componentPos) const {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& e : design_.elements) {
        if (e.deleted || e.type == mtRasterReference) continue;
        int cp = -1;
        double d = Nearest(e, p, cp);
        if (d < best) {
            best = d;
            headerPos = e.filePos;
            componentPos = cp;
        }
    }
    return best <= locateTolerance;
}

// Each axis is -(origin/u) - half/u. Example: u 1000 and an origin x of -2147483648 give x 0.
void TMstnHost::GlobalOriginMaster(double& x, double& y, double& z) const {
    const double u = design_.uorPerMaster, half = 2147483648.0;
    x = -design_.globalOrigin.x / u - half / u;
    y = -design_.globalOrigin.y / u - half / u;
    z = -design_.globalOrigin.z / u - half / u;
}

// The inverse of GlobalOriginMaster. Every element, components included, then moves by the new
// value minus the old one; for example, raising x from 0 to 5 moves all elements +5 in x.
void TMstnHost::SetGlobalOriginMaster(double x, double y, double z) {
    double ox, oy, oz;
    GlobalOriginMaster(ox, oy, oz);
    const double u = design_.uorPerMaster, half = 2147483648.0;
    design_.globalOrigin = {-(x * u + half), -(y * u + half), -(z * u + half)};
    // The same design-plane positions read with the new origin.
    TMstnPoint shift{x - ox, y - oy, z - oz};
    for (auto& e : design_.elements) e.Move(shift);
}

// ---- key-ins ----

std::vector<std::string> TMstnHost::SplitKeyIns(const std::string& text) const {
    // Semicolons outside double quotes separate key-ins. Line breaks are dropped and the quotes
    // are kept. An empty text gives one empty key-in, which RunOne ignores.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r' && c != '\n') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

void TMstnHost::QueueKeyIn(const std::string& text) {
    const std::vector<std::string> keyIns = SplitKeyIns(text);
    for (const auto& k : keyIns) {
        // Every MACRO key-in is checked before any is queued, so a refused batch queues nothing.
        // The counter spans the host's whole life. Example: with refusedMacrosFrom 2, the first
        // MACRO passes and the second and later ones throw; 0 turns the check off.
        if (!StartsWith(Upper(Trim(k)), "MACRO ")) continue;
        ++macroKeyIns_;
        if (profile_.refusedMacrosFrom > 0 && macroKeyIns_ >= profile_.refusedMacrosFrom) {
            Journal("keyin-refused", {{"text", Trim(k)}});
            throw EAutoError(aeException, "The key-in was refused: " + Trim(k));
        }
    }
    for (const auto& k : keyIns) {
        TQueued q;
        q.text = k;
        queue_.push_back(q);
    }
}

void TMstnHost::QueueDataPoint(const TMstnPoint& p, int view) {
    TQueued q;
    q.isPoint = true;
    q.input.kind = TMstnInput::TKind::DataPoint;
    q.input.point = p;
    q.input.view = view;
    queue_.push_back(q);
}

void TMstnHost::QueueReset() {
    TQueued q;
    q.isReset = true;
    queue_.push_back(q);
}

void TMstnHost::RunQueue(bool nested) {
    // Key-ins queued while a loop is running are taken by that same loop.
    if (running_ && !nested) return;  // the loop running now takes the rest in turn
    // Only the outermost call clears running_, so a nested drain cannot end the outer run early.
    bool outer = !running_;
    running_ = true;
    while (!queue_.empty()) {
        // The item is copied before it is popped because the handlers can push onto the queue.
        TQueued q = queue_.front();
        queue_.pop_front();
        if (q.isPoint) DataPoint(q.input);
        else if (q.isReset) Reset();
        else RunOne(q.text);
    }
    if (outer) running_ = false;
}

void TMstnHost::KeyIn(const std::string& text) {
    QueueKeyIn(text);
    RunQueue();
}

void TMstnHost::KeyInFromObjects(const std::string& text) {
    // With queuedKeyIns, key-ins from the object model wait for the next RunQueue, for example
    // after a macro or a direct KeyIn.
    if (profile_.queuedKeyIns)
        QueueKeyIn(text);
    else
        KeyIn(text);
}

void TMstnHost::Reset() {
    Journal("reset", {});
    if (activeCommand == "PLACE FENCE" && commandPoints_.size() == 1) commandPoints_.clear();
    // Ends the active command and drops its collected points.
    activeCommand.clear();
    commandPoints_.clear();
}

void TMstnHost::DataPoint(const TMstnInput& in) {
    Journal("datapoint", {{"x", in.point.x}, {"y", in.point.y}, {"z", in.point.z}, {"view", in.view}});
    lastInput = in;
    commandPoints_.push_back(in.point);
    if (activeCommand == "MOVE ELEMENT") {
        // With nothing located, the first point only locates the top-level element and is not
        // kept. The next two points are then the from and to points.
        if (located < 0) {
            int h = -1, c = -1;
            if (LocateAt(in.point, h, c)) located = h;
            commandPoints_.clear();
            return;
        }
        // Example: from (1,1) to (4,5) moves by (3,4). The copy goes through Rewrite, so a grown
        // element moves to the end of the file.
        if (commandPoints_.size() == 2) {
            const TMstnPoint &a = commandPoints_[0], &b = commandPoints_[1];
            if (TMstnElement* e = design_.AtFilePos(located)) {
                TMstnElement copy = *e;
                copy.Move({b.x - a.x, b.y - a.y, b.z - a.z});
                design_.Rewrite(located, copy);
            }
            commandPoints_.clear();
            located = -1;
        }
    } else if (activeCommand == "PAN VIEW") {
        // PAN VIEW takes one point as the view's centre and then ends.
        viewCenters[in.view] = in.point;
        activeCommand.clear();
        commandPoints_.clear();
    } else if (activeCommand == "PLACE FENCE") {
        // The corners may come in any order, and z is flattened to 0. The command stays active, so
        // each further pair defines a new fence.
        if (commandPoints_.size() == 2) {
            const TMstnPoint &a = commandPoints_[0], &b = commandPoints_[1];
            fenceLow = {std::min(a.x, b.x), std::min(a.y, b.y), 0};
            fenceHigh = {std::max(a.x, b.x), std::max(a.y, b.y), 0};
            fenceDefined = true;
            commandPoints_.clear();
        }
    } else {
        // The default command selects the element under the point.
        commandPoints_.clear();
        // All selections are cleared first, so only the located header stays selected; a miss
        // leaves nothing selected.
        for (auto& e : design_.elements) e.selected = false;
        int h = -1, c = -1;
        if (LocateAt(in.point, h, c))
            if (TMstnElement* e = design_.AtFilePos(h)) e->selected = true;
    }
}

void TMstnHost::RunOne(const std::string& raw) {
    std::string k = Trim(raw);
    // Blank key-ins are skipped without a journal entry.
    if (k.empty()) return;
    std::string up = Upper(k);
    Journal("keyin", {{"text", k}});
    if (up == "FILEDESIGN" || up == "SAVE DESIGN") {
        if (saver_) saver_();
        return;
    }
    if (up == "EXIT" || up == "QUIT") {
        exitRequested = true;
        return;
    }
    if (StartsWith(up, "MACRO ")) {
        if (!profile_.basic) {
            messageText = "Unknown command";
            Journal("keyin-error", {{"text", k}, {"message", "BASIC macros are not available"}});
            return;
        }
        // The first ignoredMacros MACRO key-ins are taken without running.
        if (ignoredMacros_ < profile_.ignoredMacros) {
            ++ignoredMacros_;  // taken, never run
            Journal("keyin-ignored", {{"text", k}});
            return;
        }
        // The path is what follows "MACRO ", unquoted.
        RunMacroFile(Unquote(k.substr(6)));
        return;
    }
    // k is not empty here, so up[0] exists. Each line of the file goes through QueueKeyIn, so the
    // MACRO refusal applies there too and may throw.
    if (up[0] == '@') {
        std::string path = Unquote(k.substr(1));
        std::string bytes;
        if (!ReadFileBytes(path, bytes)) {
            Journal("keyin-error", {{"text", k}, {"message", "cannot read the key-in file"}});
            return;
        }
        // The file's key-ins run before what was queued after "@".
        std::deque<TQueued> rest;
        // The pending items are moved aside so that the file's key-ins queue first, then put back
        // behind them.
        rest.swap(queue_);
        for (const auto& line : SplitTextLines(DecodeText(bytes))) QueueKeyIn(line);
        for (auto& q : rest) queue_.push_back(std::move(q));
        return;
    }
    if (StartsWith(up, "VBA ")) {
        std::string rest = Trim(k.substr(4));
        // The verb is the first word; the rest is the unquoted argument.
        std::string verb = Upper(rest.substr(0, rest.find(' ')));
        std::string arg = rest.find(' ') == std::string::npos ? "" : Unquote(rest.substr(rest.find(' ') + 1));
        if (verb == "LOAD") {
            std::error_code ec;
            // The error_code form reports a failure as not found instead of throwing.
            bool exists = std::filesystem::exists(arg, ec);
            if (!exists) {
                Journal("vba-error", {{"action", "load"}, {"project", arg}, {"message", "project not found"}});
                return;
            }
            // The same project can be loaded twice; UNLOAD removes only the first entry.
            loadedVbaProjects.push_back(arg);
            Journal("vba", {{"action", "load"}, {"project", arg}});
        } else if (verb == "UNLOAD") {
            auto it = std::find(loadedVbaProjects.begin(), loadedVbaProjects.end(), arg);
            if (it != loadedVbaProjects.end()) loadedVbaProjects.erase(it);
            Journal("vba", {{"action", "unload"}, {"project", arg}});
        } else if (verb == "RUN") {
            auto it = vba_.find(Upper(arg));
            // A run needs at least one loaded project of any name and a registered macro of that
            // name.
            if (loadedVbaProjects.empty() || it == vba_.end()) {
                Journal("vba-error", {{"action", "run"}, {"macro", arg}, {"message", "macro not found"}});
                return;
            }
            Journal("vba", {{"action", "run"}, {"macro", arg}});
            it->second();
        } else {
            Journal("keyin-error", {{"text", k}, {"message", "Unknown command"}});
        }
        return;
    }
    if (StartsWith(up, "RD=")) {
        std::string path = Unquote(k.substr(3));
        TMstnDesign d;
        try {
            // A false return becomes an exception so it shares the catch path. On failure the
            // current design stays.
            if (!loader_(path, d)) throw EJsonError("cannot open " + path);
        } catch (const std::exception& e) {
            messageText = "Design file not found";
            Journal("keyin-error", {{"text", k}, {"message", e.what()}});
            return;
        }
        design_ = std::move(d);
        activeCommand.clear();
        Journal("open", {{"file", design_.fileName}});
        return;
    }
    if (StartsWith(up, "GO=")) {
        double xyz[3] = {0, 0, 0};
        // With two coordinates, z keeps the current origin. Example: "GO=10,20" sets x and y only.
        int n = Coordinates(k.substr(3), xyz);
        double ox, oy, oz;
        GlobalOriginMaster(ox, oy, oz);
        SetGlobalOriginMaster(xyz[0], xyz[1], n > 2 ? xyz[2] : oz);
        return;
    }
    if (StartsWith(up, "XY=")) {
        TMstnInput in;
        in.kind = TMstnInput::TKind::DataPoint;
        double xyz[3] = {0, 0, 0};
        // Missing coordinates are 0. The point goes straight to DataPoint without the queue, and
        // during PAN VIEW it takes the view named in that key-in.
        Coordinates(k.substr(3), xyz);
        in.point = {xyz[0], xyz[1], xyz[2]};
        if (activeCommand == "PAN VIEW") in.view = panView_;
        DataPoint(in);
        return;
    }
    if (up == "NULL" || up == "NOCOMMAND") {
        activeCommand.clear();
        commandPoints_.clear();
        return;
    }
    if (StartsWith(up, "LOCATE ELEMENT ")) {
        // The number after the prefix is a file position; text that is not a number gives 0.
        located = std::atoi(up.substr(15).c_str());
        return;
    }
    if (up == "CHOOSE NONE") {
        for (auto& e : design_.elements) e.selected = false;
        return;
    }
    if (up == "CHOOSE ALL") {
        // Only elements that are not deleted get selected.
        for (auto& e : design_.elements) e.selected = !e.deleted;
        return;
    }
    if (up == "MOVE ELEMENT" || up == "MOVE") {
        // Works on the element located before it, else on the first data point's.
        activeCommand = "MOVE ELEMENT";
        commandPoints_.clear();
        return;
    }
    if (up == "ECHO" || up == "NOECHO") {
        echo = up == "ECHO";
        return;
    }
    if (StartsWith(up, "PAN VIEW")) {
        std::string n = Trim(up.substr(8));
        // Without a number, view 1 is used; numbers below 1 become 1.
        panView_ = n.empty() ? 1 : std::max(1, std::atoi(n.c_str()));
        activeCommand = "PAN VIEW";
        commandPoints_.clear();
        return;
    }
    if (StartsWith(up, "PLACE FENCE")) {
        activeCommand = "PLACE FENCE";
        commandPoints_.clear();
        return;
    }
    if (up == "FENCE DETACH" || up == "FENCE CLEAR") {
        fenceDefined = false;
        return;
    }
    // These are accepted with no effect, so they are not reported as unknown.
    if (StartsWith(up, "FIT VIEW") || StartsWith(up, "UPDATE VIEW") || StartsWith(up, "ZOOM IN") ||
        StartsWith(up, "ZOOM OUT")) {
        return;
    }
    // Any key-in not matched above ends here.
    messageText = "Unknown command";
    Journal("keyin-error", {{"text", k}, {"message", "Unknown command"}});
}

// ---- macros ----

TBasicResult TMstnHost::RunMacroFile(const std::string& path) {
    std::string source;
    if (!ReadFileBytes(path, source)) {
        TBasicResult r{false, false, 0, "Macro file not found: " + path};
        Journal("macro", {{"file", path}, {"ok", false}, {"message", r.message}});
        return r;
    }
    // MicroStation leaves the compiled macro beside its source.
    if (path.size() > 4 && Upper(path.substr(path.size() - 4)) == ".BAS")
        WriteFileAtomically(path.substr(0, path.size() - 1), "compiled\n");
    // The source is in the system's code page unless it has a byte-order mark.
    return RunMacroText(DecodeText(source), path);
}

TBasicResult TMstnHost::RunMacroText(const std::string& source, const std::string& name) {
    TBasicMacro macro;
    TBasicResult r;
    // A run is refused once macroDepth_ exceeds 4. Otherwise the depth is raised only around the
    // run, so macros called from macros count.
    if (macroDepth_ > 4) {
        r = {false, false, 0, "Macros nested too deep"};
    } else if (macro.Load(source)) {
        ++macroDepth_;
        // Each run gets its own extension, built with the macro's Option Base.
        auto ext = MakeMbeExtension(*this, macro.OptionBase());
        r = macro.Run(*ext);
        --macroDepth_;
    } else {
        r = macro.Result();
    }
    std::vector<std::pair<std::string, TJson>> f = {{"file", name}, {"ok", r.ok}};
    if (!r.ok) {
        f.emplace_back("compileError", r.compileError);
        f.emplace_back("line", r.line);
        f.emplace_back("message", r.message);
        // A failing macro's message becomes the host's message text.
        messageText = r.message;
    }
    Journal("macro", f);
    // Key-ins queued by the macro run now. Inside a running loop, this returns at once and the
    // outer loop takes them.
    RunQueue();
    return r;
}

TAutoObjectPtr TMstnHost::Application() {
    if (!profile_.objectModel) throw EAutoError(aeClassNotRegistered, "Class not registered");
    // The application object is made once per host and reused; generation 7 selects the V7 object
    // model.
    if (!app_) app_ = profile_.generation == 7 ? MakeMstnV7Application(*this) : MakeMstnApplication(*this);
    return app_;
}

} // namespace mstn
