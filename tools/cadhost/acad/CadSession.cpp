/*
 * Holds one run of the simulated CAD program, and both the automation object model and the LISP
 * host read and change the same state through it. Opening, making or closing a drawing bumps a
 * document serial, clears the selection and calls onDocumentChanged; the save target is tied to
 * that serial. On the automation path, system variable reads and writes go through the profile's
 * faults and the journal, while the LISP path skips the faults. Command text either runs at once
 * on the command line or waits in a queue until an idle point runs it, such as a CMDACTIVE read.
 */
#include "tools/cadhost/acad/CadSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <csignal>
#include <strings.h>

#include "tools/cadhost/acad/CommandLine.h"
#include "tools/cadhost/acad/ObjModel.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/EntityGeometry.h"

TCadSession::TCadSession(TCadProfile profile) : profile_(std::move(profile))
{
    // Profile variables that the variable table does not know are defined as strings first, so
    // SetFromText has a slot to fill; known ones keep their own kind and are parsed into it.
    for (const auto& [name, value] : profile_.variables) {
        if (!vars_.Has(name)) {
            TSysVar v;
            v.kind = TSysVar::TKind::Str;
            vars_.Define(name, v);
        }
        vars_.SetFromText(name, value);
    }
    // Assumes SECURELOAD and ACADVER are already defined in vars_, since FindMutable's result is
    // used without a check.
    vars_.FindMutable("SECURELOAD")->i = profile_.secureLoad;
    vars_.FindMutable("ACADVER")->s = profile_.version;
    // The interpreter and the command line are built after the variables are filled in, and
    // NewDrawing comes last so a document is open from the start.
    lisp_ = std::make_unique<TLispInterp>(*this);
    commandLine_ = std::make_unique<TCommandLine>(*this);
    NewDrawing();
}

TCadSession::~TCadSession()
{
    RevokeObjects();
}

TDrawing& TCadSession::Drawing()
{
    if (!documentOpen_)
        throw EAutoError(aeFailed, "No document is open");
    return drawing_;
}

void TCadSession::OpenDrawing(const std::string& path)
{
    // Loading into a local first means a failing load leaves the current drawing, the open flag
    // and the serial untouched.
    TDrawing d = LoadDrawing(path);
    drawing_ = std::move(d);
    documentOpen_ = true;
    ++documentSerial_;
    currentSelection.clear();
    if (onDocumentChanged)
        onDocumentChanged();
    // The lambda runs at once and builds the detail object from the drawing just loaded, so the
    // entity count is that of the new file.
    journal_.Add("session", "open", [&] {
        TJson o = TJson::Object();
        o.Set("file", path);
        o.Set("entities", static_cast<long long>(drawing_.entities.size()));
        return o;
    }());
}

void TCadSession::NewDrawing()
{
    drawing_ = TDrawing();
    // An empty document folder gives the bare name "Drawing1.dwg"; otherwise, for example,
    // "C:/docs" gives "C:/docs/Drawing1.dwg".
    std::string folder = profile_.documentFolder.empty() ? "" : profile_.documentFolder + "/";
    drawing_.fileName = folder + "Drawing1.dwg";
    documentOpen_ = true;
    ++documentSerial_;
    currentSelection.clear();
    if (onDocumentChanged)
        onDocumentChanged();
}

void TCadSession::CloseDrawing()
{
    // Only the open flag changes, so drawing_ keeps its last content while Drawing() refuses
    // access.
    journal_.Add("session", "close", TJson::Object());
    documentOpen_ = false;
    ++documentSerial_;
    if (onDocumentChanged)
        onDocumentChanged();
}

std::string TCadSession::Caption() const
{
    std::string c = profile_.caption;
    // Example: caption "CAD - [%s]" with file "C:\\w\\a.dwg" gives "CAD - [a.dwg]"; with no
    // document open the name falls back to "Drawing1.dwg". Only the first "%s" is replaced.
    std::string name = documentOpen_ ? drawing_.fileName : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.empty())
        name = "Drawing1.dwg";
    const size_t at = c.find("%s");
    if (at != std::string::npos)
        c.replace(at, 2, name);
    return c;
}

void TCadSession::SaveDrawingNow()
{
    // The save target counts only while the serial matches the one it was set at; for example, a
    // target set at serial 1 is ignored after OpenDrawing bumps the serial to 2. Drawing() throws
    // when no document is open.
    std::string target = saveTarget_.empty() || saveSerial_ != documentSerial_ ? Drawing().fileName : saveTarget_;
    SaveDrawing(Drawing(), target);
    TJson o = TJson::Object();
    o.Set("file", target);
    journal_.Add("session", "save", o);
}

// ---- faults ----

bool TCadSession::ApplyFault(const std::string& object, const std::string& member, const std::string& access)
{
    // Keys run from the most specific to the least, and every matched case returns or throws, so
    // only the first key found in the profile decides the outcome.
    std::string keys[] = {object + "." + member + ":" + access, object + "." + member, member + ":" + access, member};
    for (auto& k : keys) {
        std::string up = TSysVars::Upper(k);
        auto it = profile_.faults.find(up);
        if (it == profile_.faults.end())
            continue;
        const TFault& f = it->second;
        TJson o = TJson::Object();
        o.Set("member", object + "." + member);
        o.Set("access", access);
        // "raise N", "late N": only the first N accesses; false once spent.
        auto firstAccesses = [&] {
            // A count of 0 means no limit. Otherwise emplace seeds the counter only on first use;
            // with count 3, the first three accesses report left 2, 1, 0 and the fourth returns
            // false.
            if (f.count == 0)
                return true;
            auto r = busyLeft_.emplace(up, f.count).first;
            if (r->second == 0)
                return false;
            o.Set("left", --r->second);
            return true;
        };
        switch (f.kind) {
        // Raise throws aeException while accesses remain; once spent, the access goes through as
        // normal.
        case TFault::TKind::Raise:
            if (!firstAccesses())
                return false;
            o.Set("fault", "raise");
            journal_.Add("fault", member, o);
            throw EAutoError(aeException, "Simulated failure of " + object + "." + member);
        case TFault::TKind::Ignore:
            // Ignore affects only puts and calls: a true return tells the caller to skip the
            // change, and a get goes on as normal.
            if (access != "put" && access != "call")
                return false;
            o.Set("fault", "ignore");
            journal_.Add("fault", member, o);
            return true;
        case TFault::TKind::Busy: {
            // Busy rejects the first N accesses with aeCallRejected and then lets all later ones
            // through; with count 2, the first two throw with left 1 and 0, and the third returns
            // false.
            auto b = busyLeft_.find(up);
            if (b == busyLeft_.end())
                b = busyLeft_.emplace(up, f.count).first;
            if (b->second > 0) {
                --b->second;
                o.Set("fault", "busy");
                o.Set("left", b->second);
                journal_.Add("fault", member, o);
                throw EAutoError(aeCallRejected, "Call was rejected by callee.");
            }
            return false;
        }
        case TFault::TKind::Late: {
            if (!firstAccesses())
                return false;
            // A stalled program: silent for the while, then it goes on.
            o.Set("fault", "late");
            journal_.Add("fault", member, o);
            std::this_thread::sleep_for(std::chrono::milliseconds(profile_.lateAnswerMs));
            return false;
        }
        case TFault::TKind::Stop: {
            // The Nth access stops the program (SIGSTOP) once journalled; a
            // test lets it go on, and the access is carried out.
            int& seen = busyLeft_.emplace(up, 0).first->second;
            if (++seen != f.count)
                return false;
            o.Set("fault", "stop");
            journal_.Add("fault", member, o);
            ::raise(SIGSTOP);
            return false;
        }
        case TFault::TKind::None: return false;
        }
    }
    return false;
}

// ---- points ----

TVariant TCadSession::MakePointValue(const TPoint3& p) const
{
    // NewPointObject takes a non-const session, hence the const_cast from this const method.
    if (profile_.pointObjects)
        return TVariant(NewPointObject(const_cast<TCadSession&>(*this), p));
    return TVariant::DoubleArray({p.x, p.y, p.z});
}

TPoint3 TCadSession::ReadPointValue(const TVariant& v) const
{
    TPoint3 p;
    // Point objects are tried before arrays; an array of two values gets z 0, so {3, 4} reads as
    // (3, 4, 0).
    if (ReadPointObject(v, p))
        return p;
    if (v.Type() != TVarType::Array)
        throw EAutoError(aeTypeMismatch, "Invalid argument: a point is expected");
    std::vector<double> d = v.AsDoubles();
    if (d.size() < 2 || d.size() > 3)
        throw EAutoError(aeTypeMismatch, "Invalid argument: a point has 2 or 3 coordinates");
    return {d[0], d[1], d.size() > 2 ? d[2] : 0};
}

// ---- objects ----

TAutoObjectPtr TCadSession::Application()
{
    // The application object is made lazily and then reused, so every ProgID registration and
    // AcadObject share one instance.
    if (!app_)
        app_ = NewApplicationObject(*this);
    return app_;
}

TAutoObjectPtr TCadSession::ActiveDocumentObject()
{
    if (!documentOpen_)
        throw EAutoError(aeFailed, "No document is open");
    return NewDocumentObject(*this);
}

TAutoObjectPtr TCadSession::EntityObject(const std::string& handle)
{
    if (!Drawing().FindEntity(handle))
        throw EAutoError(aeFailed, "Invalid object handle: " + handle);
    // The lookup is repeated so the object gets the handle as the drawing stores it rather than
    // the caller's text.
    return NewEntityObject(*this, Drawing().FindEntity(handle)->handle);
}

void TCadSession::RegisterObjects()
{
    // Each registration's cookie is kept so RevokeObjects, which the destructor also calls, can
    // withdraw all of them.
    for (const auto& id : profile_.progIds)
        cookies_.push_back(RegisterActiveObject(id, Application()));
}

void TCadSession::RevokeObjects()
{
    for (int c : cookies_)
        RevokeActiveObject(c);
    cookies_.clear();
}

// ---- system variables ----

TSysVar TCadSession::ComputedVar(const std::string& up) const
{
    // Callers must check Has first, because Find's result is dereferenced directly.
    TSysVar v = *vars_.Find(up);
    if (up == "EXTMIN" || up == "EXTMAX") {
        TBox b = documentOpen_ ? DrawingExtents(drawing_) : TBox();
        // When the extents are not valid, for example in an empty drawing, the stored EXTMIN or
        // EXTMAX value is returned unchanged.
        if (b.valid)
            v.p = up == "EXTMIN" ? b.min : b.max;
    } else if (up == "VIEWCTR") {
        v.p = viewCenter;
    } else if (up == "VIEWSIZE") {
        v.r = viewSize;
    } else if (up == "DWGNAME" || up == "DWGPREFIX") {
        std::string f = documentOpen_ ? drawing_.fileName : "";
        size_t s = f.find_last_of("/\\");
        // Example: "C:/d/a.dwg" gives DWGNAME "a.dwg" and DWGPREFIX "C:/d/"; a name with no slash
        // gives itself as DWGNAME and an empty prefix.
        v.s = up == "DWGNAME" ? (s == std::string::npos ? f : f.substr(s + 1)) : (s == std::string::npos ? "" : f.substr(0, s + 1));
    }
    return v;
}

TVariant TCadSession::GetVariable(const std::string& name)
{
    std::string up = TSysVars::Upper(name);
    TJson o = TJson::Object();
    // An unknown name is journalled and refused before any fault is looked up.
    if (!vars_.Has(up)) {
        journal_.Add("getvar", up, [] { TJson e = TJson::Object(); e.Set("error", "unknown"); return e; }());
        throw EAutoError(aeFailed, "Error getting system variable " + up);
    }
    // The return value is ignored, because an ignore fault never applies to a get; raise and busy
    // faults throw out of here.
    ApplyFault("SysVar", up, "get");
    TVariant result;
    if (up == "CMDACTIVE") {
        long long busy = 0;
        // With queued commands and no idle-send profile, this read acts as the idle point and runs
        // them; either way it reports busy for this read.
        if (!pending_.empty()) {
            if (!profile_.idleSendCommand)
                RunPending();
            busy = 1;
        } else if (!profile_.cmdActiveAnswers.empty()) {
            const auto& answers = profile_.cmdActiveAnswers;
            // Answers are used in order and the last one repeats; for example {"1","1","0"} gives
            // 1, 1, 0, 0, and so on. "fail", in any case, makes that read throw.
            const std::string& a = answers[std::min(cmdActiveReads_++, answers.size() - 1)];
            if (strcasecmp(a.c_str(), "fail") == 0) {
                journal_.Add("getvar", up, [] { TJson e = TJson::Object(); e.Set("error", "fail"); return e; }());
                throw EAutoError(aeFailed, "Error getting system variable " + up);
            }
            busy = std::stoll(a);
        } else if (busyReads_ > 0) {
            // The countdown set by NoteCommandRun, so the first N reads after a command run report
            // busy.
            --busyReads_;
            busy = 1;
        }
        result = TVariant(static_cast<std::int32_t>(busy));
    } else {
        TSysVar v = ComputedVar(up);
        switch (v.kind) {
        case TSysVar::TKind::Int: result = TVariant(static_cast<std::int32_t>(v.i)); break;
        case TSysVar::TKind::Real: result = TVariant(v.r); break;
        case TSysVar::TKind::Str: result = TVariant(v.s); break;
        case TSysVar::TKind::Point2: result = TVariant::DoubleArray({v.p.x, v.p.y}); break;
        case TSysVar::TKind::Point3: result = MakePointValue(v.p); break;
        }
    }
    // Strings and numbers are journalled by value; point values are journalled only as "<point>".
    o.Set("value", result.Type() == TVarType::String ? TJson(result.AsString())
                   : result.IsNumber() ? TJson(result.AsDouble()) : TJson("<point>"));
    journal_.Add("getvar", up, o);
    return result;
}

void TCadSession::SetVariable(const std::string& name, const TVariant& value)
{
    std::string up = TSysVars::Upper(name);
    TSysVar* v = vars_.FindMutable(up);
    TJson o = TJson::Object();
    o.Set("value", value.Type() == TVarType::String ? TJson(value.AsString()) : value.IsNumber() ? TJson(value.AsDouble()) : TJson("<value>"));
    // The variant's type name is matched case-insensitively against setVariableRefuses; for
    // example, listing "Integer" makes every integer write fail with "type Integer".
    const char* type = value.Type() == TVarType::String ? "String" : value.Type() == TVarType::Double ? "Double"
                       : value.IsNumber() ? "Integer" : "";
    bool typeRefused = false;
    for (const auto& t : profile_.setVariableRefuses)
        typeRefused = typeRefused || strcasecmp(t.c_str(), type) == 0;
    // Refusals are checked before faults, so an unknown or read-only variable fails even where the
    // profile defines a fault.
    if (!v || v->readOnly || (up == "TRUSTEDPATHS" && !profile_.trustedPathsWritable) || typeRefused) {
        o.Set("error", !v ? "unknown" : typeRefused ? std::string("type ") + type : "read-only");
        journal_.Add("setvar", up, o);
        throw EAutoError(aeFailed, "Error setting system variable " + up);
    }
    // Under an ignore fault the value is not stored and no setvar entry is journalled; the fault's
    // own entry stands for it.
    if (ApplyFault("SysVar", up, "put"))
        return;
    switch (v->kind) {
    case TSysVar::TKind::Int: v->i = value.AsInt64(); break;
    case TSysVar::TKind::Real: v->r = value.AsDouble(); break;
    case TSysVar::TKind::Str: v->s = value.AsString(); break;
    // Point2 and Point3 both land here; ReadPointValue throws aeTypeMismatch before anything is
    // stored or journalled.
    default: v->p = ReadPointValue(value); break;
    }
    journal_.Add("setvar", up, o);
}

// ---- command line ----

void TCadSession::SendCommand(const std::string& text, const std::string& origin)
{
    // Only texts whose origin is exactly "SendCommand" are queued; key-ins and other origins run
    // at once.
    if (profile_.queuedSendCommand && origin == "SendCommand") {
        pending_.emplace_back(text, origin);
        TJson o = TJson::Object();
        o.Set("text", text);
        journal_.Add("queued", origin, o);
        return;
    }
    commandLine_->Run(text, origin);
    // Each direct run restarts the CMDACTIVE busy countdown.
    NoteCommandRun();
}

void TCadSession::RunPending()
{
    if (pending_.empty())
        return;  // an idle point without queued commands runs nothing
    while (!pending_.empty()) {
        auto [text, origin] = pending_.front();
        // Commands run first in, first out; any that are queued while one runs are picked up by
        // the same loop before it ends.
        pending_.erase(pending_.begin());
        commandLine_->Run(text, origin);
    }
    NoteCommandRun();
}

void TCadSession::NoteCommandRun() { busyReads_ = profile_.cmdActiveBusyReads; }

// ---- LISP host ----

void TCadSession::Print(const std::string& text)
{
    output += text;
    // LASTPROMPT: the last line echoed to the command line.
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return;
    // Example: text "x\nCommand: \r\n" gives end at the last blank and start after '\n', so
    // LASTPROMPT becomes "Command: ". Text made only of line breaks changes output but leaves
    // LASTPROMPT alone.
    size_t start = text.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    vars_.FindMutable("LASTPROMPT")->s = text.substr(start, end + 1 - start);
}

void TCadSession::Journal(const std::string& kind, const std::string& name, const std::string& detail)
{
    TJson o = TJson::Object();
    if (!detail.empty())
        o.Set("detail", detail);
    journal_.Add(kind, name, o);
}

bool TCadSession::MayLoad(const std::string& path)
{
    // A SECURELOAD of 0 or less allows loading from any folder.
    if (vars_.Find("SECURELOAD")->i <= 0)
        return true;
    auto norm = [](std::string s) {
        for (char& c : s)
            if (c == '\\')
                c = '/';
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    size_t slash = path.find_last_of("/\\");
    // A path without a slash counts as coming from ".". Backslashes become slashes and trailing
    // slashes are dropped, so "C:\\lsp\\a.lsp" gives "C:/lsp".
    std::string folder = norm(slash == std::string::npos ? "." : path.substr(0, slash));
    // The appended ';' lets the loop see the last entry as well. Matching is exact and
    // case-sensitive, so a subfolder of a trusted folder is not trusted, and empty entries never
    // match.
    std::string trusted = vars_.Find("TRUSTEDPATHS")->s + ";";
    size_t p = 0, n;
    while ((n = trusted.find(';', p)) != std::string::npos) {
        std::string item = norm(trusted.substr(p, n - p));
        if (!item.empty() && item == folder)
            return true;
        p = n + 1;
    }
    return false;
}

TPick TCadSession::NextPick(const std::string& prompt, const std::string& what)
{
    // The prompt is printed before the pick is taken, so LASTPROMPT shows the prompt the pick
    // answers.
    Print(prompt);
    TPick p = picks_.Next();
    TJson o = TJson::Object();
    o.Set("prompt", prompt);
    o.Set("input", what);
    switch (p.kind) {
    case TPick::TKind::Point: {
        TJson a = TJson::Array();
        a.Push(p.point.x);
        a.Push(p.point.y);
        a.Push(p.point.z);
        o.Set("point", a);
        break;
    }
    case TPick::TKind::Entity: o.Set("handle", p.handle); break;
    case TPick::TKind::Cancel: o.Set("answer", "cancel"); break;
    case TPick::TKind::Escape: o.Set("answer", "escape"); break;
    }
    journal_.Add("pick", what, o);
    return p;
}

namespace {

TL PointList(const TPoint3& p) { return LPoint(p.x, p.y, p.z); }

TPoint3 FromList(const TL& v)
{
    auto items = ListItems(v);
    // A list of two numbers gets z 0; fewer than two items is a LISP error.
    if (items.size() < 2)
        throw ELispError("bad point argument");
    return {Num(items[0]), Num(items[1]), items.size() > 2 ? Num(items[2]) : 0};
}

} // namespace

// The base point is not used. Escape aborts the LISP function, while Cancel or an entity pick
// returns nil.
TL TCadSession::GetPoint(const std::string& prompt, const TL&)
{
    TPick p = NextPick(prompt, "point");
    if (p.kind == TPick::TKind::Escape)
        throw ELispError("Function cancelled");
    if (p.kind != TPick::TKind::Point)
        return nullptr;
    return PointList(p.point);
}

TL TCadSession::GetCorner(const std::string& prompt, const TL& base)
{
    // The base is only checked, so a malformed base raises a LISP error before any pick is taken.
    FromList(base);
    return GetPoint(prompt, base);
}

TL TCadSession::EntSel(const std::string& prompt)
{
    TPick p = NextPick(prompt.empty() ? "Select object: " : prompt, "entity");
    if (p.kind == TPick::TKind::Escape)
        throw ELispError("Function cancelled");
    if (p.kind != TPick::TKind::Entity || !HasDrawing())
        return nullptr;
    const TEntity* e = Drawing().FindEntity(p.handle);
    if (!e)
        return nullptr;
    // A pick without its own point falls back to the entity's first vertex, or to the origin when
    // the entity has none.
    TPoint3 at = p.hasPoint ? p.point : (e->points.empty() ? TPoint3{} : e->points[0]);
    return LList({LEname(e->handle), PointList(at)});
}

bool TCadSession::EntityExists(const std::string& handle)
{
    return HasDrawing() && drawing_.Find(handle).Valid();
}

std::string TCadSession::EntNext(const std::string& handle)
{
    if (!HasDrawing())
        return "";
    // An empty handle asks for the first entity; an empty drawing gives "".
    if (handle.empty())
        return drawing_.entities.empty() ? "" : drawing_.entities[0].handle;
    return drawing_.HandleOf(drawing_.Next(drawing_.Find(handle)));
}

std::string TCadSession::EntLast()
{
    return HasDrawing() && !drawing_.entities.empty() ? drawing_.entities.back().handle : "";
}

std::vector<std::string> TCadSession::SelectAll()
{
    std::vector<std::string> out;
    if (HasDrawing())
        for (const auto& e : drawing_.entities)
            out.push_back(e.handle);
    return out;
}

std::vector<std::string> TCadSession::Selection()
{
    std::vector<std::string> out;
    // Handles of entities deleted since the selection was made are left out.
    for (const auto& h : currentSelection)
        if (HasDrawing() && drawing_.FindEntity(h))
            out.push_back(h);
    return out;
}

TL TCadSession::GetVar(const std::string& name)
{
    std::string up = TSysVars::Upper(name);
    if (!vars_.Has(up))
        return nullptr;
    // Unlike GetVariable, the LISP path always reports CMDACTIVE as 0 and applies no faults and no
    // journal entry; an unknown name gives nil instead of an error.
    if (up == "CMDACTIVE")
        return LInt(0);
    TSysVar v = ComputedVar(up);
    switch (v.kind) {
    case TSysVar::TKind::Int: return LInt(v.i);
    case TSysVar::TKind::Real: return LReal(v.r);
    case TSysVar::TKind::Str: return LStr(v.s);
    case TSysVar::TKind::Point2: return LList({LReal(v.p.x), LReal(v.p.y)});
    case TSysVar::TKind::Point3: return PointList(v.p);
    }
    return nullptr;
}

TL TCadSession::SetVar(const std::string& name, const TL& value)
{
    std::string up = TSysVars::Upper(name);
    TSysVar* v = vars_.FindMutable(up);
    if (!v)
        throw ELispError("setvar: unknown variable " + up);
    if (v->readOnly)
        throw ELispError("setvar: rejected: " + up + " is read-only");
    if (up == "TRUSTEDPATHS" && !profile_.trustedPathsWritable)
        throw ELispError("setvar: rejected: " + up);
    switch (v->kind) {
    // Integers take the number truncated toward zero, so 2.9 stores 2. No fault is consulted here.
    case TSysVar::TKind::Int: v->i = static_cast<long long>(Num(value)); break;
    case TSysVar::TKind::Real: v->r = Num(value); break;
    case TSysVar::TKind::Str: v->s = Str(value); break;
    default: v->p = FromList(value); break;
    }
    TJson o = TJson::Object();
    o.Set("value", LispToString(value, true));
    journal_.Add("setvar", up, o);
    return value;
}

void TCadSession::Command(const std::vector<TL>& args)
{
    // The command line turns a command error raised here into an ELispError, so the calling LISP
    // expression fails.
    commandLine_->RunLispArgs(args);
}
