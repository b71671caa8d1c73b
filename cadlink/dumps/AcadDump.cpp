/*
 * Builds the AutoLISP program that writes the selected entities of an AutoCAD-family drawing to a
 * dump file, and reads such a dump back into CmEntities. The dump alternates a line holding a
 * group code with a line holding its value. The program's _zapisz writer comes in two forms, which
 * differ only in how the extended-data pair (-3) is printed. ReadAcadEntityDump skips pairs until
 * a type pair (code 0), makes an entity for that type and hands the file to ReadGroupCodeEntity.
 * ReadGroupCodeEntity feeds each pair to ReadPair until the next entity's name pair (-1). Values
 * that depend on several pairs, such as arc mirroring and text alignment, are kept in a
 * TEntityRead and settled after the entity's last pair.
 */
#include "cadlink/dumps/AcadDump.h"

#include "cadlink/channels/CadChannels.h"
#include "cadlink/dumps/GroupJoin.h"
#include "cadlink/picks/CadDrawingInfo.h"
#include "cadlink/service/CadInHostRequest.h"
#include "foundation/Funkcje.h"

#include <cmath>
#include <numbers>

namespace {

// The short writer: for each pair of the entity and its extended data, _zapisz prints the code on
// one line and the value on the next. The -3 list is printed as the CAD prints it, point lists as
// "(x y z)" or "(x y)" with 6 decimals, reals with 8 decimals, and anything else through princ.
const char* const kWriterA[] = {
    R"~((defun _zapisz  (ename / &))~",
    R"~((foreach &  (entget ename'("*")))~",
    R"~((princ (car &) ff))~",
    R"~((princ "\n" ff))~",
    R"~((cond)~",
    R"~(((= -3 (car &)))~",
    R"~((princ (cdr &) ff)))~",
    R"~(((listp (cdr &)))~",
    R"~((princ (strcat "(" (rtos (cadr &) 2 6) " " (rtos (caddr &) 2 6) (if (cadddr &) (strcat " " (rtos (cadddr &) 2 6)) "" ) ")" ) ff)))~",
    R"~(((= 'REAL (type (cdr &))) (princ (rtos (cdr &) 2 8) ff)))~",
    R"~((T (princ (cdr &) ff))))~",
    R"~((princ "\n" ff))))~",
};

// The detailed writer is like the short one except for the -3 value. That value is rebuilt into a
// list in which each 1010 or 1011 point becomes one text of three numbers with 6 decimals, while
// every other record is kept as a pair.
const char* const kWriterB[] = {
    R"~((defun _zapisz  (ename / & && lista lta))~",
    R"~((foreach &  (entget ename '("*")))~",
    R"~((princ (car &) ff))~",
    R"~((princ "\n" ff))~",
    R"~((cond ((= -3 (car &)))~",
    R"~((setq lista (list (caadr &))))~",
    R"~((foreach &&  (cdadr &))~",
    R"~((cond ((or (= (car &&) 1011) (= (car &&) 1010)))~",
    R"~((setq lta (strcat (rtos (nth 0 (cdr &&)) 2 6) " " (rtos (nth 1 (cdr &&)) 2 6) " " (rtos (nth 2 (cdr &&)) 2 6))))~",
    R"~((setq lista (append lista (list (list (car &&) lta))))))~",
    R"~((T (setq lista (append lista (list (cons (car &&) (cdr &&)))))))))~",
    R"~((princ (list lista) ff)))~",
    R"~(((listp (cdr &)))~",
    R"~((princ (strcat "(" )~",
    R"~((rtos (cadr &) 2 6) " " (rtos (caddr &) 2 6))~",
    R"~((if (cadddr &))~",
    R"~((strcat " " (rtos (cadddr &) 2 6)) "") ")") ff)))~",
    R"~(((= 'REAL (type (cdr &))) (princ (rtos (cdr &) 2 8) ff)))~",
    R"~((T (princ (cdr &) ff))))~",
    R"~((princ "\n" ff))))~",
};

// Concatenates the pieces in order with nothing between them, so no piece may count on a separator
// from its neighbour.
template <size_t N>
std::string Join(const char* const (&pieces)[N])
{
    std::string s;
    for (const char* p : pieces)
        s += p;
    return s;
}

// What the reader remembers of one entity while reading its pairs.
struct TEntityRead {
    // The type text of the entity's 0 pair. It is held by reference, so the caller's string must
    // outlive the read.
    const std::string& type;
    // The entity the pairs go into; for a VERTEX record this is the polyline that owns it, not a
    // new entity.
    CmEntity& e;
    // True for a VERTEX record, whose pairs add geometry to the owner but must not replace its
    // handle, layer, colour or weight.
    bool vertex;
    // The last values of pairs 71 to 74 as integers (0 when unreadable). Text alignment is worked
    // out from them only after the last pair.
    int g71 = 0, g72 = 0, g73 = 0, g74 = 0;
    // An ARC drawn on the mirrored plane; its angles are turned once all
    // its pairs are read (the CAD lists 210 before 50 and 51).
    bool mirrored = false;

    bool Is(const char* t) const { return type == t; }
    template <class T>
    T* As() const
    {
        // Null when the entity is not of class T; this is how each pair is ignored for entity
        // classes it does not apply to.
        return dynamic_cast<T*>(&e);
    }
};

double ReadNumber(const std::string& v)
{
    return DumpStrToFloat(v);
}

// "(x y z)" or "(x y)"; false when the value is no such list.
bool ParsePoint(const std::string& v, TCadPoint3D& p)
{
    // Only the outer parentheses are checked here; the numbers between them go to ReadNumber
    // unchecked.
    if (v.size() < 2 || v.front() != '(' || v.back() != ')')
        return false;
    std::string inner = v.substr(1, v.size() - 2);
    std::vector<std::string> parts;
    if (!inner.empty()) {
        parts = SplitToStringList(inner, " ");
        // A final separator starts no further part.
        if (inner.back() == ' ' && !parts.empty() && parts.back().empty())
            parts.pop_back();
    }
    // At least X and Y are needed. "(1.5 2.5)" gives Z 0, "(1 2 3)" keeps Z 3, and four or more
    // parts also give Z 0.
    if (parts.size() < 2)
        return false;
    p.X = ReadNumber(parts[0]);
    p.Y = ReadNumber(parts[1]);
    p.Z = parts.size() == 3 ? ReadNumber(parts[2]) : 0.0;
    return true;
}

// The angle of the CAD turned into the model's: negated, in [0, 2 pi).
double NegatedAngle(double v)
{
    // Example: 0 gives +0, not -0; pi/2 gives -pi/2, which is moved up by 2 pi to 3 pi/2.
    double r = -v + 0.0; // no negative zero
    if (r < 0)
        r += 2 * std::numbers::pi;
    return r;
}

void ReadPoint(TEntityRead& r, int code, const std::string& v)
{
    TCadPoint3D p;
    if (!ParsePoint(v, p))
        return;
    // A LINE adds its 10 and 11 points as two vertices in the order read, and an MLINE adds only
    // its 11 points. For a VERTEX record, the owning polyline gets the point.
    if (r.vertex || r.Is("LINE") || r.Is("LWPOLYLINE") || (r.Is("MLINE") && code == 11)) {
        if (auto* poly = r.As<CmPolylineEntity>())
            poly->AddVertex(p.X, p.Y, p.Z);
    } else if (r.Is("INSERT") || r.Is("POINT")) {
        if (auto* s = r.As<CmSymbolEntity>()) {
            s->x = p.X;
            s->y = p.Y;
            s->z = p.Z;
        }
    } else if (r.Is("TEXT") || r.Is("ATTRIB") || (r.Is("MTEXT") && code == 10)) {
        auto* t = r.As<CmTextEntity>();
        // A point with X and Y both zero leaves the text where it was, so a TEXT or ATTRIB 11 pair
        // at the origin does not replace the 10 point read before it.
        if (t && !(p.X == 0 && p.Y == 0)) {
            t->x = p.X;
            t->y = p.Y;
            t->z = p.Z;
        }
    } else if (r.Is("CIRCLE") || r.Is("ARC")) {
        if (auto* c = r.As<CmCircleEntity>()) {
            c->x = p.X;
            c->y = p.Y;
            c->z = p.Z;
        }
    }
}

void ReadPair(TEntityRead& r, int code, const std::string& v)
{
    // Each pointer is null when the entity is not of that class; each case below tests what it
    // needs.
    auto* text = r.As<CmTextEntity>();
    auto* graphic = r.As<CmGraphicEntity>();
    switch (code) {
    case 1:
        if (text) {
            // The text is kept with every "%%u" control removed.
            text->Text = v;
            ReplaceAll(text->Text, "%%u", "");
        }
        break;
    // A symbol takes the value as its block name, an ATTRIB keeps its tag in XDataString, and an
    // MLINE takes it as its line style.
    case 2:
        if (auto* s = r.As<CmSymbolEntity>())
            s->SymbolName = v;
        else if (r.Is("ATTRIB"))
            r.e.XDataString = v;
        else if (r.Is("MLINE") && graphic)
            graphic->SetLineStyle(v);
        break;
    // Skipped for VERTEX records, whose handle would otherwise overwrite the owning polyline's.
    case 5:
        if (!r.vertex)
            r.e.Handle = v;
        break;
    case 6:
        if (graphic && (r.Is("LINE") || r.Is("POLYLINE") || r.Is("LWPOLYLINE") || r.Is("INSERT") ||
                        r.Is("CIRCLE") || r.Is("ARC")))
            graphic->SetLineStyle(v);
        break;
    case 8:
        if (!r.vertex)
            r.e.SetLayer(v);
        break;
    case 10:
    case 11:
        ReadPoint(r, code, v);
        break;
    case 40:
        if (text)
            text->FontHeight = ReadNumber(v);
        else if (auto* c = r.As<CmCircleEntity>(); c && (r.Is("CIRCLE") || r.Is("ARC")))
            c->radius = ReadNumber(v);
        break;
    // The width is the 41 factor times the height already read, so a 41 read before 40 multiplies
    // whatever FontHeight held. For example, height 2.5 and factor 0.8 give 2.0.
    case 41:
        if (auto* s = r.As<CmSymbolEntity>(); s && r.Is("INSERT"))
            s->scale = ReadNumber(v);
        else if (text)
            text->FontWidith = ReadNumber(v) * text->FontHeight;
        break;
    case 42:
        // The bulge goes to the last bulge entry, which belongs to the vertex the 10 pair just
        // added. A bulge read before any vertex is dropped.
        if (r.vertex || r.Is("LWPOLYLINE"))
            if (auto* pa = r.As<CmPolyarcEntity>(); pa && pa->Bulges.Count() > 0)
                pa->Bulges.Last() = ReadNumber(v);
        break;
    case 50:
        // Insert and text rotations are negated. An ARC start angle is kept as read and is turned
        // only after all pairs, if the arc is mirrored.
        if (auto* s = r.As<CmSymbolEntity>(); s && r.Is("INSERT"))
            s->rotation = NegatedAngle(ReadNumber(v));
        else if (text)
            text->rotation = NegatedAngle(ReadNumber(v));
        else if (auto* a = r.As<CmArcEntity>(); a && r.Is("ARC"))
            a->startAngle = ReadNumber(v);
        break;
    case 51:
        // The sweep is end minus start, raised by 2 pi when the end lies below the start. For
        // example, start 5.5 and end 0.5 give -5.0 + 2 pi, about 1.283. The 50 pair must come
        // first.
        if (auto* a = r.As<CmArcEntity>(); a && r.Is("ARC")) {
            double end = ReadNumber(v);
            a->sweepAngle = end - a->startAngle;
            if (a->startAngle > end)
                a->sweepAngle += 2 * std::numbers::pi;
        }
        break;
    case 62:
        // An unreadable colour gives -1, the same value set before the read.
        if (!r.vertex)
            r.e.SetColor(DumpStrToIntDef(v, -1));
        break;
    case 70:
        // Bit 1 of the flags closes the polyline: 129 closes it, 128 does not.
        if (r.Is("POLYLINE") || r.Is("LWPOLYLINE"))
            if (auto* poly = r.As<CmPolylineEntity>(); poly && (DumpStrToIntDef(v, 0) & 1))
                poly->Closed = true;
        break;
    case 71:
        // Kept for every type, because MTEXT alignment is read from it after the last pair.
        r.g71 = DumpStrToIntDef(v, 0);
        if (r.Is("MLINE"))
            if (auto* poly = r.As<CmPolylineEntity>(); poly && (r.g71 & 2))
                poly->Closed = true;
        break;
    case 72:
        r.g72 = DumpStrToIntDef(v, 0);
        break;
    case 73:
        r.g73 = DumpStrToIntDef(v, 0);
        break;
    case 74:
        r.g74 = DumpStrToIntDef(v, 0);
        break;
    case 90:
        // Any value of 1 or more turns the mask on.
        if (text && r.Is("MTEXT"))
            text->mask = DumpStrToIntDef(v, 0) >= 1;
        break;
    case 210:
        if (r.As<CmArcEntity>() && r.Is("ARC")) {
            // Compared by value: the dump prints "(0.000000 0.000000 -1.000000)".
            TCadPoint3D p;
            r.mirrored = ParsePoint(v, p) && p.X == 0 && p.Y == 0 && p.Z == -1;
        }
        break;
    case 370:
        // The 370 value is read as an integer (-1 when unreadable) and turned into a weight by
        // vmLineWeightIndex; VERTEX records leave the owner's weight alone.
        if (graphic && !r.vertex)
            graphic->SetWeight(vmLineWeightIndex(DumpStrToIntDef(v, -1)));
        break;
    case -3: {
        std::string x;
        // Only a NORVEL or MSG40 value replaces XDataString; any other -3 value leaves it as it
        // was.
        if (GroupCodeXDataText(v, x))
            r.e.XDataString = x;
        break;
    }
    default:
        break;
    }
}

int MTextAlignment(int g71, int current)
{
    // Indexed by the 71 value. For example, 5 gives 30, while 0 (no 71 pair) or any value outside
    // 1 to 9 keeps the current alignment, so entry 0 is never read.
    static constexpr int table[] = {-1, 0, 6, 2, 24, 30, 26, 8, 14, 10};
    return g71 >= 1 && g71 <= 9 ? table[g71] : current;
}

int TextAlignment(int horizontal, int vertical, int current)
{
    // Horizontal 4 gives 30 whatever the vertical, and any other value outside 0 to 2 gives 25.
    // Otherwise the vertical picks the column, so horizontal 1 with vertical 2 gives 30, and a
    // vertical outside 0 to 3 keeps the current alignment.
    if (horizontal == 4)
        return 30;
    static constexpr int rows[3][4] = {{25, 8, 24, 0}, {31, 14, 30, 6}, {27, 10, 26, 2}};
    if (horizontal < 0 || horizontal > 2)
        return 25;
    return vertical >= 0 && vertical <= 3 ? rows[horizontal][vertical] : current;
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    // A string shorter than the prefix compares unequal, so it never matches.
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string UpperAscii(std::string s)
{
    // Only a to z change; every other byte passes through as it is.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

std::string BuildAcadDumpProgram(int Mode, bool Details, const std::string& CadName, int Platform,
                                 const std::string& Handle, const std::string& DumpFile,
                                 const std::string& EndMarker)
{
    // The short writer is used when details are off or either host test holds; otherwise the
    // detailed writer is used.
    bool formA = !Details || CadName == "Bricscad" || Platform == 21;
    std::string s = "(defun _dxf (a b) (cdr (assoc a b)))";
    s += formA ? Join(kWriterA) : Join(kWriterB);
    // An empty selection skips the whole progn, so no dump file is opened or written.
    s += "(if ";
    if (Mode == 1)
        s += R"~((setq selset (ssget "_I")))~";
    else if (Mode == 3 || Mode == 4)
        s += "(setq selset (ssadd (handent " + vmLispString(Handle) + ")))";
    else
        s += R"~((setq selset (ssget "_X")))~";
    s += "(progn (setq len (sslength selset) l 0)";
    s += "(if (setq ff (open " + vmLispString(DumpFile) + " \"w\"))";
    s += "(progn (while (< l len)";
    s += "(setq obj (ssname selset l) l  (1+ l))";
    s += "(_zapisz obj)";
    // After a POLYLINE, each following VERTEX entity reached through entnext is written too. After
    // an INSERT whose 66 is 1, each following ATTRIB is written.
    s += R"~((if (= (_dxf 0 (entget obj)) "POLYLINE"))~";
    s += R"~((while (= (_dxf 0 (entget (setq obj (entnext obj)))) "VERTEX") (_zapisz obj))))~";
    s += R"~((if (and (= (_dxf 0 (entget obj)) "INSERT"))~";
    s += "(= (_dxf 66 (entget obj)) 1))";
    s += R"~((while (= (_dxf 0 (entget (setq obj (entnext obj)))) "ATTRIB") (_zapisz obj)))))~";
    s += "(close ff)))))";
    s += vmLispEndMarker(EndMarker);
    return s;
}

bool GroupCodeXDataText(const std::string& value, std::string& text)
{
    static const std::string norvel = "((NORVEL (1000 . ";
    static const std::string msg40 = "((MSG40 (1002 . {) (1000 . ";
    bool found = false;
    // The NORVEL prefix is matched in any letter case; MSG40 is matched only in upper case as
    // written. The cut is taken from the original value, so the text keeps its case.
    if (StartsWith(UpperAscii(value), norvel)) {
        std::string t = value.substr(norvel.size());
        // Worked example: "((NORVEL (1000 . a) (1000 . b)))" leaves "a) (1000 . b)))", becomes
        // "ab)))" once the joins go, and ends as "ab" once the last three characters are cut. 1005
        // records are joined like 1000 records.
        ReplaceAll(t, "(1005 . ", "(1000 . ");
        ReplaceAll(t, ") (1000 . ", "");
        size_t cut = t.find("))) ");
        if (cut != std::string::npos)
            t.erase(cut);
        else
            t.erase(t.size() < 3 ? 0 : t.size() - 3);
        // Remaining 1011 point records are joined to the text before them: directly after "[",
        // otherwise with one space.
        ReplaceAll(t, "[) (1011 ", "[");
        ReplaceAll(t, ") (1011 ", " ");
        text = t;
        found = true;
    }
    if (StartsWith(value, msg40)) {
        std::string t = value.substr(msg40.size());
        ReplaceAll(t, "(1005 . ", "(1000 . ");
        // Worked example: "((MSG40 (1002 . {) (1000 . k) (1000 . v) (1002 . })))" leaves "k) (1000
        // . v) (1002 . })))", becomes "k=v) (1002 . })))" and ends as "k=v". Each further brace
        // group is joined on with ";".
        ReplaceAll(t, ") (1002 . }) (1002 . {) (1000 . ", ";");
        ReplaceAll(t, ") (1000 . ", "=");
        ReplaceAll(t, ") (1002 . })))", "");
        text = t;
        found = true;
    }
    // When neither form matches, text is left untouched.
    return found;
}

void ReadGroupCodeEntity(TDumpLines& file, const std::string& EntType, CmEntity& Entity)
{
    TEntityRead r{EntType, Entity, EntType == "VERTEX"};
    if (!r.vertex) {
        // These defaults stay when the entity has no 62 or 6 pair. A VERTEX record skips them so
        // that the owner's values are kept.
        Entity.SetColor(-1);
        if (auto* g = r.As<CmGraphicEntity>())
            g->SetLineStyle("BYLAYER");
    }
    while (!file.Eof()) {
        std::string codeText = DumpTrim(file.ReadLine());
        // A code line that is the last line of the file ends the read without a pair.
        if (file.Eof())
            break;
        std::string v = DumpTrim(file.ReadLine());
        // A non-numeric code becomes -1000, which no case handles, so the pair is skipped. A -1
        // pair is consumed and ends the entity, so the caller next reads the 0 pair that follows
        // it.
        int code = DumpStrToIntDef(codeText, -1000);
        if (code == -1)
            break;
        ReadPair(r, code, v);
    }
    // A mirrored arc's start moves to its old end and its sweep is negated: start 0 and sweep pi/2
    // become pi/2 and -pi/2.
    if (auto* a = r.As<CmArcEntity>(); a && r.mirrored) {
        a->startAngle += a->sweepAngle;
        a->sweepAngle = -a->sweepAngle;
    }
    if (auto* t = r.As<CmTextEntity>()) {
        // An ATTRIB takes its vertical alignment from 74; TEXT takes it from 73.
        if (EntType == "MTEXT")
            t->alignment = MTextAlignment(r.g71, t->alignment);
        else
            t->alignment = TextAlignment(r.g72, EntType == "ATTRIB" ? r.g74 : r.g73, t->alignment);
    }
}

std::unique_ptr<CmEntities> ReadAcadEntityDump(const std::string& FileName)
{
    TDumpLines file;
    if (!file.Open(FileName))
        return nullptr;
    auto result = std::make_unique<CmEntities>();
    CmSymbolEntity* lastSymbol = nullptr;
    while (!file.Eof()) {
        std::string codeText = DumpTrim(file.ReadLine());
        if (file.Eof())
            break;
        std::string type = DumpTrim(file.ReadLine());
        // Every pair until a type pair (0) is skipped, including the -1 name pair in front of the
        // first entity.
        if (DumpStrToIntDef(codeText, -1000) != 0)
            continue;
        std::unique_ptr<CmEntity> entity;
        // Types not listed here get no entity.
        if (type == "LINE" || type == "MLINE")
            entity = std::make_unique<CmPolylineEntity>();
        else if (type == "POLYLINE" || type == "LWPOLYLINE")
            entity = std::make_unique<CmPolyarcEntity>();
        else if (type == "INSERT" || type == "POINT")
            entity = std::make_unique<CmSymbolEntity>();
        else if (type == "CIRCLE")
            entity = std::make_unique<CmCircleEntity>();
        else if (type == "ARC")
            entity = std::make_unique<CmArcEntity>();
        else if (type == "TEXT" || type == "MTEXT" || type == "ATTRIB")
            entity = std::make_unique<CmTextEntity>();
        if (type == "VERTEX") {
            // Without an owner before it the record is read and dropped.
            CmEntity* owner = result->GetEntity(result->Count() - 1);
            CmPolylineEntity scratch;
            ReadGroupCodeEntity(file, type, owner ? *owner : scratch);
        } else if (!entity) {
            // An unknown type's pairs are still read, so that the next read starts at the next
            // entity.
            CmEntity ignored;
            ReadGroupCodeEntity(file, type, ignored);
        } else {
            ReadGroupCodeEntity(file, type, *entity);
            if (type == "ATTRIB") {
                // An ATTRIB goes into the Attributes of the latest INSERT or POINT read before it,
                // and is dropped when there is none.
                if (lastSymbol)
                    lastSymbol->Attributes.AddEntity(std::move(entity));
            } else {
                CmEntity* added = result->AddEntity(std::move(entity));
                if (type == "INSERT" || type == "POINT")
                    lastSymbol = static_cast<CmSymbolEntity*>(added);
            }
        }
    }
    // A dump with no entity of a known type gives nullptr.
    if (result->Count() == 0)
        return nullptr;
    // Each entity for which JoinEntityGroup returns a replacement is swapped for it at the same
    // index, so the count is unchanged.
    for (int i = 0; i < result->Count(); ++i)
        if (auto replacement = JoinEntityGroup(result->EntList[i]))
            result->EntList.Replace(i, std::move(replacement));
    return result;
}
