// tqmigrate's printing of findings and of the place where a failed load failed.
#include "check_output.h"

#include "model_checks.h"

#include <iostream>
#include <optional>

#include "check.h"

namespace {

// Text from a file may hold anything: bytes that are no UTF-8 are replaced, never thrown on.
std::string Dumped(const nlohmann::ordered_json& line) {
    // The indent of -1 keeps the whole object on one line, which the one-object-a-line output
    // depends on; a line break inside a message comes out escaped.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Leaves out a line or column of 0, unlike FindingJson, which writes every key. The file is set
// even when it is empty.
void AddPlace(nlohmann::ordered_json& object, const FindingLocation& where) {
    object["file"] = where.File;
    if (where.Line > 0) {
        object["line"] = where.Line;
    }
    if (where.Column > 0) {
        object["column"] = where.Column;
    }
}

}  // namespace

nlohmann::ordered_json FindingJson(const Finding& finding) {
    // ordered_json writes the keys in the order given here. "related" starts as an array, so that
    // a finding with no related location gives [] and not null.
    nlohmann::ordered_json line = {{"file", finding.Where.File},
                                   {"line", finding.Where.Line},
                                   {"column", finding.Where.Column},
                                   {"severity", tq::check::SeverityWord(finding.Level)},
                                   {"name", finding.Name},
                                   {"message", finding.Message},
                                   {"related", nlohmann::ordered_json::array()}};
    for (const RelatedLocation& related : finding.Related) {
        line["related"].push_back({{"file", related.Where.File},
                                   {"line", related.Where.Line},
                                   {"column", related.Where.Column},
                                   {"message", related.Message}});
    }
    return line;
}

void PrintFindings(std::ostream& out, const std::vector<Finding>& findings, bool json) {
    for (const Finding& finding : findings) {
        if (json) {
            out << Dumped(FindingJson(finding)) << "\n";
        } else {
            // FindingText ends each of its lines itself, so no line break is added here.
            out << tq::check::FindingText(finding);
        }
    }
}

int RunCheck(const std::string& load_file, bool json, bool strict, const CheckModels& models) {
    std::vector<tq::check::FindingSource> sources;
    if (models.Latest != nullptr) {
        // Both sources capture by reference. That holds because they are called only within
        // CheckLoad below, while `models` is still alive.
        sources.emplace_back([&](const tq::check::LoadReading& reading) {
            return CheckAgainstLatestModel(reading, *models.Latest);
        });
        if (models.Oldest != nullptr) {
            sources.emplace_back([&](const tq::check::LoadReading& reading) {
                return CheckCarriedFromOldestModel(reading, *models.Oldest, models.OldestPath,
                                                   *models.Latest);
            });
        }
    }
    const std::vector<Finding> findings = tq::check::CheckLoad(load_file, sources);
    PrintFindings(std::cout, findings, json);
    return tq::check::ExitCodeOf(findings, strict);
}

// Reads the load's files again through the checker to find the place. When that reading meets no
// failure, for example because a file has changed since, the error object stays as it was.
void AddLoadFailurePlace(nlohmann::ordered_json& error, const std::string& load_file) {
    const std::optional<Finding> failure = tq::check::ReadLoad(load_file).LoadFailure;
    if (failure) {
        AddPlace(error, failure->Where);
    }
}

std::string LoadFailurePlaceText(const std::string& load_file) {
    const std::optional<Finding> failure = tq::check::ReadLoad(load_file).LoadFailure;
    if (!failure) {
        return "";
    }
    // LoadFailure is an error by definition, so the word is fixed here and the finding's own level
    // is not asked.
    return tq::check::LocationText(failure->Where) + ": error: " + failure->Message + "\n";
}
