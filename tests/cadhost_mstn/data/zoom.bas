Sub main
Dim Point As MbePoint
MbeWritePrompt  "@PROMPT@"
MbeSendCommand "PAN VIEW 1"
Point.x = 1500.250000#
Point.y = 5200.000000#
Point.z = 0.0#
MbeSendDataPoint Point, 1%
End Sub
