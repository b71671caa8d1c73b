#pragma once
// A minimal in-process stand-in of the CAD object models the walkers and
// the drawing operations use: the AutoCAD family (application, document,
// model space, entities, blocks, and the walker's fallback AutoLISP run by
// EvaluateLispExpression) and MicroStation from V8 (application, model,
// scan, elements with their views; edits take effect on Rewrite). Faults are
// named per member. The members are the ones the CAD link calls, so a test
// can run against the simulated CAD process instead.
#include "platform/Automation.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct TPt {
    double x = 0, y = 0, z = 0;
};

// The test's transformation in the drawing's axes: rotation by AngleDeg
// counter-clockwise, Scale, then a shift.
struct TSimilarity {
    double AngleDeg = 30, Scale = 2, Dx = 1000, Dy = -500;
    TPt Apply(const TPt& p) const;  // z kept
    TPt Turn(const TPt& v) const;   // rotation only
    double Radians() const;
};
extern TSimilarity gSimilarity;
extern int gCallbackCalls;
extern int gCallbackRaiseAt;  // the call that raises (counting from 1); 0 never
// The point callback of the similarity (northing, easting order).
void SimilarityCallback(double X, double Y, double& NewX, double& NewY);
void ResetCallback();

// ---------------------------------------------------------------- AutoCAD family
struct TAcGeom {
    std::vector<TPt> pts;  // vertices, or centre / insertion point, alignment point, box corners
    double rotation = 0, scale = 1, radius = 0;
};

class TAcDrawing;

class TAcEntity : public TAutoDispatch {
public:
    TAcEntity(TAcDrawing& drawing, std::string objectName, std::string handle);
    std::string objectName, handle, blockName;
    TAcGeom g;
    int insIndex = -1, alignIndex = -1;
    bool hasCoords = false;
    int stride = 3;
    bool useRaw = false;  // Coordinates is rawCoords (odd or empty arrays)
    std::vector<double> rawCoords;
    bool closed = false;
    std::set<std::string> faults;  // member names, "CoordinatesPut", "CoordinatesIgnore",
                                   // "BoxVariant", "BoxObject"
    int moves = 0;

    void Translate(const TPt& d);
    void RotateAbout(const TPt& base, double angle);
    void ScaleAbout(const TPt& base, double f);
    void Box(TPt& lo, TPt& hi) const;

private:
    void Fault(const std::string& member) const;
    TAcDrawing& d_;
};
using TAcEntityPtr = std::shared_ptr<TAcEntity>;

class TAcDrawing {
public:
    TAcDrawing();
    bool pointObjects = false;
    int indexBase = 0;
    std::vector<TAcEntityPtr> entities;
    std::map<std::string, bool> blocks;  // name -> is an external reference
    int blockLookups = 0;
    std::vector<std::string> lispCalls;
    int regens = 0;
    std::set<int> failingItems;  // model-space indexes whose Item raises
    TAutoObjectPtr app, document, modelSpace;

    TVariant Value(const TPt& p) const;
    static TPt PointOf(const TVariant& v);
    TAcEntityPtr Find(const std::string& handle) const;
    TAcEntityPtr Add(const std::string& objectName);
    // Kinds: a line, polylines, a circle, texts, blocks, a point.
    TAcEntityPtr AddLine(TPt a, TPt b);
    TAcEntityPtr AddPolyline(const std::string& objectName, std::vector<TPt> v, int stride);
    TAcEntityPtr AddCircle(const std::string& objectName, TPt c, double r);
    TAcEntityPtr AddText(const std::string& objectName, TPt ins, TPt align, double rotation);
    TAcEntityPtr AddBlock(const std::string& objectName, const std::string& name, TPt ins, double rotation);
    TAcEntityPtr AddPoint(TPt p);
    // Puts the objects into the link state (App, Document, ModelSpace).
    void Attach() const;
    void RunLisp(const std::string& text);

private:
    int next_ = 0x100;
};

// ---------------------------------------------------------------- MicroStation
struct TMsGeom {
    std::vector<TPt> pts;  // vertices, or the origin
    double rotation = 0, scale = 1;
};

class TMsElement : public TAutoDispatch {
public:
    TMsElement(int type, std::int64_t id, std::int32_t filePos);
    int type;
    std::int64_t id;
    std::int32_t filePos;
    std::string cellName;
    TMsGeom cur, saved;  // saved is what Rewrite wrote
    std::set<std::string> faults;
    int rewrites = 0;
    TPt Range(bool high) const;
};
using TMsElementPtr = std::shared_ptr<TMsElement>;

class TMsModel : public TAutoDispatch {
public:
    TMsModel();
    std::vector<TMsElementPtr> elements;
    int scans = 0;
    TMsElementPtr Add(int type, std::vector<TPt> pts, double rotation = 0, const std::string& cell = "");
};
using TMsModelPtr = std::shared_ptr<TMsModel>;

class TMsApplication : public TAutoDispatch {
public:
    TMsApplication();
    TMsModelPtr model = std::make_shared<TMsModel>();
    TMsModelPtr otherModel = std::make_shared<TMsModel>();  // modelRefP 77
    std::string designName = "/work/plan.dgn";
    std::vector<std::string> status, opened;
    std::vector<bool> batchCalls;
    std::vector<std::vector<std::string>> serverCalls;  // member, then the texts
    int serversMade = 0;
    bool serverAnswers = true;
    std::set<std::string> faults;
};
using TMsApplicationPtr = std::shared_ptr<TMsApplication>;
