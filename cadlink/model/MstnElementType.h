#pragma once
// MicroStation (DGN) element types as the readers and the walker use them.
#include "platform/Automation.h"

enum TMstnElementType : int {
    mstCellHeader = 2,
    mstLine = 3,
    mstLineString = 4,
    mstShape = 6,
    mstTextNode = 7,
    mstCurve = 11,
    mstComplexChain = 12,
    mstComplexShape = 14,
    mstEllipse = 15,
    mstArc = 16,
    mstText = 17,
    mstPointString = 22,
    mstBSplineCurve = 27,
    mstSharedCellDefinition = 34,
    mstSharedCell = 35,
    mstTag = 37,
    mstUnknown = 255,
};

// The element's "Type" read through the object model: the DGN type when it
// is one of the known types, else 255. An error of the read propagates.
int MstnElementTypeCode(TAutoObject& element);
