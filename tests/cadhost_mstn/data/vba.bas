Sub main
MbeSendCommand "VBA LOAD @P@"
MbeSendCommand "VBA RUN RasterProc.GenerateRasterList3"
MbeSendCommand "VBA UNLOAD @P@"
End Sub
