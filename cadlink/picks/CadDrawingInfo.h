#pragma once
// Read-only questions to the drawing open in the CAD program: its extents,
// one point that lies in it, the attribute text of an element or of the
// drawing (extended data, the drawing's dictionary record, the ".nvb" side
// file beside a MicroStation design) and the weight number of an AutoCAD
// lineweight. Coordinates in the program's axis order (X the drawing's y).
#include "platform/Automation.h"

#include <cstdint>
#include <string>
#include <vector>

// The "no point" value of the sample point.
constexpr double vmNoPoint = 1e20;

// One extended-data record of a MicroStation element: a type code and a
// value; type 1011 is a point (an array of x, y, z).
struct XDatum {
    std::int32_t Type = 0;
    TVariant Value;
};

// True when the extents were read (and Xmax >= Xmin, Ymax >= Ymin); the
// outputs are written only then, except by the model-space scan.
bool vmGetDrawingExtents(double& Xmin, double& Ymin, double& Xmax, double& Ymax);
// True when both X and Y differ from 1e20.
bool vmGetDrawingSamplePoint(double& X, double& Y);
// 1 read (Text may be empty), 0 not read. Element empty: the drawing.
int vmReadElementAttributes(const TVariant& Element, const std::string& AppName, bool UseSideFile,
                            std::string& Text);
int vmReadElementAttributesWithSideFile(const TVariant& Element, const std::string& AppName,
                                        std::string& Text);
void vmXDataToText(const std::vector<XDatum>& Data, std::string& Text);
// The records of a MicroStation GetXData answer (an array of [type, value]).
std::vector<XDatum> vmXDataFromVariant(const TVariant& Data);
// The drawing's dictionary "PellwickExtendedXdataDictionary", added when
// missing; unassigned when it can be neither found nor added.
void vmGetExtendedXdataDictionary(TVariant& Dictionary);
int vmLineWeightIndex(int LineWeight);
