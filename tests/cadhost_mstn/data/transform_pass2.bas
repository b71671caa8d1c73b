Option Base 1
Sub main
Dim element as New MbeElement
Dim filePos as Long
dim point	as MbePoint
dim point2	as MbePoint
dim point0	as MbePoint
dim points()	as MbePoint
dim rotation(1 to 3,1 to 3) as Double
dim angle       as Double
dim iPoint	as Integer
dim x as Double
dim y as Double
dim z as Double
dim x2 as Double
dim y2 as Double
dim z2 as Double
dim x3 as Double
dim y3 as Double
dim z3 as Double
dim angle2 as Double
dim scale as Double
dim dist as MbePoint
dim ok as Long
dim sca as Long
dim ok2 as Long
Dim su_per_mu As Double
Dim delta As Double
Dim r1 As Double
Dim fp2 as Long
on error resume next
MbeSendCommand "choose none"
MbeWriteStatus " Transformuję rysunek..."
Open "@FILE@" For Input As #1
point0.x = 0
point0.y = 0
point0.z = 0
fp2 = MbeDgnInfo.endOfFile
filePos = element.fromFile(0)
Do While (filePos>=0) and (filePos<fp2)
ok2=0
If (element.type=MBE_Arc) or (element.type=MBE_Curve) or (element.type=MBE_BSplineCurve) Then
If element.getCentroid (point) = MBE_Success Then
ok2=2
End If
Else
If (element.getPoints(points) = MBE_Success) Then
If Ubound(points)-LBound(points)<=1 Then
If Ubound(points)-LBound(points)=1 Then
point=points(LBound(points))
ok2=2
End If
Else
ok2=1
End If
End If
End If
If ok2=0 Then
If element.getOrigin (point) = MBE_Success Then
If (point.x<>0) and (point.y<>0) Then
ok2=2
End If
End If
End If
If ok2=0 Then
If element.getCentroid (point) = MBE_Success Then
If (point.x<>0) and (point.y<>0) Then
ok2=2
End If
End If
End If
If ok2=1 Then
For iPoint = LBound(points) To Ubound(points)
Input #1, x,y,z
Input #1, x2,y2,z2
points(iPoint).x = x2
points(iPoint).y = y2
points(iPoint).z = z2
Next iPoint
If element.setPoints (points) = MBE_Success Then
stat=element.rewrite()
End If
Else
If (ok2=2) And (element.type<>MBE_SharedCellDefinition) Then
If point.x <> 0 Then
If point.y <> 0 Then
Input #1, x,y,z
Input #1, x2,y2,z2
dist.x = x2-x
dist.y = y2-y
dist.z = z2-z
If element.Move(dist) = MBE_Success Then
stat=element.rewrite()
If element.Type=MBE_TextNode Then
If element.getOrigin(point2)=MBE_Success Then
If (Abs(point2.x-x2)>0.001) or (Abs(point2.y-y2)>0.001) then
MbeLocateElement element.filePos
MbeSendCommand "move element"
MbeSendDataPoint point0
MbeSendDataPoint dist
MbeSendCommand "NULL"
MbeWriteStatus " Transformuję rysunek..."
End If
End If
End If
End If
Input #1, angle
Input #1, angle2
Input #1, scale
point2.x = x2
point2.y = y2
point2.z = z2
If element.rotate(angle2, 0.0, 0.0, point2) = MBE_Success Then
stat=element.rewrite()
End If
If (element.type<>MBE_Text) and (element.type<>MBE_TextNode) Then
If element.scale(scale, scale, 1, point2) = MBE_Success Then
stat=element.rewrite()
End If
End If
End If
End If
End If
End If
filePos = element.fromFile (filePos + element.fileSize)
Loop
Close #1
MbeSendCommand "choose none"
MbeWriteStatus "Zakończono"
End Sub
