/*
 * Runs one session of either the MicroStation host or one of the small TurboCAD, DesignCAD or
 * Corel object models, chosen by the profile's family in the constructor. For MicroStation, the
 * constructor hooks the host's journal, pick answers, design loader and design saver back into
 * this session, so a host-side open or save goes through ReadDesign and Save. For the other
 * families, a shared TOtherCadState gets the journal, profile and pick callback, and its
 * application object is built on first use. Answer turns each scripted pick into MicroStation
 * input, and it uses the handle-to-element map that the last drawing read filled in.
 */
#include "tools/cadhost/mstn/MstnSession.h"

#include <cstring>
#include <strings.h>

#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"
#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/Json.h"
#include "tools/cadhost/mstn/MstnDrawing.h"

namespace mstn {

namespace {

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The comparison ignores case, so "A.DXF" matches ".dxf". The size check keeps the pointer
    // inside the string when the string is shorter than the tail.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

TJson LeftOutJson(const TLeftOut& left) {
    TJson o = TJson::Object();
    for (const auto& [type, n] : left) o.Set(type, n);
    return o;
}

}  // namespace

bool IsMstnSessionFamily(const TCadProfile& p) {
    return p.family == "MicroStation" || p.family == "TurboCAD" || p.family == "DesignCAD" || p.family == "Corel";
}

TMstnSession::TMstnSession(TCadProfile profile) : profile_(std::move(profile)) {
    if (profile_.family == "MicroStation") {
        host_ = std::make_unique<TMstnHost>(profile_, TMstnDesign{});
        host_->SetJournal(&journal_);
        host_->SetPicks([this](const std::string& prompt) { return Answer(prompt); });
        // The loader always reports success, so any failure reaches the host as an exception
        // thrown by ReadDesign.
        host_->SetDesignLoader([this](const std::string& path, TMstnDesign& d) {
            d = ReadDesign(path);
            return true;
        });
        host_->SetDesignSaver([this] {
            // With no save target set, the design is written back to its own file name.
            Save(saveTarget_.empty() ? host_->Design().fileName : saveTarget_);
        });
        RegisterMstnVbaMacros(*host_);
        return;
    }
    other_ = std::make_shared<TOtherCadState>();
    // Every family other than TurboCAD and DesignCAD becomes Corel, because the constructor does
    // not check IsMstnSessionFamily.
    other_->kind = profile_.family == "TurboCAD" ? TOtherCad::TurboCad
                   : profile_.family == "DesignCAD" ? TOtherCad::DesignCad : TOtherCad::Corel;
    other_->version = profile_.version;
    other_->designCad2d = profile_.designCad2d;
    other_->journal = &journal_;
    other_->profile = &profile_;
    other_->picks = [this](const std::string& prompt) { return Answer(prompt); };
}

TMstnHost& TMstnSession::Host() {
    // Callers must check IsMicroStation first; for other families this throws instead of
    // returning.
    if (!host_) throw EAutoError(aeFailed, "not a MicroStation run");
    return *host_;
}

TOtherCadState& TMstnSession::Other() {
    if (!other_) throw EAutoError(aeFailed, "a MicroStation run");
    return *other_;
}

// A picks-file line as MicroStation input: a point is a data point, an
// entity a data point on the element (by its DXF handle or element ID),
// cancel and escape a reset.
TMstnInput TMstnSession::Answer(const std::string& prompt) {
    TPick p = picks_.Next();
    TMstnInput in;
    // Any other pick kind leaves the input at its default kind, and the journal records that as
    // "reset".
    if (p.kind == TPick::TKind::Point || p.kind == TPick::TKind::Entity) {
        in.kind = TMstnInput::TKind::DataPoint;
        in.point = p.point;
    }
    if (!host_) {  // MicroStation journals its own
        TJson o = TJson::Object();
        o.Set("prompt", prompt);
        o.Set("answer", in.kind == TMstnInput::TKind::DataPoint ? "point" : "reset");
        journal_.Add("pick", "", o);
    }
    if (p.kind == TPick::TKind::Entity) {
        long long id = 0;
        // The handle is looked up first in the map from the last drawing read, then tried as a
        // numeric element ID. If neither works, elementId keeps its default.
        if (auto it = handles_.find(p.handle); it != handles_.end()) in.elementId = it->second;
        else if (ParseInt(p.handle, id)) in.elementId = id;
        if (p.hasPoint) in.elementId = 0;  // its own point lies on the element
    }
    return in;
}

TMstnDesign TMstnSession::ReadDesign(const std::string& path) {
    TLeftOut left;
    TJson o = TJson::Object();
    o.Set("file", path);
    try {
        // A .json file counts as a design only when it has "elements"; otherwise it falls through
        // to LoadDrawing as a command-line drawing.
        if (EndsWith(path, ".json")) {
            std::string bytes;
            if (!ReadFileBytes(path, bytes)) throw EDrawingError("cannot read the drawing \"" + path + "\"");
            TJson j = TJson::Parse(bytes);
            if (j.Find("elements")) {
                TMstnDesign d = TMstnDesign::FromJson(j);
                if (d.fileName.empty()) d.fileName = path;
                // A JSON design carries no DXF handles, so clearing the map stops handles from an
                // earlier drawing from resolving against the new design.
                handles_.clear();
                journal_.Add("session", "open", o);
                return d;
            }
        }
        TDrawing drawing = LoadDrawing(path);
        if (drawing.fileName.empty()) drawing.fileName = path;
        handles_.clear();
        TMstnDesign d = DesignFromDrawing(drawing, left, &handles_);
        o.Set("leftOut", LeftOutJson(left));
        journal_.Add("session", "open", o);
        return d;
    } catch (const EJsonError& e) {
        throw EDrawingError("drawing \"" + path + "\": " + e.what());
    }
}

void TMstnSession::OpenDrawing(const std::string& path) {
    if (host_) {
        host_->Design() = ReadDesign(path);
        return;
    }
    TLeftOut left;
    TDrawing d = LoadDrawing(path);
    // Only entity descriptions are kept here; no handle map is filled in, and Save refuses these
    // families.
    other_->entities = EntityDescsOf(d, left);
    TJson o = TJson::Object();
    o.Set("file", path);
    o.Set("leftOut", LeftOutJson(left));
    journal_.Add("session", "open", o);
}

void TMstnSession::Save(const std::string& path) {
    if (!host_) throw EDrawingError("a " + profile_.family + " drawing is not saved");
    TJson o = TJson::Object();
    o.Set("file", path);
    // The extension alone picks the format: any path not ending in ".dxf", in any case, is written
    // as a JSON design.
    if (EndsWith(path, ".dxf")) {
        TLeftOut left;
        SaveDrawing(DrawingFromDesign(host_->Design(), left), path);
        o.Set("notWritten", LeftOutJson(left));
    } else if (!host_->SaveJson(path)) {
        throw EDrawingError("cannot write the design \"" + path + "\"");
    }
    journal_.Add("session", "save", o);
}

TAutoObjectPtr TMstnSession::Application() {
    if (host_) return host_->Application();
    // The object is built once and then reused, and it shares other_ with this session.
    if (!otherApp_) otherApp_ = MakeOtherCadApplication(other_);
    return otherApp_;
}

std::string TMstnSession::Caption() const {
    // Only the profile's caption is shown when the run is not MicroStation or the design has no
    // file name.
    if (!host_ || host_->Design().fileName.empty()) return profile_.caption;
    return profile_.caption + " - " + host_->Design().fileName;
}

} // namespace mstn
