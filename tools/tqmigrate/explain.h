// `tqmigrate explain`: a query answered by the component's own engine, loaded in-process with
// the component's own load steps, together with every decision that led to the answer.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tqmigrationsvcs/TQMigrationSvcs.h>

#include "service_client.h"

// One decision of a query: its JSON object (a "kind" and its fields; "revision" and "version"
// when it belongs to a revision) and the same in plain words for people.
struct ExplainStep {
    nlohmann::ordered_json Json;
    std::string Text;
};

// A query's answer as `tqmigrate query` gives it (a name, an array of names, or null), or the
// failure of the query, with the steps taken, in the order the engine took them.
struct Explanation {
    std::vector<std::string> Words;
    nlohmann::ordered_json Result;
    std::optional<Failure> Error;
    std::vector<ExplainStep> Steps;
};

// The mapping files of a load file read in-process, as the service reads them, and the queries
// explained over the store they made. The host answers the engine's questions through the
// component's own adapter, so that the engine asks it exactly what the service would.
class ExplainSession {
  public:
    // The store of the load, or the load's failure with the error information that the
    // service's LoadRevisionMappingFiles gives for it. The files are named in the steps as the
    // user would type them, beside the load file as given.
    static std::unique_ptr<ExplainSession> Load(const std::filesystem::path& load_file,
                                                const std::string& load_file_as_given,
                                                std::optional<Failure>& failure);

    ExplainSession(const ExplainSession&) = delete;
    ExplainSession& operator=(const ExplainSession&) = delete;
    ~ExplainSession();

    // The words are a query that CheckQuery accepts.
    Explanation Explain(const std::vector<std::string>& words, ITQMigrationCB* host) const;

    // What the load read, known only to the explaining code.
    struct Loaded;

  private:
    explicit ExplainSession(std::unique_ptr<Loaded> loaded);
    std::unique_ptr<Loaded> Content;
};

// The steps as a JSON array, the "steps" of the explanation's object beside its "query" and its
// "result" (or "error").
nlohmann::ordered_json StepsJson(const Explanation& explanation);
// The steps for people, each indented on a line of its own; they follow the answer's line as
// `tqmigrate query` prints it.
std::string StepsText(const Explanation& explanation);
