' The release zip's client: run by cscript under Wine after regsvr32 registered the DLL from the
' unpacked zip, as a Windows user would after reading its README.txt.
'
'   cscript //nologo package_client.vbs LOADFILE DLLPATH
'
' It creates the service by both program identifiers, loads the zip's example mapping files,
' asks a query, reads the load's summary and the DLL's version resource. cscript exits with 0
' whatever happens, so the last line says "N passed, M failed" and every failed check prints a
' line that starts with FAIL.
Option Explicit

Dim passed, failed
passed = 0
failed = 0

Sub Check(what, actual, expected)
    If VarType(actual) = VarType(expected) And actual = expected Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & what & ": got [" & actual & "], expected [" & expected & "]"
    End If
End Sub

Dim loadFile, dllPath
loadFile = WScript.Arguments(0)
dllPath = WScript.Arguments(1)

Dim programId
For Each programId In Array("TQMigrationSvcs.TQMigrationSvcs", "TQMigrationSvcs.TQMigrationSvcs.380")
    Dim service
    Set service = Nothing
    On Error Resume Next
    Set service = CreateObject(programId)
    If Err.Number <> 0 Then
        failed = failed + 1
        WScript.Echo "FAIL CreateObject(" & programId & "): " & Hex(Err.Number) & " " & Err.Description
        Err.Clear
    End If
    On Error GoTo 0
    If Not service Is Nothing Then
        Check programId & ": TypeName", TypeName(service), "ITQMigrationSvcs2"
        service.LoadRevisionMappingFiles loadFile
        Check programId & ": MapClass(Pump)", service.MapClass("Pump"), "RotodynamicPump"
        Dim pair, counts
        counts = ""
        For Each pair In service.LoadSummary
            counts = counts & pair(1) & "=" & pair(2) & " "
        Next
        Check programId & ": LoadSummary", counts, _
            "Files=3 Revisions=3 Classes=9 Routes=12 Enumerations=4 Options=8 Scripts=4 Duplicates=1 "
    End If
Next

' The version resource, as Explorer's properties and installers read it.
Dim files
Set files = CreateObject("Scripting.FileSystemObject")
Check "the DLL's file version", files.GetFileVersion(dllPath), "38.0.0.0"

WScript.Echo passed & " passed, " & failed & " failed"
