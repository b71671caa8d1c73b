#pragma once
// The similarity callback of the walker tests, and a minimal in-process
// stand-in of the AutoCAD-family object model the drawing walker uses
// (application, document, model space, entities, blocks, and the walker's
// fallback AutoLISP run by EvaluateLispExpression), faults named per entity.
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
