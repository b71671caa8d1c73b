Option Base 1
Sub main
Dim element as New MbeElement
Dim elemSet   as New MbeElementSet
Dim setMember as MbeSetMember
Dim elemText as String
Dim filePos as Long
dim point	as MbePoint
dim points()	as MbePoint
dim iPoint	as Integer
dim VtxAlert        as Integer 
dim level	as Integer
Open "@F@" For Output As #1
filePos = element.fromFile(0)
Do While filePos >= 0
If (element.type=MBE_Line)or(element.type=MBE_LineString)or(element.type=MBE_MultiLine) Then
If element.getPoints (points) = MBE_Success Then
For iPoint = LBound(points) To LBound(points)+1
print #1, iPoint;" ";points(iPoint).x;" ";points(iPoint).y;" ";points(iPoint).z;" ";element.level;" ";Str$(element.filePos)
Next iPoint
End If
End If
filePos = element.fromFile (filePos + element.fileSize)
Loop
Close #1
MbeWriteStatus ""
End Sub
