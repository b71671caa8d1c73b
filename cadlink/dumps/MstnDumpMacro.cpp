// The element-dump macro of MstnDump.h.
#include "cadlink/dumps/MstnDump.h"

#include "cadlink/channels/CadChannels.h"

namespace {

// The names the macro's ElemTypeName$ function returns. Each entry is pasted after "MBE_" as a
// Case label and also written unchanged as the result, so every name here must match an MBE_
// constant of the macro language for the generated Select Case to refer to a known constant.
const char* const kElemTypeNames[] = {
    "CellLibraryHdr", "CellHeader",      "Line",           "LineString",       "Shape",
    "TextNode",       "Curve",           "ComplexString",  "Conic",            "ComplexShape",
    "Ellipse",        "Arc",             "Text",           "Surface",          "Solid",
    "BSplinePole",    "PointString",     "Cone",           "BSplineSurface",   "BSplineBoundary",
    "BSplineKnot",    "BSplineCurve",    "BSplineWeight",  "Dimension",        "SharedCellDefinition",
    "SharedCell",     "MultiLine",       "Tag",            "RasterHeader",     "RasterComponent",
    "TableEntry",     "TableHeader",     "ViewGroup",      "View",             "LevelMask",
    "Reference",      "MatrixHeader",    "MatrixIntData",  "MatrixDoubleData", "MeshHeader",
    "RefOverride",
};

// Appends each literal as one macro line, in the given order; each vector entry becomes one
// statement of the generated BASIC.
void Add(std::vector<std::string>& L, std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        L.emplace_back(line);
}

// Emits one print statement that writes the key and then the point's x, y and z, each on its own
// line through vbcr. This gives the four-line layout that ReadDumpPoint reads after the key. p is
// pasted as a BASIC expression, e.g. "points(iPoint)".
void AddPoint(std::vector<std::string>& L, const std::string& key, const std::string& p)
{
    L.push_back("print #1,\"" + key + "\"; vbcr ; " + p + ".x; vbcr ; " + p + ".y; vbcr ; " + p + ".z");
}

// Two-line form of AddPoint: the key line, then the value of the BASIC expression. The key is
// quoted without escaping, so it must not hold a double quote.
void AddValue(std::vector<std::string>& L, const std::string& key, const std::string& value)
{
    L.push_back("print #1,\"" + key + "\"; vbcr ; " + value);
}

// Writes the helpers that the later subs call. vbcr is declared here at module level, and main
// sets it to Basic.Eoln$ before any print runs. Under Option Base 1, arrays declared without
// bounds start at 1.
void AddFunctions(std::vector<std::string>& L)
{
    Add(L, {"Option Base 1", "Dim vbcr as String",
            "Function ElemTypeName$ (elemType as Integer) as String", "Select Case elemType"});
    for (const char* name : kElemTypeNames) {
        L.push_back(std::string("Case MBE_") + name);
        L.push_back(std::string("ElemTypeName$ = \"") + name + "\"");
    }
    Add(L, {"End Select", "End Function"});
    // isCell gives 1 for the four cell and shared-cell types. ShowElemInfo uses it to decide
    // whether to write CellName, the rotation and the CellBox points.
    Add(L, {"Function isCell (elemType as Integer) as Integer", "isCell = 0", "Select Case elemType",
            "Case MBE_CellLibraryHdr, MBE_CellHeader, MBE_SharedCellDefinition, MBE_SharedCell",
            "isCell = 1", "End Select", "End Function"});
    // x < 0 on the x axis is half a turn.
    Add(L, {"Function Atn2 (x As Double, y As Double) As Double", "If x = 0 Then",
            "Atn2 = Sgn(y) * 1.5707963267949", "ElseIf x > 0 Then", "Atn2 = Atn(y / x)",
            "ElseIf y = 0 Then", "Atn2 = 3.14159265358979", "Else",
            "Atn2 = Atn(y / x) + 3.14159265358979 * Sgn(y)", "End If", "End Function"});
    // ShowRotation writes "RotationMatrix" with its nine entries row by row, then "Rotation" as
    // Atn2(m11, m12), and only when getRotation succeeds. Example: m11 = -1 and m12 = 1 give
    // Atn(-1) + π = 3π/4, about 2.356.
    Add(L, {"Sub ShowRotation (indent as Integer, inElem as MbeElement)",
            "Dim rotMatrix(1 to 3, 1 to 3) as Double", "Dim i as Integer", "Dim j as Integer",
            "If inElem.getRotation (rotMatrix) = MBE_Success Then", "print #1,\"RotationMatrix\"",
            "For i = 1 To 3", "For j = 1 To 3", "print #1,rotMatrix(i,j)", "Next j", "Next i",
            "print #1,\"Rotation\"; vbcr ; atn2( rotMatrix(1,1),rotMatrix(1,2))", "End If", "End Sub"});
}

// Under "on error resume next", a property read that raises an error drops that whole print
// statement, key included, and the macro goes on. Which keys appear therefore depends on the
// element.
void AddShowElemInfo(std::vector<std::string>& L, int Platform)
{
    Add(L, {"Sub ShowElemInfo (level as Integer, inElem as MbeElement)", "Dim indent as Integer",
            "Dim i as Integer", "Dim s as String", "Dim iPoint as Integer", "Dim points() as MbePoint",
            "Dim point as MbePoint", "Dim point2 as MbePoint", "Dim txt as String",
            "Dim edStart as Integer", "Dim edLength as Integer", "Dim edJust as Integer",
            "on error resume next", "indent = level * 2 + 10"});
    AddValue(L, "Type", "inElem.type");
    AddValue(L, "TypeName", "ElemTypeName(inElem.type)");
    AddValue(L, "Props", "inElem.properties");
    AddValue(L, "FilePos", "inElem.componentFilePos");
    AddValue(L, "Size", "inElem.internalSize");
    AddValue(L, "Class", "inElem.class");
    AddValue(L, "GGroup", "inElem.group");
    AddValue(L, "Level", "inElem.level");
    // LevelCode and LevelName are always written. Only for Platform 2 are they read from the
    // element; otherwise they keep the values 0 and "" set just before.
    L.emplace_back("i = 0");
    if (Platform == 2)
        L.emplace_back("i = inElem.levelCode");
    AddValue(L, "LevelCode", "i");
    L.emplace_back("s = \"\"");
    if (Platform == 2)
        L.emplace_back("s = inElem.levelName");
    AddValue(L, "LevelName", "s");
    AddValue(L, "Color", "inElem.color");
    AddValue(L, "Wt", "inElem.weight");
    AddValue(L, "Style", "inElem.style");
    AddValue(L, "Cplx", "inElem.isComponent");
    // Cell block. Each CellBox key carries its array index appended, e.g. "CellBox1".
    L.emplace_back("If isCell(inElem.type) = 1 Then");
    AddValue(L, "CellName", "inElem.cellName");
    Add(L, {"Call ShowRotation (indent, inElem)", "If inElem.getCellBox (points) = MBE_Success Then",
            "For iPoint = LBound(points) To UBound(points)",
            "print #1,\"CellBox\" & iPoint; vbcr ; points(iPoint).x; vbcr ; points(iPoint).y; vbcr ; "
            "points(iPoint).z",
            "Next iPoint", "End If", "End If"});
    // Each geometric query is guarded by its MBE_Success result, so only the ranges, origins, end
    // points and vertices the element returns are written.
    L.emplace_back("If inElem.getRange (point, point2) = MBE_Success Then");
    AddPoint(L, "RangeLow", "point");
    AddPoint(L, "RangeHigh", "point2");
    Add(L, {"End If", "If inElem.getOrigin (point) = MBE_Success Then"});
    AddPoint(L, "Origin", "point");
    Add(L, {"End If", "If inElem.getEndPoints (point, point2) = MBE_Success Then"});
    AddPoint(L, "StartPoint", "point");
    AddPoint(L, "EndPoint", "point2");
    Add(L, {"End If", "If inElem.getPoints (points) = MBE_Success Then"});
    // PtCount comes before the Vertex blocks, so the count is known before the points. Example:
    // bounds 1 to 4 give 4, then four Vertex blocks.
    AddValue(L, "PtCount", "UBound(points) - LBound(points) + 1");
    L.emplace_back("For iPoint = LBound(points) To UBound(points)");
    AddPoint(L, "Vertex", "points(iPoint)");
    Add(L, {"Next iPoint", "End If", "If inElem.type = MBE_Text Then"});
    AddValue(L, "ChWidth", "inElem.charWidth");
    AddValue(L, "ChHeight", "inElem.charHeight");
    AddValue(L, "Font", "inElem.font");
    AddValue(L, "FontName", "inElem.fontName");
    AddValue(L, "Justification", "inElem.justification");
    // String and the ED field block are written only when getString succeeds. Each field writes
    // EDF (its index), then start, length and justification. A count of 0 writes only "EDFields
    // 0".
    L.emplace_back("If inElem.getString (txt) = MBE_Success Then");
    AddValue(L, "String", "txt");
    AddValue(L, "EDFields", "inElem.edFieldCount");
    Add(L, {"For iPoint = 1 To inElem.edFieldCount",
            "If inElem.getEDField (iPoint, edStart, edLength, edJust) = MBE_Success Then"});
    AddValue(L, "EDF", "iPoint");
    AddValue(L, "EDFStart", "edStart");
    AddValue(L, "EDFLength", "edLength");
    AddValue(L, "EDFJust", "edJust");
    // Arcs write both axes plus the start and sweep angles; ellipses write only the axes. Both
    // then write the rotation.
    Add(L, {"End If", "Next iPoint", "End If", "Call ShowRotation (indent, inElem)", "End If",
            "If inElem.type = MBE_Arc Then"});
    AddValue(L, "PrimaryAxis", "inElem.primaryAxis");
    AddValue(L, "SecondaryAxis", "inElem.secondaryAxis");
    AddValue(L, "StartAngle", "inElem.startAngle");
    AddValue(L, "SweepAngle", "inElem.sweepAngle");
    Add(L, {"Call ShowRotation (indent, inElem)", "End If", "If inElem.type = MBE_Ellipse Then"});
    AddValue(L, "PrimaryAxis", "inElem.primaryAxis");
    AddValue(L, "SecondaryAxis", "inElem.secondaryAxis");
    Add(L, {"Call ShowRotation (indent, inElem)", "End If", "If inElem.type = MBE_Cone Then"});
    AddValue(L, "TopRadius", "inElem.topRadius");
    // The cone's bottom is taken from getOrigin, the same call that wrote Origin earlier, so a
    // cone holds that point twice under two keys.
    L.emplace_back("If inElem.getTopOrigin (point) = MBE_Success Then");
    AddPoint(L, "TopOrigin", "point");
    L.emplace_back("End If");
    AddValue(L, "BottomRadius", "inElem.bottomRadius");
    L.emplace_back("If inElem.getOrigin (point) = MBE_Success Then");
    AddPoint(L, "BottomOrigin", "point");
    // Centroid is the last key of every element, written whenever getCentroid succeeds.
    Add(L, {"End If", "Call ShowRotation (indent, inElem)", "End If",
            "If inElem.getCentroid (point) = MBE_Success Then"});
    AddPoint(L, "Centroid", "point");
    Add(L, {"End If", "End Sub"});
}

// For a header, ProcessElement descends into the first component at nestLevel+1, and that call
// walks the following components by nextComponent. It then moves on at its own level by
// nextElement; a non-header moves by nextComponent. Between siblings it closes one block and opens
// the next at the same level, so each element gets its own StartElement/EndElement pair. The final
// EndElement closes the last block.
void AddProcessElement(std::vector<std::string>& L)
{
    Add(L, {"Sub ProcessElement (nestLevel as Integer, inElem as MbeElement)", "Dim gotNext as Integer",
            "print #1,\"StartElement\"; vbcr ; nestLevel", "Do", "Call ShowElemInfo (nestLevel, inElem)",
            "If inElem.isHeader <> 0 Then", "If inElem.nextComponent = MBE_Success Then",
            "Call ProcessElement (nestLevel+1, inElem)", "End If", "gotNext = inElem.nextElement", "Else",
            "gotNext = inElem.nextComponent", "End If", "If gotNext = MBE_Success Then",
            "print #1,\"EndElement\"; vbcr ; nestLevel", "print #1,\"StartElement\"; vbcr ; nestLevel",
            "End If", "Loop While gotNext = MBE_Success", "print #1,\"EndElement\"; vbcr ; nestLevel",
            "End Sub"});
}

// Pick mode. It clears the selection, silences messages, prompts with S1 and waits for a data
// point, a reset or a command. A data point is written as x, y, z to PickFile on #2, separate from
// the dump on #1, and passed on by MbeSendLastInput. If the located component is not its header,
// the header is reloaded so the whole complex element is dumped. A reset or command jumps to Lab1
// without writing PickFile. Afterwards messages are restored, and the command is replayed or the
// default command started.
void AddPick(std::vector<std::string>& L, const TMstnDumpMacroArgs& a)
{
    Add(L, {"SaveMsgs=MbeState.messages", "MbeSendCommand \"NULL\"",
            "If elemSet.fromSelectionSet (1) = MBE_Success Then", "elemSet.clear", "End If",
            "MbeState.messages=0"});
    L.push_back("MbeWritePrompt " + vmBasicString(a.S1));
    Add(L, {"MbeStartLocate 0,0,0,FALSE", "MbeGetInput MBE_DataPointInput, MBE_ResetInput, MBE_CommandInput",
            "If MbeState.inputType = MBE_DataPointInput Then",
            "stat = MbeState.getInputDataPoint (point, view, firstScreenPt)"});
    L.push_back("Open " + vmBasicString(a.PickFile) + " For Output As #2");
    Add(L, {"print #2,point.x", "print #2,point.y", "print #2,point.z", "Close #2", "MbeSendLastInput",
            "Else", "GoTo Lab1", "End If", "filePos = element.fromLocate ()", "If filepos>=0 Then",
            "If MbeState.locateHeaderFilePos<>MbeState.locateComponentFilePos Then",
            "filePos = element.fromFile (MbeState.locateHeaderFilePos, MbeState.locateFileNum)", "End If",
            "Call ProcessElement (0, element)", "element.display MBE_NormalDraw", "End If", "Lab1:",
            "MbeState.messages = SaveMsgs", "MbeWriteStatus", "MbeWritePrompt", "MbeWriteCommand",
            "If MbeState.inputType = MBE_CommandInput Then",
            "If MbeState.getInputCommand (cmdString) = MBE_Success Then", "MbeSendCommand cmdString",
            "End If", "Else", "MbeStartDefaultCommand", "End If"});
}

} // namespace

// S2 is checked first, so on failure L stays cleared and holds no lines. A non-empty S2 becomes a
// second fromFile argument, e.g. S2 "3" gives "element.fromFile (0,3)". The helpers, ShowElemInfo
// and ProcessElement are written before main.
bool BuildMstnDumpMacro(const TMstnDumpMacroArgs& a, std::vector<std::string>& L)
{
    L.clear();
    std::string ref;
    if (!a.S2.empty()) {
        int n = 0;
        if (!DumpTryStrToInt(a.S2, n))
            return false;
        ref = "," + std::to_string(n);
    }
    AddFunctions(L);
    AddShowElemInfo(L, a.Platform);
    AddProcessElement(L);
    Add(L, {"Sub main", "Dim element as New MbeElement", "Dim elemSet as New MbeElementSet",
            "Dim setMember as New MbeSetMember", "Dim filePos as Long", "Dim status as Integer"});
    // These are the variables that AddPick's lines use.
    if (a.Mode == 3)
        Add(L, {"Dim SaveMsgs as Integer", "Dim point as MbePoint", "Dim firstScreenPt as MbePoint",
                "Dim view as Integer", "Dim stat as Integer", "Dim cmdString as String"});
    L.emplace_back("on error resume next");
    // Every print of the dump writes to #1, which Close #1 ends after the mode's lines.
    L.push_back("Open " + vmBasicString(a.DumpFile) + " For Output As #1");
    L.emplace_back("vbcr = Basic.Eoln$");
    // Modes 0 and 2, and any other value, take the default full-file walk.
    switch (a.Mode) {
    // The selection set is tried first and the fence second; the prompt and status messages only
    // inform. Each member is loaded by file position and file number and dumped at level 0.
    case 1:
        Add(L, {"If elemSet.fromSelectionSet (1) <> MBE_Success Then",
                "If elemSet.fromFence () <> MBE_Success Then",
                "MbeWritePrompt \"Nie zaznaczono żadnych elementów i nie zdefiniowano ogrodzenia\"", "Else",
                "MbeWriteStatus \"Czytanie zawartości ogrodzenia...\"", "End If", "Else",
                "MbeWriteStatus \"Czytanie zaznaczonych elementów...\"", "End If",
                "status = elemSet.getFirst (setMember)", "Do While status = MBE_Success",
                "filePos = element.fromFile (setMember.filePos, setMember.fileNum)",
                "Call ProcessElement (0, element)", "status = elemSet.getNext (setMember)", "Loop"});
        break;
    case 3:
        AddPick(L, a);
        break;
    case 4:
        // Mode 4 loads the element at ElementFilePos without the S2 file number.
        L.push_back("filePos = element.fromFile(" + std::to_string(a.ElementFilePos) + ")");
        L.emplace_back("Call ProcessElement (0, element)");
        break;
    default:
        // Walks the file from position 0, advancing by element.fileSize, until fromFile returns a
        // negative position. ref goes to every fromFile call.
        L.push_back("filePos = element.fromFile (0" + ref + ")");
        Add(L, {"Do While filePos >= 0", "Call ProcessElement (0, element)"});
        L.push_back("filePos = element.fromFile (filePos + element.fileSize" + ref + ")");
        L.emplace_back("Loop");
        break;
    }
    // true means only that the macro text was built.
    Add(L, {"Close #1", "End Sub"});
    return true;
}
