// `tqmigrate explain`: the load's steps and the engine's queries run in-process with observers
// attached, which record each decision as a step in JSON and in words.
#include "explain.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include <tqplatform/error_text.h>
#include <tqplatform/oletext.h>
#include <tqplatform/paths.h>

#include "check.h"
#include "classmapping/class_queries.h"
#include "classmapping/query_observer.h"
#include "classmapping/route_lookup.h"
#include "classmapping/route_queries.h"
#include "diagnostics/method_frame.h"
#include "main/host_class_model.h"
#include "main/loading.h"
#include "parser/parse_observer.h"

namespace {

using nlohmann::ordered_json;

std::string Utf8(const tq::CNameString& name) {
    return tq::Utf16ToUtf8(name.View());
}

// A name for JSON: null when absent.
ordered_json NameJson(const tq::CNameString& name) {
    // Absent and empty stay apart here: an absent name gives null, an empty one gives "". Where an
    // empty name should read as null too, the callers test for it themselves.
    return name.IsAbsent() ? ordered_json(nullptr) : ordered_json(Utf8(name));
}

std::string Quoted(const tq::CNameString& name) {
    return name.IsAbsent() ? std::string("(none)") : "\"" + Utf8(name) + "\"";
}

std::string HexResult(HRESULT code) {
    return tq::HexCode(code, tq::HexLetters::Lower, tq::HexDigits::Eight);
}

// A SCRIPT statement's application of a script to a class, which the store keeps only as a
// name in the class's list: where the statement stands, learnt while the file is read.
struct ScriptStatement {
    // The index of the mapping file in Loaded::Files, counted from 0 in the load file's order.
    std::int32_t File = 0;
    std::int32_t Line = 0;
    tq::CNameString Version;
    tq::CNameString Class;
    tq::CNameString Script;
};

// A mapping file's parse that ended before the end of its text, without an error.
struct QuietEndNote {
    // An index into Loaded::Files. Explain uses it without a range check, so it must be a number
    // that Load gave to a file.
    std::int32_t File = 0;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
    std::string Token;
    tq::QuietEnd Why = tq::QuietEnd::NoStatement;
};

// What the explanations need to learn while the files are read.
class LoadRecorder final : public tq::ParseObserver {
  public:
    // Set by Load before each file is read; the callbacks below copy it into what they record. If
    // it lagged behind, statements would be placed in the wrong file.
    std::int32_t FileNumber = 0;
    std::vector<ScriptStatement> Scripts;
    std::vector<QuietEndNote> QuietEnds;

    void OnToken(const tq::CToken& token) override {
        // Script and class names arrive in tokens of their own, so the line of the latest keyword
        // is kept to stand for the statement's line.
        if (tq::HasKind(token.Kind, tq::TokenKind::Keyword)) {
            KeywordLine = token.StartLine;
        }
    }
    void OnVersion(const tq::CToken& /*name*/, const tq::CRevisionMapping& revision,
                   bool /*met_before*/) override {
        // Copied, since the statements recorded later need the version they stand under: the same
        // script and class may be paired in several revisions.
        Version = revision.VersionName;
    }
    void OnScript(const tq::CToken& script) override {
        Script = tq::CNameString(OleStringView(script.Text));
        ScriptLine = KeywordLine;
    }
    void OnScriptClass(const tq::CToken& class_name) override {
        // One record for each class, so a script applied to three classes gives three records with
        // the same line and script.
        Scripts.push_back({FileNumber, ScriptLine, Version,
                           tq::CNameString(OleStringView(class_name.Text)), Script});
    }
    void OnQuietEnd(const tq::CToken& token, tq::QuietEnd why) override {
        QuietEnds.push_back(
            {FileNumber, token.StartLine, token.StartColumn, tq::Utf16ToUtf8(token.Text), why});
    }

  private:
    std::int32_t KeywordLine = 0;
    std::int32_t ScriptLine = 0;
    tq::CNameString Version;
    tq::CNameString Script;
};

}  // namespace

// All that a session keeps of a load. Load fills it and the queries only read it; StepRecorder
// points into its store and looks up file names and script statements here.
struct ExplainSession::Loaded {
    tq::CRevisionStore Store;
    std::vector<std::string> Files;  // by file number, as the load opened them
    std::vector<ScriptStatement> Scripts;
    std::vector<QuietEndNote> QuietEnds;
};

namespace {

// The steps of one query. Every call records; a step that cannot be recorded for want of
// memory is replaced by one note that steps are missing, since some calls come from functions
// that must not throw.
class StepRecorder final : public tq::QueryObserver {
  public:
    // Keeps references to `loaded` and `steps`, so both must outlive the recorder. `scripts_query`
    // makes class lookups report the scripts of the class and not its rename.
    StepRecorder(const ExplainSession::Loaded& loaded, std::vector<ExplainStep>& steps,
                 bool scripts_query)
        : Load(loaded), Steps(steps), ScriptsQuery(scripts_query) {}

    // The host's answers, told by the class model that the engine asks.
    void HostCall(const ordered_json& fields, const std::string& text) {
        Record("host-call", fields, "host: " + text);
    }

    // Every step recorded from here on is labelled with this revision, or with none when it is
    // null. Carried indices belong to one rewrite, so any left over are dropped before the next
    // revision.
    void OnRevision(const tq::CRevisionMapping* revision) override {
        Revision = revision;
        Carried.clear();
    }
    void OnClassLookup(const tq::CNameString& name, const tq::CClassMapping* mapping) override {
        // Kept for OnRevisionStep, which is told only an empty new class when the class keeps its
        // name.
        LookedUpClass = name;
        if (ScriptsQuery) {
            TellScripts(name, mapping);
            return;
        }
        if (mapping == nullptr) {
            NoRule("class", name, "no rule for class " + Quoted(name));
        } else if (mapping->MapsTo.IsEmpty()) {
            // A mapping with an empty MapsTo exists but renames nothing. Telling it apart from a
            // missing rule shows the reader which statement brought the class into the store.
            ordered_json fields = {{"class", NameJson(mapping->ClassName)}};
            AddOrigin(fields, mapping->Origin);
            Record("class-without-rename", fields,
                   "class " + Quoted(mapping->ClassName) + " is named only by a Script statement" +
                       Where(mapping->Origin) + ": its name stays");
        } else {
            RenameRule("class", "Class", mapping->ClassName, mapping->MapsTo, mapping->Origin);
        }
    }
    void OnEnumLookup(const tq::CNameString& name, const tq::CEnumMapping* mapping) override {
        if (mapping == nullptr) {
            NoRule("enum", name, "no rule for enumeration " + Quoted(name));
            return;
        }
        RenameRule("enum", "Enum", mapping->EnumName, mapping->MapsTo, mapping->Origin);
    }
    void OnOptionLookup(const tq::CNameString& option, const tq::COptionMapping* found) override {
        if (option.IsEmpty()) {
            return;  // a route query asks for no option, and no option has an empty name
        }
        if (found == nullptr) {
            NoRule("option", option, "no rule for option " + Quoted(option));
            return;
        }
        RenameRule("option", "Option", found->Option, found->MapsTo, found->Origin);
    }
    void OnRouteLookup(const tq::CClassMapping& mapping, const tq::CNameString& route,
                       const tq::CRouteMapping* found) override {
        // In a partial route every lookup is of a covering mapping already chosen; otherwise
        // the lookup after a pattern search is of the pattern found.
        const char* match = InPartialRoute ? "partial" : "exact";
        // The exchange clears the flag as it reads it, so exactly one lookup after a matched
        // pattern is passed over and the next one is told again.
        if (std::exchange(PatternFound, false)) {
            return;  // the pattern's own record, which its match told already
        }
        if (found == nullptr) {
            ordered_json fields = {{"class", NameJson(mapping.ClassName)},
                                   {"route", NameJson(route)}};
            // "of" is put in first and the other fields merged after it, which keeps the key order
            // of the other no-rule steps. NoRule itself takes a single name, and this step needs
            // both class and route.
            ordered_json no_rule = {{"of", "route"}};
            no_rule.update(fields);
            Record("no-rule", no_rule,
                   "no exact rule for route " + Quoted(route) + " of class " +
                       Quoted(mapping.ClassName));
            return;
        }
        ordered_json fields = {{"match", match}, {"class", NameJson(mapping.ClassName)}};
        fields.update(RouteFields(*found));
        Record("route-rule", fields,
               std::string(match) + " match: " + RouteText(*found) + " of class " +
                   Quoted(mapping.ClassName) + Where(found->Origin));
    }
    // The meaning of `step` depends on the reason. For StepDiffers it is the position, from 0, of
    // the step that differs: 0 is told as "step 1". For RestRefused it is the number of steps
    // covered: with 2, the words say "after its 2 steps" and the field holds 3, the first step of
    // the rest. For ShapeDiffers no step is given.
    void OnCandidateDropped(const tq::CRouteMapping& candidate, tq::CandidateDrop why,
                            std::size_t step) override {
        const char* reason = "step-differs";
        std::string words;
        switch (why) {
            case tq::CandidateDrop::StepDiffers:
                words = "its step " + std::to_string(step + 1) + " is another name";
                break;
            case tq::CandidateDrop::ShapeDiffers:
                reason = "shape-differs";
                words = "its number of steps or its tail differs from the route's";
                break;
            case tq::CandidateDrop::RestRefused:
                reason = "rest-refused";
                words = "the rest of the route after its " + std::to_string(step) +
                        " steps is neither mapped nor accepted by the host";
                break;
        }
        ordered_json fields = RouteFields(candidate);
        fields["reason"] = reason;
        if (why != tq::CandidateDrop::ShapeDiffers) {
            fields["step"] = step + 1;
        }
        Record(
            "candidate-dropped", fields,
            "candidate " + RouteText(candidate) + Where(candidate.Origin) + " dropped: " + words);
    }
    void OnPatternSearch(const tq::CClassMapping& mapping,
                         const tq::CRouteMapping* pattern) override {
        if (pattern == nullptr) {
            NoRule("pattern", mapping.ClassName,
                   "no pattern of class " + Quoted(mapping.ClassName) + " matches the route");
            return;
        }
        // Tells OnRouteLookup to pass over the lookup that follows, which would report the same
        // mapping a second time as a route rule.
        PatternFound = true;
        ordered_json fields = {{"class", NameJson(mapping.ClassName)}};
        fields.update(RouteFields(*pattern));
        Record("pattern-match", fields,
               "pattern " + Quoted(pattern->Route) + " of class " + Quoted(mapping.ClassName) +
                   " matches" + Where(pattern->Origin));
    }
    // Only collected here. OnRewrite turns the collected indices into one step and empties the
    // list, so these calls must come before the rewrite they belong to.
    void OnIndexCarried(std::size_t step, const tq::CNameString& index) override {
        Carried.emplace_back(step, index);
    }
    void OnRewrite(const tq::CNameString& pattern, const tq::CNameString& maps_to,
                   const tq::CNameString& produced) override {
        // The carried indices hold step positions only; the names for them come from splitting the
        // pattern again. An index "3" carried at position 1 of a pattern whose second step is
        // Items reads "3 of step 2 (Items)".
        const tq::RouteParts parts = tq::SplitRoute(pattern);
        ordered_json indices = ordered_json::array();
        std::string carried_words;
        for (const auto& [step, index] : Carried) {
            // A position past the pattern's last name gets a default name, so that the step can
            // still be told and nothing is read out of range.
            const tq::CNameString name =
                step < parts.Names.size() ? parts.Names[step] : tq::CNameString();
            indices.push_back(
                {{"step", step + 1}, {"name", NameJson(name)}, {"index", NameJson(index)}});
            carried_words += (carried_words.empty() ? "" : ", ") + Utf8(index) + " of step " +
                             std::to_string(step + 1) + " (" + Utf8(name) + ")";
        }
        // The next rewrite in the same revision must start with no indices, or it would claim
        // these as its own.
        Carried.clear();
        Record("rewrite",
               {{"pattern", NameJson(pattern)},
                {"maps_to", NameJson(maps_to)},
                {"produced", produced.IsEmpty() ? ordered_json(nullptr) : NameJson(produced)},
                {"indices", std::move(indices)}},
               "rewritten through " + Quoted(maps_to) + " to " +
                   (produced.IsEmpty() ? std::string("nothing") : Quoted(produced)) +
                   (carried_words.empty() ? std::string(", no index carried")
                                          : ", carrying index " + carried_words));
    }
    void OnValidation(const tq::CNameString& class_name, const tq::CNameString& route,
                      bool valid) override {
        Record("validation",
               {{"class", NameJson(class_name)}, {"route", NameJson(route)}, {"accepted", valid}},
               "the host " + std::string(valid ? "accepts " : "refuses ") + Quoted(route) +
                   " on class " + Quoted(class_name));
    }
    void OnRevisionStep(const tq::RevisionRouteStep& step) override {
        if (step.NewClass == nullptr) {
            return;  // the class lookup said that the revision has no rule for the class
        }
        // A missing route is recorded as null, not left out, so a reader of the JSON can see that
        // this revision did not map it. The option is different: its key appears only when the
        // step has a new option name.
        ordered_json fields = {
            {"route", step.Route ? NameJson(*step.Route) : ordered_json(nullptr)}};
        if (step.OptionMapsTo != nullptr) {
            fields["option"] = NameJson(*step.OptionMapsTo);
        }
        // A class without a new name keeps the one it had.
        const tq::CNameString& next_class =
            step.NewClass->IsEmpty() ? LookedUpClass : *step.NewClass;
        fields["class"] = NameJson(next_class);
        std::string words = step.Route ? "the route becomes " + Quoted(*step.Route)
                                       : std::string("the route is not mapped here");
        if (step.OptionMapsTo != nullptr) {
            words += ", the option " + Quoted(*step.OptionMapsTo);
        }
        Record("revision-result", fields, words + "; the class goes on as " + Quoted(next_class));
    }
    void OnSuperClassTried(const tq::CNameString& class_name,
                           const tq::CNameString& superclass) override {
        Record("superclass",
               {{"class", NameJson(class_name)}, {"superclass", NameJson(superclass)}},
               "trying superclass " + Quoted(superclass) + " of " + Quoted(class_name));
    }
    void OnPartialRoute(const tq::CNameString& class_name, const tq::CNameString& route) override {
        InPartialRoute = true;
        Record("partial-route", {{"class", NameJson(class_name)}, {"route", NameJson(route)}},
               "trying " + Quoted(route) + " as a partial route of class " + Quoted(class_name));
    }
    // `covered` is a count, not a position, so it is written without adding 1: a count of 1 reads
    // "split after 1 step", 2 reads "2 steps". `from_of_class` says whether the class for the rest
    // was named by the covering rule or by the host.
    void OnRouteSplit(const tq::CRouteMapping& covering, std::size_t covered,
                      const tq::CNameString& rest_class, bool from_of_class,
                      const tq::CNameString& rest) override {
        ordered_json fields = RouteFields(covering);
        fields["covered_steps"] = covered;
        fields["rest"] = NameJson(rest);
        fields["rest_class"] = NameJson(rest_class);
        fields["rest_class_from"] = from_of_class ? "OfClass" : "host";
        Record("route-split", fields,
               "split after " + std::to_string(covered) + " step" + (covered == 1 ? "" : "s") +
                   ": " + RouteText(covering) + Where(covering.Origin) + " covers them; the rest " +
                   Quoted(rest) + " goes to class " + Quoted(rest_class) +
                   (from_of_class ? " (its OfClass)" : " (as the host says)"));
    }
    // An empty remainder means that the rest was refused. One equal to the rest was accepted, and
    // anything else is the mapped form of it.
    void OnRestOfRoute(const tq::CNameString& rest, const tq::CNameString& remainder) override {
        const char* outcome = "refused";
        std::string words = "neither mapped nor accepted";
        if (!remainder.IsEmpty()) {
            // The comparison of the views is exact, so a remainder that NamesEqual takes as the
            // same name but that is spelt differently counts as mapped, and the new spelling is
            // shown.
            const bool accepted =
                tq::NamesEqual(remainder, rest) && remainder.View() == rest.View();
            outcome = accepted ? "accepted" : "mapped";
            words = accepted ? "accepted as it stands" : "mapped to " + Quoted(remainder);
        }
        Record("rest-of-route",
               {{"rest", NameJson(rest)},
                {"remainder", remainder.IsEmpty() ? ordered_json(nullptr) : NameJson(remainder)},
                {"outcome", outcome}},
               "the rest " + Quoted(rest) + " is " + words);
    }

  private:
    void TellScripts(const tq::CNameString& name, const tq::CClassMapping* mapping) {
        // A class without a mapping and a class whose mapping lists no scripts give the same
        // answer, so both are told as the same missing rule.
        if (mapping == nullptr || mapping->Scripts.Count() == 0) {
            NoRule("scripts", name, "no script applies to class " + Quoted(name));
            return;
        }
        ordered_json scripts = ordered_json::array();
        std::string words;
        for (const tq::CNameString& script : mapping->Scripts) {
            ordered_json entry = {{"script", NameJson(script)}};
            std::string where;
            // When no statement is found, the script is still listed, only without file and line:
            // the store decides which scripts apply, and the recorded statements only add their
            // places.
            if (const ScriptStatement* statement = FindScriptStatement(*mapping, script)) {
                entry["file"] = FileName(statement->File);
                entry["line"] = statement->Line;
                where =
                    " (" + FileName(statement->File) + ":" + std::to_string(statement->Line) + ")";
            }
            scripts.push_back(std::move(entry));
            words += (words.empty() ? "" : ", ") + Quoted(script) + where;
        }
        Record("scripts",
               {{"class", NameJson(mapping->ClassName)}, {"scripts", std::move(scripts)}},
               "Script " + words + " AppliesTo " + Quoted(mapping->ClassName));
    }

    // The statement of the revision told last that applied the script to the class; the
    // first of them when several did.
    const ScriptStatement* FindScriptStatement(const tq::CClassMapping& mapping,
                                               const tq::CNameString& script) const {
        for (const ScriptStatement& statement : Load.Scripts) {
            // All three names must match. The version keeps a statement of another revision from
            // being shown for this one, and without a current revision nothing can match.
            if (Revision != nullptr && tq::NamesEqual(statement.Version, Revision->VersionName) &&
                tq::NamesEqual(statement.Class, mapping.ClassName) &&
                tq::NamesEqual(statement.Script, script)) {
                return &statement;
            }
        }
        return nullptr;
    }

    // A rule that renames a class, an enumeration or an option, as its statement reads:
    // the step "<of>-rule" with the old name under `of` and the new one under "maps_to".
    void RenameRule(const std::string& of, const char* keyword, const tq::CNameString& name,
                    const tq::CNameString& maps_to, const tq::SourceOrigin& origin) {
        ordered_json fields = {{of, NameJson(name)}, {"maps_to", NameJson(maps_to)}};
        AddOrigin(fields, origin);
        // The joined kind is a temporary that lives until the call returns. That is enough, as
        // Record copies the text into the step's JSON.
        Record((of + "-rule").c_str(), fields,
               std::string(keyword) + " " + Quoted(name) + " MapsTo " + Quoted(maps_to) +
                   Where(origin));
    }

    void NoRule(const char* of, const tq::CNameString& name, const std::string& text) {
        Record("no-rule", {{"of", of}, {"name", NameJson(name)}}, text);
    }

    std::string FileName(std::int32_t file) const {
        // The sign is tested before the cast, since a negative number would turn into a huge
        // index. A number outside the list gives a placeholder, so that the step can still be
        // recorded.
        if (file < 0 || static_cast<std::size_t>(file) >= Load.Files.size()) {
            return "(unknown file)";
        }
        return Load.Files[static_cast<std::size_t>(file)];
    }

    void AddOrigin(ordered_json& fields, const tq::SourceOrigin& origin) const {
        // An unknown origin adds neither key, just as Where then returns no text, so the JSON and
        // the words agree on whether a place is known.
        if (origin.IsKnown()) {
            fields["file"] = FileName(origin.File);
            fields["line"] = origin.Line;
        }
    }
    std::string Where(const tq::SourceOrigin& origin) const {
        if (!origin.IsKnown()) {
            return "";
        }
        return " (" + FileName(origin.File) + ":" + std::to_string(origin.Line) + ")";
    }

    // The fields shared by every step about a route rule. Callers either start from them and add
    // their own, or merge them in after their leading keys; "of_class" is present only when the
    // rule names one.
    ordered_json RouteFields(const tq::CRouteMapping& route) const {
        ordered_json fields = {{"route", NameJson(route.Route)},
                               {"maps_to", NameJson(route.MapsTo)}};
        if (!route.OfClass.IsEmpty()) {
            fields["of_class"] = NameJson(route.OfClass);
        }
        AddOrigin(fields, route.Origin);
        return fields;
    }
    static std::string RouteText(const tq::CRouteMapping& route) {
        return "Route " + Quoted(route.Route) + " MapsTo " + Quoted(route.MapsTo) +
               (route.OfClass.IsEmpty() ? std::string() : " OfClass " + Quoted(route.OfClass));
    }

    // The revision's place in the store, counted from 1. It is found by address and not by name,
    // so Revision must point at an element of Load.Store itself; a copy would give 0.
    std::size_t RevisionNumber() const {
        std::size_t number = 1;
        for (const tq::CRevisionMapping& revision : Load.Store) {
            if (&revision == Revision) {
                return number;
            }
            ++number;
        }
        return 0;
    }

    // Every step goes through here. The kind and the current revision come first, then the
    // caller's fields. In the second revision, with version 1.1, the text starts with: revision 2
    // "1.1": and goes on with the caller's words. Before the first OnRevision, steps carry neither
    // number nor version.
    void Record(const char* kind, const ordered_json& fields, const std::string& text) noexcept {
        try {
            ordered_json step = {{"kind", kind}};
            std::string prefix;
            if (Revision != nullptr) {
                step["revision"] = RevisionNumber();
                step["version"] = NameJson(Revision->VersionName);
                prefix = "revision " + std::to_string(RevisionNumber()) + " " +
                         Quoted(Revision->VersionName) + ": ";
            }
            // update replaces keys of the same name, so a caller's fields must not use "kind",
            // "revision" or "version", or they would overwrite what was set above.
            step.update(fields);
            Steps.push_back({std::move(step), prefix + text});
        } catch (const std::exception&) {
            // A flag and not a step, as adding a step would need memory again. Explain reads it
            // once the query is over and adds one note, however many steps were lost.
            StepsLost = true;
        }
    }

  public:
    bool StepsLost = false;

  private:
    const ExplainSession::Loaded& Load;
    std::vector<ExplainStep>& Steps;
    const bool ScriptsQuery;
    // Points into Load.Store and is not owned; null until the engine tells a revision.
    const tq::CRevisionMapping* Revision = nullptr;
    bool InPartialRoute = false;
    bool PatternFound = false;
    tq::CNameString LookedUpClass;
    std::vector<std::pair<std::size_t, tq::CNameString>> Carried;
};

// A host may answer with a flag that is neither of the two known values; that one is shown by its
// number.
std::string AttributeFlagText(tq::AttributeFlag flag) {
    if (flag == tq::kAttributeAccepted) {
        return "accepted";
    }
    if (flag == tq::kAttributeRefused) {
        return "refused";
    }
    return "flag " + std::to_string(flag);
}

// The component's own adapter over the host, each call and its answer recorded as a step.
class RecordingClassModel final : public tq::ClassModel {
  public:
    RecordingClassModel(ITQMigrationCB* host, StepRecorder& recorder)
        : Adapter(host), Recorder(recorder) {}

    // Asks the host once, records the answer, then returns it unchanged, so that the engine
    // decides just as it would without the recording.
    tq::SuperClassesAnswer SuperClasses(const tq::CNameString& class_name) override {
        tq::SuperClassesAnswer answer = Adapter.SuperClasses(class_name);
        ordered_json names = ordered_json::array();
        std::string words;
        for (const tq::CNameString& name : answer.Names) {
            names.push_back(NameJson(name));
            words += (words.empty() ? "" : ", ") + Quoted(name);
        }
        // In words, an error takes the place of the list, and "none" means that the call succeeded
        // with no superclass. The JSON holds both the result code and whatever names came with it.
        Recorder.HostCall({{"method", "get_SuperClasses"},
                           {"class", NameJson(class_name)},
                           {"hresult", HexResult(answer.Result)},
                           {"superclasses", std::move(names)}},
                          "get_SuperClasses(" + Quoted(class_name) + ") -> " +
                              (FAILED(answer.Result) ? "error " + HexResult(answer.Result)
                                                     : (words.empty() ? "none" : words)));
        return answer;
    }

    tq::AttributeAnswer ValidateAttribute(const tq::CNameString& class_name,
                                          const tq::CNameString& attribute,
                                          const tq::CNameString& index,
                                          tq::AttributeFlag flag) override {
        tq::AttributeAnswer answer = Adapter.ValidateAttribute(class_name, attribute, index, flag);
        // The result code and the flag are told side by side, as they are separate parts of the
        // answer: after an error the words still give the flag. "accepted" is derived from the
        // flag alone, and "flag" keeps the raw value.
        Recorder.HostCall(
            {{"method", "ValidateAttribute"},
             {"class", NameJson(class_name)},
             {"attribute", NameJson(attribute)},
             {"index", NameJson(index)},
             {"hresult", HexResult(answer.Result)},
             {"accepted", answer.Flag == tq::kAttributeAccepted},
             {"flag", answer.Flag},
             {"value_class", NameJson(answer.ValueClass)}},
            "ValidateAttribute(" + Quoted(class_name) + ", " + Quoted(attribute) + ", " +
                Quoted(index) + ") -> " +
                (FAILED(answer.Result) ? "error " + HexResult(answer.Result) + ", " : "") +
                AttributeFlagText(answer.Flag) +
                (answer.ValueClass.IsEmpty() ? "" : ", value class " + Quoted(answer.ValueClass)));
        return answer;
    }

  private:
    // Makes the actual calls to the host. The recording wraps it, so host answers are turned into
    // names by the same code that the component uses.
    tq::CHostClassModel Adapter;
    StepRecorder& Recorder;
};

tq::CNameString Name(const std::string& word) {
    return tq::CNameString(OleStringView(tq::Utf8ToUtf16(word)));
}

// The answer as the service writes it and tqmigrate reads it: no name, or an empty one, is
// null.
ordered_json MappedJson(const tq::CNameString* mapped) {
    if (mapped == nullptr || mapped->IsEmpty()) {
        return nullptr;
    }
    return Utf8(*mapped);
}

// Each query in a frame of the service's method's own name, so that a failure carries the
// error information that the service's query would give.
HRESULT Ask(const ExplainSession::Loaded& loaded, const std::vector<std::string>& words,
            tq::ClassModel& model, ordered_json& result) {
    // The caller must have checked the words: the kind comes first and its arguments follow, and
    // they are read here without a check of the count. class, enum and scripts need one argument,
    // enum-option and route two, and a route option three.
    const std::string& kind = words[0];
    const tq::CRevisionStore& store = loaded.Store;
    if (kind == "class") {
        return tq::RunOperation(OLESTR("TQMigrationSvcs::MapClass"), 1, TQ_HERE,
                                [&](tq::TQComException&) {
                                    result = MappedJson(tq::MapClassName(store, Name(words[1])));
                                });
    }
    if (kind == "enum") {
        return tq::RunOperation(OLESTR("TQMigrationSvcs::MapEnumeration"), 1, TQ_HERE,
                                [&](tq::TQComException&) {
                                    result = MappedJson(tq::MapEnumName(store, Name(words[1])));
                                });
    }
    if (kind == "enum-option") {
        return tq::RunOperation(
            OLESTR("TQMigrationSvcs::MapEnumerationOption"), 1, TQ_HERE, [&](tq::TQComException&) {
                result = MappedJson(tq::MapEnumOptionName(store, Name(words[1]), Name(words[2])));
            });
    }
    if (kind == "scripts") {
        return tq::RunOperation(
            OLESTR("TQMigrationSvcs::get_ScriptNames"), 1, TQ_HERE, [&](tq::TQComException&) {
                // Set before the loop, so that a class without scripts answers with an empty
                // array, where the other queries answer null.
                result = ordered_json::array();
                for (const tq::CNameString& script : tq::ScriptNamesOf(store, Name(words[1]))) {
                    result.push_back(Utf8(script));
                }
            });
    }
    if (kind == "route") {
        return tq::RunOperation(
            OLESTR("TQMigrationSvcs::MapRoute"), 1, TQ_HERE, [&](tq::TQComException& record) {
                // tqmigrate passes an output that holds nothing, as the service is given it.
                const tq::RouteAnswer answer = tq::ResolveRoute(
                    record, store, &model, Name(words[1]), Name(words[2]), tq::CNameString());
                result = MappedJson(&answer.Route);
            });
    }
    // Reached by every kind not named above, so a new kind needs its own branch before this line
    // or it is run as a route option query.
    return tq::RunOperation(
        OLESTR("TQMigrationSvcs::MapRouteOption"), 1, TQ_HERE, [&](tq::TQComException& record) {
            const tq::RouteAnswer answer =
                tq::ResolveRouteOption(record, store, &model, Name(words[1]), Name(words[2]),
                                       Name(words[3]), tq::CNameString());
            result = MappedJson(&answer.Option);
        });
}

// NoStatement leaves the switch for the last return, which also serves a value that has no case
// here.
const char* QuietEndWords(tq::QuietEnd why) {
    switch (why) {
        case tq::QuietEnd::NoVersion:
            return "a statement before any Version statement";
        case tq::QuietEnd::NoStatement:
            break;
    }
    return "no statement starts with it";
}

}  // namespace

// Constructor and destructor are defined in this file because Loaded is complete only here, and
// destroying the unique_ptr that holds it needs the complete type.
ExplainSession::ExplainSession(std::unique_ptr<Loaded> loaded) : Content(std::move(loaded)) {}
ExplainSession::~ExplainSession() = default;

std::unique_ptr<ExplainSession> ExplainSession::Load(const std::filesystem::path& load_file,
                                                     const std::string& load_file_as_given,
                                                     std::optional<Failure>& failure) {
    // Filled in place while the files are read. When a file fails, it is dropped as a whole on
    // return, so no session ever holds a partly read store.
    auto loaded = std::make_unique<Loaded>();
    // One recorder serves all the files, so its lists run through the whole load in reading order;
    // that is why each record carries a file number.
    LoadRecorder recorder;
    const OleString load_path = tq::PathToOle(load_file);
    // The service's own steps, in a frame of its method's name: a failure carries the error
    // information that LoadRevisionMappingFiles gives for it. The revision log is not written:
    // explaining reads the files and changes nothing beside them.
    const HRESULT hr = tq::RunOperation(
        OLESTR("TQMigrationSvcs::LoadRevisionMappingFiles"), 1, TQ_HERE,
        [&](tq::TQComException& record) {
            const tq::CNameList names = tq::ReadLoadFile(record, load_path.c_str());
            const OleStringView folder = tq::LoadFileFolder(record, load_path);
            std::int32_t file_number = 0;
            for (const tq::CNameString& name : names) {
                const OleString file_path = tq::MappingFilePath(folder, name);
                // Added before the file is read, so that the file's number is already its index in
                // this list. The path kept is the one to show, built from the load file as given,
                // while the reading below uses file_path.
                loaded->Files.push_back(
                    tq::check::ShownMappingFilePath(load_file_as_given, name.View()));
                recorder.FileNumber = file_number;
                // The file is read under the current number, which is then raised for the next
                // one: the first file is 0, and an origin with File 2 belongs to Files[2]. The
                // recorder was given the same number above, before the increment.
                tq::ReadMappingFile(record, file_path.c_str(), name, file_number++, loaded->Store,
                                    &recorder);
            }
        });
    if (FAILED(hr)) {
        failure = TakeFailure(hr);
        return nullptr;
    }
    // Moved only after the load has succeeded; the recorder is not used again after this.
    loaded->Scripts = std::move(recorder.Scripts);
    loaded->QuietEnds = std::move(recorder.QuietEnds);
    return std::unique_ptr<ExplainSession>(new ExplainSession(std::move(loaded)));
}

// Each call makes a new recorder and a new model and leaves the loaded content unchanged, so one
// session can answer many queries, and no state passes from one to the next. `words` must not be
// empty, as its first word is the kind.
Explanation ExplainSession::Explain(const std::vector<std::string>& words,
                                    ITQMigrationCB* host) const {
    Explanation explanation;
    explanation.Words = words;
    // A file whose reading ended early holds rules that no query sees.
    for (const QuietEndNote& note : Content->QuietEnds) {
        // The number was handed out by Load, which adds a file's name before reading it, so it is
        // always within the list.
        const std::string& file = Content->Files[static_cast<std::size_t>(note.File)];
        explanation.Steps.push_back(
            {{{"kind", "file-ended-early"},
              {"file", file},
              {"line", note.Line},
              {"column", note.Column},
              {"token", note.Token},
              {"reason", note.Why == tq::QuietEnd::NoVersion ? "no-version" : "no-statement"}},
             "the load read " + file + " only up to line " + std::to_string(note.Line) +
                 ", column " + std::to_string(note.Column) + " (\"" + note.Token +
                 "\": " + QuietEndWords(note.Why) + "); the rest of the file is not loaded"});
    }
    // Writes straight into explanation.Steps, so the notes on files that ended early come before
    // the steps of the query.
    StepRecorder recorder(*Content, explanation.Steps, words[0] == "scripts");
    RecordingClassModel model(host, recorder);
    // The observer is the thread's for the query alone.
    const HRESULT hr = [&] {
        // Ends with the enclosing function, before the failure is taken and the closing note is
        // added, so nothing after the query is observed.
        const tq::QueryObserverScope observing(recorder);
        return Ask(*Content, words, model, explanation.Result);
    }();
    if (FAILED(hr)) {
        explanation.Error = TakeFailure(hr);
        // The query may have written part of an answer before it failed, such as the first names
        // of a script list. The steps are kept, since they show how far it came.
        explanation.Result = nullptr;
    }
    // Added directly and not through the recorder, and placed last, since the recorder does not
    // know where the gaps are.
    if (recorder.StepsLost) {
        explanation.Steps.push_back({{{"kind", "steps-missing"}},
                                     "(some steps are missing: there was no memory to record "
                                     "them)"});
    }
    return explanation;
}

ordered_json StepsJson(const Explanation& explanation) {
    // Starts as an array, so an explanation without steps gives [] and not null.
    ordered_json steps = ordered_json::array();
    for (const ExplainStep& step : explanation.Steps) {
        steps.push_back(step.Json);
    }
    return steps;
}

// One line for each step, indented by two spaces; without steps the text is empty.
std::string StepsText(const Explanation& explanation) {
    std::string text;
    for (const ExplainStep& step : explanation.Steps) {
        text += "  " + step.Text + "\n";
    }
    return text;
}
