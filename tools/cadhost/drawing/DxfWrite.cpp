/*
 * Serialises a TDrawing into DXF text, one group code line followed by one value line per group.
 * TDxfWriter::Write emits the header, every preserved raw section other than HEADER, then BLOCKS,
 * ENTITIES and, except for AC1009 (R12) output, OBJECTS, and ends with EOF. While writing the
 * header it takes the extents from DrawingExtents and a fresh handle seed from a copy of the
 * drawing. For R12 output it leaves out subclass markers, owner handles, lineweights and the
 * OBJECTS section, and writes LWPOLYLINE as POLYLINE with VERTEX entities. All output builds up in
 * one string that Write returns.
 */
#include <cmath>

#include "tools/cadhost/drawing/DrawingIo.h"
#include "tools/cadhost/drawing/EntityGeometry.h"
#include "tools/cadhost/drawing/Json.h"

// Gives every number a decimal point or exponent, so text such as "3" becomes "3.0"; zero,
// negative zero included, is always "0.0".
std::string NumberText(double v)
{
    if (v == 0)
        return "0.0";
    std::string s = JsonNumberText(v);
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

namespace {

// Degrees per radian: the model keeps angles in radians and DXF angle groups hold degrees.
constexpr double kDeg = 180.0 / M_PI;

// Single-use writer: it only appends to out_, so each instance should run Write once.
class TDxfWriter {
public:
    explicit TDxfWriter(const TDrawing& d) : d_(d), r12_(d.dxfVersion == "AC1009") {}

    std::string Write()
    {
        // The header goes first and the raw HEADER section is merged into it, which is why the
        // loop below skips that name.
        Header();
        for (const auto& s : d_.rawSections)
            if (s.name != "HEADER") {
                Section(s.name);
                Raw(s.groups);
                EndSection();
            }
        Section("BLOCKS");
        for (const auto& b : d_.blocks)
            Block(b);
        EndSection();
        Section("ENTITIES");
        for (const auto& e : d_.entities)
            Entity(e, "");
        EndSection();
        // R12 output has no OBJECTS section.
        if (!r12_)
            Objects();
        G(0, "EOF");
        return out_;
    }

private:
    // Every other emitter ends here: code on one line, value on the next.
    void G(int code, const std::string& v)
    {
        out_ += std::to_string(code);
        out_ += '\n';
        out_ += v;
        out_ += '\n';
    }
    void N(int code, double v) { G(code, NumberText(v)); }
    void I(int code, long long v) { G(code, std::to_string(v)); }
    // Writes x, y and z under code, code+10 and code+20; P(10, p) gives groups 10, 20 and 30, and
    // z=false leaves out the z group.
    void P(int code, const TPoint3& p, bool z = true)
    {
        N(code, p.x);
        N(code + 10, p.y);
        if (z)
            N(code + 20, p.z);
    }
    void Raw(const std::vector<TGroup>& gs)
    {
        for (const auto& g : gs)
            G(g.code, g.value);
    }
    void Section(const std::string& name)
    {
        G(0, "SECTION");
        G(2, name);
    }
    void EndSection() { G(0, "ENDSEC"); }
    // Subclass markers (group 100) are written only for output newer than R12.
    void Sub(const char* marker)
    {
        if (!r12_)
            G(100, marker);
    }

    void Header()
    {
        TBox ext = DrawingExtents(d_);
        // The handle seed comes from a copy because d_ is const and NewHandle works on a non-const
        // drawing.
        TDrawing copy = d_;
        std::string seed = copy.NewHandle();
        const TRawSection* raw = nullptr;
        for (const auto& s : d_.rawSections)
            if (s.name == "HEADER")
                raw = &s;
        Section("HEADER");
        bool haveSeed = false, haveVer = false;
        if (raw) {
            for (size_t i = 0; i < raw->groups.size(); ++i) {
                const TGroup& g = raw->groups[i];
                G(g.code, g.value);
                if (g.code != 9)
                    continue;
                // The raw value after $HANDSEED is replaced by the fresh seed; ++i skips the old
                // value group.
                if (g.value == "$HANDSEED" && i + 1 < raw->groups.size()) {
                    G(5, seed);
                    ++i;
                    haveSeed = true;
                } else if ((g.value == "$EXTMIN" || g.value == "$EXTMAX") && ext.valid) {
                    P(10, g.value == "$EXTMIN" ? ext.min : ext.max);
                    while (i + 1 < raw->groups.size() && raw->groups[i + 1].code != 9)
                        ++i;
                } else if (g.value == "$ACADVER") {
                    haveVer = true;
                }
            }
        }
        // Variables missing from the raw header are added, with $ACADVER falling back to AC1015
        // when the drawing names no version.
        if (!haveVer) {
            G(9, "$ACADVER");
            G(1, d_.dxfVersion.empty() ? "AC1015" : d_.dxfVersion);
        }
        if (!haveSeed) {
            G(9, "$HANDSEED");
            G(5, seed);
        }
        EndSection();
    }

    // Each application's values follow its 1001 name. Point codes expand to three groups (v.code,
    // +10, +20), and integer codes come from the stored real rounded to the nearest integer.
    void XData(const TEntity& e)
    {
        for (const auto& x : e.xdata) {
            G(1001, x.app);
            for (const auto& v : x.values) {
                if (IsXPointCode(v.code)) {
                    N(v.code, v.point.x);
                    N(v.code + 10, v.point.y);
                    N(v.code + 20, v.point.z);
                } else if (IsXRealCode(v.code)) {
                    N(v.code, v.real);
                } else if (IsXIntCode(v.code)) {
                    I(v.code, std::llround(v.real));
                } else {
                    G(v.code, v.text);
                }
            }
        }
    }

    // Writes the common entity groups. Handle, owner, linetype, colour and lineweight are written
    // only when set, and an entity with colour 256 or lineweight -1 gets no such group.
    void Head(const TEntity& e, const std::string& type, const std::string& handle, const std::string& owner)
    {
        G(0, type);
        if (!handle.empty())
            G(5, handle);
        if (!r12_ && !owner.empty())
            G(330, owner);
        Sub("AcDbEntity");
        if (e.paperSpace)
            I(67, 1);
        G(8, e.layer);
        if (!e.linetype.empty())
            G(6, e.linetype);
        if (e.color != 256)
            I(62, e.color);
        if (!r12_ && e.lineweight != -1)
            I(370, e.lineweight);
    }

    // Shared by TEXT and ATTRIB. Only the trailing subclass and the vertical alignment code
    // differ: 74 for an attribute, 73 for text.
    void Text(const TEntity& e, bool attrib)
    {
        Sub("AcDbText");
        P(10, e.points.size() > 0 ? e.points[0] : TPoint3{});
        N(40, e.height);
        G(1, e.text);
        if (e.rotation != 0)
            N(50, e.rotation * kDeg);
        if (e.widthFactor != 1)
            N(41, e.widthFactor);
        if (e.halign != 0)
            I(72, e.halign);
        // The second point goes out only when an alignment is set or the point is not (0, 0),
        // matching the (0, 0) "unset" rule used when mapping text.
        if (e.points.size() > 1 && (e.halign != 0 || e.valign != 0 || e.points[1].x != 0 || e.points[1].y != 0))
            P(11, e.points[1]);
        if (attrib) {
            Sub("AcDbAttribute");
            G(2, e.name);
            if (e.valign != 0)
                I(74, e.valign);
        } else {
            Sub("AcDbText");
            if (e.valign != 0)
                I(73, e.valign);
        }
    }

    // An MTEXT's groups as read; its embedded object's direction (10) and
    // insertion point (11) are the text's own, as the real program saves them.
    void MTextExtra(const TEntity& e)
    {
        // The default direction comes from the rotation, and groups 11/21/31 before the embedded
        // object override it.
        TPoint3 direction{std::cos(e.rotation), std::sin(e.rotation), 0};
        bool embedded = false;
        for (const auto& g : e.extra) {
            if (g.code == 101)
                embedded = true;
            if (!embedded && (g.code == 11 || g.code == 21 || g.code == 31)) {
                double v = 0;
                if (ParseNumber(g.value, v))
                    (g.code == 11 ? direction.x : g.code == 21 ? direction.y : direction.z) = v;
            }
            // For codes like 10 or 21, axis is the coordinate index: 21 gives axis 2 and %10 == 1,
            // so the value written is points[0].y. Codes whose axis falls outside 1 to 3, such as
            // 40, are copied as read.
            const int axis = g.code % 10 == 0 || g.code % 10 == 1 ? g.code / 10 : 0;
            if (embedded && (axis >= 1 && axis <= 3) && (g.code % 10 <= 1)) {
                const TPoint3& p = g.code % 10 == 0 ? direction : e.points[0];
                N(g.code, axis == 1 ? p.x : axis == 2 ? p.y : p.z);
            } else {
                G(g.code, g.value);
            }
        }
    }

    void Entity(const TEntity& e, const std::string& owner)
    {
        const std::string& t = e.type;
        // R12 has no lightweight polylines, so LWPOLYLINE goes out as a POLYLINE header with
        // VERTEX children written further down.
        bool lwAsPoly = r12_ && t == "LWPOLYLINE";
        Head(e, lwAsPoly ? "POLYLINE" : t, e.handle, owner);
        if (t == "LINE") {
            Sub("AcDbLine");
            P(10, e.points[0]);
            P(11, e.points[1]);
        } else if (t == "POINT") {
            Sub("AcDbPoint");
            P(10, e.points[0]);
        } else if (t == "CIRCLE" || t == "ARC") {
            Sub("AcDbCircle");
            P(10, e.points[0]);
            N(40, e.radius);
            if (t == "ARC") {
                Sub("AcDbArc");
                N(50, e.startAngle * kDeg);
                N(51, e.endAngle * kDeg);
            }
        } else if (t == "LWPOLYLINE" && !lwAsPoly) {
            Sub("AcDbPolyline");
            // The vertex count (90) precedes the vertices. The elevation (38) comes from the first
            // point's z, and the vertices carry only x and y.
            I(90, static_cast<long long>(e.points.size()));
            I(70, e.flags);
            double z = e.points.empty() ? 0 : e.points[0].z;
            if (z != 0)
                N(38, z);
            for (size_t i = 0; i < e.points.size(); ++i) {
                P(10, e.points[i], false);
                if (i < e.bulges.size() && e.bulges[i] != 0)
                    N(42, e.bulges[i]);
            }
        } else if (t == "POLYLINE" || lwAsPoly) {
            Sub(e.Is3dPolyline() ? "AcDb3dPolyline" : "AcDb2dPolyline");
            // Group 66 = 1 announces that VERTEX entities and a SEQEND follow.
            I(66, 1);
            if (e.polylineBase)
                P(10, *e.polylineBase);
            else
                P(10, TPoint3{0, 0, e.Is3dPolyline() || e.points.empty() ? 0 : e.points[0].z});
            I(70, e.flags);
        } else if (t == "TEXT") {
            Text(e, false);
        } else if (t == "MTEXT") {
            Sub("AcDbMText");
            P(10, e.points[0]);
            N(40, e.height);
            if (e.halign != 0)
                I(71, e.halign);
            // Text chunks of at most 250 characters, the last one in group 1.
            std::string rest = e.text;
            // For example 600 characters become two 250-character group 3 chunks and a final
            // 100-character group 1.
            while (rest.size() > 250) {
                G(3, rest.substr(0, 250));
                rest.erase(0, 250);
            }
            G(1, rest);
            if (e.rotation != 0)
                N(50, e.rotation * kDeg);
        } else if (t == "INSERT") {
            Sub("AcDbBlockReference");
            // 66 is written only when ATTRIB entities and a SEQEND follow this INSERT.
            if (!e.attribs.empty())
                I(66, 1);
            G(2, e.name);
            P(10, e.points[0]);
            if (e.scale.x != 1) N(41, e.scale.x);
            if (e.scale.y != 1) N(42, e.scale.y);
            if (e.scale.z != 1) N(43, e.scale.z);
            if (e.rotation != 0)
                N(50, e.rotation * kDeg);
        } else if (t == "IMAGE") {
            Sub("AcDbRasterImage");
            P(10, e.points[0]);
            P(11, e.uVector);
            P(12, e.vVector);
            N(13, e.imageWidth);
            N(23, e.imageHeight);
        } else if (t == "ATTRIB") {
            Text(e, true);
        }
        // Raw extra groups come after the modelled ones, with MTEXT's passing through MTextExtra,
        // then XDATA, and only then the child entities.
        if (t == "MTEXT")
            MTextExtra(e);
        else
            Raw(e.extra);
        XData(e);
        if (t == "POLYLINE" || lwAsPoly) {
            for (size_t i = 0; i < e.points.size(); ++i) {
                // A vertex without a stored handle gets none. Its owner is the polyline's handle,
                // and only layer and paper space are taken from the parent.
                std::string vh = i < e.vertexHandles.size() ? e.vertexHandles[i] : "";
                TEntity v;
                v.layer = e.layer;
                v.paperSpace = e.paperSpace;
                Head(v, "VERTEX", vh, e.handle);
                Sub("AcDbVertex");
                Sub(e.Is3dPolyline() ? "AcDb3dPolylineVertex" : "AcDb2dVertex");
                P(10, e.points[i]);
                if (i < e.bulges.size() && e.bulges[i] != 0)
                    N(42, e.bulges[i]);
                // Group 70 = 32 is written on each vertex of a 3D polyline.
                if (e.Is3dPolyline())
                    I(70, 32);
            }
            TEntity s;
            s.layer = e.layer;
            s.paperSpace = e.paperSpace;
            Head(s, "SEQEND", e.seqendHandle, e.handle);
        } else if (t == "INSERT" && !e.attribs.empty()) {
            // Attributes are written as full entities owned by the INSERT, followed by a SEQEND.
            for (const auto& a : e.attribs)
                Entity(a, e.handle);
            TEntity s;
            s.layer = e.layer;
            s.paperSpace = e.paperSpace;
            Head(s, "SEQEND", e.seqendHandle, e.handle);
        }
    }

    // Writes the BLOCK record with the name in both 2 and 3 and the xref path in 1, then the
    // block's entities with no owner, then ENDBLK with its own handle.
    void Block(const TBlock& b)
    {
        G(0, "BLOCK");
        if (!b.handle.empty())
            G(5, b.handle);
        Sub("AcDbEntity");
        G(8, b.layer);
        Sub("AcDbBlockBegin");
        G(2, b.name);
        I(70, b.flags);
        P(10, b.base);
        G(3, b.name);
        G(1, b.xrefPath);
        for (const auto& e : b.entities)
            Entity(e, "");
        G(0, "ENDBLK");
        if (!b.endHandle.empty())
            G(5, b.endHandle);
        Sub("AcDbEntity");
        G(8, b.layer);
        Sub("AcDbBlockEnd");
    }

    // Picks the value field by code range: 10–19 points over three groups, 40–59 and 140–149
    // reals, 60–99 and 160–289 integers rounded from the real (2.6 becomes 3), anything else text.
    void XRecordValue(const TXValue& v)
    {
        int c = v.code;
        if (c >= 10 && c < 20) {
            N(c, v.point.x);
            N(c + 10, v.point.y);
            N(c + 20, v.point.z);
        } else if ((c >= 40 && c < 60) || (c >= 140 && c < 150)) {
            N(c, v.real);
        } else if ((c >= 60 && c < 100) || (c >= 160 && c < 290)) {
            I(c, std::llround(v.real));
        } else {
            G(c, v.text);
        }
    }

    void Objects()
    {
        // When there are no dictionaries, no raw objects and no root handle, no OBJECTS section is
        // written.
        if (d_.dictionaries.empty() && d_.rawObjects.empty() && d_.rootDictionaryHandle.empty())
            return;
        TDrawing copy = d_;
        Section("OBJECTS");
        std::string root = d_.rootDictionaryHandle.empty() ? "C" : d_.rootDictionaryHandle;
        G(0, "DICTIONARY");
        // Stored root groups replace the default marker but never their 0 and 5 groups, because
        // the type and handle are written here.
        if (d_.rootDictionaryGroups.empty()) {
            G(5, root);
            G(100, "AcDbDictionary");
        } else {
            G(5, root);
            for (const auto& g : d_.rootDictionaryGroups)
                if (g.code != 0 && g.code != 5)
                    G(g.code, g.value);
        }
        // The root lists every named dictionary before the dictionaries themselves follow, each
        // owned (330) by the root.
        for (const auto& [name, dict] : d_.dictionaries) {
            G(3, name);
            G(350, dict.handle);
        }
        for (const auto& [name, dict] : d_.dictionaries) {
            G(0, "DICTIONARY");
            G(5, dict.handle);
            G(330, root);
            G(100, "AcDbDictionary");
            for (const auto& [key, rec] : dict.records) {
                G(3, key);
                G(350, rec.handle);
            }
            // Each dictionary's XRECORDs come after all its entries and are owned by that
            // dictionary.
            for (const auto& [key, rec] : dict.records) {
                G(0, "XRECORD");
                G(5, rec.handle);
                G(330, dict.handle);
                G(100, "AcDbXrecord");
                I(280, 1);
                for (const auto& v : rec.data)
                    XRecordValue(v);
            }
        }
        // Raw objects are appended after the generated dictionaries, unchanged.
        Raw(d_.rawObjects);
        EndSection();
    }

    const TDrawing& d_;
    bool r12_;
    std::string out_;
};

} // namespace

// Builds a fresh writer per call, so no state is carried between drawings.
std::string WriteDxfText(const TDrawing& d)
{
    return TDxfWriter(d).Write();
}
