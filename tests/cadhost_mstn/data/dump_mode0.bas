Option Base 1
Dim vbcr as String
Function ElemTypeName$ (elemType as Integer) as String
Select Case elemType
Case MBE_CellLibraryHdr
ElemTypeName$ = "CellLibraryHdr"
Case MBE_CellHeader
ElemTypeName$ = "CellHeader"
Case MBE_Line
ElemTypeName$ = "Line"
Case MBE_LineString
ElemTypeName$ = "LineString"
Case MBE_Shape
ElemTypeName$ = "Shape"
Case MBE_TextNode
ElemTypeName$ = "TextNode"
Case MBE_Curve
ElemTypeName$ = "Curve"
Case MBE_ComplexString
ElemTypeName$ = "ComplexString"
Case MBE_Conic
ElemTypeName$ = "Conic"
Case MBE_ComplexShape
ElemTypeName$ = "ComplexShape"
Case MBE_Ellipse
ElemTypeName$ = "Ellipse"
Case MBE_Arc
ElemTypeName$ = "Arc"
Case MBE_Text
ElemTypeName$ = "Text"
Case MBE_Surface
ElemTypeName$ = "Surface"
Case MBE_Solid
ElemTypeName$ = "Solid"
Case MBE_BSplinePole
ElemTypeName$ = "BSplinePole"
Case MBE_PointString
ElemTypeName$ = "PointString"
Case MBE_Cone
ElemTypeName$ = "Cone"
Case MBE_BSplineSurface
ElemTypeName$ = "BSplineSurface"
Case MBE_BSplineBoundary
ElemTypeName$ = "BSplineBoundary"
Case MBE_BSplineKnot
ElemTypeName$ = "BSplineKnot"
Case MBE_BSplineCurve
ElemTypeName$ = "BSplineCurve"
Case MBE_BSplineWeight
ElemTypeName$ = "BSplineWeight"
Case MBE_Dimension
ElemTypeName$ = "Dimension"
Case MBE_SharedCellDefinition
ElemTypeName$ = "SharedCellDefinition"
Case MBE_SharedCell
ElemTypeName$ = "SharedCell"
Case MBE_MultiLine
ElemTypeName$ = "MultiLine"
Case MBE_Tag
ElemTypeName$ = "Tag"
Case MBE_RasterHeader
ElemTypeName$ = "RasterHeader"
Case MBE_RasterComponent
ElemTypeName$ = "RasterComponent"
Case MBE_TableEntry
ElemTypeName$ = "TableEntry"
Case MBE_TableHeader
ElemTypeName$ = "TableHeader"
Case MBE_ViewGroup
ElemTypeName$ = "ViewGroup"
Case MBE_View
ElemTypeName$ = "View"
Case MBE_LevelMask
ElemTypeName$ = "LevelMask"
Case MBE_Reference
ElemTypeName$ = "Reference"
Case MBE_MatrixHeader
ElemTypeName$ = "MatrixHeader"
Case MBE_MatrixIntData
ElemTypeName$ = "MatrixIntData"
Case MBE_MatrixDoubleData
ElemTypeName$ = "MatrixDoubleData"
Case MBE_MeshHeader
ElemTypeName$ = "MeshHeader"
Case MBE_RefOverride
ElemTypeName$ = "RefOverride"
End Select
End Function
Function isCell (elemType as Integer) as Integer
isCell = 0
Select Case elemType
Case MBE_CellLibraryHdr, MBE_CellHeader, MBE_SharedCellDefinition, MBE_SharedCell
isCell = 1
End Select
End Function
Function Atn2 (x As Double, y As Double) As Double
If x = 0 Then
Atn2 = Sgn(y) * 1.5707963267949
ElseIf x > 0 Then
Atn2 = Atn(y / x)
Else
Atn2 = Atn(y / x) + 3.14159265358979 * Sgn(y)
End If
End Function
Sub ShowRotation (indent as Integer, inElem as MbeElement)
Dim rotMatrix(1 to 3, 1 to 3) as Double
Dim i as Integer
Dim j as Integer
If inElem.getRotation (rotMatrix) = MBE_Success Then
print #1,"RotationMatrix"
For i = 1 To 3
For j = 1 To 3
print #1,rotMatrix(i,j)
Next j
Next i
print #1,"Rotation"; vbcr ; atn2( rotMatrix(1,1),rotMatrix(1,2))
End If
End Sub
Sub ShowElemInfo (level as Integer, inElem as MbeElement)
Dim indent as Integer
Dim i as Integer
Dim s as String
Dim iPoint as Integer
Dim points() as MbePoint
Dim point as MbePoint
Dim point2 as MbePoint
Dim txt as String
on error resume next
indent = level * 2 + 10
print #1,"Type"; vbcr ; inElem.type
print #1,"TypeName"; vbcr ; ElemTypeName(inElem.type)
print #1,"Props"; vbcr ; inElem.properties
print #1,"FilePos"; vbcr ; inElem.componentFilePos
print #1,"Size"; vbcr ; inElem.internalSize
print #1,"Class"; vbcr ; inElem.class
print #1,"GGroup"; vbcr ; inElem.group
print #1,"Level"; vbcr ; inElem.level
i = 0
i = inElem.levelCode
print #1,"LevelCode"; vbcr ; i
s = ""
s = inElem.levelName
print #1,"LevelName"; vbcr ; s
print #1,"Color"; vbcr ; inElem.color
print #1,"Wt"; vbcr ; inElem.weight
print #1,"Style"; vbcr ; inElem.style
print #1,"Cplx"; vbcr ; inElem.isComponent
If isCell(inElem.type) = 1 Then
print #1,"CellName"; vbcr ; inElem.cellName
Call ShowRotation (indent, inElem)
If inElem.getCellBox (points) = MBE_Success Then
For iPoint = LBound(points) To UBound(points)
print #1,"CellBox" & iPoint; vbcr ; points(iPoint).x; vbcr ; points(iPoint).y; vbcr ; points(iPoint).z
Next iPoint
End If
End If
If inElem.getRange (point, point2) = MBE_Success Then
print #1,"RangeLow"; vbcr ; point.x; vbcr ; point.y; vbcr ; point.z
print #1,"RangeHigh"; vbcr ; point2.x; vbcr ; point2.y; vbcr ; point2.z
End If
If inElem.getOrigin (point) = MBE_Success Then
print #1,"Origin"; vbcr ; point.x; vbcr ; point.y; vbcr ; point.z
End If
If inElem.getEndPoints (point, point2) = MBE_Success Then
print #1,"StartPoint"; vbcr ; point.x; vbcr ; point.y; vbcr ; point.z
print #1,"EndPoint"; vbcr ; point2.x; vbcr ; point2.y; vbcr ; point2.z
End If
If inElem.getPoints (points) = MBE_Success Then
print #1,"PtCount"; vbcr ; UBound(points) - LBound(points) + 1
For iPoint = LBound(points) To UBound(points)
print #1,"Vertex"; vbcr ; points(iPoint).x; vbcr ; points(iPoint).y; vbcr ; points(iPoint).z
Next iPoint
End If
If inElem.type = MBE_Text Then
print #1,"ChWidth"; vbcr ; inElem.charWidth
print #1,"ChHeight"; vbcr ; inElem.charHeight
print #1,"Font"; vbcr ; inElem.font
print #1,"FontName"; vbcr ; inElem.fontName
print #1,"Justification"; vbcr ; inElem.justification
If inElem.getString (txt) = MBE_Success Then
print #1,"String"; vbcr ; txt
print #1,"EDFields"; vbcr ; inElem.edFieldCount
End If
Call ShowRotation (indent, inElem)
End If
If inElem.type = MBE_Arc Then
print #1,"PrimaryAxis"; vbcr ; inElem.primaryAxis
print #1,"SecondaryAxis"; vbcr ; inElem.secondaryAxis
print #1,"StartAngle"; vbcr ; inElem.startAngle
print #1,"SweepAngle"; vbcr ; inElem.sweepAngle
Call ShowRotation (indent, inElem)
End If
If inElem.type = MBE_Ellipse Then
print #1,"PrimaryAxis"; vbcr ; inElem.primaryAxis
print #1,"SecondaryAxis"; vbcr ; inElem.secondaryAxis
Call ShowRotation (indent, inElem)
End If
If inElem.type = MBE_Cone Then
print #1,"TopRadius"; vbcr ; inElem.topRadius
If inElem.getTopOrigin (point) = MBE_Success Then
print #1,"TopOrigin"; vbcr ; point.x; vbcr ; point.y; vbcr ; point.z
End If
print #1,"BottomRadius"; vbcr ; inElem.bottomRadius
If inElem.getOrigin (point) = MBE_Success Then
print #1,"BottomOrigin"; vbcr ; point.x; vbcr ; point.y; vbcr ; point.z
End If
Call ShowRotation (indent, inElem)
End If
If inElem.getCentroid (point) = MBE_Success Then
print #1,"Centroid"; vbcr ; point.x; vbcr ; point.y; vbcr ; point.z
End If
End Sub
Sub ProcessElement (nestLevel as Integer, inElem as MbeElement)
Dim gotNext as Integer
print #1,"StartElement"; vbcr ; nestLevel
Do
Call ShowElemInfo (nestLevel, inElem)
If inElem.isHeader <> 0 Then
If inElem.nextComponent = MBE_Success Then
Call ProcessElement (nestLevel+1, inElem)
End If
gotNext = inElem.nextElement
Else
gotNext = inElem.nextComponent
End If
If gotNext = MBE_Success Then
print #1,"EndElement"; vbcr ; nestLevel
print #1,"StartElement"; vbcr ; nestLevel
End If
Loop While gotNext = MBE_Success
print #1,"EndElement"; vbcr ; nestLevel
End Sub
Sub main
Dim element as New MbeElement
Dim elemSet as New MbeElementSet
Dim setMember as New MbeSetMember
Dim filePos as Long
Dim status as Integer
on error resume next
Open "@F@" For Output As #1
vbcr = Basic.Eoln$
filePos = element.fromFile (0)
Do While filePos >= 0
Call ProcessElement (0, element)
filePos = element.fromFile (filePos + element.fileSize)
Loop
Close #1
End Sub
