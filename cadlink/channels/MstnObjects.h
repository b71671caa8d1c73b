#pragma once
// MicroStation's object model from V8 on, typed for the roles the drawing
// operations, the element identity and the drawing walker use. Each role
// is one member of the published model, reached through the application
// interface the link keeps (vmState.LastAppInterface). Values: a point is
// an array of three doubles (x, y, z), an orientation an array of nine
// doubles row by row, a range an object with Low and High points,
// an element ID a 64-bit integer. Every call raises EAutoError as the
// object model does.
#include "platform/Automation.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TMstnPoint {
    double x = 0, y = 0, z = 0;
};

class TMstnApplication {
public:
    explicit TMstnApplication(TAutoObjectPtr app);
    // The link's last application interface, else its application object;
    // raises aeNotRunning when there is none.
    static TMstnApplication FromLink();

    std::string ActiveDesignFileName();
    std::int64_t ElementIdFromText(const std::string& text);
    std::string ElementIdText(std::int64_t id);
    // The model of an MDL model-reference pointer; 0 gives the active model.
    TAutoObjectPtr Model(std::int64_t modelRefP);
    TAutoObjectPtr CreateObjectInMicroStation(const std::string& progId);
    // The one method with a Boolean argument that ends batch mode.
    void SetBatchMode(bool on);
    void ShowStatus(const std::string& text);
    TAutoObjectPtr Object() const { return app_; }

private:
    TAutoObjectPtr app_;
};

TAutoObjectPtr MstnElementById(TAutoObject& model, std::int64_t id);
TAutoObjectPtr MstnElementAtFilePos(TAutoObject& model, std::int32_t filePos);
std::int64_t MstnElementId(TAutoObject& element);
std::int32_t MstnElementFilePos(TAutoObject& element);

// The walker's roles.
void MstnConfigureCriteria(TAutoObject& criteria);  // graphic elements only
TAutoObjectPtr MstnScan(TAutoObject& model, const TAutoObjectPtr& criteria);
bool MstnMoveNext(TAutoObject& enumerator);
TAutoObjectPtr MstnCurrent(TAutoObject& enumerator);
// The element's vertex list (its count, then each vertex); raises when the
// element has none.
std::vector<TMstnPoint> MstnVertexList(TAutoObject& element);
// The late-bound vertex read.
std::vector<TMstnPoint> MstnGetVertices(TAutoObject& element);
void MstnSetVertex(TAutoObject& element, int index, const TMstnPoint& p);
// The origin (the centre of an ellipse or arc) and orientation of a text,
// text node, tag, cell, shared cell, ellipse or arc.
TMstnPoint MstnOrigin(TAutoObject& element);
std::array<double, 9> MstnOrientation(TAutoObject& element);
// The end points of an arc (of an ellipse both the point at its start angle).
TMstnPoint MstnStartPoint(TAutoObject& element);
TMstnPoint MstnEndPoint(TAutoObject& element);
std::string MstnCellName(TAutoObject& element);
// The start and end point of the element's first part (a cell's); raises
// when it has none.
std::array<TMstnPoint, 2> MstnFirstPartEnds(TAutoObject& element);
double MstnTextHeight(TAutoObject& element);
void MstnRange(TAutoObject& element, TMstnPoint& low, TMstnPoint& high);
void MstnRotateAbout(TAutoObject& element, const TMstnPoint& pivot, double radians);
void MstnScaleAbout(TAutoObject& element, const TMstnPoint& origin, double factor);
void MstnMoveBy(TAutoObject& element, const TMstnPoint& offset);
void MstnRewrite(TAutoObject& element);

// An application's extended data on an element (reaching the design with
// its Rewrite) or on a model (kept at once): records of a type and a text.
struct TMstnXDatum {
    std::int32_t Type = 1000;
    std::string Text;
};
std::vector<TMstnXDatum> MstnGetXData(TAutoObject& owner, const std::string& app);
bool MstnHasXData(TAutoObject& owner, const std::string& app);
void MstnSetXData(TAutoObject& owner, const std::string& app, const std::vector<TMstnXDatum>& data);
void MstnDeleteXData(TAutoObject& owner, const std::string& app);
