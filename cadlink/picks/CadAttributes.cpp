// Attribute texts of elements and of the drawing, and lineweights.
#include "cadlink/channels/CadChannels.h"
#include "cadlink/link/CadCall.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "cadlink/picks/CadPickFiles.h"
#include "foundation/Funkcje.h"
#include "platform/BigTable.h"


using namespace vmpicks;

namespace {

const char kDictionary[] = "PellwickExtendedXdataDictionary";

std::string PointText(double x, double y, double z)
{
    // Each coordinate is rounded to four decimals, and the three are separated by single spaces.
    return FloatToStrRounded(x, 4) + " " + FloatToStrRounded(y, 4) + " " + FloatToStrRounded(z, 4);
}

// Reads the side file's record; false when the file or the record is missing.
bool SideFileRecord(const std::string& FileName, std::int32_t Key, std::string& Text)
{
    if (!Exists(FileName))
        return false;
    const std::unique_ptr<TSynBigTable> table = TSynBigTable::Create(FileName);
    // A table that cannot be opened counts as a missing record.
    return table && table->Get(Key, Text);
}

int MstnAttributes(const TVariant& Element, const std::string& AppName, bool UseSideFile, std::string& Text)
{
    const TVariant& app = vmState.App;
    int result = 0;
    try {
        if (UseSideFile) {
            // The side file sits beside the active design file; its name is that file's full name
            // with ".nvb" appended.
            const std::string N = vmGet(vmGet(app, "ActiveDesignFile"), "FullName").AsString() + ".nvb";
            if (Element.IsEmpty()) {
                // The drawing's record uses key -1. Its outcome leaves result at 0, so the
                // drawing's XData is still read and, when present, replaces this text.
                SideFileRecord(N, -1, Text);
            } else {
                const auto id = static_cast<std::uint64_t>(vmGet(Element, "ID").AsInt64());
                // The key is the low 32 bits of the ID read as a signed value: ID 0x100000005
                // gives 5, and ID 0xFFFFFFFF gives -1.
                if (SideFileRecord(N, static_cast<std::int32_t>(static_cast<std::uint32_t>(id)), Text))
                    result = 1;
            }
        }
        if (result == 0) {
            const TVariant owner = Element.IsEmpty() ? vmGet(app, "ActiveModelReference") : Element;
            const std::vector<XDatum> data = vmXDataFromVariant(vmCall(owner, "GetXData", {AppName}));
            if (!data.empty())
                vmXDataToText(data, Text);
            // This counts as success even when the owner has no XData for AppName; Text then stays
            // as it was.
            result = 1;
        }
    } catch (const std::exception&) {
    }
    // An object-model error gives 0.
    return result;
}

const TVarArray* Items(const TVariant& v)
{
    return v.Type() == TVarType::Array ? &v.AsArray() : nullptr;
}

void RecordData(const TVariant& Record, TVariant& Types, TVariant& Values)
{
    // Two empty variants receive the type codes and the values as out arguments.
    TAutoArgs a{TVariant(), TVariant()};
    CallOut(Record, "GetXRecordData", a);
    Types = a[0];
    Values = a[1];
}

std::string NamedValues(const TVarArray& values)
{
    std::string text;
    bool name = true;
    // Item 0 is skipped, braces are ignored, and the remaining items alternate as name and value:
    // [x, "{", "a", "1", "b", "2", "}"] gives "a=1;b=2".
    for (size_t i = 1; i < values.items.size(); ++i) {
        const std::string v = values.items[i].AsString();
        if (v == "{" || v == "}")
            continue;
        text += (name ? ";" : "=") + v;
        name = !name;
    }
    if (!text.empty() && text[0] == ';')
        text.erase(0, 1);
    return text;
}

std::string ValuesText(const TVarArray& types, const TVarArray& values)
{
    std::string text;
    bool previousPoint = false;
    for (size_t i = 1; i < values.items.size(); ++i) {
        // Entries with type 1011 are read as points; where the types array is shorter than the
        // values, the remaining entries are plain text. Consecutive points are joined by a space,
        // and other items by nothing.
        const bool point = i < types.items.size() && types.items[i].AsInt() == 1011;
        if (point) {
            double x = 0, y = 0, z = 0;
            vmReadPoint(values.items[i], x, y, z);
            text += (previousPoint ? " " : "") + PointText(x, y, z);
        } else {
            text += values.items[i].AsString();
        }
        previousPoint = point;
    }
    return text;
}

int AcadAttributes(const TVariant& Element, const std::string& AppName, std::string& Text)
{
    try {
        TVariant types, values;
        if (Element.IsEmpty()) {
            TVariant dictionary;
            vmGetExtendedXdataDictionary(dictionary);
            TVariant record;
            try {
                // The drawing's "DRAWING" record is fetched, or added when fetching it throws.
                record = vmCall(dictionary, "GetObject", {"DRAWING"});
            } catch (const std::exception&) {
                record = vmCall(dictionary, "AddXRecord", {"DRAWING"});
            }
            RecordData(record, types, values);
        } else {
            // GetXData fills its second and third arguments with the types and the values.
            TAutoArgs a{TVariant(AppName), TVariant(), TVariant()};
            CallOut(Element, "GetXData", a);
            types = a[1];
            values = a[2];
        }
        if (Items(types) && Items(values)) {
            // For the application name "MSG40", the values are read as name and value pairs, and
            // the types are not used.
            if (AppName == "MSG40") {
                Text = NamedValues(values.AsArray());
            } else {
                const TVarArray& v = values.AsArray();
                // When item 1 is this marker string, item 2 names a record in the extended
                // dictionary, and that record's data replaces the element's own.
                if (v.items.size() > 2 && v.items[1].Type() == TVarType::String &&
                    v.items[1].AsString() == "PellwickDictionary") {
                    TVariant dictionary;
                    vmGetExtendedXdataDictionary(dictionary);
                    const std::string key = v.items[2].AsString();
                    RecordData(vmCall(dictionary, "GetObject", {key}), types, values);
                }
                if (Items(types) && Items(values))
                    Text = ValuesText(types.AsArray(), values.AsArray());
            }
        }
        // The result is 1 even when the data were not arrays and Text stays empty; any
        // object-model error gives 0.
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

int vmReadElementAttributes(const TVariant& Element, const std::string& AppName, bool UseSideFile,
                            std::string& Text)
{
    // Text is cleared first. Without OLE, and on any platform other than these two, the result is
    // 0.
    Text.clear();
    const TCadLinkState& s = vmState;
    if (!s.UseOle)
        return 0;
    if (s.Platform == cpMicroStation8)
        return MstnAttributes(Element, AppName, UseSideFile, Text);
    if (vmIsAcadOrIcad(s.Platform))
        return AcadAttributes(Element, AppName, Text);
    return 0;
}

int vmReadElementAttributesWithSideFile(const TVariant& Element, const std::string& AppName, std::string& Text)
{
    return vmReadElementAttributes(Element, AppName, true, Text);
}

void vmXDataToText(const std::vector<XDatum>& Data, std::string& Text)
{
    Text.clear();
    bool previousPoint = false;
    for (const XDatum& d : Data) {
        const bool point = d.Type == 1011;
        if (point) {
            // Missing coordinates read as 0.
            const std::vector<double> p = d.Value.AsDoubles();
            Text += (previousPoint ? " " : "") +
                    PointText(p.size() > 0 ? p[0] : 0, p.size() > 1 ? p[1] : 0, p.size() > 2 ? p[2] : 0);
        } else {
            Text += d.Value.AsString();
        }
        previousPoint = point;
    }
}

std::vector<XDatum> vmXDataFromVariant(const TVariant& Data)
{
    std::vector<XDatum> out;
    if (Data.Type() != TVarType::Array)
        return out;
    for (const TVariant& item : Data.AsArray().items) {
        // Entries are [type, value] pairs; shorter entries are skipped.
        const TVarArray& pair = item.AsArray();
        if (pair.items.size() < 2)
            continue;
        out.push_back({pair.items[0].AsInt(), pair.items[1]});
    }
    return out;
}

void vmGetExtendedXdataDictionary(TVariant& Dictionary)
{
    const TVariant dictionaries = vmGet(vmGet(vmState.App, "ActiveDocument"), "Dictionaries");
    try {
        // The dictionary is looked up, added when the lookup throws, and left empty when adding
        // throws too.
        Dictionary = vmCall(dictionaries, "Item", {kDictionary});
    } catch (const std::exception&) {
        try {
            Dictionary = vmCall(dictionaries, "Add", {kDictionary});
        } catch (const std::exception&) {
            Dictionary = TVariant();
        }
    }
}

int vmLineWeightIndex(int LineWeight)
{
    // Codes map to indexes by listed value: 53 gives 4 and 106 gives 6. -1 stays -1, and any
    // unlisted code, such as 13, gives 0.
    switch (LineWeight) {
    case -1: return -1;
    case 18: case 20: return 1;
    case 25: case 30: return 2;
    case 35: case 40: return 3;
    case 50: case 53: case 60: return 4;
    case 70: case 80: return 5;
    case 90: case 100: case 106: return 6;
    case 120: return 7;
    case 140: return 8;
    case 158: return 9;
    case 200: return 14;
    case 211: return 15;
    default: return 0;
    }
}
