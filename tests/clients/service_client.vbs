' A script client of the migration service, run by Windows Script Host (cscript) after the
' component was registered with regsvr32: it creates the service by both program identifiers,
' loads a copy of examples\plant and checks the service's answers and its error information.
'
'   cscript //nologo service_client.vbs LOADFILE MISSINGLOADFILE
'
' cscript exits with 0 whatever happens, so the last line says "N passed, M failed" and every
' failed check prints a line that starts with FAIL; the test reads both.
Option Explicit

Dim passed, failed
passed = 0
failed = 0

' Numbers of any width compare by value; anything else must also be of the same type, so that
' an empty text is not taken for a missing one.
Function IsNumber(value)
    Select Case VarType(value)
        Case vbInteger, vbLong, vbSingle, vbDouble, vbCurrency, vbByte
            IsNumber = True
        Case Else
            IsNumber = False
    End Select
End Function

Sub Check(what, actual, expected)
    Dim sameKind
    sameKind = VarType(actual) = VarType(expected) Or (IsNumber(actual) And IsNumber(expected))
    If sameKind And actual = expected Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & what & ": got [" & actual & "] (" & TypeName(actual) & _
            "), expected [" & expected & "] (" & TypeName(expected) & ")"
    End If
End Sub

Sub CheckStartsWith(what, actual, prefix)
    Check what & " begins with " & prefix, Left(actual, Len(prefix)), prefix
End Sub

Sub CheckContains(what, actual, fragment)
    If InStr(1, actual, fragment, vbBinaryCompare) > 0 Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & what & ": [" & actual & "] does not contain [" & fragment & "]"
    End If
End Sub

' One query of a kind that tqmigrate also knows. A name that nothing maps comes back as an empty
' text, since script engines turn a null string into "".
Function Ask(service, kind, first, second)
    Select Case kind
        Case "class"
            Ask = service.MapClass(first)
        Case "enum"
            Ask = service.MapEnumeration(first)
        Case "enum-option"
            Ask = service.MapEnumerationOption(first, second)
        Case Else
            Err.Raise 5, "service_client.vbs", "unknown query kind " & kind
    End Select
End Function

' The answers that the three revisions of examples\plant give, oldest name first.
Sub CheckNameQueries(service, label)
    Dim cases, entry
    cases = Array( _
        Array("class", "Pump", "", "RotodynamicPump"), _
        Array("class", "pump", "", "RotodynamicPump"), _
        Array("class", "CentrifugalPump", "", "RotodynamicPump"), _
        Array("class", "Valve", "", "GateValve"), _
        Array("class", "Tank", "", "Vessel"), _
        Array("class", "Motor", "", "Motor"), _
        Array("class", "Compressor", "", ""), _
        Array("enum", "Status", "", "OperatingState"), _
        Array("enum", "Units", "", "Units"), _
        Array("enum", "Colours", "", ""), _
        Array("enum-option", "Status", "On", "Running"), _
        Array("enum-option", "Units", "mm", "mm"), _
        Array("enum-option", "MeasurementUnits", "Millimetre", "mm"), _
        Array("enum-option", "Units", "cm", ""))
    For Each entry In cases
        Check label & " " & entry(0) & " " & entry(1) & " " & entry(2), _
            Ask(service, entry(0), entry(1), entry(2)), entry(3)
    Next
End Sub

' ScriptNames is a property with an argument; its value is an array of VARIANT that starts at 1.
Sub CheckScriptNames(service, label)
    Dim cases, entry, names, index, expected
    cases = Array( _
        Array("Pump", Array("ConvertPumpCurves")), _
        Array("Compressor", Array("ConvertPumpCurves")), _
        Array("RotodynamicPump", Array("ConvertPumpCurves")), _
        Array("Valve", Array("UpgradeValves")), _
        Array("Tank", Array()))
    For Each entry In cases
        names = service.ScriptNames(entry(0))
        expected = entry(1)
        Check label & " ScriptNames(" & entry(0) & ") is an array", IsArray(names), True
        Check label & " ScriptNames(" & entry(0) & ") starts at", LBound(names), 1
        Check label & " ScriptNames(" & entry(0) & ") count", UBound(names), UBound(expected) + 1
        If UBound(names) = UBound(expected) + 1 Then
            For index = 1 To UBound(names)
                Check label & " ScriptNames(" & entry(0) & ")(" & index & ")", names(index), _
                    expected(index - 1)
            Next
        End If
    Next
End Sub

' A load file that does not exist: the error of the call is read through Err.
Sub CheckFailedLoad(service, missingLoadFile)
    On Error Resume Next
    service.LoadRevisionMappingFiles missingLoadFile
    Dim number, description, source
    number = Err.Number
    description = Err.Description
    source = Err.Source
    On Error GoTo 0
    Check "failed load Err.Number", number, &H80070002
    Check "failed load Err.Source", source, "TQMigrationSvcs::LoadRevisionMappingFiles"
    CheckStartsWith "failed load Err.Description", description, "<TQError "
    CheckContains "failed load Err.Description", description, _
        "Unable to open file " & missingLoadFile
End Sub

' Route queries ask the host about its class model through a callback object that a script
' cannot make: without Initialise they fail with the component's own message.
Sub CheckRouteQueryWithoutHost(service, label)
    On Error Resume Next
    Dim route, number, description, source
    route = service.MapRoute("Pump", "Size")
    number = Err.Number
    description = Err.Description
    source = Err.Source
    On Error GoTo 0
    Check label & " MapRoute Err.Number", number, &H8000FFFF
    Check label & " MapRoute Err.Source", source, "TQMigrationSvcs::MapRoute"
    CheckStartsWith label & " MapRoute Err.Description", description, "<TQError "
    CheckContains label & " MapRoute Err.Description", description, _
        "No host callback has been given; call Initialise before route queries"
End Sub

' An object that is no host callback is refused; Nothing is taken and leaves no host.
Sub CheckInitialise(service)
    Dim stranger, number
    Set stranger = CreateObject("Scripting.Dictionary")
    On Error Resume Next
    service.Initialise stranger
    number = Err.Number
    On Error GoTo 0
    Check "Initialise with a dictionary fails", number <> 0, True

    On Error Resume Next
    service.Initialise Nothing
    number = Err.Number
    On Error GoTo 0
    Check "Initialise with Nothing", number, 0
    CheckRouteQueryWithoutHost service, "after Initialise Nothing,"
End Sub

' The second interface: the load with its log where the script says or none, and the summary
' of the last load as (name, count) pairs, each an array that starts at 1.
Sub CheckSecondInterface(service, loadFile)
    Dim files, folder, besideLog, otherLog, summary, pair, text
    Set files = CreateObject("Scripting.FileSystemObject")
    folder = files.GetParentFolderName(loadFile)
    besideLog = folder & "\MigrationRevision.log"
    otherLog = folder & "\other.log"
    If files.FileExists(besideLog) Then files.DeleteFile besideLog
    If files.FileExists(otherLog) Then files.DeleteFile otherLog

    service.LoadRevisionMappingFilesWithLog loadFile, ""
    Check "without a log, class Pump", service.MapClass("Pump"), "RotodynamicPump"
    Check "without a log, no log beside the load file", files.FileExists(besideLog), False
    service.LoadRevisionMappingFilesWithLog loadFile, otherLog
    Check "with a log elsewhere, that log is written", files.FileExists(otherLog), True
    Check "with a log elsewhere, none beside the load file", files.FileExists(besideLog), False

    summary = service.LoadSummary
    Check "LoadSummary is an array", IsArray(summary), True
    Check "LoadSummary starts at", LBound(summary), 1
    text = ""
    For Each pair In summary
        Check "a LoadSummary pair starts at", LBound(pair), 1
        text = text & pair(1) & "=" & pair(2) & " "
        Check "LoadSummary count of " & pair(1) & " is a number", IsNumber(pair(2)), True
    Next
    Check "LoadSummary", text, "Files=3 Revisions=3 Classes=9 Routes=12 Enumerations=4 " & _
        "Options=8 Scripts=4 Duplicates=1 "

    On Error Resume Next
    service.LoadRevisionMappingFilesWithLog loadFile & ".missing", ""
    Dim number, source
    number = Err.Number
    source = Err.Source
    On Error GoTo 0
    Check "failed load with a log Err.Number", number, &H80070002
    Check "failed load with a log Err.Source", source, _
        "TQMigrationSvcs::LoadRevisionMappingFilesWithLog"
End Sub

Dim loadFile, missingLoadFile, service, versioned
If WScript.Arguments.Count <> 2 Then
    WScript.Echo "FAIL usage: service_client.vbs LOADFILE MISSINGLOADFILE"
    WScript.Quit 2
End If
loadFile = WScript.Arguments(0)
missingLoadFile = WScript.Arguments(1)

Set service = CreateObject("TQMigrationSvcs.TQMigrationSvcs")
' The type information of the default dual interface names the object.
Check "TypeName of the service", TypeName(service), "ITQMigrationSvcs2"
CheckRouteQueryWithoutHost service, "before loading,"
service.LoadRevisionMappingFiles loadFile
CheckNameQueries service, "TQMigrationSvcs.TQMigrationSvcs"
CheckScriptNames service, "TQMigrationSvcs.TQMigrationSvcs"
CheckRouteQueryWithoutHost service, "after loading,"

' The versioned program identifier makes another object of the same class, with its own state.
Set versioned = CreateObject("TQMigrationSvcs.TQMigrationSvcs.380")
Check "versioned object is another object", versioned Is service, False
Check "versioned, before loading, class Pump", versioned.MapClass("Pump"), ""
CheckFailedLoad versioned, missingLoadFile
versioned.LoadRevisionMappingFiles loadFile
CheckNameQueries versioned, "TQMigrationSvcs.TQMigrationSvcs.380"
CheckScriptNames versioned, "TQMigrationSvcs.TQMigrationSvcs.380"
CheckInitialise versioned
CheckSecondInterface versioned, loadFile

Set versioned = Nothing
Set service = Nothing
WScript.Echo passed & " passed, " & failed & " failed"
