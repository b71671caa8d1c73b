/*
 * Reads ASCII DXF text into a TDrawing. The constructor splits the text into lines and pairs them
 * into groups; Read walks the sections, hands ENTITIES, BLOCKS and OBJECTS to their readers and
 * keeps the others raw, taking $ACADVER and $HANDSEED from HEADER. Entity turns one record into a
 * TEntity: Common takes the groups shared by all types and the extended data, type-specific groups
 * fill fields, degrees become radians, and unmodelled groups go to extra in file order.
 * ReadEntities joins POLYLINE records with their VERTEX and SEQEND and INSERT records with their
 * ATTRIB and SEQEND. Each fault throws EDrawingError.
 */
#include <cmath>
#include <charconv>

#include "tools/cadhost/drawing/DrawingIo.h"

namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

std::string StripCr(std::string s)
{
    // Only one trailing CR goes, so CRLF files split like LF files.
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

// DXF holds angles in degrees and the model radians: 90 * kDeg = π/2.
constexpr double kDeg = M_PI / 180.0;

class TDxfReader {
public:
    explicit TDxfReader(const std::string& text)
    {
        size_t p = 0;
        std::vector<std::string> lines;
        // A last line without a newline is kept when not empty; a text ending in a newline adds no
        // empty line.
        while (p <= text.size()) {
            size_t n = text.find('\n', p);
            if (n == std::string::npos) {
                if (p < text.size())
                    lines.push_back(StripCr(text.substr(p)));
                break;
            }
            lines.push_back(StripCr(text.substr(p, n - p)));
            p = n + 1;
        }
        // An odd count passes only when the last line is blank; the pairing loop then drops it.
        if (lines.size() % 2 != 0 && !Trim(lines.back()).empty())
            throw EDrawingError("DXF: odd number of lines (a group code without its value)");
        for (size_t i = 0; i + 1 < lines.size(); i += 2) {
            long long code = 0;
            // Any whole number passes ParseInt, so "10.0" reads as code 10; the error names the
            // 1-based line.
            if (!ParseInt(Trim(lines[i]), code))
                throw EDrawingError("DXF: line " + std::to_string(i + 1) + " is not a group code: \"" +
                                    lines[i].substr(0, 40) + "\"");
            // The value line is kept as read, only its trailing CR gone.
            groups_.push_back({static_cast<int>(code), lines[i + 1]});
        }
    }

    TDrawing Read()
    {
        bool eof = false;
        while (p_ < groups_.size()) {
            const TGroup& g = groups_[p_];
            // The file must be SECTION records until EOF; groups after EOF are never read.
            if (g.code == 0 && Trim(g.value) == "EOF") {
                eof = true;
                break;
            }
            if (g.code != 0 || Trim(g.value) != "SECTION")
                throw EDrawingError("DXF: expected SECTION at group " + std::to_string(p_ + 1));
            ++p_;
            if (p_ >= groups_.size() || groups_[p_].code != 2)
                throw EDrawingError("DXF: section without a name");
            std::string name = Trim(groups_[p_].value);
            ++p_;
            size_t end = p_;
            // The body runs to the first ENDSEC, with no regard to nesting.
            while (end < groups_.size() && !(groups_[end].code == 0 && Trim(groups_[end].value) == "ENDSEC"))
                ++end;
            if (end >= groups_.size())
                throw EDrawingError("DXF: section " + name + " without ENDSEC");
            std::vector<TGroup> body(groups_.begin() + static_cast<long>(p_), groups_.begin() + static_cast<long>(end));
            p_ = end + 1;
            if (name == "ENTITIES") {
                ReadEntities(body, d_.entities);
                // Puts paper space after model space, as TDrawing::entities requires.
                d_.SortSpaces();
            }
            else if (name == "BLOCKS")
                ReadBlocks(body);
            else if (name == "OBJECTS")
                ReadObjects(body);
            else {
                // HEADER is both read and kept raw, so it is written back as it came.
                if (name == "HEADER")
                    ReadHeader(body);
                d_.rawSections.push_back({name, body});
            }
        }
        if (!eof)
            throw EDrawingError("DXF: no EOF record (the file is cut short)");
        // Runs after every handle in the file has been noted, so the handles it gives are above
        // all of them, $HANDSEED included.
        d_.AssignMissingHandles();
        return std::move(d_);
    }

private:
    void ReadHeader(const std::vector<TGroup>& body)
    {
        // A variable's name is in group 9 and only the group right after it is read as its value.
        for (size_t i = 0; i + 1 < body.size(); ++i) {
            if (body[i].code != 9)
                continue;
            std::string var = Trim(body[i].value);
            if (var == "$ACADVER")
                d_.dxfVersion = Trim(body[i + 1].value);
            if (var == "$HANDSEED")
                d_.NoteHandle(Trim(body[i + 1].value));
        }
    }

    static double Num(const TGroup& g)
    {
        double v = 0;
        // A value that is no number throws, naming the group code.
        if (!ParseNumber(Trim(g.value), v))
            throw EDrawingError("DXF: group " + std::to_string(g.code) + " holds no number: \"" +
                                g.value.substr(0, 40) + "\"");
        return v;
    }
    // Rounds to the nearest integer: "1.6" gives 2.
    static int Int(const TGroup& g) { return static_cast<int>(std::lround(Num(g))); }

    // Splits a section body into records that each start with a group 0.
    static std::vector<std::vector<TGroup>> Records(const std::vector<TGroup>& body)
    {
        std::vector<std::vector<TGroup>> out;
        for (const auto& g : body) {
            // Each group 0 starts a record; a group before the first one throws.
            if (g.code == 0)
                out.emplace_back();
            if (out.empty())
                throw EDrawingError("DXF: section data before its first record");
            out.back().push_back(g);
        }
        return out;
    }

    // Common groups and extended data; returns false for a group left to the caller.
    bool Common(TEntity& e, const TGroup& g, std::string& xapp)
    {
        if (g.code >= 1000) {
            // Group 1001 opens an application's list; each later value goes to the last list
            // opened.
            if (g.code == 1001) {
                xapp = g.value;
                e.xdata.push_back({g.value, {}});
                return true;
            }
            if (e.xdata.empty())
                throw EDrawingError("DXF: extended data without an application name");
            TXValue v;
            v.code = g.code;
            // Codes 1010-1013 start a point with its x; 1020-1023 and 1030-1033 then set y and z
            // of the value before them, and with no value before them they are kept as text.
            if (IsXPointCode(g.code))
                v.point.x = Num(g);
            else if (IsXRealCode(g.code) || IsXIntCode(g.code))
                v.real = Num(g);
            else if (g.code >= 1020 && g.code <= 1023 && !e.xdata.back().values.empty()) {
                e.xdata.back().values.back().point.y = Num(g);
                return true;
            } else if (g.code >= 1030 && g.code <= 1033 && !e.xdata.back().values.empty()) {
                e.xdata.back().values.back().point.z = Num(g);
                return true;
            } else
                v.text = g.value;
            e.xdata.back().values.push_back(v);
            return true;
        }
        // Once any 1001 is read, a code below 1000 throws: extended data must end the record.
        if (!xapp.empty())
            throw EDrawingError("DXF: group " + std::to_string(g.code) + " after the extended data");
        switch (g.code) {
        // Group 0 is the record's type, already taken from rec[0].
        case 0: return true;
        // The handle is trimmed and noted so new handles stay above it.
        case 5: e.handle = Trim(g.value); d_.NoteHandle(e.handle); return true;
        case 8: e.layer = g.value; return true;
        case 62: e.color = Int(g); return true;
        case 6: e.linetype = g.value; return true;
        case 370: e.lineweight = Int(g); return true;
        // Only a value that rounds to 1 puts the entity in paper space.
        case 67: e.paperSpace = Int(g) == 1; return true;
        case 100: return true;  // subclass markers: written anew
        case 330: return true;  // owner: the model's structure says it
        default: return false;
        }
    }

    static void SetCoord(TPoint3& p, int code, double v)
    {
        // The tens digit picks the axis: 21 gives 2, y; 30 gives z; any digit other than 1 and 2
        // gives z. INSERT scales pass (c - 40) * 10, so 42 becomes 20, y.
        int axis = code / 10 % 10;  // 1x: x, 2x: y, 3x: z
        if (axis == 1) p.x = v;
        else if (axis == 2) p.y = v;
        else p.z = v;
    }

    TEntity Entity(const std::vector<TGroup>& rec)
    {
        TEntity e;
        e.type = Trim(rec[0].value);
        std::string xapp;
        // VERTEX is parsed as known so ReadEntities can take its point, bulge and handle.
        bool known = e.IsKnownType() || e.type == "VERTEX";
        double elevation = 0;
        bool hasElevation = false;
        std::string mtext;
        bool mtextSeen = false;
        // From group 101 on, every code below 1000 goes to extra raw, skipping Common, while
        // extended data is still parsed.
        bool embedded = false;  // MTEXT's embedded object, from group 101 on: kept as read
        for (size_t i = 1; i < rec.size(); ++i) {
            const TGroup& g = rec[i];
            if (e.type == "MTEXT" && g.code == 101)
                embedded = true;
            if (embedded && g.code < 1000) {
                e.extra.push_back(g);
                continue;
            }
            if (Common(e, g, xapp))
                continue;
            // For an unknown type every group Common does not take goes to extra.
            if (!known) {
                e.extra.push_back(g);
                continue;
            }
            const std::string& t = e.type;
            int c = g.code;
            bool used = true;
            if (t == "LWPOLYLINE") {
                // Each group 10 starts a vertex with bulge 0; 20 and 42 then set the last vertex's
                // y and bulge; 38 is applied after the loop; 90 is dropped.
                if (c == 10) { e.points.push_back({Num(g), 0, 0}); e.bulges.push_back(0); }
                else if (c == 20 && !e.points.empty()) e.points.back().y = Num(g);
                else if (c == 42 && !e.bulges.empty()) e.bulges.back() = Num(g);
                else if (c == 38) { elevation = Num(g); hasElevation = true; }
                else if (c == 70) e.flags = Int(g);
                else if (c == 90) {}
                else used = false;
            } else if (t == "POLYLINE") {
                // Groups 10/20/30 fill polylineBase, made on the first of them; 66 is dropped.
                if (c == 70) e.flags = Int(g);
                else if (c == 10 || c == 20 || c == 30) {
                    if (!e.polylineBase) e.polylineBase.emplace();
                    SetCoord(*e.polylineBase, c, Num(g));
                } else if (c == 66) {}
                else used = false;
            } else if (t == "VERTEX") {
                // A VERTEX holds one point, one bulge and flags; a 42 replaces any earlier bulge.
                if (c == 10 || c == 20 || c == 30) {
                    if (e.points.empty()) e.points.push_back({});
                    SetCoord(e.points[0], c, Num(g));
                } else if (c == 42) e.bulges = {Num(g)};
                else if (c == 70) e.flags = Int(g);
                else used = false;
            } else if ((c >= 10 && c <= 13) || (c >= 20 && c <= 23) || (c >= 30 && c <= 33)) {
                // The code's last digit picks the point. For IMAGE, 1x is the u vector, 2x the v
                // vector, 13 and 23 width and height, 33 dropped. MTEXT keeps its 11/21/31
                // direction in extra.
                int idx = c % 10;
                if (t == "IMAGE" && idx == 1) SetCoord(e.uVector, c, Num(g));
                else if (t == "IMAGE" && idx == 2) SetCoord(e.vVector, c, Num(g));
                else if (t == "IMAGE" && idx == 3) {
                    if (c == 13) e.imageWidth = Num(g);
                    else if (c == 23) e.imageHeight = Num(g);
                } else if (t == "MTEXT" && idx == 1) used = false;  // direction vector
                else if (idx <= 1 && !(idx == 1 && (t == "POINT" || t == "CIRCLE" || t == "ARC" || t == "INSERT"))) {
                    // Resized first, so an 11 read before any 10 still lands in points[1].
                    if (e.points.size() <= static_cast<size_t>(idx)) e.points.resize(idx + 1);
                    SetCoord(e.points[idx], c, Num(g));
                } else used = false;
            } else if (c == 40 && (t == "CIRCLE" || t == "ARC")) e.radius = Num(g);
            else if (c == 40 && (t == "TEXT" || t == "MTEXT" || t == "ATTRIB")) e.height = Num(g);
            else if (c == 50 && t == "ARC") e.startAngle = Num(g) * kDeg;
            else if (c == 51 && t == "ARC") e.endAngle = Num(g) * kDeg;
            else if (c == 50 && (t == "TEXT" || t == "MTEXT" || t == "ATTRIB" || t == "INSERT")) e.rotation = Num(g) * kDeg;
            else if (c == 41 && (t == "TEXT" || t == "ATTRIB")) e.widthFactor = Num(g);
            else if (c >= 41 && c <= 43 && t == "INSERT") SetCoord(e.scale, (c - 40) * 10, Num(g));
            else if (c == 72 && (t == "TEXT" || t == "ATTRIB")) e.halign = Int(g);
            else if (c == 73 && t == "TEXT") e.valign = Int(g);
            else if (c == 74 && t == "ATTRIB") e.valign = Int(g);
            else if (c == 71 && t == "MTEXT") e.halign = Int(g);
            else if (c == 1 && (t == "TEXT" || t == "ATTRIB")) e.text = g.value;
            else if ((c == 1 || c == 3) && t == "MTEXT") { mtext += g.value; mtextSeen = true; }
            else if (c == 2 && (t == "INSERT" || t == "ATTRIB")) e.name = g.value;
            else if (c == 66 && t == "INSERT") {}
            else used = false;
            if (!used)
                e.extra.push_back(g);
        }
        if (mtextSeen)
            e.text = mtext;
        if (hasElevation)
            for (auto& p : e.points)
                p.z = elevation;
        if (e.type == "TEXT" || e.type == "ATTRIB")
            e.points.resize(2);
        if (e.points.empty() && (e.IsKnownType() || e.type == "VERTEX") && e.type != "LWPOLYLINE" && e.type != "POLYLINE")
            e.points.resize(e.type == "LINE" ? 2 : 1);
        if (e.type == "LINE")
            e.points.resize(2);
        return e;
    }

    void ReadEntities(const std::vector<TGroup>& body, std::vector<TEntity>& out)
    {
        auto recs = Records(body);
        for (size_t i = 0; i < recs.size(); ++i) {
            TEntity e = Entity(recs[i]);
            // These types are accepted only right after their owner; met on their own they throw.
            if (e.type == "VERTEX" || e.type == "SEQEND" || e.type == "ATTRIB") {
                throw EDrawingError("DXF: " + e.type + " without its owner (handle " + e.handle + ")");
            }
            if (e.type == "POLYLINE") {
                // Takes the following VERTEX records up to the SEQEND; any other type before it
                // throws. When the body ends first, the polyline keeps the vertices read.
                while (i + 1 < recs.size()) {
                    TEntity v = Entity(recs[i + 1]);
                    if (v.type == "VERTEX") {
                        // A VERTEX without coordinates gives the origin and without a 42 bulge 0.
                        e.points.push_back(v.points.empty() ? TPoint3{} : v.points[0]);
                        e.bulges.push_back(v.bulges.empty() ? 0 : v.bulges[0]);
                        e.vertexHandles.push_back(v.handle);
                        ++i;
                    } else if (v.type == "SEQEND") {
                        e.seqendHandle = v.handle;
                        ++i;
                        break;
                    } else {
                        throw EDrawingError("DXF: POLYLINE " + e.handle + " without SEQEND");
                    }
                }
            } else if (e.type == "INSERT") {
                bool follow = false;
                // Attributes follow only when group 66 reads exactly "1"; otherwise ATTRIB records
                // after it throw in the main loop.
                for (const auto& g : recs[i])
                    if (g.code == 66 && Trim(g.value) == "1")
                        follow = true;
                // Each record read here is consumed, and any type other than ATTRIB or SEQEND
                // throws.
                while (follow && i + 1 < recs.size()) {
                    TEntity a = Entity(recs[i + 1]);
                    ++i;
                    if (a.type == "ATTRIB") {
                        e.attribs.push_back(a);
                    } else if (a.type == "SEQEND") {
                        e.seqendHandle = a.handle;
                        break;
                    } else {
                        throw EDrawingError("DXF: INSERT " + e.handle + " attributes without SEQEND");
                    }
                }
            }
            out.push_back(std::move(e));
        }
    }

    void ReadBlocks(const std::vector<TGroup>& body)
    {
        size_t i = 0;
        while (i < body.size()) {
            // Each block is a BLOCK record, its entities, then ENDBLK; anything else where a BLOCK
            // should start throws.
            if (body[i].code != 0 || Trim(body[i].value) != "BLOCK")
                throw EDrawingError("DXF: expected BLOCK in the BLOCKS section");
            TBlock b;
            ++i;
            // The header groups run to the next group 0, where the block's entities begin.
            for (; i < body.size() && body[i].code != 0; ++i) {
                const TGroup& g = body[i];
                switch (g.code) {
                case 2: b.name = g.value; break;
                case 5: b.handle = Trim(g.value); d_.NoteHandle(b.handle); break;
                case 8: b.layer = g.value; break;
                case 70: b.flags = Int(g); break;
                case 1: b.xrefPath = g.value; break;
                case 10: b.base.x = Num(g); break;
                case 20: b.base.y = Num(g); break;
                case 30: b.base.z = Num(g); break;
                default: break;
                }
            }
            size_t start = i;
            while (i < body.size() && !(body[i].code == 0 && Trim(body[i].value) == "ENDBLK"))
                ++i;
            if (i >= body.size())
                throw EDrawingError("DXF: block " + b.name + " without ENDBLK");
            // The block's entities go through ReadEntities, so polylines and inserts join their
            // sub-records as in ENTITIES; they are not sorted by space.
            ReadEntities(std::vector<TGroup>(body.begin() + static_cast<long>(start), body.begin() + static_cast<long>(i)), b.entities);
            // Of ENDBLK's own groups only the handle is kept.
            for (++i; i < body.size() && body[i].code != 0; ++i)
                if (body[i].code == 5) {
                    b.endHandle = Trim(body[i].value);
                    d_.NoteHandle(b.endHandle);
                }
            d_.blocks.push_back(std::move(b));
        }
    }

    static std::string Value(const std::vector<TGroup>& rec, int code)
    {
        // The first group of that code, trimmed; "" when there is none.
        for (const auto& g : rec)
            if (g.code == code)
                return Trim(g.value);
        return "";
    }

    void ReadObjects(const std::vector<TGroup>& body)
    {
        auto recs = Records(body);
        std::map<std::string, size_t> byHandle;
        for (size_t i = 0; i < recs.size(); ++i) {
            // Handles map to record indexes; a duplicate handle keeps its last record and records
            // without a handle share the key "".
            std::string h = Value(recs[i], 5);
            d_.NoteHandle(h);
            byHandle[h] = i;
        }
        std::vector<bool> modelled(recs.size(), false);
        // The first object is taken as the root only when it is a DICTIONARY.
        if (!recs.empty() && Trim(recs[0][0].value) == "DICTIONARY") {
            d_.rootDictionaryHandle = Value(recs[0], 5);
            modelled[0] = true;
            const auto& root = recs[0];
            for (size_t k = 0; k < root.size(); ++k) {
                const TGroup& g = root[k];
                // An entry is a group 3 name followed by a 350 or 360 handle; groups that are no
                // entry are kept in order.
                bool entry = g.code == 3 && k + 1 < root.size() && (root[k + 1].code == 350 || root[k + 1].code == 360);
                if (!entry) {
                    d_.rootDictionaryGroups.push_back(g);
                    continue;
                }
                std::string target = Trim(root[k + 1].value);
                auto it = byHandle.find(target);
                // An entry that names a dictionary ModelDictionary accepts is dropped from the
                // root's groups; any other entry is kept with both of its groups.
                if (it != byHandle.end() && ModelDictionary(recs, byHandle, it->second, g.value, modelled)) {
                    ++k;
                    continue;
                }
                d_.rootDictionaryGroups.push_back(g);
                d_.rootDictionaryGroups.push_back(root[k + 1]);
                ++k;
            }
        }
        // Records not modelled go to rawObjects in file order.
        for (size_t i = 0; i < recs.size(); ++i)
            if (!modelled[i])
                d_.rawObjects.insert(d_.rawObjects.end(), recs[i].begin(), recs[i].end());
        // Raster files by their definition objects.
        auto fileOf = [&](TEntity& e) {
            if (e.type != "IMAGE")
                return;
            for (const auto& g : e.extra)
                if (g.code == 340) {
                    auto it = byHandle.find(Trim(g.value));
                    if (it != byHandle.end())
                        e.name = Value(recs[it->second], 1);
                }
        };
        for (auto& e : d_.entities)
            fileOf(e);
    }

    // A dictionary whose entries are all extended-data records becomes a
    // modelled dictionary.
    bool ModelDictionary(const std::vector<std::vector<TGroup>>& recs, const std::map<std::string, size_t>& byHandle,
                         size_t index, const std::string& name, std::vector<bool>& modelled)
    {
        const auto& rec = recs[index];
        // A target that is no DICTIONARY, or any entry naming an unknown handle or a non-XRECORD,
        // fails the whole dictionary before anything is marked modelled.
        if (Trim(rec[0].value) != "DICTIONARY")
            return false;
        TDictionary dict;
        dict.handle = Value(rec, 5);
        std::vector<size_t> used;
        for (size_t k = 0; k + 1 < rec.size(); ++k) {
            if (rec[k].code != 3)
                continue;
            auto it = byHandle.find(Trim(rec[k + 1].value));
            if (it == byHandle.end() || Trim(recs[it->second][0].value) != "XRECORD")
                return false;
            TXRecord r;
            r.handle = Trim(rec[k + 1].value);
            bool data = false, flag = false;
            for (const auto& g : recs[it->second]) {
                // Data starts after the AcDbXrecord marker, and a 280 right after the marker is
                // skipped.
                if (g.code == 100 && Trim(g.value) == "AcDbXrecord") {
                    data = flag = true;
                    continue;
                }
                if (flag && g.code == 280) {  // the cloning flag before the data
                    flag = false;
                    continue;
                }
                flag = false;
                if (!data)
                    continue;
                TXValue v;
                v.code = g.code;
                // Codes 10-19 start a point and 20-39 set y or z of the last value, so 10, 20, 30
                // give one point; 40-99 and 140-289 are reals; every other code, or a 20-39 with
                // no value before it, is text.
                if (g.code >= 10 && g.code < 20) { v.point.x = Num(g); r.data.push_back(v); }
                else if (g.code >= 20 && g.code < 40 && !r.data.empty()) SetCoord(r.data.back().point, g.code, Num(g));
                else if ((g.code >= 40 && g.code < 60) || (g.code >= 60 && g.code < 100) || (g.code >= 140 && g.code < 290)) { v.real = Num(g); r.data.push_back(v); }
                else { v.text = g.value; r.data.push_back(v); }
            }
            // The entry name is the key as written, untrimmed; a repeated name keeps the last
            // record.
            dict.records[rec[k].value] = r;
            used.push_back(it->second);
        }
        modelled[index] = true;
        for (size_t u : used)
            modelled[u] = true;
        // Keyed by the root's entry name; a later entry of the same name replaces the dictionary.
        d_.dictionaries[name] = dict;
        return true;
    }

    std::vector<TGroup> groups_;
    size_t p_ = 0;
    TDrawing d_;
};

} // namespace

bool ParseNumber(const std::string& text, double& v)
{
    std::string t = text;
    size_t b = 0;
    // Skips leading spaces and tabs and one '+', and trailing spaces, tabs and CR, since
    // from_chars takes neither.
    while (b < t.size() && (t[b] == ' ' || t[b] == '\t'))
        ++b;
    if (b < t.size() && t[b] == '+')
        ++b;
    size_t e = t.size();
    while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\r'))
        --e;
    if (b >= e)
        return false;
    // from_chars ignores the locale; the whole rest must be consumed: "1.5 " reads 1.5, "1.5x" and
    // "" give false.
    auto r = std::from_chars(t.data() + b, t.data() + e, v);
    return r.ec == std::errc() && r.ptr == t.data() + e;
}

bool ParseInt(const std::string& text, long long& v)
{
    double d = 0;
    // The value must be whole and at most 9e15 in size, so the conversion is exact: "12.0" and
    // "1e3" pass, "1.5" fails.
    if (!ParseNumber(text, d) || d != std::floor(d) || std::fabs(d) > 9e15)
        return false;
    v = static_cast<long long>(d);
    return true;
}

TDrawing ReadDxfText(const std::string& text)
{
    // Text holding a NUL byte or starting with the binary DXF sentinel is refused before any
    // parsing.
    if (text.find('\0') != std::string::npos || text.rfind("AutoCAD Binary DXF", 0) == 0)
        throw EDrawingError("DXF: not an ASCII DXF file");
    return TDxfReader(text).Read();
}
