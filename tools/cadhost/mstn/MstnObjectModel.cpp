// The object model of MicroStation from version 8 on, late-bound.
#include <chrono>
#include <csignal>
#include <cmath>
#include <thread>

#include "tools/cadhost/mstn/MstnHost.h"

namespace mstn {

namespace {

TVariant PointVar(const TMstnPoint& p) { return TVariant::DoubleArray({p.x, p.y, p.z}); }

TMstnPoint PointArg(const TVariant& v) {
    std::vector<double> d = v.AsDoubles();
    if (d.size() < 2 || d.size() > 3) throw EAutoError(aeTypeMismatch, "A point of 2 or 3 numbers expected");
    return {d[0], d[1], d.size() > 2 ? d[2] : 0};
}

// Extended data as GetXData gives it and SetXData takes it: [code, value]
// pairs, the value a point for 1011 and a text otherwise.
TVariant XDataVar(const std::vector<TMstnXDatum>& xdata) {
    TVarArray out;
    for (const auto& x : xdata) {
        TVarArray rec;
        rec.items.emplace_back(static_cast<std::int32_t>(x.code));
        rec.items.push_back(x.code == 1011 ? PointVar(x.point) : TVariant(x.text));
        out.items.push_back(TVariant::Array(rec));
    }
    return TVariant::Array(out);
}

// An empty variant gives no records. Any other value must be an array in which every item is a
// two-item array, or the call fails before anything is stored.
std::vector<TMstnXDatum> XDataArg(const TVariant& v) {
    std::vector<TMstnXDatum> out;
    if (v.IsEmpty()) return out;
    for (const TVariant& item : v.AsArray().items) {
        const TVarArray& pair = item.AsArray();
        if (pair.items.size() != 2) throw EAutoError(aeTypeMismatch, "An XDatum is [type, value]");
        TMstnXDatum d;
        d.code = pair.items[0].AsInt();
        // Codes from 1000 to 1071 are accepted, except 1001, which fails. Code 1011 is read as a
        // point and every other accepted code as text, so [1040, "2.5"] keeps "2.5" as a string.
        if (d.code < 1000 || d.code > 1071 || d.code == 1001)
            throw EAutoError(aeFailed, "Not an XDatum type: " + std::to_string(d.code));
        if (d.code == 1011) d.point = PointArg(pair.items[1]);
        else d.text = pair.items[1].AsString();
        out.push_back(d);
    }
    return out;
}

// The point of an arc or ellipse at an angle of its own plane: the axes
// along the rows of its orientation.
TMstnPoint ArcPoint(const TMstnElement& e, double angle) {
    // The cosine goes along the first row and the sine along the second. With an identity
    // orientation, origin (0,0,0), primary 2 and secondary 1, angle 0 gives (2,0,0) and angle π/2
    // gives about (0,1,0).
    const double a = e.primaryAxis * std::cos(angle), b = e.secondaryAxis * std::sin(angle);
    return {e.origin.x + a * e.matrix[0] + b * e.matrix[3], e.origin.y + a * e.matrix[1] + b * e.matrix[4],
            e.origin.z + a * e.matrix[2] + b * e.matrix[5]};
}

// An empty application name fails before any extended data is read or changed.
std::string AppArg(const TVariant& v) {
    std::string app = v.AsString();
    if (app.empty()) throw EAutoError(aeFailed, "An application name is needed");
    return app;
}

// Every member call is journalled before it runs.
class TMstnDispatch : public TAutoDispatch {
public:
    // cls_ names the object in every journal entry and is the prefix of its class-specific fault
    // key, as in "Element.Color".
    TMstnDispatch(TMstnHost& h, std::string cls) : host_(h), cls_(std::move(cls)) {}
    TVariant Get(const std::string& name, TAutoArgs& args) override {
        // The journal entry is written before Fault runs, so a faulted access shows up twice: once
        // as the access and then as the fault. Get ignores Fault's answer, so ignore never drops a
        // read, while busy, stop, raise and late still act on reads.
        host_.Journal("get", {{"object", cls_}, {"member", name}});
        Fault(name, "get");
        return TAutoDispatch::Get(name, args);
    }
    void Put(const std::string& name, TAutoArgs& args, const TVariant& value) override {
        host_.Journal("put", {{"object", cls_}, {"member", name}, {"value", AutomationArgsJson({value})[0]}});
        // A true answer from Fault drops the written value, and the base Put never sees it.
        if (!Fault(name, "put")) TAutoDispatch::Put(name, args, value);
    }
    TVariant Invoke(const std::string& name, TAutoArgs& args) override {
        host_.Journal("call", {{"object", cls_}, {"member", name}, {"args", AutomationArgsJson(args)}});
        // A dropped call answers an empty variant in place of whatever the member would return.
        if (Fault(name, "call")) return TVariant();
        return TAutoDispatch::Invoke(name, args);
    }

protected:
    TMstnHost& host_;
    std::string cls_;

private:
    // The profile's [Faults] ("Object.Member" before "Member"): raise
    // fails the access, ignore drops a written value or a call, busy N
    // rejects the first N accesses as a busy program does, late carries
    // it out after a pause.
    bool Fault(const std::string& name, const std::string& access) {
        std::string key = cls_ + "." + name;
        TFault f = host_.Profile().FaultFor(key, access);
        // This falls back to the bare member name. key is reassigned here, so counters for a
        // bare-name fault are shared by every class that has that member.
        if (f.kind == TFault::TKind::None) f = host_.Profile().FaultFor(key = name, access);
        if (f.kind == TFault::TKind::None) return false;
        if (f.kind == TFault::TKind::Busy) {
            // emplace inserts only on the first access, so the counter starts at N and later
            // accesses find the same entry. For example, with busy 2 the first two accesses throw
            // aeCallRejected and the third and later ones run normally.
            int& left = host_.faultsLeft.emplace(key + ":" + access, f.count).first->second;
            if (left == 0) return false;
            --left;
            host_.Journal("fault", {{"member", cls_ + "." + name}, {"access", access}, {"fault", std::string("busy")}});
            throw EAutoError(aeCallRejected, "Call was rejected by callee.");
        }
        if (f.kind == TFault::TKind::Stop) {
            // The Nth access stops the program until a test lets it go on.
            int& seen = host_.faultsLeft.emplace(key + ":" + access + ":stop", 0).first->second;
            if (++seen != f.count) return false;
            host_.Journal("fault", {{"member", cls_ + "." + name}, {"access", access}, {"fault", std::string("stop")}});
            ::raise(SIGSTOP);
            return false;
        }
        // With a count of 0, raise and late act on every access, because no counter is made.
        const bool raise = f.kind == TFault::TKind::Raise;
        const bool late = f.kind == TFault::TKind::Late;
        if ((raise || late) && f.count > 0) {
            // "raise N", "late N": only the first N accesses.
            int& left = host_.faultsLeft.emplace(key + ":" + access, f.count).first->second;
            if (left == 0) return false;
            --left;
        }
        if (late) {
            // Answers nothing for the pause, then carries the access out:
            // a caller bounded on silence has given up on it by then.
            host_.Journal("fault", {{"member", cls_ + "." + name}, {"access", access}, {"fault", std::string("late")}});
            // The pause length is read from the profile at each late access.
            std::this_thread::sleep_for(std::chrono::milliseconds(host_.Profile().lateAnswerMs));
            return false;
        }
        host_.Journal("fault", {{"member", cls_ + "." + name}, {"access", access}, {"fault", std::string(raise ? "raise" : "ignore")}});
        if (raise) throw EAutoError(aeException, "Simulated failure of " + cls_ + "." + name);
        // Only ignore reaches this line. It answers true for put and call, so they are dropped,
        // and false for get, so the read goes ahead.
        return access != "get";
    }
};

// This is declared ahead so TEnumerator can build elements before TElement is defined. The file
// number defaults to 0, the active design.
TAutoObjectPtr MakeElement(TMstnHost& h, std::int64_t id, std::int64_t file = 0);

// Low and High are copied into the object, so it keeps the range of the moment it was made even if
// the element later changes.
TAutoObjectPtr RangeObject(TMstnHost& h, const TMstnPoint& low, const TMstnPoint& high) {
    struct TRange : TMstnDispatch {
        TRange(TMstnHost& h, TMstnPoint l, TMstnPoint u) : TMstnDispatch(h, "Range3d") {
            Property("Low", [l](TAutoArgs&) { return PointVar(l); });
            Property("High", [u](TAutoArgs&) { return PointVar(u); });
        }
    };
    return std::make_shared<TRange>(h, low, high);
}

class TEnumerator : public TMstnDispatch {
public:
    TEnumerator(TMstnHost& h, std::vector<std::int64_t> ids, std::int64_t file = 0)
        : TMstnDispatch(h, "ElementEnumerator"), ids_(std::move(ids)), file_(file) {
        // pos_ is incremented before the test. With two ids, MoveNext answers true, true, then
        // false, leaving pos_ at 2, where Current fails.
        Method("MoveNext", [this](TAutoArgs&) { return TVariant(++pos_ < static_cast<std::int64_t>(ids_.size())); });
        Method("Reset", [this](TAutoArgs&) {
            pos_ = -1;
            return TVariant();
        });
        // The id list is fixed when the enumerator is made. An element deleted since then is still
        // handed out, and reading its properties then fails. Each Current builds a new element
        // object, so its pending edits are not seen by any other object for the same id.
        Property("Current", [this](TAutoArgs&) {
            if (pos_ < 0 || pos_ >= static_cast<std::int64_t>(ids_.size())) throw EAutoError(aeFailed, "No current element");
            return TVariant(MakeElement(host_, ids_[static_cast<size_t>(pos_)], file_));
        });
        // This ignores the position and builds a fresh element object for every id, in list order.
        Method("BuildArrayFromContents", [this](TAutoArgs&) {
            TVarArray a;
            for (auto id : ids_) a.items.emplace_back(MakeElement(host_, id, file_));
            return TVariant::Array(a);
        });
    }

private:
    std::vector<std::int64_t> ids_;
    std::int64_t file_;
    // -1 stands before the first id, as after construction or Reset.
    std::int64_t pos_ = -1;
};

class TScanCriteria : public TMstnDispatch {
public:
    // Both ExcludeNonGraphical and IncludeOnlyGraphical set this same flag; only Reset clears it.
    bool graphicalOnly = false;
    std::vector<int> types;  // empty: all
    explicit TScanCriteria(TMstnHost& h) : TMstnDispatch(h, "ElementScanCriteria") {
        Method("ExcludeNonGraphical", [this](TAutoArgs&) {
            graphicalOnly = true;
            return TVariant();
        });
        Method("IncludeOnlyGraphical", [this](TAutoArgs&) {
            graphicalOnly = true;
            return TVariant();
        });
        Method("ExcludeAllTypes", [this](TAutoArgs&) {
            // -1 makes the list non-empty, so Accepts passes only the types in it. IncludeType
            // then appends the types wanted after this.
            types = {-1};
            return TVariant();
        });
        Method("IncludeType", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Duplicates are allowed; Accepts only searches the list, so they change nothing.
            types.push_back(a[0].AsInt());
            return TVariant();
        });
        Method("Reset", [this](TAutoArgs&) {
            graphicalOnly = false;
            types.clear();
            return TVariant();
        });
    }
    bool Accepts(const TMstnElement& e) const {
        // The graphical test runs first and the type test second, so an element must pass both. A
        // raster reference is refused while graphicalOnly is set, even if its type was included.
        if (graphicalOnly && (e.type == mtRasterReference || e.type == mtSharedCellDefinition)) return false;
        if (types.empty()) return true;
        return std::find(types.begin(), types.end(), e.type) != types.end();
    }
};

// The design of a file number: the active one or a reference attachment.
TMstnDesign& FileDesign(TMstnHost& h, std::int64_t file) {
    // File 0 is the active design. A number the design does not resolve throws here instead of
    // handing back null.
    TMstnDesign* d = h.Design().FileDesign(file);
    if (!d) throw EAutoError(aeFailed, "No such reference attachment");
    return *d;
}

TMstnElement& ElementById(TMstnHost& h, std::int64_t id, std::int64_t file = 0) {
    TMstnElement* e = FileDesign(h, file).ById(id);
    if (!e) throw EAutoError(aeFailed, "The element no longer exists");
    return *e;
}

std::int64_t TopIdOf(TMstnHost& h, std::int64_t id) {
    // The id is checked in the active design first, so a missing id fails with "no longer exists"
    // before TopOf is asked. For an element that is not a component, the top is the element
    // itself.
    ElementById(h, id);
    return h.Design().TopOf(id)->id;
}

class TElement : public TMstnDispatch {
public:
    std::int64_t Id() const { return id_; }
    TElement(TMstnHost& h, std::int64_t id, std::int64_t file) : TMstnDispatch(h, "Element"), id_(id), file_(file) {
        // el looks the element up again at every read, so each property sees the design as it is
        // now and fails once the element is gone.
        auto el = [this]() -> TMstnElement& { return ElementById(host_, id_, file_); };
        Property("ID", [this](TAutoArgs&) { return TVariant(id_); });
        Property("Type", [el](TAutoArgs&) { return TVariant(el().type); });
        Property("FilePosition", [el](TAutoArgs&) { return TVariant(el().filePos); });
        Property("Level", [this, el](TAutoArgs&) {
            struct TL : TMstnDispatch {
                TL(TMstnHost& h, std::string n, int num) : TMstnDispatch(h, "Level") {
                    Property("Name", [n](TAutoArgs&) { return TVariant(n); });
                    Property("Number", [num](TAutoArgs&) { return TVariant(num); });
                }
            };
            // Name and number are copied into a new object at each read, so that object does not
            // follow later level changes.
            return TVariant(std::make_shared<TL>(host_, el().levelName, el().level));
        });
        // The getter reads the design and the setter writes the pending copy. A Color that was
        // written reads back unchanged until Rewrite, and the same holds for LineWeight.
        Property("Color", [el](TAutoArgs&) { return TVariant(el().color); },
                 [this](TAutoArgs&, const TVariant& v) { Edit([&](TMstnElement& e) { e.color = v.AsInt(); }); });
        Property("LineWeight", [el](TAutoArgs&) { return TVariant(el().weight); },
                 [this](TAutoArgs&, const TVariant& v) { Edit([&](TMstnElement& e) { e.weight = v.AsInt(); }); });
        Property("LineStyle", [this, el](TAutoArgs&) {
            struct TS : TMstnDispatch {
                TS(TMstnHost& h, std::string n) : TMstnDispatch(h, "LineStyle") {
                    Property("Name", [n](TAutoArgs&) { return TVariant(n); });
                }
            };
            const TMstnElement& e = el();
            // Without a style name, the style number is given as text, so style 3 reads as "3".
            return TVariant(std::make_shared<TS>(host_, e.styleName.empty() ? std::to_string(e.style) : e.styleName));
        });
        Property("IsComplexElement", [el](TAutoArgs&) { return TVariant(el().IsComplex()); });
        // Only raster references count as non-graphical here. ElementScanCriteria also leaves out
        // shared cell definitions.
        Property("IsGraphical", [el](TAutoArgs&) { return TVariant(el().type != mtRasterReference); });
        Property("IsSelected", [el](TAutoArgs&) { return TVariant(el().selected); });
        Method("GetSubElements", [this, el](TAutoArgs&) {
            std::vector<std::int64_t> ids;
            // Only direct components are listed, not nested ones. The enumerator keeps this
            // element's file number.
            for (const auto& c : el().components) ids.push_back(c.id);
            return TVariant(std::make_shared<TEnumerator>(host_, ids, file_));
        });
        Property("Range", [this, el](TAutoArgs&) {
            TMstnPoint lo, hi;
            el().Range(lo, hi);
            return TVariant(RangeObject(host_, lo, hi));
        });
        Property("Origin", [el](TAutoArgs&) {
            const TMstnElement& e = el();
            if (!e.hasOrigin) throw EAutoError(aeFailed, "The element has no origin");
            return PointVar(e.origin);
        });
        Property("Rotation", [el](TAutoArgs&) {
            const TMstnElement& e = el();
            // The nine numbers are given in stored order, the same order ArcPoint reads rows from.
            return TVariant::DoubleArray(std::vector<double>(e.matrix, e.matrix + 9));
        });
        Property("Name", [el](TAutoArgs&) { return TVariant(el().cellName); });
        Property("Text", [el](TAutoArgs&) {
            if (el().type != mtText) throw EAutoError(aeFailed, "Not a text");
            return TVariant(el().text);
        });
        Property("TextWidth", [el](TAutoArgs&) { return TVariant(el().charWidth); });
        Property("TextHeight", [el](TAutoArgs&) { return TVariant(el().charHeight); });
        Property("FontNumber", [el](TAutoArgs&) { return TVariant(el().font); });
        Property("FontName", [el](TAutoArgs&) { return TVariant(el().fontName); });
        Property("Justification", [el](TAutoArgs&) { return TVariant(el().justification); });
        Property("PrimaryRadius", [el](TAutoArgs&) { return TVariant(el().primaryAxis); });
        Property("SecondaryRadius", [el](TAutoArgs&) { return TVariant(el().secondaryAxis); });
        Property("StartAngle", [el](TAutoArgs&) { return TVariant(el().startAngle); });
        Property("SweepAngle", [el](TAutoArgs&) { return TVariant(el().sweepAngle); });
        Property("StartPoint", [el](TAutoArgs&) {
            const TMstnElement& e = el();
            // An element with vertices gives its first vertex. Any other element is treated as an
            // arc and computed from its start angle.
            if (!e.vertices.empty()) return PointVar(e.vertices.front());
            return PointVar(ArcPoint(e, e.startAngle));
        });
        Property("EndPoint", [el](TAutoArgs&) {
            const TMstnElement& e = el();
            if (!e.vertices.empty()) return PointVar(e.vertices.back());
            // The end is at the start angle plus the sweep. A circle of radius 2 at the origin,
            // with an identity orientation, start 0 and sweep π, ends at about (-2,0,0).
            return PointVar(ArcPoint(e, e.startAngle + e.sweepAngle));
        });
        Property("VertexCount", [el](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(el().vertices.size())); });
        Method("GetVertices", [el](TAutoArgs&) {
            TVarArray a;
            for (const auto& p : el().vertices) a.items.push_back(PointVar(p));
            return TVariant::Array(a);
        });
        Method("GetVertex", [el](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            const auto& v = el().vertices;
            // Indexes are zero-based. A negative index becomes a huge unsigned value and fails the
            // range check like any index past the end.
            size_t i = static_cast<size_t>(a[0].AsInt());
            if (i >= v.size()) throw EAutoError(aeFailed, "No such vertex");
            return PointVar(v[i]);
        });
        Method("SetVertex", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            // The index is checked against the pending copy, which may already differ from the
            // design.
            Edit([&](TMstnElement& e) {
                size_t i = static_cast<size_t>(a[0].AsInt());
                if (i >= e.vertices.size()) throw EAutoError(aeFailed, "No such vertex");
                e.vertices[i] = PointArg(a[1]);
            });
            return TVariant();
        });
        Method("Move", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            TMstnPoint d = PointArg(a[0]);
            Edit([&](TMstnElement& e) { e.Move(d); });
            return TVariant();
        });
        Method("Rotate", [this](TAutoArgs& a) {
            // Four arguments are required, but only the point and the fourth argument, used as the
            // angle, are read.
            RequireArgs(a, 4, 4);
            TMstnPoint p = PointArg(a[0]);
            double az = a[3].AsDouble();
            Edit([&](TMstnElement& e) { e.Rotate(az, p); });
            return TVariant();
        });
        Method("ScaleAll", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            TMstnPoint p = PointArg(a[0]);
            double f = a[1].AsDouble();
            // The same factor applies on all three axes about p. A factor of 2 about the origin
            // doubles every coordinate.
            Edit([&](TMstnElement& e) { e.Scale(f, f, f, p); });
            return TVariant();
        });
        Method("Rewrite", [this](TAutoArgs&) {
            // Edits go to a pending copy; Rewrite puts it into the design.
            if (pending_) {
                // A pending copy exists only for file 0, because Edit refuses attachments, so the
                // top element is looked up in the active design.
                std::int64_t top = TopIdOf(host_, id_);
                TMstnElement& t = ElementById(host_, top);
                if (top == id_) {
                    host_.Design().Rewrite(t.filePos, *pending_);
                } else {
                    // A component is never written alone. The top element is copied, the edited
                    // component is put into the copy's tree, and the whole top element is
                    // rewritten at its own file position.
                    TMstnElement copy = t;
                    Replace(copy, *pending_);
                    host_.Design().Rewrite(t.filePos, copy);
                }
                // Dropping the copy makes later reads go to the design again. A second Rewrite
                // with no edit between does nothing.
                pending_.reset();
            }
            return TVariant();
        });
        // Redraw does nothing and answers an empty variant.
        Method("Redraw", [](TAutoArgs&) { return TVariant(); });
        // The element in memory: a change reaches the design on Rewrite.
        Method("GetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Current reads the pending copy when there is one, so extended data set before
            // Rewrite reads back at once, unlike Color.
            return XDataVar(XDataOf(Current().xdata, AppArg(a[0])));
        });
        Method("HasXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            return TVariant(HasXDataOf(Current().xdata, AppArg(a[0])));
        });
        Method("SetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            const std::string app = AppArg(a[0]);
            // The name and records are checked before Edit, so bad arguments leave no pending copy
            // behind.
            const std::vector<TMstnXDatum> records = XDataArg(a[1]);
            Edit([&](TMstnElement& e) { SetXDataOf(e.xdata, app, records); });
            return TVariant();
        });
        Method("DeleteXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            const std::string app = AppArg(a[0]);
            Edit([&](TMstnElement& e) { DeleteXDataOf(e.xdata, app); });
            return TVariant();
        });
    }

private:
    const TMstnElement& Current() { return pending_ ? *pending_ : ElementById(host_, id_, file_); }
    // Reads see the design until an edit; edits collect in a pending copy.
    void Edit(const std::function<void(TMstnElement&)>& f) {
        if (file_ != 0) throw EAutoError(aeFailed, "A reference attachment cannot be changed");
        // The first edit copies the design element, and later edits build up in the same copy
        // until Rewrite.
        if (!pending_) pending_ = std::make_unique<TMstnElement>(ElementById(host_, id_));
        f(*pending_);
    }
    // Replace searches depth-first for a component with the same id. It swaps that whole subtree,
    // stops at the first match, and answers false if none is found.
    bool Replace(TMstnElement& in, const TMstnElement& with) {
        for (auto& c : in.components) {
            if (c.id == with.id) {
                c = with;
                return true;
            }
            if (Replace(c, with)) return true;
        }
        return false;
    }
    std::int64_t id_;
    std::int64_t file_;
    std::unique_ptr<TMstnElement> pending_;
};

TAutoObjectPtr MakeElement(TMstnHost& h, std::int64_t id, std::int64_t file) {
    return std::make_shared<TElement>(h, id, file);
}

// A text made in memory and not added to the design (CreateTextElement1):
// laid out as every text, its origin at the lower left of its range.
class TScratchText : public TMstnDispatch {
public:
    // The element is held by value. Reads never touch the design, so this object stays readable
    // even if the template element is deleted.
    TScratchText(TMstnHost& h, TMstnElement e) : TMstnDispatch(h, "Element"), e_(std::move(e)) {
        Property("Type", [this](TAutoArgs&) { return TVariant(e_.type); });
        Property("Text", [this](TAutoArgs&) { return TVariant(e_.text); });
        Property("Origin", [this](TAutoArgs&) { return PointVar(e_.origin); });
        Property("TextWidth", [this](TAutoArgs&) { return TVariant(e_.charWidth); });
        Property("TextHeight", [this](TAutoArgs&) { return TVariant(e_.charHeight); });
        Property("Rotation", [this](TAutoArgs&) { return TVariant::DoubleArray(std::vector<double>(e_.matrix, e_.matrix + 9)); });
        Property("Range", [this](TAutoArgs&) {
            TMstnPoint lo, hi;
            e_.Range(lo, hi);
            return TVariant(RangeObject(host_, lo, hi));
        });
    }

private:
    TMstnElement e_;
};

class TGeoRef : public TMstnDispatch {
public:
    TGeoRef(TMstnHost& h, std::int64_t id) : TMstnDispatch(h, "GeoReferenceInformation") {
        // Unlike TElement, each write reads the current element, changes a copy and rewrites it at
        // once; no Rewrite call is involved.
        auto edit = [this, id](const std::function<void(TMstnElement&)>& f) {
            TMstnElement copy = ElementById(host_, id);
            f(copy);
            host_.Design().Rewrite(copy.filePos, copy);
        };
        Property("Origin", [this, id](TAutoArgs&) { return PointVar(ElementById(host_, id).origin); },
                 [edit](TAutoArgs&, const TVariant& v) { edit([&](TMstnElement& e) { e.origin = PointArg(v); }); });
        Property("Extent", [this, id](TAutoArgs&) {
            const TMstnElement& e = ElementById(host_, id);
            return TVariant::DoubleArray({e.extentX, e.extentY});
        }, [edit](TAutoArgs&, const TVariant& v) {
            std::vector<double> d = v.AsDoubles();
            // More than two numbers are accepted, and only the first two are used.
            if (d.size() < 2) throw EAutoError(aeTypeMismatch, "An extent of two numbers expected");
            edit([&](TMstnElement& e) {
                e.extentX = d[0];
                e.extentY = d[1];
            });
        });
        Property("Rotation", [this, id](TAutoArgs&) { return TVariant(ElementById(host_, id).rasterRotation); },
                 [edit](TAutoArgs&, const TVariant& v) { edit([&](TMstnElement& e) { e.rasterRotation = v.AsDouble(); }); });
        Property("Affinity", [this, id](TAutoArgs&) { return TVariant(ElementById(host_, id).affinity); },
                 [edit](TAutoArgs&, const TVariant& v) { edit([&](TMstnElement& e) { e.affinity = v.AsDouble(); }); });
    }
};

class TRaster : public TMstnDispatch {
public:
    TRaster(TMstnHost& h, std::int64_t id) : TMstnDispatch(h, "Raster") {
        struct TInfo : TMstnDispatch {
            TInfo(TMstnHost& h, std::int64_t id) : TMstnDispatch(h, "RasterInformation") {
                Property("FullName", [this, id](TAutoArgs&) { return TVariant(ElementById(host_, id).rasterFile); });
                Property("Width", [this, id](TAutoArgs&) { return TVariant(ElementById(host_, id).pixelWidth); });
                Property("Height", [this, id](TAutoArgs&) { return TVariant(ElementById(host_, id).pixelHeight); });
            }
        };
        // These objects are built once per raster, so repeated reads return the same objects. They
        // read the design live through the id.
        auto info = std::make_shared<TInfo>(h, id);
        auto geo = std::make_shared<TGeoRef>(h, id);
        Property("RasterInformation", [info](TAutoArgs&) { return TVariant(TAutoObjectPtr(info)); });
        Property("GeoReferenceInformation", [geo](TAutoArgs&) { return TVariant(TAutoObjectPtr(geo)); });
    }
};

// This uses only the active design, in element order. The position in this list gives the 1-based
// index used by Rasters.Item.
std::vector<std::int64_t> RasterIds(TMstnHost& h) {
    std::vector<std::int64_t> ids;
    for (const auto& e : h.Design().elements)
        if (!e.deleted && e.type == mtRasterReference) ids.push_back(e.id);
    return ids;
}

class TModelReference : public TMstnDispatch {
public:
    // file: 0 the active model, else that reference attachment.
    explicit TModelReference(TMstnHost& h, std::int64_t file = 0) : TMstnDispatch(h, "ModelReference"), file_(file) {
        // D() resolves the design at every call, so an attachment that is gone makes later calls
        // fail.
        Property("Name", [this](TAutoArgs&) { return TVariant(D().modelName); });
        Method("Range", [this](TAutoArgs&) {
            TMstnPoint lo, hi;
            // This takes the union of the ranges of every non-deleted element that has one,
            // leaving out raster references. For example, (0,0,0)-(1,1,0) and (-2,0.5,0)-(0.5,3,0)
            // give (-2,0,0)-(1,3,0). With no such element, lo and hi stay as TMstnPoint constructs
            // them.
            bool any = false;
            for (const auto& e : D().elements) {
                if (e.deleted || !e.HasRange() || e.type == mtRasterReference) continue;
                TMstnPoint l, u;
                e.Range(l, u);
                // The first range seeds lo and hi, so the min and max that follow change nothing
                // for it.
                if (!any) {
                    lo = l;
                    hi = u;
                    any = true;
                }
                lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
                hi = {std::max(hi.x, u.x), std::max(hi.y, u.y), std::max(hi.z, u.z)};
            }
            return TVariant(RangeObject(host_, lo, hi));
        });
        Method("Scan", [this](TAutoArgs& a) {
            RequireArgs(a, 0, 1);
            std::shared_ptr<TScanCriteria> c;
            // An argument that is not a criteria object made here casts to null, and the scan then
            // takes every non-deleted element.
            if (!a.empty()) c = std::dynamic_pointer_cast<TScanCriteria>(a[0].AsObject());
            std::vector<std::int64_t> ids;
            for (const auto& e : D().elements)
                if (!e.deleted && (!c || c->Accepts(e))) ids.push_back(e.id);
            return TVariant(std::make_shared<TEnumerator>(host_, ids, file_));
        });
        Method("GetElementByID", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            std::int64_t id = a[0].AsInt64();
            // The id is checked now, so a bad id fails on this call rather than on the first
            // property read.
            ElementById(host_, id, file_);
            return TVariant(MakeElement(host_, id, file_));
        });
        Method("GetElementByFilePosition", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            TMstnElement* e = D().AtFilePos(a[0].AsInt());
            if (!e) throw EAutoError(aeFailed, "No element at this file position");
            return TVariant(MakeElement(host_, e->id, file_));
        });
        Method("GetSelectedElements", [this](TAutoArgs&) {
            std::vector<std::int64_t> ids;
            for (const auto& e : D().elements)
                if (!e.deleted && e.selected) ids.push_back(e.id);
            return TVariant(std::make_shared<TEnumerator>(host_, ids));
        });
        Property("AnyElementsSelected", [this](TAutoArgs&) {
            for (const auto& e : D().elements)
                if (!e.deleted && e.selected) return TVariant(true);
            return TVariant(false);
        });
        Method("UnselectAllElements", [this](TAutoArgs&) {
            // This runs over deleted elements too; a cleared flag on them changes no answer, since
            // the selection reads skip them.
            for (auto& e : D().elements) e.selected = false;
            return TVariant();
        });
        Method("SelectElement", [this](TAutoArgs& a) { return Select(a, true); });
        Method("UnselectElement", [this](TAutoArgs& a) { return Select(a, false); });
        // The model's own data, kept with it at once.
        Method("GetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            return XDataVar(XDataOf(D().xdata, AppArg(a[0])));
        });
        Method("HasXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            return TVariant(HasXDataOf(D().xdata, AppArg(a[0])));
        });
        Method("SetXData", [this](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            const std::string app = AppArg(a[0]);
            const std::vector<TMstnXDatum> records = XDataArg(a[1]);
            SetXDataOf(Writable().xdata, app, records);
            return TVariant();
        });
        Method("DeleteXData", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            const std::string app = AppArg(a[0]);
            DeleteXDataOf(Writable().xdata, app);
            return TVariant();
        });
        // Only the active model offers Attachments, so an attachment's own attachments cannot be
        // reached.
        if (file == 0)
            Property("Attachments", [this](TAutoArgs&) {
                struct TAttachments : TMstnDispatch {
                    explicit TAttachments(TMstnHost& h) : TMstnDispatch(h, "Attachments") {
                        Property("Count", [this](TAutoArgs&) {
                            // Count is the number of references in the active design.
                            return TVariant(static_cast<std::int32_t>(host_.Design().references.size()));
                        });
                        Method("Item", [this](TAutoArgs& a) {
                            RequireArgs(a, 1, 1);
                            // FileDesign throws for a number it cannot resolve. The check after it
                            // rejects 0, which would resolve to the active design. Item(1) gives
                            // the first attachment as a model reference for file 1.
                            FileDesign(host_, a[0].AsInt64());
                            if (a[0].AsInt64() < 1) throw EAutoError(aeFailed, "No such reference attachment");
                            return TVariant(TAutoObjectPtr(std::make_shared<TModelReference>(host_, a[0].AsInt64())));
                        });
                    }
                };
                return TVariant(TAutoObjectPtr(std::make_shared<TAttachments>(host_)));
            });
        // The factor is read once, at construction. A factor of 0 or less leaves this property
        // undefined on the object.
        if (const double f = h.Profile().unitFactor; f > 0)
            Property("UnitFactor", [f](TAutoArgs&) { return TVariant(f); });
    }

private:
    TMstnDesign& D() { return FileDesign(host_, file_); }
    // Writes are refused on attachments, while reads of their data still go through D().
    TMstnDesign& Writable() {
        if (file_ != 0) throw EAutoError(aeFailed, "A reference attachment cannot be changed");
        return D();
    }
    std::int64_t file_;
    TVariant Select(TAutoArgs& a, bool on) {
        RequireArgs(a, 1, 1);
        // Any object with an ID property is accepted. Reading the ID goes through that object's
        // dispatch, so it is journalled and subject to faults. The flag is set on the top element,
        // so selecting a component selects its whole complex element.
        std::int64_t id = a[0].AsObject()->Get("ID").AsInt64();
        ElementById(host_, TopIdOf(host_, id)).selected = on;
        return TVariant();
    }
};

class TApplication : public TMstnDispatch {
public:
    explicit TApplication(TMstnHost& h) : TMstnDispatch(h, "Application") {
        // p is a reference, but a [p] capture copies the profile into each lambda. Name, FullName,
        // Path and Version therefore keep their values from construction, while Caption reads the
        // profile live.
        const TMstnProfile& p = h.Profile();
        model_ = std::make_shared<TModelReference>(h);
        Property("Name", [](TAutoArgs&) { return TVariant("MicroStation"); });
        Property("FullName", [p](TAutoArgs&) { return TVariant(p.fullName); });
        Property("Path", [p](TAutoArgs&) { return TVariant(p.path); });
        Property("Version", [p](TAutoArgs&) { return TVariant(p.version); });
        // With caption "MicroStation" and file "plan.dgn", this reads "MicroStation - plan.dgn".
        // With no file open, it ends in " - ".
        Property("Caption", [this](TAutoArgs&) { return TVariant(host_.Profile().caption + " - " + host_.Design().fileName); });
        Property("Visible", [](TAutoArgs&) { return TVariant(true); });
        Property("HasActiveDesignFile", [this](TAutoArgs&) { return TVariant(!host_.Design().fileName.empty()); });
        Property("ActiveDesignFile", [this](TAutoArgs&) {
            if (host_.Design().fileName.empty()) throw EAutoError(aeFailed, "No design file is open");
            struct TDesignFile : TMstnDispatch {
                explicit TDesignFile(TMstnHost& h) : TMstnDispatch(h, "DesignFile") {
                    Property("FullName", [this](TAutoArgs&) { return TVariant(host_.Design().fileName); });
                    Property("Name", [this](TAutoArgs&) {
                        const std::string& f = host_.Design().fileName;
                        // This keeps what follows the last slash or backslash, so "dgn/plan.dgn"
                        // gives "plan.dgn". A name with no separator is kept whole.
                        return TVariant(f.substr(f.find_last_of("/\\") == std::string::npos ? 0 : f.find_last_of("/\\") + 1));
                    });
                }
            };
            return TVariant(std::make_shared<TDesignFile>(host_));
        });
        // The same model object, made in the constructor, is returned at every read.
        Property("ActiveModelReference", [this](TAutoArgs&) { return TVariant(TAutoObjectPtr(model_)); });
        Method("MdlGetModelReferenceFromModelRefP", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Only 0 and 1 are accepted, and both give the active model.
            if (a[0].AsInt64() != 0 && a[0].AsInt64() != 1) throw EAutoError(aeFailed, "No such model");
            return TVariant(TAutoObjectPtr(model_));
        });
        Method("DLongToString", [](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            return TVariant(std::to_string(a[0].AsInt64()));
        });
        Method("DLongFromString", [](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            std::string s = a[0].AsString();
            // Only strings made of digits and minus signs get past this check. An empty string or
            // any other character is a type mismatch.
            if (s.empty() || s.find_first_not_of("-0123456789") != std::string::npos)
                throw EAutoError(aeTypeMismatch, "Not a number");
            return TVariant(static_cast<std::int64_t>(std::stoll(s)));
        });
        struct TQueue : TMstnDispatch {
            explicit TQueue(TMstnHost& h) : TMstnDispatch(h, "CadInputQueue") {
                Method("SendKeyIn", [this](TAutoArgs& a) {
                    RequireArgs(a, 1, 1);
                    host_.KeyInFromObjects(a[0].AsString());
                    return TVariant();
                });
                Method("SendCommand", [this](TAutoArgs& a) {
                    // A second argument is allowed but not read.
                    RequireArgs(a, 1, 2);
                    host_.KeyInFromObjects(a[0].AsString());
                    return TVariant();
                });
                Method("SendDataPoint", [this](TAutoArgs& a) {
                    RequireArgs(a, 1, 2);
                    // The view defaults to 1. The point is queued and the queue is run at once.
                    host_.QueueDataPoint(PointArg(a[0]), a.size() > 1 ? a[1].AsInt() : 1);
                    host_.RunQueue();
                    return TVariant();
                });
                Method("SendReset", [this](TAutoArgs&) {
                    host_.QueueReset();
                    host_.RunQueue();
                    return TVariant();
                });
                Method("SendLastInput", [this](TAutoArgs&) {
                    // Only a data point is replayed. After a reset or a command, the queue runs
                    // with nothing added.
                    if (host_.lastInputType == kInputDataPoint) host_.QueueDataPoint(host_.lastInput.point, host_.lastInput.view);
                    host_.RunQueue();
                    return TVariant();
                });
                Method("GetInput", [this](TAutoArgs&) {
                    // The prompt shown is the one last set by ShowPrompt. The answer is recorded
                    // before the message is built, so SendLastInput and CommandState.LastView see
                    // it.
                    TMstnInput in = host_.AskInput(host_.promptText);
                    host_.lastInput = in;
                    // Any kind other than a data point or a command is recorded as a reset.
                    host_.lastInputType = in.kind == TMstnInput::TKind::DataPoint ? kInputDataPoint
                                          : in.kind == TMstnInput::TKind::Command ? kInputCommand : kInputReset;
                    struct TMsg : TMstnDispatch {
                        TMsg(TMstnHost& h, TMstnInput in, int type) : TMstnDispatch(h, "CadInputMessage") {
                            Property("InputType", [type](TAutoArgs&) { return TVariant(type); });
                            Property("Point", [in](TAutoArgs&) { return PointVar(in.point); });
                            Property("View", [in](TAutoArgs&) { return TVariant(in.view); });
                            Property("KeyIn", [in](TAutoArgs&) { return TVariant(in.command); });
                        }
                    };
                    return TVariant(std::make_shared<TMsg>(host_, in, host_.lastInputType));
                });
            }
        };
        queue_ = std::make_shared<TQueue>(h);
        Property("CadInputQueue", [this](TAutoArgs&) { return TVariant(TAutoObjectPtr(queue_)); });
        struct TCommandState : TMstnDispatch {
            explicit TCommandState(TMstnHost& h) : TMstnDispatch(h, "CommandState") {
                Method("StartDefaultCommand", [this](TAutoArgs&) {
                    // This keys in "null" through KeyIn, not KeyInFromObjects as the queue's
                    // methods do.
                    host_.KeyIn("null");
                    return TVariant();
                });
                Property("LastView", [this](TAutoArgs&) { return TVariant(host_.lastInput.view); });
            }
        };
        state_ = std::make_shared<TCommandState>(h);
        Property("CommandState", [this](TAutoArgs&) { return TVariant(TAutoObjectPtr(state_)); });
        // These four share Field: no argument clears the host's text and one argument sets it.
        Method("ShowStatus", [this](TAutoArgs& a) { return Field(a, host_.statusText); });
        Method("ShowPrompt", [this](TAutoArgs& a) { return Field(a, host_.promptText); });
        Method("ShowCommand", [this](TAutoArgs& a) { return Field(a, host_.commandText); });
        Method("ShowMessage", [this](TAutoArgs& a) { return Field(a, host_.messageText); });
        Method("OpenDesignFile", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 3);
            std::string before = host_.Design().fileName;
            host_.KeyIn("RD=" + a[0].AsString());
            // The call fails only when the file name is neither the requested name nor changed
            // from before. With "a.dgn" open and "b.dgn" asked for, ending on "a.dgn" throws,
            // while ending on "b.dgn" or any other new name passes. Reopening the open file passes
            // by equality.
            if (host_.Design().fileName != a[0].AsString() && host_.Design().fileName == before)
                throw EAutoError(aeFailed, "The design file cannot be opened");
            return TVariant();
        });
        Method("SetBatchMode", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            host_.batchMode = a[0].AsBool();
            return TVariant();
        });
        Method("CreateObjectInMicroStation", [this](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            std::string id = a[0].AsString();
            // The criteria id gets a TScanCriteria, so the cast in Scan succeeds. Every other id
            // goes to CreateAutoObject.
            if (SameMemberName(id, "MicroStationDGN.ElementScanCriteria"))
                return TVariant(TAutoObjectPtr(std::make_shared<TScanCriteria>(host_)));
            return TVariant(CreateAutoObject(id));
        });
        Method("CreateTextElement1", [this](TAutoArgs& a) {
            RequireArgs(a, 4, 4);
            // The template must be an element object made by this model, so a scratch text is
            // refused. Its id is looked up in the active design.
            auto tmpl = std::dynamic_pointer_cast<TElement>(a[0].AsObject());
            if (!tmpl) throw EAutoError(aeTypeMismatch, "A template element expected");
            TMstnElement e = ElementById(host_, tmpl->Id());
            // Components are cleared so the copy is a plain text. Everything not set below, such
            // as level, font and character size, comes from the template.
            e.components.clear();
            e.type = mtText;
            e.text = a[1].AsString();
            e.origin = PointArg(a[2]);
            e.hasOrigin = true;
            std::vector<double> m = a[3].AsDoubles();
            // The matrix is checked last. Any failure before the return creates nothing.
            if (m.size() != 9) throw EAutoError(aeTypeMismatch, "A matrix of 9 numbers expected");
            std::copy(m.begin(), m.end(), e.matrix);
            return TVariant(TAutoObjectPtr(std::make_shared<TScratchText>(host_, e)));
        });
        Property("RasterManager", [this](TAutoArgs&) {
            struct TRasters : TMstnDispatch {
                explicit TRasters(TMstnHost& h) : TMstnDispatch(h, "Rasters") {
                    // The ids are collected again at each read, so rasters added or deleted later
                    // are seen.
                    Property("Count", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(RasterIds(host_).size())); });
                    Method("Item", [this](TAutoArgs& a) {
                        RequireArgs(a, 1, 1);
                        auto ids = RasterIds(host_);
                        int i = a[0].AsInt();
                        // Item is 1-based: Item(1) is ids[0], and 0 or Count + 1 fails.
                        if (i < 1 || i > static_cast<int>(ids.size())) throw EAutoError(aeFailed, "No such raster");
                        return TVariant(TAutoObjectPtr(std::make_shared<TRaster>(host_, ids[static_cast<size_t>(i - 1)])));
                    });
                }
            };
            struct TManager : TMstnDispatch {
                explicit TManager(TMstnHost& h) : TMstnDispatch(h, "RasterManager") {
                    // One TRasters is built per manager, and each read of RasterManager builds a
                    // new manager.
                    auto r = std::make_shared<TRasters>(h);
                    Property("Rasters", [r](TAutoArgs&) { return TVariant(TAutoObjectPtr(r)); });
                }
            };
            return TVariant(std::make_shared<TManager>(host_));
        });
    }

private:
    // field refers to a host member, so the text persists on the host after the call.
    TVariant Field(TAutoArgs& a, std::string& field) {
        RequireArgs(a, 0, 1);
        field = a.empty() ? "" : a[0].AsString();
        return TVariant();
    }
    std::shared_ptr<TModelReference> model_;
    TAutoObjectPtr queue_, state_;
};

} // namespace

// Each call makes a new application with its own model, queue and command state objects.
TAutoObjectPtr MakeMstnApplication(TMstnHost& host) { return std::make_shared<TApplication>(host); }

// This gives the same kind of criteria object that CreateObjectInMicroStation returns for the
// scan-criteria id.
TAutoObjectPtr MakeMstnScanCriteria(TMstnHost& host) { return std::make_shared<TScanCriteria>(host); }

// 95/SE/J: the key-in channel, the design's name and the active document.
TAutoObjectPtr MakeMstnV7Application(TMstnHost& host) {
    struct TV7 : TMstnDispatch {
        explicit TV7(TMstnHost& h) : TMstnDispatch(h, "Application") {
            Property("Name", [](TAutoArgs&) { return TVariant("MicroStation"); });
            // Version and FullName read the profile at each access, unlike the later Application,
            // which copies them at construction.
            Property("Version", [this](TAutoArgs&) { return TVariant(host_.Profile().version); });
            Property("FullName", [this](TAutoArgs&) { return TVariant(host_.Profile().fullName); });
            Method("MbeSendCommand", [this](TAutoArgs& a) {
                RequireArgs(a, 1, 1);
                host_.KeyInFromObjects(a[0].AsString());
                return TVariant();
            });
            struct TInfo : TMstnDispatch {
                explicit TInfo(TMstnHost& h) : TMstnDispatch(h, "MbeDgnInfo") {
                    Property("dgnFileName", [this](TAutoArgs&) { return TVariant(host_.Design().fileName); });
                }
            };
            // One info object serves for this application's life, and its file name is read live.
            auto info = std::make_shared<TInfo>(h);
            Property("MbeDgnInfo", [info](TAutoArgs&) { return TVariant(TAutoObjectPtr(info)); });
            Property("ActiveDocument", [this](TAutoArgs&) {
                // The check runs at each read. The document object reads the file name live
                // afterwards.
                if (host_.Design().fileName.empty()) throw EAutoError(aeFailed, "No design file is open");
                struct TDoc : TMstnDispatch {
                    explicit TDoc(TMstnHost& h) : TMstnDispatch(h, "Document") {
                        Property("FullName", [this](TAutoArgs&) { return TVariant(host_.Design().fileName); });
                    }
                };
                return TVariant(TAutoObjectPtr(std::make_shared<TDoc>(host_)));
            });
        }
    };
    return std::make_shared<TV7>(host);
}

} // namespace mstn
