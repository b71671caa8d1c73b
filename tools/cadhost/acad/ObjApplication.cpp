// Application, documents, document, utility and library objects.
#include <cmath>

#include "tools/cadhost/acad/CommandLine.h"
#include "tools/cadhost/acad/ObjModel.h"
#include "tools/cadhost/acad/VbaMacros.h"
#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

TVariant Str(const std::string& s) { return TVariant(s); }

// Returns everything before the last slash or backslash; a path with neither gives an empty
// folder. BaseName returns the part after it, or the whole path.
std::string FolderOf(const std::string& path)
{
    size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? "" : path.substr(0, s);
}

std::string BaseName(const std::string& path)
{
    size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}

// Centres the view on the midpoint of the two corners and sizes it for a 1600x900 aspect, scaling
// the width by 900/1600. E.g. corners (0,0) and (160,10): height 10, scaled width 90, so viewSize
// is 90. A window with no extent falls back to 1.
void Zoom(TCadSession& s, const TPoint3& a, const TPoint3& b)
{
    s.viewCenter = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    s.viewSize = std::max(std::fabs(b.y - a.y), std::fabs(b.x - a.x) * 900.0 / 1600.0);
    if (s.viewSize <= 0)
        s.viewSize = 1;
}

// Members are registered by name in the constructor. The lambdas hold references to the session
// and its profile, so the object must not outlive the session. Library, RunCommand and the VBA
// methods are registered only when the profile enables them.
class TApplicationObject : public TCadObject {
public:
    explicit TApplicationObject(TCadSession& s) : TCadObject(s, "Application")
    {
        const TCadProfile& p = s.Profile();
        Property("Name", [&p](TAutoArgs&) { return Str(p.name); });
        Property("FullName", [&p](TAutoArgs&) { return Str(p.fullName); });
        Property("Path", [&p](TAutoArgs&) { return Str(p.path); });
        Property("Version", [&p](TAutoArgs&) { return Str(p.version); });
        Property("Caption", [&s](TAutoArgs&) { return Str(CaptionOf(s)); });
        // Fails while the session has no window handle, instead of returning 0.
        Property("Hwnd", [&s](TAutoArgs&) {
            if (!s.windowHandle)
                throw EAutoError(aeFailed, "The main window has no handle yet");
            return TVariant(static_cast<std::int64_t>(s.windowHandle));
        });
        // Visible always reads true, and the setter ignores any value.
        Property("Visible", [](TAutoArgs&) { return TVariant(true); }, [](TAutoArgs&, const TVariant&) {});
        // Application returns the session's application object, not necessarily this instance.
        Property("Application", [this](TAutoArgs&) { return TVariant(Self()); });
        Property("ActiveDocument", [&s](TAutoArgs&) { return TVariant(s.ActiveDocumentObject()); });
        Property("Documents", [&s](TAutoArgs&) { return TVariant(Documents(s)); });
        if (p.pointObjects)
            Property("Library", [&s](TAutoArgs&) { return TVariant(NewLibraryObject(s)); });
        Method("ZoomWindow", [&s](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            Zoom(s, s.ReadPointValue(a[0]), s.ReadPointValue(a[1]));
            return TVariant();
        });
        Method("ZoomCenter", [&s](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            s.viewCenter = s.ReadPointValue(a[0]);
            s.viewSize = a[1].AsDouble();
            return TVariant();
        });
        // ZoomExtents and ZoomAll both run the zoom-extents key-in through the command line, with
        // the method name as the journal origin.
        auto extents = [&s](TAutoArgs&) {
            s.CommandLine().Run("_zoom _e\r", "ZoomExtents");
            return TVariant();
        };
        Method("ZoomExtents", extents);
        Method("ZoomAll", extents);
        if (p.runCommand)
            Method("RunCommand", [&s](TAutoArgs& a) {
                RequireArgs(a, 1, 1);
                s.SendCommand(a[0].AsString(), "RunCommand");
                return TVariant();
            });
        // The method names follow the project kind, so kind X gives LoadX and UnloadX. RunMacro is
        // not offered when the kind is VBI.
        if (p.vba != "none") {
            const std::string kind = p.vbaProjectKind;
            auto load = [&s](TAutoArgs& a) {
                RequireArgs(a, 1, 1);
                VbaLoadProject(s, a[0].AsString());
                return TVariant();
            };
            auto unload = [&s](TAutoArgs& a) {
                RequireArgs(a, 1, 1);
                VbaUnloadProject(s, a[0].AsString());
                return TVariant();
            };
            Method("Load" + kind, load);
            Method("Unload" + kind, unload);
            if (kind != "VBI")
                Method("RunMacro", [&s](TAutoArgs& a) {
                    RequireArgs(a, 1, 1);
                    // A false result from VbaRunMacro is reported as a macro that was not found.
                    if (!VbaRunMacro(s, a[0].AsString()))
                        throw EAutoError(aeException, "Macro not found: " + a[0].AsString());
                    return TVariant();
                });
        }
    }
    static std::string CaptionOf(TCadSession& s) { return s.Caption(); }
    TAutoObjectPtr Self() { return session_.Application(); }
    static TAutoObjectPtr Documents(TCadSession& s);
};

// Holds at most one document: Count is 1 while a drawing is open and 0 otherwise.
class TDocumentsObject : public TCadObject {
public:
    explicit TDocumentsObject(TCadSession& s) : TCadObject(s, "Documents")
    {
        Property("Count", [&s](TAutoArgs&) { return TVariant(static_cast<std::int32_t>(s.HasDrawing() ? 1 : 0)); });
        Method("Item", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            // Item accepts index 0 or any non-numeric key, and fails when no drawing is open.
            if (!s.HasDrawing() || (a[0].IsNumber() && a[0].AsInt() != 0))
                throw EAutoError(aeFailed, "Invalid index");
            return TVariant(s.ActiveDocumentObject());
        });
        Method("Open", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 2);
            try {
                // A drawing error becomes an automation exception that carries the same message.
                s.OpenDrawing(a[0].AsString());
            } catch (const EDrawingError& e) {
                throw EAutoError(aeException, e.what());
            }
            return TVariant(s.ActiveDocumentObject());
        });
        // Add starts a new drawing in the session and returns the active document object.
        Method("Add", [&s](TAutoArgs&) {
            s.NewDrawing();
            return TVariant(s.ActiveDocumentObject());
        });
    }
};

TAutoObjectPtr TApplicationObject::Documents(TCadSession& s) { return std::make_shared<TDocumentsObject>(s); }

// Captures the session's document serial when created. Every member except Application calls Doc
// first. Once the drawing is closed or replaced, later calls fail as disconnected instead of
// reaching another drawing.
class TDocumentObject : public TCadObject {
public:
    explicit TDocumentObject(TCadSession& s) : TCadObject(s, "Document"), serial_(s.DocumentSerial())
    {
        Property("Name", [this](TAutoArgs&) { return Str(BaseName(Doc().fileName)); });
        Property("FullName", [this](TAutoArgs&) { return Str(Doc().fileName); });
        Property("Path", [this](TAutoArgs&) { return Str(FolderOf(Doc().fileName)); });
        Property("Application", [&s](TAutoArgs&) { return TVariant(s.Application()); });
        // Doc is called here only for its check; the drawing it returns is ignored.
        Property("Utility", [this, &s](TAutoArgs&) { Doc(); return TVariant(NewUtilityObject(s)); });
        Property("ModelSpace", [this, &s](TAutoArgs&) { Doc(); return TVariant(NewModelSpaceObject(s)); });
        Property("PaperSpace", [this, &s](TAutoArgs&) { Doc(); return TVariant(NewPaperSpaceObject(s)); });
        Property("Blocks", [this, &s](TAutoArgs&) { Doc(); return TVariant(NewBlocksObject(s)); });
        Property("Dictionaries", [this, &s](TAutoArgs&) { Doc(); return TVariant(NewDictionariesObject(s)); });
        Method("GetVariable", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            Doc();
            return s.GetVariable(a[0].AsString());
        });
        Method("SetVariable", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 2, 2);
            Doc();
            s.SetVariable(a[0].AsString(), a[1]);
            return TVariant();
        });
        Method("SendCommand", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            Doc();
            s.SendCommand(a[0].AsString(), "SendCommand");
            return TVariant();
        });
        if (s.Profile().evaluateLisp)
            Method("EvaluateLispExpression", [this, &s](TAutoArgs& a) {
                RequireArgs(a, 1, 1);
                Doc();
                TL r;
                try {
                    r = s.Lisp().EvalText(a[0].AsString());
                } catch (const ELispError& e) {
                    throw EAutoError(aeException, e.what());
                }
                // The result is returned as text made by LispToString, not as a converted variant.
                return TVariant(LispToString(r, true));
            });
        Method("HandleToObject", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            Doc();
            return TVariant(s.EntityObject(a[0].AsString()));
        });
        Method("Regen", [this](TAutoArgs&) { Doc(); return TVariant(); });
        Method("Save", [this, &s](TAutoArgs&) {
            Doc();
            // Save runs the qsave key-in. SaveAs writes the drawing directly to the given path
            // without going through the command line.
            s.CommandLine().Run("_qsave\r", "Save");
            return TVariant();
        });
        Method("SaveAs", [this, &s](TAutoArgs& a) {
            RequireArgs(a, 1, 2);
            Doc();
            try {
                SaveDrawing(s.Drawing(), a[0].AsString());
            } catch (const EDrawingError& e) {
                throw EAutoError(aeException, e.what());
            }
            return TVariant();
        });
        Method("Close", [this, &s](TAutoArgs&) {
            Doc();
            s.CloseDrawing();
            return TVariant();
        });
    }
    // Throws aeDisconnected when the serial differs from the session's current one or no drawing
    // is open; otherwise returns the live drawing.
    TDrawing& Doc()
    {
        if (serial_ != session_.DocumentSerial() || !session_.HasDrawing())
            throw EAutoError(aeDisconnected, "The document was closed");
        return session_.Drawing();
    }
    int serial_;
};

class TUtilityObject : public TCadObject {
public:
    explicit TUtilityObject(TCadSession& s) : TCadObject(s, "Utility")
    {
        Method("Prompt", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 1);
            s.Print(a[0].AsString());
            return TVariant();
        });
        Method("GetPoint", [&s](TAutoArgs& a) {
            RequireArgs(a, 0, 2);
            std::string prompt = a.size() > 1 ? a[1].AsString() : "";
            // Input comes from the session's next pick. A pick that is not a point, such as a
            // keyword, throws.
            TPick p = s.NextPick(prompt, "point");
            if (p.kind != TPick::TKind::Point)
                throw EAutoError(aeException, "User input is a keyword");
            return s.MakePointValue(p.point);
        });
        Method("GetCorner", [&s](TAutoArgs& a) {
            RequireArgs(a, 1, 2);
            s.ReadPointValue(a[0]);
            TPick p = s.NextPick(a.size() > 1 ? a[1].AsString() : "", "corner");
            if (p.kind != TPick::TKind::Point)
                throw EAutoError(aeException, "User input is a keyword");
            return s.MakePointValue(p.point);
        });
        // The entity object and the pick point are returned through out-arguments 0 and 1, and the
        // return value is empty. A pick whose handle no longer exists fails the same way as a
        // keyword.
        Method("GetEntity", [&s](TAutoArgs& a) {
            RequireArgs(a, 2, 3);
            TPick p = s.NextPick(a.size() > 2 ? a[2].AsString() : "", "entity");
            if (p.kind != TPick::TKind::Entity || !s.EntityExists(p.handle))
                throw EAutoError(aeException, "User input is a keyword");
            OutArg(a, 0) = TVariant(s.EntityObject(p.handle));
            TPoint3 at = p.point;
            // Without a pick point, the entity's first stored point is reported; an entity with no
            // points keeps the pick's point.
            if (!p.hasPoint) {
                const TEntity* e = s.Drawing().FindEntity(p.handle);
                if (e && !e->points.empty())
                    at = e->points[0];
            }
            OutArg(a, 1) = s.MakePointValue(at);
            return TVariant();
        });
        Method("PolarPoint", [&s](TAutoArgs& a) {
            RequireArgs(a, 3, 3);
            TPoint3 p = s.ReadPointValue(a[0]);
            double ang = a[1].AsDouble(), dist = a[2].AsDouble();
            // Offsets in the XY plane with the angle taken by cos/sin as radians. E.g. base
            // (1,1,5), angle 0, distance 2 gives (3,1,5); z is carried over.
            return s.MakePointValue({p.x + dist * std::cos(ang), p.y + dist * std::sin(ang), p.z});
        });
    }
};

// Reached only through Application.Library, which exists when the profile enables point objects.
class TLibraryObject : public TCadObject {
public:
    explicit TLibraryObject(TCadSession& s) : TCadObject(s, "Library")
    {
        Method("CreatePoint", [&s](TAutoArgs& a) {
            RequireArgs(a, 0, 3);
            TPoint3 p;
            // Coordinates not given keep TPoint3's default values.
            if (a.size() > 0) p.x = a[0].AsDouble();
            if (a.size() > 1) p.y = a[1].AsDouble();
            if (a.size() > 2) p.z = a[2].AsDouble();
            return TVariant(NewPointObject(s, p));
        });
    }
};

} // namespace

// Each factory creates a new object on every call, so two Document objects can hold different
// serials.
TAutoObjectPtr NewApplicationObject(TCadSession& s) { return std::make_shared<TApplicationObject>(s); }
TAutoObjectPtr NewDocumentObject(TCadSession& s) { return std::make_shared<TDocumentObject>(s); }
TAutoObjectPtr NewUtilityObject(TCadSession& s) { return std::make_shared<TUtilityObject>(s); }
TAutoObjectPtr NewLibraryObject(TCadSession& s) { return std::make_shared<TLibraryObject>(s); }
