Sub main
Dim version as String
Dim product as Integer
version = MbeSession.msVersion
product = MbeSession.msProduct
Open "@F@" For Output As #1
Print #1,version
Print #1,product
Close #1
End Sub
