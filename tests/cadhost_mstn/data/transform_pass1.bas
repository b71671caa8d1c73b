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
MbeWriteStatus " Analizuję rysunek..."
Open "@FILE@" For Output As #1
delta = 2^31
status = MbeDgnInfo.getGlobalOrigin(point)
point.x = point.x *-1
point.y = point.y *-1
point.z = point.z *-1
MbeCurrentTransform.scalarFromUors delta
MbeCurrentTransform.scalarFromUors point.x
MbeCurrentTransform.scalarFromUors point.y
MbeCurrentTransform.scalarFromUors point.z
point.x = point.x - delta
point.y = point.y - delta
point.z = point.z - delta
Print #1, Str$(point.x),Str$(point.y),Str$(point.z)
point0.x = 0
point0.y = 0
point0.z = 0
filePos = element.fromFile(0)
Do While filePos>=0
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
Print #1,points(iPoint).x,points(iPoint).y,points(iPoint).z
Next iPoint
Else
If (ok2=2) And (element.type<>MBE_SharedCellDefinition) Then
If point.x <> 0 Then
If point.y <> 0 Then
Print #1, Str$(point.x),Str$(point.y),Str$(point.z)
angle =0
If element.getRotation(rotation)  = MBE_Success Then
r1=rotation(1,1)
If r1<>0 Then
angle =atn( rotation(1,2)/rotation(1,1))
Else
angle = 0
End If
End If
Print #1, Str$(angle)
End If
End If
End If
End If
filePos = element.fromFile (filePos + element.fileSize)
Loop
Close #1
MbeSendCommand "choose none"
MbeWriteStatus " Przetwarzam punkty..."
End Sub
