/*
 * Builds small automation object trees that answer as TurboCAD, DesignCAD or CorelDRAW would, all
 * reading and writing one shared TOtherCadState. MakeOtherCadApplication creates a TApp, whose
 * constructor picks the document class by the state's kind. Documents build their entity
 * collections afresh on every read from the state's entity list. Every object derives from TObj,
 * so each property read, write and method call is journaled and then checked against the profile's
 * faults before the registered handler runs. Point picks go through the state's picks callback,
 * and the view, zoom and prompt fields the calls change stay in the state for the caller to
 * inspect.
 */
#include "tools/cadhost/mstn/OtherCads.h"

#include <algorithm>
#include <cmath>

namespace mstn {

namespace {

using PState = std::shared_ptr<TOtherCadState>;

// Any kind other than TurboCad or DesignCad, Corel included, is named CorelDRAW.
const char* FamilyName(TOtherCad k) {
    return k == TOtherCad::TurboCad ? "TurboCAD" : k == TOtherCad::DesignCad ? "DesignCAD" : "CorelDRAW";
}

// Base of every object here: each access is journaled first, then checked against the profile's
// faults, and only then handed to the registered property or method of TAutoDispatch.
class TObj : public TAutoDispatch {
public:
    TObj(PState s, std::string cls) : s_(std::move(s)), cls_(std::move(cls)) {}
    // Fault returns false for every get, so an ignored fault still performs the read; only a
    // raised fault, which throws, stops it.
    TVariant Get(const std::string& n, TAutoArgs& a) override {
        Log("get", n, "args", a);
        Fault(n, "get");
        return TAutoDispatch::Get(n, a);
    }
    void Put(const std::string& n, TAutoArgs& a, const TVariant& v) override {
        Log("put", n, "value", {v});
        // An ignored fault on a put skips the write entirely, leaving the old value in place.
        if (!Fault(n, "put")) TAutoDispatch::Put(n, a, v);
    }
    TVariant Invoke(const std::string& n, TAutoArgs& a) override {
        Log("call", n, "args", a);
        // An ignored fault on a call returns an empty variant instead of running the method, so
        // output arguments stay as the caller passed them.
        if (Fault(n, "call")) return TVariant();
        return TAutoDispatch::Invoke(n, a);
    }

protected:
    // Nothing is built without a journal. For puts the field is "value" and the single value is
    // stored by itself rather than as a one-element array, so a put of 5 logs "value": 5.
    void Log(const char* event, const std::string& member, const char* field, const TAutoArgs& values) {
        if (!s_->journal) return;
        TJson j = TJson::Object();
        j.Set("object", cls_);
        j.Set("member", member);
        if (!values.empty()) {
            TJson v = AutomationArgsJson(values);
            j.Set(field, std::string(field) == "value" ? v[0] : v);
        }
        s_->journal->Add(event, cls_ + "." + member, j);
    }
    // The profile's [Faults], as for MicroStation's object model.
    bool Fault(const std::string& member, const std::string& access) {
        if (!s_->profile) return false;
        const TFault f = s_->profile->FaultForObject(cls_, member, access);
        if (f.kind == TFault::TKind::None) return false;
        // The fault is journaled before anything else, so a raised fault is on record even though
        // the throw ends the access; an ignored one returns true except on gets.
        const bool raise = f.kind == TFault::TKind::Raise;
        if (s_->journal) {
            TJson j = TJson::Object();
            j.Set("member", cls_ + "." + member);
            j.Set("access", access);
            j.Set("fault", raise ? "raise" : "ignore");
            s_->journal->Add("fault", cls_ + "." + member, j);
        }
        if (raise) throw EAutoError(aeException, "Simulated failure of " + cls_ + "." + member);
        return access != "get";
    }
    TMstnInput Ask(const std::string& prompt) {
        TMstnInput in;
        // With no picks callback set, a default-constructed TMstnInput is returned unchanged.
        if (s_->picks) in = s_->picks(prompt);
        return in;
    }
    bool AskPoint(const std::string& prompt, TMstnPoint& p) {
        TMstnInput in = Ask(prompt);
        // Only a data-point answer fills p; any other kind leaves p untouched and reports false,
        // which the callers turn into a cancel result or error.
        if (in.kind != TMstnInput::TKind::DataPoint) return false;
        p = in.point;
        return true;
    }
    PState s_;
    std::string cls_;
};

TAutoObjectPtr Simple(PState s, const std::string& cls,
                      std::vector<std::pair<std::string, TVariant>> props) {
    // Property values are copied into the getters when the object is built, so the result is a
    // snapshot: later changes to the state never reach it, and it has no setters.
    struct TSimple : TObj {
        TSimple(PState s, const std::string& cls, std::vector<std::pair<std::string, TVariant>> props)
            : TObj(std::move(s), cls) {
            for (auto& [n, v] : props) {
                TVariant value = v;
                Property(n, [value](TAutoArgs&) { return value; });
            }
        }
    };
    return std::make_shared<TSimple>(std::move(s), cls, std::move(props));
}

// A collection of Count items, indexed from base through Item.
TAutoObjectPtr Collection(PState s, const std::string& cls, int base, std::vector<TAutoObjectPtr> items) {
    struct TColl : TObj {
        TColl(PState s, const std::string& cls, int base, std::vector<TAutoObjectPtr> items)
            : TObj(std::move(s), cls), items_(std::move(items)) {
            // Count and Item read items_ through this, which lives as long as the object holding
            // the lambdas.
            Property("Count", [this](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(items_.size())); });
            Method("Item", [this, base](TAutoArgs& a) {
                RequireArgs(a, 1, 1);
                // Item subtracts base, so with base 1 and three items Item(1) gives items_[0],
                // while Item(0) and Item(4) throw.
                int i = a[0].AsInt() - base;
                if (i < 0 || i >= static_cast<int>(items_.size())) throw EAutoError(aeFailed, "Index out of range");
                return TVariant(items_[static_cast<size_t>(i)]);
            });
        }
        std::vector<TAutoObjectPtr> items_;
    };
    return std::make_shared<TColl>(std::move(s), cls, base, std::move(items));
}

// Distinct layer names in order of first appearance: entities on A, B, A give {A, B}, and
// DesignCAD's LayerIndex is the zero-based position in this list.
std::vector<std::string> Layers(const TOtherCadState& s) {
    std::vector<std::string> names;
    for (const auto& e : s.entities)
        if (std::find(names.begin(), names.end(), e.layer) == names.end()) names.push_back(e.layer);
    return names;
}

bool IsLine(const TMstnEntityDesc& e) { return e.kind == "LINE" || e.kind == "POLYLINE" || e.kind == "LWPOLYLINE"; }

// ---- TurboCAD ----

TAutoObjectPtr TurboVertex(PState s, const TMstnPoint& p, bool upper) {
    // Vertices made from picks use upper-case X, Y, Z; vertices of drawing graphics use lower
    // case.
    if (upper) return Simple(s, "Vertex", {{"X", p.x}, {"Y", p.y}, {"Z", p.z}});
    return Simple(s, "Vertex", {{"x", p.x}, {"y", p.y}, {"z", p.z}});
}

class TTurboView : public TObj {
public:
    explicit TTurboView(PState s) : TObj(std::move(s), "View") {
        // View coordinates are world coordinates less the view's corner.
        Method("ViewToWorld", [this](TAutoArgs& a) {
            // Arguments 0 to 2 are the input and 3 to 5 receive the result by reference; with the
            // default corner (0, 100), view point (5, -20) becomes world (5, 80), and z passes
            // through unchanged.
            RequireArgs(a, 6, 6);
            a[3] = TVariant(a[0].AsDouble() + s_->viewLeft);
            a[4] = TVariant(a[1].AsDouble() + s_->viewTop);
            a[5] = TVariant(a[2].AsDouble());
            return TVariant();
        });
        Method("WorldToView", [this](TAutoArgs& a) {
            RequireArgs(a, 6, 6);
            a[3] = TVariant(a[0].AsDouble() - s_->viewLeft);
            a[4] = TVariant(a[1].AsDouble() - s_->viewTop);
            a[5] = TVariant(a[2].AsDouble());
            return TVariant();
        });
        // Binds a getter and setter to one double field of the shared state through a member
        // pointer, so a value written here is what PickInteractive, ViewToWorld and WorldToView
        // then use.
        auto prop = [this](const char* n, double TOtherCadState::*f) {
            Property(n, [this, f](TAutoArgs&) { return TVariant((*s_).*f); },
                     [this, f](TAutoArgs&, const TVariant& v) { (*s_).*f = v.AsDouble(); });
        };
        prop("ViewLeft", &TOtherCadState::viewLeft);
        prop("ViewTop", &TOtherCadState::viewTop);
        prop("ViewWidth", &TOtherCadState::viewWidth);
        prop("ViewHeight", &TOtherCadState::viewHeight);
    }
};

class TTurboDrawing : public TObj {
public:
    explicit TTurboDrawing(PState s) : TObj(std::move(s), "Drawing") {
        view_ = std::make_shared<TTurboView>(s_);
        Property("ActiveView", [this](TAutoArgs&) { return TVariant(view_); });
        // Rebuilt on each read from the current entities, so every access returns new objects;
        // each graphic carries its own layer object and zero-based vertex collection.
        Property("Graphics", [this](TAutoArgs&) {
            std::vector<TAutoObjectPtr> items;
            for (const auto& e : s_->entities) {
                std::vector<TAutoObjectPtr> verts;
                for (const auto& p : e.points) verts.push_back(TurboVertex(s_, p, false));
                auto layer = Simple(s_, "Layer", {{"Name", e.layer}});
                auto vc = Collection(s_, "Vertices", 0, verts);
                struct TGraphic : TObj {
                    TGraphic(PState s, TAutoObjectPtr layer, TAutoObjectPtr vc) : TObj(std::move(s), "Graphic") {
                        Property("Type", [](TAutoArgs&) { return TVariant("GRAPHIC"); });
                        Property("Layer", [layer](TAutoArgs&) { return TVariant(layer); });
                        // With an index the property forwards to Item, so Vertices(0) and
                        // Vertices.Item(0) both give the first vertex.
                        Property("Vertices", [vc](TAutoArgs& a) {
                            if (a.empty()) return TVariant(vc);
                            return vc->Call("Item", a);
                        });
                    }
                };
                items.push_back(std::make_shared<TGraphic>(s_, layer, vc));
            }
            return TVariant(Collection(s_, "Graphics", 0, items));
        });
        Method("PickInteractive", [this](TAutoArgs& a) {
            // Seven arguments are required but only the first is read: 1 asks for a rectangle from
            // two picks, anything else for a single point; either pick failing throws.
            RequireArgs(a, 7, 7);
            bool rect = a[0].AsInt() == 1;
            TMstnPoint p1, p2;
            if (!AskPoint("", p1)) throw EAutoError(aeFailed, "Pick cancelled");
            std::vector<TAutoObjectPtr> verts;
            // Converts world to view coordinates by subtracting the view's corner, as WorldToView
            // does.
            auto view = [this](const TMstnPoint& p) { return TMstnPoint{p.x - s_->viewLeft, p.y - s_->viewTop, p.z}; };
            verts.push_back(TurboVertex(s_, view(p1), true));
            if (rect) {
                if (!AskPoint("", p2)) throw EAutoError(aeFailed, "Pick cancelled");
                // Corners go p1, (p2.x, p1.y), p2, (p1.x, p2.y); with corner (0, 100), picks (10,
                // 20) and (30, 50) give (10, -80), (30, -80), (30, -50), (10, -50). Only p1 and p2
                // keep their own z; the other two corners get 0.
                verts.push_back(TurboVertex(s_, view({p2.x, p1.y, 0}), true));
                verts.push_back(TurboVertex(s_, view(p2), true));
                verts.push_back(TurboVertex(s_, view({p1.x, p2.y, 0}), true));
            }
            auto vc = Collection(s_, "Vertices", 0, verts);
            struct TPick : TObj {
                TPick(PState s, TAutoObjectPtr vc) : TObj(std::move(s), "Pick") {
                    Property("Vertices", [vc](TAutoArgs& a) {
                        if (a.empty()) return TVariant(vc);
                        return vc->Call("Item", a);
                    });
                }
            };
            return TVariant(TAutoObjectPtr(std::make_shared<TPick>(s_, vc)));
        });
    }

private:
    TAutoObjectPtr view_;
};

// ---- DesignCAD ----

class TDesignDocument : public TObj {
public:
    explicit TDesignDocument(PState s) : TObj(std::move(s), "Document") {
        // Rebuilt on each read and indexed from 1; each entity holds a copy of its description and
        // its layer index taken at that moment.
        Property("Entities", [this](TAutoArgs&) {
            std::vector<std::string> layers = Layers(*s_);
            std::vector<TAutoObjectPtr> items;
            for (const auto& e : s_->entities) {
                int layer = static_cast<int>(std::find(layers.begin(), layers.end(), e.layer) - layers.begin());
                struct TEnt : TObj {
                    TEnt(PState s, TMstnEntityDesc e, int layer) : TObj(std::move(s), "Entity") {
                        // Lines and polylines report 10, TEXT reports 14 and every other kind 1.
                        Property("EntityType", [e](TAutoArgs&) { return TVariant(IsLine(e) ? 10 : e.kind == "TEXT" ? 14 : 1); });
                        Property("PointsCount", [e](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(e.points.size())); });
                        Property("LayerIndex", [layer](TAutoArgs&) { return TVariant(layer); });
                        Method("GetPoint", [this, e](TAutoArgs& a) {
                            RequireArgs(a, 3, 4);
                            // The fourth argument, z, is refused by the two-dimensional variant;
                            // the index is one-based, so GetPoint(1, x, y) reads points[0].
                            if (a.size() == 4 && s_->designCad2d) throw EAutoError(aeBadArgCount, "Invalid number of parameters");
                            int i = a[0].AsInt();
                            if (i < 1 || i > static_cast<int>(e.points.size())) throw EAutoError(aeFailed, "No such point");
                            const TMstnPoint& p = e.points[static_cast<size_t>(i - 1)];
                            a[1] = TVariant(p.x);
                            a[2] = TVariant(p.y);
                            if (a.size() == 4) a[3] = TVariant(p.z);
                            return TVariant();
                        });
                    }
                };
                items.push_back(std::make_shared<TEnt>(s_, e, layer));
            }
            return TVariant(Collection(s_, "Entities", 1, items));
        });
        Method("DrawingBoundingBox", [this](TAutoArgs& a) {
            RequireArgs(a, 4, 6);
            bool six = a.size() == 6;
            // Two-dimensional DesignCAD must be given exactly 4 arguments and the
            // three-dimensional one exactly 6; any mismatch, or 5 arguments, throws.
            if (six == s_->designCad2d || a.size() == 5) throw EAutoError(aeBadArgCount, "Invalid number of parameters");
            TMstnPoint lo, hi;
            bool any = false;
            for (const auto& e : s_->entities)
                for (const auto& p : e.points) {
                    // The first point seeds both corners; with no points at all both corners stay
                    // default-constructed points.
                    if (!any) lo = hi = p;
                    any = true;
                    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
                }
            std::vector<double> v = six ? std::vector<double>{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}
                                        : std::vector<double>{lo.x, lo.y, hi.x, hi.y};
            for (size_t i = 0; i < v.size(); ++i) a[i] = TVariant(v[i]);
            return TVariant();
        });
        Property("SilentMode", [this](TAutoArgs&) { return TVariant(s_->silent); },
                 [this](TAutoArgs&, const TVariant& v) { s_->silent = v.AsBool(); });
        struct TCmdPoints : TObj {
            explicit TCmdPoints(PState s) : TObj(std::move(s), "CmdPoints") {
                // Prompt exists both as a property and as a method, and both store the text that
                // GetUserPoint passes to the picks callback.
                Property("Prompt", [this](TAutoArgs&) { return TVariant(s_->prompt); },
                         [this](TAutoArgs&, const TVariant& v) { s_->prompt = v.AsString(); });
                Method("Prompt", [this](TAutoArgs& a) {
                    RequireArgs(a, 1, 1);
                    s_->prompt = a[0].AsString();
                    return TVariant();
                });
                Method("GetUserPoint", [this](TAutoArgs& a) {
                    RequireArgs(a, 2, 3);
                    if (a.size() == 3 && s_->designCad2d) throw EAutoError(aeBadArgCount, "Invalid number of parameters");
                    TMstnPoint p;
                    // A failed pick returns false and leaves the arguments unchanged; success
                    // returns true with x, y and, when three arguments are given, z.
                    if (!AskPoint(s_->prompt, p)) return TVariant(false);
                    a[0] = TVariant(p.x);
                    a[1] = TVariant(p.y);
                    if (a.size() == 3) a[2] = TVariant(p.z);
                    return TVariant(true);
                });
                Method("SetCommandPoint", [this](TAutoArgs& a) {
                    RequireArgs(a, 2, 3);
                    // Without a third argument z is 0; the view point is moved to the command
                    // point as well.
                    s_->commandPoint = {a[0].AsDouble(), a[1].AsDouble(), a.size() > 2 ? a[2].AsDouble() : 0};
                    s_->viewPoint = s_->commandPoint;
                    return TVariant();
                });
            }
        };
        cmd_ = std::make_shared<TCmdPoints>(s_);
        Property("CmdPoints", [this](TAutoArgs&) { return TVariant(cmd_); });
        struct TDView : TObj {
            explicit TDView(PState s) : TObj(std::move(s), "View") {
                Method("Zoom", [this](TAutoArgs& a) {
                    RequireArgs(a, 1, 1);
                    s_->zoom = a[0].AsDouble();
                    return TVariant();
                });
            }
        };
        view_ = std::make_shared<TDView>(s_);
        Property("ActiveView", [this](TAutoArgs&) { return TVariant(view_); });
    }

private:
    TAutoObjectPtr cmd_, view_;
};

// ---- Corel ----

TAutoObjectPtr CorelPoint(PState s, const TMstnPoint& p) {
    return Simple(s, "Node", {{"PositionX", p.x}, {"PositionY", p.y}});
}

class TCorelDocument : public TObj {
public:
    explicit TCorelDocument(PState s) : TObj(std::move(s), "Document") {
        // Every entity becomes a shape on a single layer named Layer 1, whatever its own layer;
        // Type is 19 for CONNECTOR, 3 for lines and 6 otherwise.
        Property("ActiveLayer", [this](TAutoArgs&) {
            std::vector<TAutoObjectPtr> shapes;
            for (const auto& e : s_->entities) {
                bool connector = e.kind == "CONNECTOR";
                std::vector<TAutoObjectPtr> nodes;
                for (const auto& p : e.points) nodes.push_back(CorelPoint(s_, p));
                auto nc = Collection(s_, "Nodes", 1, nodes);
                auto curve = Simple(s_, "Curve", {{"Nodes", TVariant(nc)}});
                // Connector ends are the first and last points, or default points when the entity
                // has none; every shape gets a Connector object, not only connectors.
                TMstnPoint a = e.points.empty() ? TMstnPoint{} : e.points.front();
                TMstnPoint b = e.points.empty() ? TMstnPoint{} : e.points.back();
                auto conn = Simple(s_, "Connector", {{"StartPoint", TVariant(CorelPoint(s_, a))}, {"EndPoint", TVariant(CorelPoint(s_, b))}});
                shapes.push_back(Simple(s_, "Shape", {{"Type", connector ? 19 : IsLine(e) ? 3 : 6},
                                                      {"Curve", TVariant(curve)},
                                                      {"Connector", TVariant(conn)}}));
            }
            auto coll = Collection(s_, "Shapes", 1, shapes);
            return TVariant(Simple(s_, "Layer", {{"Name", "Layer 1"}, {"Shapes", TVariant(coll)}}));
        });
        Property("ActivePage", [this](TAutoArgs&) {
            // The page size mirrors the state's view width and height.
            return TVariant(Simple(s_, "Page", {{"SizeWidth", s_->viewWidth}, {"SizeHeight", s_->viewHeight}}));
        });
        // True means the user cancelled.
        Method("GetUserClick", [this](TAutoArgs& a) {
            RequireArgs(a, 6, 6);
            TMstnPoint p;
            if (!AskPoint("", p)) return TVariant(true);
            a[0] = TVariant(p.x);
            a[1] = TVariant(p.y);
            // Only the first three of the six arguments are written; the rest keep the values
            // passed in.
            a[2] = TVariant(0);
            return TVariant(false);
        });
        Method("GetUserArea", [this](TAutoArgs& a) {
            RequireArgs(a, 8, 8);
            TMstnPoint p, q;
            // The second pick is not asked for when the first fails, and either failure reports a
            // cancel; arguments 5 to 7 keep the values passed in.
            if (!AskPoint("", p) || !AskPoint("", q)) return TVariant(true);
            a[0] = TVariant(p.x);
            a[1] = TVariant(p.y);
            a[2] = TVariant(q.x);
            a[3] = TVariant(q.y);
            a[4] = TVariant(0);
            return TVariant(false);
        });
    }
};

class TApp : public TObj {
public:
    // s is copied rather than moved because the switch below still uses it. The version text is
    // captured now, so a later change to the state's version is not seen, while Name reads the
    // kind on each access.
    explicit TApp(PState s) : TObj(s, "Application") {
        std::string v = s->version;
        Property("Name", [this](TAutoArgs&) { return TVariant(FamilyName(s_->kind)); });
        Property("Version", [v](TAutoArgs&) { return TVariant(v); });
        Property("ProgramVersion", [v](TAutoArgs&) { return TVariant(v); });
        Property("Visible", [](TAutoArgs&) { return TVariant(true); });
        // Only the members for the kind exist: TurboCAD gets ActiveDrawing, the others
        // ActiveDocument, and Corel also ActiveWindow and CorelScript.
        switch (s->kind) {
        case TOtherCad::TurboCad: {
            doc_ = std::make_shared<TTurboDrawing>(s);
            Property("ActiveDrawing", [this](TAutoArgs&) { return TVariant(doc_); });
            break;
        }
        case TOtherCad::DesignCad:
            doc_ = std::make_shared<TDesignDocument>(s);
            Property("ActiveDocument", [this](TAutoArgs&) { return TVariant(doc_); });
            break;
        case TOtherCad::Corel: {
            doc_ = std::make_shared<TCorelDocument>(s);
            Property("ActiveDocument", [this](TAutoArgs&) { return TVariant(doc_); });
            struct TCView : TObj {
                explicit TCView(PState s) : TObj(std::move(s), "ActiveView") {
                    Method("SetViewPoint", [this](TAutoArgs& a) {
                        RequireArgs(a, 2, 2);
                        s_->viewPoint = {a[0].AsDouble(), a[1].AsDouble(), 0};
                        return TVariant();
                    });
                }
            };
            auto view = std::make_shared<TCView>(s);
            // The window is a snapshot holding the one view object, whose SetViewPoint writes the
            // state's view point with z 0.
            window_ = Simple(s, "Window", {{"ActiveView", TVariant(TAutoObjectPtr(view))}});
            Property("ActiveWindow", [this](TAutoArgs&) { return TVariant(window_); });
            struct TScript : TObj {
                explicit TScript(PState s) : TObj(std::move(s), "CorelScript") {
                    // Integer positions in tenths of a micrometre from the page centre.
                    Method("GetUserClick", [this](TAutoArgs& a) {
                        RequireArgs(a, 4, 4);
                        TMstnPoint p;
                        if (!AskPoint("", p)) return TVariant(false);
                        // The pick's offset from the page centre is scaled by 250000 and rounded;
                        // with a width of 100, x = 60 gives (60 - 50) * 250000 = 2500000. Unlike
                        // the document's GetUserClick, true here means a point was got.
                        a[0] = TVariant(static_cast<std::int32_t>(std::lround((p.x - s_->viewWidth / 2) * 250000)));
                        a[1] = TVariant(static_cast<std::int32_t>(std::lround((p.y - s_->viewHeight / 2) * 250000)));
                        return TVariant(true);
                    });
                }
            };
            script_ = std::make_shared<TScript>(s);
            Property("CorelScript", [this](TAutoArgs&) { return TVariant(script_); });
            break;
        }
        }
    }

private:
    TAutoObjectPtr doc_, window_, script_;
};

} // namespace

// The state stays shared with the caller, who then sees the view fields, zoom and prompt the calls
// leave behind.
TAutoObjectPtr MakeOtherCadApplication(std::shared_ptr<TOtherCadState> state) { return std::make_shared<TApp>(std::move(state)); }

} // namespace mstn
