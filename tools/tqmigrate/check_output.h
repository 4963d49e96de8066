// How tqmigrate prints what the checker found: for people, or as JSON Lines.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "findings.h"
#include "model_host.h"

// One line of JSON for a finding: file, line, column, severity, name, message, related.
nlohmann::ordered_json FindingJson(const Finding& finding);

// Each finding with its notes (text), or one JSON object a line (json).
void PrintFindings(std::ostream& out, const std::vector<Finding>& findings, bool json);

// The class models that `tqmigrate check` is given, with their paths as given; either may be
// absent (the oldest only with the latest).
struct CheckModels {
    const ClassModel* Latest = nullptr;
    std::string LatestPath;
    const ClassModel* Oldest = nullptr;
    std::string OldestPath;
};

// `tqmigrate check`: prints the findings of the load, and those against the models given, on
// standard output and returns the exit code (0 no error, 1 an error, or with `strict` a
// warning).
int RunCheck(const std::string& load_file, bool json, bool strict, const CheckModels& models);

// The place of the error that a load of the file fails on, found by the checker's reading of
// the same files, added to the error object of a failed load's JSON: file, line, column.
void AddLoadFailurePlace(nlohmann::ordered_json& error, const std::string& load_file);
// The same for people: "PATH:LINE:COLUMN: error: MESSAGE" and a line break, or nothing when
// the checker finds no error that the load fails on.
std::string LoadFailurePlaceText(const std::string& load_file);
