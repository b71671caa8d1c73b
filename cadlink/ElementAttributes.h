#pragma once
// Element attributes: the weight number of an AutoCAD lineweight and the
// text of a MicroStation element's extended data.
#include "platform/Automation.h"

#include <string>

// An AutoCAD lineweight (hundredths of a millimetre; -1 by layer) as the
// entity model's weight number.
int vmLineWeightIndex(int LineWeight);

// Extended data as the object model gives it: an array of records, each
// an array of the type code and the value (for type 1011 an array of x, y
// and z). Points are written with 4 decimals separated by blanks, with one
// blank before a point that follows a point; other values as their text.
void vmXDataToText(const TVariant& Data, std::string& Text);
