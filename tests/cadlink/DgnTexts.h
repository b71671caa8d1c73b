#pragma once
// A design near 52 N 21 E of texts of several justifications, short and
// long, turned and not, and two cells, one turned, with tags 30 m off
// their origins; and its check against the engine's pair on every route.
#include "tools/cadhost/mstn/MstnDesign.h"

#include <string>

// The elements as JSON, without the list's brackets.
std::string DgnTextsAndTags();
// Every origin of a text, tag or cell within OriginBound of the engine's
// point, every corner of a text's or tag's box and every vertex of a cell
// within 2 mm; the short texts keep their height.
void ExpectTextsAndTagsByEngine(const mstn::TMstnDesign& Before, const mstn::TMstnDesign& After, double OriginBound);
