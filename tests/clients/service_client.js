// A script client of the migration service, run by Windows Script Host (cscript) after the
// component was registered with regsvr32: it creates the service by both program identifiers,
// loads a copy of examples\plant and checks the service's answers and its error information.
//
//   cscript //nologo service_client.js LOADFILE MISSINGLOADFILE
//
// cscript exits with 0 whatever happens, so the last line says "N passed, M failed" and every
// failed check prints a line that starts with FAIL; the test reads both.

var passed = 0;
var failed = 0;

function check(what, actual, expected) {
    if (actual === expected) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAIL " + what + ": got [" + actual + "] (" + typeof actual +
                     "), expected [" + expected + "] (" + typeof expected + ")");
    }
}

function checkStartsWith(what, actual, prefix) {
    check(what + " begins with " + prefix, String(actual).substr(0, prefix.length), prefix);
}

function checkContains(what, actual, fragment) {
    if (String(actual).indexOf(fragment) >= 0) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAIL " + what + ": [" + actual + "] does not contain [" + fragment + "]");
    }
}

// HRESULTs arrive in e.number as signed 32-bit numbers; compare them as unsigned ones.
function unsigned(number) {
    return number >>> 0;
}

// One query of a kind that tqmigrate also knows. A name that nothing maps comes back as an
// empty text, since script engines turn a null string into "".
function ask(service, query) {
    switch (query[0]) {
        case "class": return service.MapClass(query[1]);
        case "enum": return service.MapEnumeration(query[1]);
        case "enum-option": return service.MapEnumerationOption(query[1], query[2]);
    }
    throw new Error("unknown query kind " + query[0]);
}

// The answers that the three revisions of examples\plant give, oldest name first.
function checkNameQueries(service, label) {
    var cases = [
        [["class", "Pump"], "RotodynamicPump"],
        [["class", "pump"], "RotodynamicPump"],
        [["class", "CentrifugalPump"], "RotodynamicPump"],
        [["class", "Valve"], "GateValve"],
        [["class", "Tank"], "Vessel"],
        [["class", "Motor"], "Motor"],
        [["class", "Compressor"], ""],
        [["enum", "Status"], "OperatingState"],
        [["enum", "Units"], "Units"],
        [["enum", "Colours"], ""],
        [["enum-option", "Status", "On"], "Running"],
        [["enum-option", "Units", "mm"], "mm"],
        [["enum-option", "MeasurementUnits", "Millimetre"], "mm"],
        [["enum-option", "Units", "cm"], ""]
    ];
    for (var i = 0; i < cases.length; i++) {
        check(label + " " + cases[i][0].join(" "), ask(service, cases[i][0]), cases[i][1]);
    }
}

// ScriptNames is a property with an argument; its value is a safe array of VARIANT, which
// JScript reads through VBArray.
function checkScriptNames(service, label) {
    var cases = [
        ["Pump", ["ConvertPumpCurves"]],
        ["Compressor", ["ConvertPumpCurves"]],
        ["RotodynamicPump", ["ConvertPumpCurves"]],
        ["Valve", ["UpgradeValves"]],
        ["Tank", []]
    ];
    for (var i = 0; i < cases.length; i++) {
        var what = label + " ScriptNames(" + cases[i][0] + ")";
        var array = new VBArray(service.ScriptNames(cases[i][0]));
        check(what + " dimensions", array.dimensions(), 1);
        check(what + " starts at", array.lbound(1), 1);
        var names = array.toArray();
        check(what + " count", names.length, cases[i][1].length);
        check(what, names.join(","), cases[i][1].join(","));
    }
}

// A load file that does not exist: the error of the call is caught as an exception.
function checkFailedLoad(service, missingLoadFile) {
    var caught = null;
    try {
        service.LoadRevisionMappingFiles(missingLoadFile);
    } catch (e) {
        caught = e;
    }
    check("failed load throws", caught !== null, true);
    if (caught !== null) {
        check("failed load e.number", unsigned(caught.number), 0x80070002);
        checkStartsWith("failed load e.description", caught.description, "<TQError ");
        checkContains("failed load e.description", caught.description,
                      "Unable to open file " + missingLoadFile);
    }
}

// Route queries ask the host about its class model through a callback object that a script
// cannot make: without Initialise they fail with the component's own message.
function checkRouteQueryWithoutHost(service, label) {
    var caught = null;
    try {
        service.MapRoute("Pump", "Size");
    } catch (e) {
        caught = e;
    }
    check(label + " MapRoute throws", caught !== null, true);
    if (caught !== null) {
        check(label + " MapRoute e.number", unsigned(caught.number), 0x8000FFFF);
        checkStartsWith(label + " MapRoute e.description", caught.description, "<TQError ");
        checkContains(label + " MapRoute e.description", caught.description,
                      "No host callback has been given; call Initialise before route queries");
    }
}

// The second interface: the load with its log where the script says or none, and the summary
// of the last load as (name, count) pairs, each a safe array that VBArray reads.
function checkSecondInterface(service, loadFile) {
    var files = new ActiveXObject("Scripting.FileSystemObject");
    var folder = files.GetParentFolderName(loadFile);
    var besideLog = folder + "\\MigrationRevision.log";
    var otherLog = folder + "\\other-js.log";
    if (files.FileExists(besideLog)) {
        files.DeleteFile(besideLog);
    }
    if (files.FileExists(otherLog)) {
        files.DeleteFile(otherLog);
    }
    service.LoadRevisionMappingFilesWithLog(loadFile, "");
    check("without a log, class Pump", service.MapClass("Pump"), "RotodynamicPump");
    check("without a log, no log beside the load file", files.FileExists(besideLog), false);
    service.LoadRevisionMappingFilesWithLog(loadFile, otherLog);
    check("with a log elsewhere, that log is written", files.FileExists(otherLog), true);
    check("with a log elsewhere, none beside the load file", files.FileExists(besideLog), false);

    var summary = new VBArray(service.LoadSummary);
    check("LoadSummary dimensions", summary.dimensions(), 1);
    check("LoadSummary starts at", summary.lbound(1), 1);
    var pairs = summary.toArray();
    var text = [];
    for (var i = 0; i < pairs.length; i++) {
        var pair = new VBArray(pairs[i]).toArray();
        check("LoadSummary pair " + i + " length", pair.length, 2);
        check("LoadSummary count of " + pair[0] + " is a number", typeof pair[1], "number");
        text.push(pair[0] + "=" + pair[1]);
    }
    check("LoadSummary", text.join(" "),
          "Files=3 Revisions=3 Classes=9 Routes=12 Enumerations=4 Options=8 Scripts=4 Duplicates=1");
}

if (WScript.Arguments.length !== 2) {
    WScript.Echo("FAIL usage: service_client.js LOADFILE MISSINGLOADFILE");
    WScript.Quit(2);
}
var loadFile = WScript.Arguments(0);
var missingLoadFile = WScript.Arguments(1);

var service = new ActiveXObject("TQMigrationSvcs.TQMigrationSvcs");
checkRouteQueryWithoutHost(service, "before loading,");
service.LoadRevisionMappingFiles(loadFile);
checkNameQueries(service, "TQMigrationSvcs.TQMigrationSvcs");
checkScriptNames(service, "TQMigrationSvcs.TQMigrationSvcs");
checkRouteQueryWithoutHost(service, "after loading,");

// The versioned program identifier makes another object of the same class, with its own state.
var versioned = new ActiveXObject("TQMigrationSvcs.TQMigrationSvcs.380");
check("versioned, before loading, class Pump", versioned.MapClass("Pump"), "");
checkFailedLoad(versioned, missingLoadFile);
versioned.LoadRevisionMappingFiles(loadFile);
checkNameQueries(versioned, "TQMigrationSvcs.TQMigrationSvcs.380");
checkScriptNames(versioned, "TQMigrationSvcs.TQMigrationSvcs.380");
// A script object is no host callback: Initialise refuses it and the service keeps no host.
var refused = false;
try {
    versioned.Initialise({});
} catch (e) {
    refused = true;
}
check("Initialise with a script object throws", refused, true);
checkRouteQueryWithoutHost(versioned, "after a refused Initialise,");
checkSecondInterface(versioned, loadFile);

versioned = null;
service = null;
WScript.Echo(passed + " passed, " + failed + " failed");
