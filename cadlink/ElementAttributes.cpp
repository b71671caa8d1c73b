/*
 * Converts attributes read from the CAD object models: an AutoCAD lineweight becomes a weight
 * number, and extended-data records are joined into one text.
 */
#include "cadlink/ElementAttributes.h"

#include "foundation/Funkcje.h"

// Only the listed lineweights map to a number: -1 stays -1, 53 gives 4, and any unlisted value,
// such as 15 or 13, gives 0.
int vmLineWeightIndex(int LineWeight)
{
    switch (LineWeight) {
    case -1:
        return -1;
    case 18:
    case 20:
        return 1;
    case 25:
    case 30:
        return 2;
    case 35:
    case 40:
        return 3;
    case 50:
    case 53:
    case 60:
        return 4;
    case 70:
    case 80:
        return 5;
    case 90:
    case 100:
    case 106:
        return 6;
    case 120:
        return 7;
    case 140:
        return 8;
    case 158:
        return 9;
    case 200:
        return 14;
    case 211:
        return 15;
    default:
        return 0;
    }
}

void vmXDataToText(const TVariant& Data, std::string& Text)
{
    Text.clear();
    bool lastWasPoint = false;
    for (const TVariant& record : Data.AsArray().items) {
        const TVarArray& pair = record.AsArray();
        // A record without a value is skipped and does not reset lastWasPoint.
        if (pair.items.size() < 2)
            continue;
        bool point = pair.items[0].AsInt() == 1011;
        if (point) {
            std::vector<double> p = pair.items[1].AsDoubles();
            // A point with fewer than three coordinates is padded with zeros, so a two-value point
            // gets z 0.
            p.resize(3, 0.0);
            if (lastWasPoint)
                Text += ' ';
            Text += FloatToStrRounded(p[0], 4) + ' ' + FloatToStrRounded(p[1], 4) + ' ' +
                    FloatToStrRounded(p[2], 4);
        } else {
            Text += pair.items[1].AsString();
        }
        lastWasPoint = point;
    }
}
