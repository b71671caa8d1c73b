// The MicroStation BASIC extension objects and procedures.
#include <cmath>
#include <map>

#include "tools/cadhost/mstn/MstnHost.h"

namespace mstn {

namespace {

// Status turns true into kSuccess and false into kFailure for the Mbe methods that report an
// outcome.
constexpr int kSuccess = 0, kFailure = 1;  // MBE_Success and the failure status

TBValue Status(bool ok) { return TBValue::Int(ok ? kSuccess : kFailure); }

// Keys are lower case, so names must reach Constant lower-cased. The element-type constants reuse
// the design's type codes, and the table is built once as a function-local static.
const std::map<std::string, int>& Constants() {
    static const std::map<std::string, int> c = {
        {"mbe_success", kSuccess}, {"mbe_failure", kFailure}, {"mbe_elementnotfound", 2},
        {"mbe_commandinput", kInputCommand}, {"mbe_resetinput", kInputReset},
        {"mbe_datapointinput", kInputDataPoint}, {"mbe_keyininput", 4}, {"mbe_noinput", 0},
        {"mbe_normaldraw", 0}, {"mbe_erase", 1}, {"mbe_hilite", 2},
        {"mbe_celllibraryhdr", mtCellLibraryHdr}, {"mbe_cellheader", mtCellHeader}, {"mbe_line", mtLine},
        {"mbe_linestring", mtLineString}, {"mbe_shape", mtShape}, {"mbe_textnode", mtTextNode},
        {"mbe_curve", mtCurve}, {"mbe_complexstring", mtComplexString}, {"mbe_conic", mtConic},
        {"mbe_complexshape", mtComplexShape}, {"mbe_ellipse", mtEllipse}, {"mbe_arc", mtArc},
        {"mbe_text", mtText}, {"mbe_surface", mtSurface}, {"mbe_solid", mtSolid},
        {"mbe_bsplinepole", mtBSplinePole}, {"mbe_pointstring", mtPointString}, {"mbe_cone", mtCone},
        {"mbe_bsplinesurface", mtBSplineSurface}, {"mbe_bsplineboundary", mtBSplineBoundary},
        {"mbe_bsplineknot", mtBSplineKnot}, {"mbe_bsplinecurve", mtBSplineCurve},
        {"mbe_bsplineweight", mtBSplineWeight}, {"mbe_dimension", mtDimension},
        {"mbe_sharedcelldefinition", mtSharedCellDefinition}, {"mbe_sharedcell", mtSharedCell},
        {"mbe_multiline", mtMultiLine}, {"mbe_tag", mtTag}, {"mbe_rasterheader", mtRasterHeader},
        {"mbe_rastercomponent", mtRasterComponent}, {"mbe_tableentry", mtTableEntry},
        {"mbe_tableheader", mtTableHeader}, {"mbe_viewgroup", mtViewGroup}, {"mbe_view", mtView},
        {"mbe_levelmask", mtLevelMask}, {"mbe_reference", mtReference}, {"mbe_matrixheader", mtMatrixHeader},
        {"mbe_matrixintdata", mtMatrixIntData}, {"mbe_matrixdoubledata", mtMatrixDoubleData},
        {"mbe_meshheader", mtMeshHeader}, {"mbe_refoverride", mtRefOverride}};
    return c;
}

[[noreturn]] void Unknown(const std::string& cls, const std::string& name) {
    throw EBasicFatal("Unknown member " + cls + "." + name);
}

// lo and hi are both inclusive argument counts.
void NeedArgs(const std::vector<TBRef>& a, size_t lo, size_t hi, const std::string& name) {
    if (a.size() < lo || a.size() > hi) throw EBasicFatal("Wrong number of arguments for " + name);
}

// Builds an mbepoint record whose x, y, z fields match the ones RecordType declares for mbepoint.
TBValue PointValue(const TMstnPoint& p) {
    TBValue v;
    v.kind = TBValue::TKind::Record;
    v.r = std::make_shared<TBRecord>();
    v.r->type = "mbepoint";
    v.r->fields = {{"x", TBValue::Dbl(p.x)}, {"y", TBValue::Dbl(p.y)}, {"z", TBValue::Dbl(p.z)}};
    return v;
}

// Accepts a record that has an x field; any other value raises BASIC error 13.
TMstnPoint PointOf(const TBValue& v) {
    if (v.kind != TBValue::TKind::Record || !v.r->Field("x")) throw EBasicError(13, "Type mismatch");
    return {v.r->Field("x")->Num(), v.r->Field("y")->Num(), v.r->Field("z")->Num()};
}

// Writes back through a by-reference argument; an argument without a setter raises type mismatch.
void SetOut(TBRef& r, const TBValue& v) {
    if (!r.set) throw EBasicError(13, "Type mismatch");
    r.set(v);
}

// The point of an arc at angle t, in its own axes (the matrix rows).
TMstnPoint ArcPoint(const TMstnElement& c, double t) {
    // a runs along the first matrix row and b along the second, both added to the origin; with an
    // identity matrix, primaryAxis 2 and t = 0 the point is origin + (2, 0, 0).
    const double a = c.primaryAxis * std::cos(t), b = c.secondaryAxis * std::sin(t);
    return {c.origin.x + a * c.matrix[0] + b * c.matrix[3], c.origin.y + a * c.matrix[1] + b * c.matrix[4],
            c.origin.z + a * c.matrix[2] + b * c.matrix[5]};
}

// Holds its own copy of one top-level element (top_) and a path of component indices (path_) that
// selects the current component. Reads and edits work on that copy, and only rewrite puts it back
// into the design. base_ is the option base, used as the lower bound of the arrays it hands out.
class TMbeElement : public TBObject {
public:
    TMbeElement(TMstnHost& h, int base) : host_(h), base_(base) {}

    TBValue Invoke(const std::string& n, std::vector<TBRef>& a) override {
        if (n == "fromfile") {
            NeedArgs(a, 1, 2, n);
            // The optional second argument is the file number; 0 is the active design.
            return TBValue::Int(FromFile(static_cast<int>(a[0].get().Lng()), a.size() > 1 ? a[1].get().Lng() : 0));
        }
        if (n == "fromlocate") {
            // Loads the element at the located component's position and marks it as coming from
            // file 0; it returns -1 when nothing is located or nothing lies at that position.
            if (host_.locatedComponent < 0) return TBValue::Int(-1);
            TMstnElement* e = host_.Design().AtFilePos(host_.locatedComponent);
            if (!e) return TBValue::Int(-1);
            Load(*e);
            file_ = 0;
            return TBValue::Int(e->filePos);
        }
        // Until a load succeeds, only isheader and iscomponent answer (with 0); every other member
        // raises error 91.
        if (!loaded_) {
            if (n == "isheader" || n == "iscomponent") return TBValue::Int(0);
            throw EBasicError(91, "The element holds nothing");
        }
        TMstnElement& c = Current();
        // filesize and filepos describe the top element; the reads after them describe the current
        // component.
        if (n == "filesize") return TBValue::Int(top_.size);
        if (n == "filepos") return TBValue::Int(top_.filePos);
        if (n == "componentfilepos") return TBValue::Int(c.filePos);
        if (n == "internalsize") return TBValue::Int(c.size);
        if (n == "type") return TBValue::Int(c.type);
        if (n == "level") return TBValue::Int(c.level);
        if (n == "levelcode") return TBValue::Int(c.level);
        if (n == "levelname") return TBValue::Str(c.levelName);
        if (n == "color") return TBValue::Int(c.color);
        if (n == "weight") return TBValue::Int(c.weight);
        if (n == "style") return TBValue::Int(c.style);
        if (n == "class") return TBValue::Int(c.elemClass);
        if (n == "properties") return TBValue::Int(c.props);
        if (n == "group") return TBValue::Int(c.ggroup);
        if (n == "iscomponent") return TBValue::Bool(!path_.empty());
        if (n == "isheader") return TBValue::Bool(c.IsComplex());
        if (n == "isfromactivemodel") return TBValue::Bool(file_ == 0);
        if (n == "filenum") return TBValue::Int(static_cast<int>(file_));
        if (n == "cellname") return TBValue::Str(c.cellName);
        if (n == "charwidth") return TBValue::Dbl(c.charWidth);
        if (n == "charheight") return TBValue::Dbl(c.charHeight);
        if (n == "font") return TBValue::Int(c.font);
        if (n == "fontname") return TBValue::Str(c.fontName);
        if (n == "justification") return TBValue::Int(c.justification);
        if (n == "edfieldcount") return TBValue::Int(0);
        if (n == "primaryaxis") return TBValue::Dbl(c.primaryAxis);
        if (n == "secondaryaxis") return TBValue::Dbl(c.secondaryAxis);
        if (n == "startangle") return TBValue::Dbl(c.startAngle);
        if (n == "sweepangle") return TBValue::Dbl(c.sweepAngle);
        if (n == "topradius" || n == "bottomradius") return TBValue::Dbl(0);
        if (n == "gettoporigin" || n == "getmbetag") return Status(false);
        // The vertices come back as an mbepoint array bounded base_ to base_+n-1, so option base 1
        // with 3 vertices gives 1 to 3.
        if (n == "getpoints") {
            NeedArgs(a, 1, 1, n);
            if (!c.HasPoints()) return Status(false);
            auto arr = std::make_shared<TBArray>();
            arr->elemType = "mbepoint";
            arr->bounds = {{base_, base_ + static_cast<int>(c.vertices.size()) - 1}};
            for (const auto& p : c.vertices) arr->items.push_back(PointValue(p));
            TBValue v;
            v.kind = TBValue::TKind::Array;
            v.a = arr;
            SetOut(a[0], v);
            return Status(true);
        }
        if (n == "setpoints") {
            NeedArgs(a, 1, 1, n);
            TBValue v = a[0].get();
            // The vertex list is replaced by the array's items, so the count may change; an empty
            // array or an element without points reports failure and changes nothing.
            if (v.kind != TBValue::TKind::Array || !c.HasPoints() || v.a->items.size() < 1) return Status(false);
            c.vertices.clear();
            for (const auto& p : v.a->items) c.vertices.push_back(PointOf(p));
            return Status(true);
        }
        if (n == "getorigin") {
            NeedArgs(a, 1, 1, n);
            if (!c.hasOrigin) return Status(false);
            SetOut(a[0], PointValue(c.origin));
            return Status(true);
        }
        if (n == "getcentroid") {
            NeedArgs(a, 1, 1, n);
            TMstnPoint p;
            if (!c.Centroid(p)) return Status(false);
            SetOut(a[0], PointValue(p));
            return Status(true);
        }
        if (n == "getrange") {
            NeedArgs(a, 2, 2, n);
            if (!c.HasRange()) return Status(false);
            TMstnPoint lo, hi;
            c.Range(lo, hi);
            SetOut(a[0], PointValue(lo));
            SetOut(a[1], PointValue(hi));
            return Status(true);
        }
        if (n == "getcellbox") {
            NeedArgs(a, 1, 1, n);
            // The four corners are lo, (hi.x, lo.y), hi and (lo.x, hi.y), the second and fourth at
            // lo.z; they come back as a four-item mbepoint array starting at base_.
            if (c.type != mtCellHeader && c.type != mtSharedCell) return Status(false);
            TMstnPoint lo, hi;
            c.Range(lo, hi);
            auto arr = std::make_shared<TBArray>();
            arr->elemType = "mbepoint";
            arr->bounds = {{base_, base_ + 3}};
            for (const auto& p : {lo, TMstnPoint{hi.x, lo.y, lo.z}, hi, TMstnPoint{lo.x, hi.y, lo.z}})
                arr->items.push_back(PointValue(p));
            TBValue v;
            v.kind = TBValue::TKind::Array;
            v.a = arr;
            SetOut(a[0], v);
            return Status(true);
        }
        if (n == "getendpoints") {
            NeedArgs(a, 2, 2, n);
            TMstnPoint s, e;
            // Point elements give their first and last vertex; an arc gives its points at
            // startAngle and at startAngle + sweepAngle.
            if (c.HasPoints()) {
                s = c.vertices.front();
                e = c.vertices.back();
            } else if (c.type == mtArc) {
                s = ArcPoint(c, c.startAngle);
                e = ArcPoint(c, c.startAngle + c.sweepAngle);
            } else {
                return Status(false);
            }
            SetOut(a[0], PointValue(s));
            SetOut(a[1], PointValue(e));
            return Status(true);
        }
        if (n == "getrotation") {
            NeedArgs(a, 1, 1, n);
            // Needs an element with an origin that is not a raster reference, or a cone.
            if (!(c.hasOrigin && c.type != mtRasterReference) && c.type != mtCone) return Status(false);
            TBValue v = a[0].get();
            // When the argument is not a two-dimensional array, a new 3 by 3 double array bounded
            // 1 to 3 is made. A given two-dimensional array must hold 9 items or error 9 is
            // raised, and the nine matrix values are copied in row order.
            if (v.kind != TBValue::TKind::Array || v.a->bounds.size() != 2) {
                v = TBValue();
                v.kind = TBValue::TKind::Array;
                v.a = std::make_shared<TBArray>();
                v.a->elemType = "double";
                v.a->bounds = {{1, 3}, {1, 3}};
                v.a->items.assign(9, TBValue::Dbl(0));
            }
            if (v.a->items.size() != 9) throw EBasicError(9, "Subscript out of range");
            for (int i = 0; i < 9; ++i) v.a->items[static_cast<size_t>(i)] = TBValue::Dbl(c.matrix[i]);
            SetOut(a[0], v);
            return Status(true);
        }
        if (n == "getstring") {
            NeedArgs(a, 1, 1, n);
            if (c.type != mtText) return Status(false);
            SetOut(a[0], TBValue::Str(c.text));
            return Status(true);
        }
        if (n == "move") {
            NeedArgs(a, 1, 1, n);
            // A fault of some versions: the call succeeds, the text node stays.
            if (!(c.type == mtTextNode && host_.Profile().textNodeMoveFails)) c.Move(PointOf(a[0].get()));
            return Status(true);
        }
        if (n == "rotate") {
            NeedArgs(a, 4, 4, n);
            // The angle comes from the first argument and the pivot point from the fourth.
            c.Rotate(a[0].get().Num(), PointOf(a[3].get()));
            return Status(true);
        }
        if (n == "scale") {
            NeedArgs(a, 4, 4, n);
            c.Scale(a[0].get().Num(), a[1].get().Num(), a[2].get().Num(), PointOf(a[3].get()));
            return Status(true);
        }
        if (n == "rewrite") {
            // Only an element of the active file can be rewritten; the whole copy, component edits
            // included, is written at the top element's recorded position.
            bool ok = file_ == 0 && host_.Design().Rewrite(top_.filePos, top_);
            if (ok) {
                // A rewrite that grew the element gave it a new position.
                if (const TMstnElement* e = host_.Design().TopOf(top_.id)) top_.filePos = e->filePos;
            }
            return Status(ok);
        }
        if (n == "display") return Status(true);
        if (n == "nextcomponent") return Status(NextComponent());
        if (n == "nextelement") return Status(NextElement());
        Unknown("MbeElement", n);
    }

    // Changes the current component of the copy only; the design sees it after rewrite.
    void Put(const std::string& n, const TBValue& v) override {
        if (!loaded_) throw EBasicError(91, "The element holds nothing");
        TMstnElement& c = Current();
        if (n == "level") c.level = static_cast<int>(v.Lng());
        else if (n == "color") c.color = static_cast<int>(v.Lng());
        else if (n == "weight") c.weight = static_cast<int>(v.Lng());
        else if (n == "style") c.style = static_cast<int>(v.Lng());
        else Unknown("MbeElement", n);
    }

private:
    // From V8 on raster references are attachments, not elements of the
    // file scan; a design of 95, SE and J holds them as elements (type 90).
    int FromFile(int pos, std::int64_t file) {
        // pos is a position in the design of that file number. A missing design or position
        // unloads the object and returns -1. From generation 8 on, raster references are stepped
        // over to the element that starts at filePos + size.
        TMstnDesign* d = host_.Design().FileDesign(file);
        TMstnElement* e = d ? d->TopAt(pos) : nullptr;
        while (e && e->type == mtRasterReference && host_.Profile().generation >= 8)
            e = d->TopAt(e->filePos + e->size);
        file_ = file;
        if (!e) {
            loaded_ = false;
            return -1;
        }
        Load(*e);
        return e->filePos;
    }
    // Resets the cursor to the top of the newly copied element.
    void Load(const TMstnElement& e) {
        top_ = e;
        path_.clear();
        loaded_ = true;
    }
    // Follows each index of the path down through components, starting at top_.
    TMstnElement& At(const std::vector<size_t>& p) {
        TMstnElement* e = &top_;
        for (size_t i : p) e = &e->components[i];
        return *e;
    }
    TMstnElement& Current() { return At(path_); }
    // Into a header's first component, else to the next component of the
    // same header; at the end of a header the cursor goes back up to it.
    bool NextComponent() {
        // With the path empty on a header with two simple components, calls move to {0}, then {1},
        // then return false with the path back at the header. A complex component is entered
        // before its siblings.
        TMstnElement& c = Current();
        if (c.IsComplex()) {
            if (c.components.empty()) return false;
            path_.push_back(0);
            return true;
        }
        if (path_.empty()) return false;
        std::vector<size_t> parent(path_.begin(), path_.end() - 1);
        if (path_.back() + 1 < At(parent).components.size()) {
            ++path_.back();
            return true;
        }
        path_.pop_back();
        return false;
    }
    // The next element at the current nesting level.
    bool NextElement() {
        // Unlike NextComponent it never descends or climbs, and at the top level (empty path) it
        // always fails.
        if (path_.empty()) return false;
        std::vector<size_t> parent(path_.begin(), path_.end() - 1);
        if (path_.back() + 1 < At(parent).components.size()) {
            ++path_.back();
            return true;
        }
        return false;
    }

    TMstnHost& host_;
    int base_;
    bool loaded_ = false;
    std::int64_t file_ = 0;  // the file number of the element
    TMstnElement top_;
    std::vector<size_t> path_;
};

// Holds only a file position, which an element set's getfirst and getnext write through
// Put("filepos"); the file number always reads 0 and writes to it are ignored.
class TMbeSetMember : public TBObject {
public:
    int filePos = -1;
    TBValue Invoke(const std::string& n, std::vector<TBRef>&) override {
        if (n == "filepos") return TBValue::Int(filePos);
        if (n == "filenum") return TBValue::Int(0);
        Unknown("MbeSetMember", n);
    }
    void Put(const std::string& n, const TBValue& v) override {
        if (n == "filepos") filePos = static_cast<int>(v.Lng());
        else if (n != "filenum") Unknown("MbeSetMember", n);
    }
};

// members_ holds file positions taken when fromselectionset or fromfence runs; getfirst sets the
// cursor back to 0 and getnext moves it on.
class TMbeElementSet : public TBObject {
public:
    explicit TMbeElementSet(TMstnHost& h) : host_(h) {}
    TBValue Invoke(const std::string& n, std::vector<TBRef>& a) override {
        auto& els = host_.Design().elements;
        if (n == "fromselectionset") {
            members_.clear();
            for (const auto& e : els)
                if (!e.deleted && e.selected) members_.push_back(e.filePos);
            return Status(!members_.empty());
        }
        if (n == "fromfence") {
            members_.clear();
            if (!host_.fenceDefined) return Status(false);
            // An element joins only when its whole x and y range lies inside the fence, bounds
            // included, and z is not checked; with a fence from 0 to 10 in x, a range from 2 to 12
            // stays out.
            for (const auto& e : els) {
                if (e.deleted) continue;
                TMstnPoint lo, hi;
                e.Range(lo, hi);
                if (e.HasRange() && lo.x >= host_.fenceLow.x && hi.x <= host_.fenceHigh.x && lo.y >= host_.fenceLow.y &&
                    hi.y <= host_.fenceHigh.y)
                    members_.push_back(e.filePos);
            }
            return Status(!members_.empty());
        }
        if (n == "clear") {
            // Deselects every element of the design, not only the set's members.
            for (auto& e : els) e.selected = false;
            members_.clear();
            return Status(true);
        }
        if (n == "getfirst" || n == "getnext") {
            NeedArgs(a, 1, 1, n);
            // The argument must be an object variable; the member's position goes to it through
            // its Put("filepos").
            next_ = n == "getfirst" ? 0 : next_ + 1;
            if (next_ >= members_.size()) return Status(false);
            TBValue m = a[0].get();
            if (m.kind != TBValue::TKind::Object || !m.o) throw EBasicError(91, "Object variable not set");
            m.o->Put("filepos", TBValue::Int(members_[next_]));
            return Status(true);
        }
        Unknown("MbeElementSet", n);
    }
    void Put(const std::string& n, const TBValue&) override { Unknown("MbeElementSet", n); }

private:
    TMstnHost& host_;
    std::vector<int> members_;
    size_t next_ = 0;
};

// Reads the host's last input and locate results, which mbegetinput fills in.
class TMbeState : public TBObject {
public:
    explicit TMbeState(TMstnHost& h) : host_(h) {}
    TBValue Invoke(const std::string& n, std::vector<TBRef>& a) override {
        if (n == "messages") return TBValue::Int(host_.messages);
        if (n == "inputtype") return TBValue::Int(host_.lastInputType);
        if (n == "locateheaderfilepos") return TBValue::Int(host_.located);
        if (n == "locatecomponentfilepos") return TBValue::Int(host_.locatedComponent);
        if (n == "locatefilenum") return TBValue::Int(0);
        if (n == "getinputdatapoint") {
            NeedArgs(a, 1, 3, n);
            // Answers only after data-point input. The optional second and third arguments receive
            // the view and a zero point, and without a setter they are skipped silently, unlike
            // the first.
            if (host_.lastInputType != kInputDataPoint) return Status(false);
            SetOut(a[0], PointValue(host_.lastInput.point));
            if (a.size() > 1 && a[1].set) a[1].set(TBValue::Int(host_.lastInput.view));
            if (a.size() > 2 && a[2].set) a[2].set(PointValue({0, 0, 0}));
            return Status(true);
        }
        if (n == "getinputcommand") {
            NeedArgs(a, 1, 1, n);
            if (host_.lastInputType != kInputCommand) return Status(false);
            SetOut(a[0], TBValue::Str(host_.lastInput.command));
            return Status(true);
        }
        Unknown("MbeState", n);
    }
    void Put(const std::string& n, const TBValue& v) override {
        if (n == "messages") host_.messages = static_cast<int>(v.Lng());
        else Unknown("MbeState", n);
    }

private:
    TMstnHost& host_;
};

class TMbeDgnInfo : public TBObject {
public:
    explicit TMbeDgnInfo(TMstnHost& h) : host_(h) {}
    TBValue Invoke(const std::string& n, std::vector<TBRef>& a) override {
        TMstnDesign& d = host_.Design();
        if (n == "dgnfilename") return TBValue::Str(d.fileName);
        if (n == "endoffile") return TBValue::Int(d.EndOfFile());
        // E.g. 1000 units of resolution per master unit and 10 sub-units per master unit give 100.
        if (n == "uorpersub") return TBValue::Dbl(d.uorPerMaster / d.subPerMaster);
        if (n == "subpermast") return TBValue::Dbl(d.subPerMaster);
        if (n == "mastunits") return TBValue::Str(d.masterUnits);
        if (n == "subunits") return TBValue::Str(d.subUnits);
        if (n == "getglobalorigin") {
            NeedArgs(a, 1, 1, n);
            SetOut(a[0], PointValue(d.globalOrigin));
            return Status(true);
        }
        Unknown("MbeDgnInfo", n);
    }
    void Put(const std::string& n, const TBValue&) override { Unknown("MbeDgnInfo", n); }

private:
    TMstnHost& host_;
};

class TMbeSession : public TBObject {
public:
    explicit TMbeSession(TMstnHost& h) : host_(h) {}
    TBValue Invoke(const std::string& n, std::vector<TBRef>&) override {
        // Both answers come from the run's profile, not from the design.
        if (n == "msversion") return TBValue::Str(host_.Profile().version);
        if (n == "msproduct") return TBValue::Int(host_.Profile().msProduct);
        Unknown("MbeSession", n);
    }
    void Put(const std::string& n, const TBValue&) override { Unknown("MbeSession", n); }

private:
    TMstnHost& host_;
};

// Conversions between units of resolution and master units. Called as a
// statement with a variable, the variable is converted in place.
class TMbeCurrentTransform : public TBObject {
public:
    explicit TMbeCurrentTransform(TMstnHost& h) : host_(h) {}
    TBValue Invoke(const std::string& n, std::vector<TBRef>& a) override {
        double u = host_.Design().uorPerMaster;
        if (n == "scalarfromuors" || n == "scalartouors") {
            NeedArgs(a, 1, 1, n);
            double v = a[0].get().Num();
            // With uorPerMaster 1000, scalarfromuors of 2500 gives 2.5 and scalartouors of 2.5
            // gives 2500; the result is also written back when the argument has a setter.
            v = n == "scalarfromuors" ? v / u : v * u;
            if (a[0].set) a[0].set(TBValue::Dbl(v));
            return TBValue::Dbl(v);
        }
        Unknown("MbeCurrentTransform", n);
    }
    void Put(const std::string& n, const TBValue&) override { Unknown("MbeCurrentTransform", n); }

private:
    TMstnHost& host_;
};

// Each extension holds one instance each of MbeState, MbeDgnInfo, MbeSession and
// MbeCurrentTransform, handed out by Global. MbeElement, MbeElementSet and MbeSetMember are made
// new by NewObject, the element getting the extension's option base.
class TMbeExtension : public TBasicExtension {
public:
    TMbeExtension(TMstnHost& h, int base) : host_(h), base_(base) {
        globals_["mbestate"] = std::make_shared<TMbeState>(h);
        globals_["mbedgninfo"] = std::make_shared<TMbeDgnInfo>(h);
        globals_["mbesession"] = std::make_shared<TMbeSession>(h);
        globals_["mbecurrenttransform"] = std::make_shared<TMbeCurrentTransform>(h);
    }

    // An unknown name returns false and leaves v unchanged.
    bool Constant(const std::string& n, TBValue& v) override {
        auto it = Constants().find(n);
        if (it == Constants().end()) return false;
        v = TBValue::Int(it->second);
        return true;
    }
    std::shared_ptr<TBObject> Global(const std::string& n) override {
        auto it = globals_.find(n);
        return it == globals_.end() ? nullptr : it->second;
    }
    std::shared_ptr<TBObject> NewObject(const std::string& t) override {
        if (t == "mbeelement") return std::make_shared<TMbeElement>(host_, base_);
        if (t == "mbeelementset") return std::make_shared<TMbeElementSet>(host_);
        if (t == "mbesetmember") return std::make_shared<TMbeSetMember>();
        return nullptr;
    }
    bool RecordType(const std::string& t, std::vector<std::string>& fields) override {
        if (t != "mbepoint") return false;
        fields = {"x", "y", "z"};
        return true;
    }
    bool HasProcedure(const std::string& n) override { return Procedures().count(n) > 0; }

    TBValue CallProcedure(const std::string& n, std::vector<TBRef>& a) override {
        // A missing argument reads as an empty string.
        auto text = [&](size_t i) { return i < a.size() ? a[i].get().Text() : std::string(); };
        if (n == "mbesendcommand" || n == "mbesendkeyin") {
            NeedArgs(a, 1, 1, n);
            // The text is only queued here; it runs when the host's queue runs, not during this
            // call.
            host_.QueueKeyIn(text(0));
            return TBValue::Int(0);
        }
        if (n == "mbesenddatapoint") {
            NeedArgs(a, 1, 2, n);
            // The view defaults to 1.
            host_.QueueDataPoint(PointOf(a[0].get()), a.size() > 1 ? static_cast<int>(a[1].get().Lng()) : 1);
            return TBValue::Int(0);
        }
        if (n == "mbesendreset") {
            host_.QueueReset();
            return TBValue::Int(0);
        }
        if (n == "mbesendlastinput") {
            // Resends the last data point or reset; a command input is not resent.
            if (host_.lastInputType == kInputDataPoint) host_.QueueDataPoint(host_.lastInput.point, host_.lastInput.view);
            else if (host_.lastInputType == kInputReset) host_.QueueReset();
            return TBValue::Int(0);
        }
        if (n == "mbelocateelement") {
            NeedArgs(a, 1, 2, n);
            // Queued, so that it reaches the command queued after it.
            int pos = static_cast<int>(a[0].get().Lng());
            bool ok = host_.Design().AtFilePos(pos) != nullptr;
            host_.QueueKeyIn("locate element " + std::to_string(ok ? pos : -1));
            return Status(ok);
        }
        if (n == "mbewritestatus" || n == "mbewriteprompt" || n == "mbewritecommand" || n == "mbewritemessage" ||
            n == "mbewriteerror") {
            // The journal name is the part after "mbewrite", e.g. "status" or "error";
            // mbewriteerror and mbewritemessage both set messageText.
            NeedArgs(a, 0, 1, n);
            std::string t = text(0);
            std::string& field = n == "mbewritestatus" ? host_.statusText : n == "mbewriteprompt" ? host_.promptText
                                 : n == "mbewritecommand" ? host_.commandText : host_.messageText;
            field = t;
            host_.Journal("field", {{"name", n.substr(8)}, {"text", t}});
            return TBValue::Int(0);
        }
        if (n == "mbestartdefaultcommand") {
            // KeyIn runs at once, unlike the queued send procedures, and locating ends.
            host_.KeyIn("null");
            host_.locateActive = false;
            return TBValue::Int(0);
        }
        if (n == "mbestartlocate") {
            host_.locateActive = true;
            return TBValue::Int(0);
        }
        if (n == "mbegetinput") {
            // What the macro queued so far runs before the wait, as in MicroStation.
            host_.RunQueue(true);
            std::vector<int> accepted;
            for (auto& r : a) accepted.push_back(static_cast<int>(r.get().Lng()));
            TMstnInput in = host_.AskInput(host_.promptText);
            host_.lastInput = in;
            host_.lastInputType = in.kind == TMstnInput::TKind::DataPoint ? kInputDataPoint
                                  : in.kind == TMstnInput::TKind::Command ? kInputCommand : kInputReset;
            // Only a data point taken while locating updates the locate result. A pick naming an
            // element finds it by id and its header through TopOf; otherwise LocateAt is tried,
            // and a miss sets both positions to -1. Any other input leaves the previous result as
            // it was.
            if (host_.lastInputType == kInputDataPoint && host_.locateActive) {
                int h = -1, c = -1;
                if (in.elementId != 0) {
                    if (const TMstnElement* e = host_.Design().ById(in.elementId)) {
                        c = e->filePos;
                        h = host_.Design().TopOf(in.elementId)->filePos;
                    }
                } else if (!host_.LocateAt(in.point, h, c)) {
                    h = c = -1;
                }
                host_.located = h;
                host_.locatedComponent = c;
            }
            return TBValue::Int(host_.lastInputType);
        }
        if (n == "mbesetappvariable") {
            // The second argument names the variable and the third is its value.
            NeedArgs(a, 3, 3, n);
            host_.appVariables[text(1)] = text(2);
            return TBValue::Int(0);
        }
        throw EBasicFatal("Unknown procedure " + n);
    }

private:
    // Only the keys are used: HasProcedure tests membership, so a procedure added to CallProcedure
    // must also be listed here.
    static const std::map<std::string, int>& Procedures() {
        static const std::map<std::string, int> p = {
            {"mbesendcommand", 0}, {"mbesendkeyin", 0}, {"mbesenddatapoint", 0}, {"mbesendreset", 0},
            {"mbesendlastinput", 0}, {"mbelocateelement", 0}, {"mbewritestatus", 0}, {"mbewriteprompt", 0},
            {"mbewritecommand", 0}, {"mbewritemessage", 0}, {"mbewriteerror", 0}, {"mbestartdefaultcommand", 0},
            {"mbestartlocate", 0}, {"mbegetinput", 0}, {"mbesetappvariable", 0}};
        return p;
    }
    TMstnHost& host_;
    int base_;
    std::map<std::string, std::shared_ptr<TBObject>> globals_;
};

} // namespace

// optionBase reaches each MbeElement made through this extension and sets the lower bound of the
// arrays they return.
std::unique_ptr<TBasicExtension> MakeMbeExtension(TMstnHost& host, int optionBase) {
    return std::make_unique<TMbeExtension>(host, optionBase);
}

} // namespace mstn
