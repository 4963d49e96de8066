' Run after regsvr32 /u: neither program identifier of the service may still make an object.
'
'   cscript //nologo unregistered.vbs
'
' Like the service's script clients it ends with "N passed, M failed".
Option Explicit

Dim passed, failed, programId, service, number
passed = 0
failed = 0
For Each programId In Array("TQMigrationSvcs.TQMigrationSvcs", "TQMigrationSvcs.TQMigrationSvcs.380")
    On Error Resume Next
    Set service = CreateObject(programId)
    number = Err.Number
    On Error GoTo 0
    ' 429: "ActiveX component can't create object", the script engine's word for a program
    ' identifier that names no registered class.
    If number = 429 Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL CreateObject(""" & programId & """) gave error " & number & _
            " rather than 429"
    End If
    Set service = Nothing
Next
WScript.Echo passed & " passed, " & failed & " failed"
