// The generated sets follow the statements of examples/plant: classes with superclasses,
// exact, pattern and OFCLASS routes with options, scripts, enumeration blocks and conflicting
// second statements.
#include "generator.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace tq::bench {

namespace {

// splitmix64: every name is a pure function of the seed and its place, so that the query
// benchmarks can name what the files hold without keeping the files' text.
std::uint64_t Mix(std::uint64_t value) {
    // Unsigned arithmetic wraps by definition here. Each step can be inverted, so two different
    // inputs never give the same result.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27U)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31U);
}

// Packs the arguments into separate bit fields: salt in bits 0 to 3, index from bit 4, revision
// from bit 24, seed from bit 40. For revision 2, index 3 and salt 1 the low 40 bits are (2 << 24)
// + 48 + 1. Fields stay apart while the salt is below 16, the index below 2^20 and the revision
// below 2^16. Salt 1 is for classes, 2 for enumerations and 3 for duplicates; a new use needs its
// own.
std::uint64_t Draw(std::uint32_t seed, int revision, int index, int salt) {
    return Mix((static_cast<std::uint64_t>(seed) << 40U) ^
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(revision)) << 24U) ^
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) << 4U) ^
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(salt)));
}

// Real models name their classes with a few words of the trade; the place in the set keeps
// every name unique.
constexpr std::string_view kWords[] = {
    "Centrifugal", "Pump",   "Valve",   "Tank",   "Motor",   "Pipe",    "Flange", "Sensor",
    "Gate",        "Globe",  "Heat",    "Vessel", "Nozzle",  "Bracket", "Column", "Reactor",
    "Compressor",  "Filter", "Turbine", "Boiler", "Control", "Relief",  "Spool",  "Support"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Takes the two words from different bits of one draw. Both can be the same word and different
// places can share a pair, so callers add a suffix with the revision and index.
std::string Words(std::uint32_t seed, int revision, int index, int salt) {
    const std::uint64_t draw = Draw(seed, revision, index, salt);
    std::string words(kWords[draw % kWordCount]);
    words += kWords[(draw >> 16U) % kWordCount];
    return words;
}

// Holds for 0, 10, 20 and so on. Class 0 is thus chained in every revision, and class 1 is the
// first ordinary one.
bool IsChained(int index) {
    return index % 10 == 0;
}

// Contains no drawn words, so that one revision's target is exactly the next one's source:
// revision 0 maps Chain10V0 to Chain10V1, and revision 1 declares Chain10V1.
std::string ChainName(int index, int revision) {
    return "Chain" + std::to_string(index) + "V" + std::to_string(revision);
}

// An ordinary name is two words and its place, such as a pair followed by R2C13 for class 13 of
// revision 2. No other revision declares it, so it is mapped only once.
std::string ClassName(const MappingSetShape& shape, int revision, int index) {
    if (IsChained(index)) {
        return ChainName(index, revision);
    }
    return Words(shape.Seed, revision, index, 1) + "R" + std::to_string(revision) + "C" +
           std::to_string(index);
}

// Must follow the same split as ClassName: a chained class goes on to the next revision's name,
// and an ordinary one gets the suffix "New", which no later revision maps again.
std::string ClassMapsTo(const MappingSetShape& shape, int revision, int index) {
    if (IsChained(index)) {
        return ChainName(index, revision + 1);
    }
    return ClassName(shape, revision, index) + "New";
}

std::string EnumName(const MappingSetShape& shape, int revision, int index) {
    return Words(shape.Seed, revision, index, 2) + "R" + std::to_string(revision) + "E" +
           std::to_string(index);
}

std::string OptionName(int option) {
    return "Opt" + std::to_string(option);
}
std::string OptionMapsTo(int revision, int option) {
    return OptionName(option) + "R" + std::to_string(revision);
}

std::string Prefix(int revision) {
    return "R" + std::to_string(revision);
}
std::string BaseClass(int revision) {
    return Prefix(revision) + "Base";
}
std::string VaneClass(int revision) {
    return Prefix(revision) + "Vane";
}
std::string EntryClass(int revision) {
    return Prefix(revision) + "Entry";
}
std::string ScriptName(int revision, int script) {
    return Prefix(revision) + "Script" + std::to_string(script);
}

// Picks routes 1, 5, 9 and so on. RevisionText tests for the last route first, so with 8 routes 1
// and 5 are patterns, 7 is the OFCLASS route and the others are exact.
bool IsPatternRoute(int route) {
    return route % 4 == 1;
}

// The division rounds down, and the floor of one keeps the index of the last enumeration from
// becoming -1: 15 classes at 20 per enumeration still give one.
int EnumCount(const MappingSetShape& shape) {
    return std::max(1, shape.ClassesPerRevision / shape.ClassesPerEnum);
}
int ScriptCount(const MappingSetShape& shape) {
    return std::max(1, shape.ClassesPerRevision / shape.ClassesPerScript);
}
// Script s applies to the classes at s * ClassesPerScript + 1 and + 2. With 100 classes and 10 per
// script, script 9 gets 91 and 92. The minimum of three classes per script keeps two scripts from
// sharing a class.
int ScriptClass(const MappingSetShape& shape, int script, int which) {
    return (script * shape.ClassesPerScript + 1 + which) % shape.ClassesPerRevision;
}

// The class whose answers the class queries check: the last statement of its file, and never
// a chained class.
int LastQueryClass(const MappingSetShape& shape) {
    // For 100 classes this is 99. For 101 the last index, 100, is chained, so the answer is 99
    // again; the index before a multiple of ten is never one itself.
    const int last = shape.ClassesPerRevision - 1;
    return IsChained(last) ? last - 1 : last;
}

// Widens each char by itself without decoding, which is right only for ASCII text such as the
// generated names.
OleString Wide(std::string_view text) {
    return {text.begin(), text.end()};
}

// Entering a name again replaces its superclasses, but attributes entered earlier under other
// names stay.
void AddModelClass(HostModel& model, const std::string& name, std::vector<OleString> supers,
                   const std::vector<std::pair<std::string, std::string>>& attributes) {
    const OleString wide_name = Wide(name);
    model.SuperClasses[wide_name] = std::move(supers);
    for (const auto& [attribute, value_class] : attributes) {
        model.Attributes[HostModel::AttributeKey(wide_name, Wide(attribute))] = Wide(value_class);
    }
}

// Collects a mapping file in memory, one indented line at a time. Open and Close must be paired:
// Indent is unsigned, so a Close too many would wrap it to a huge count of spaces.
class MappingFileText {
  public:
    void Line(std::string_view text) {
        Text.append(Indent, ' ');
        Text += text;
        Text += '\n';
    }
    void Open() {
        Line("{");
        Indent += 4;
    }
    void Close() {
        // Reduced before the line is written, so that the closing brace stands under its opening
        // one.
        Indent -= 4;
        Line("}");
    }
    void Option(const std::string& option, const std::string& maps_to) {
        Line("Option " + Quoted(option) + " MapsTo " + Quoted(maps_to));
    }
    // Escapes nothing, so the text must not hold a quotation mark itself.
    static std::string Quoted(const std::string& text) { return '"' + text + '"'; }

    std::string Text;

  private:
    std::size_t Indent = 0;
};

std::string MapsToLine(const char* keyword, const std::string& from, const std::string& to) {
    return std::string(keyword) + " " + MappingFileText::Quoted(from) + " MapsTo " +
           MappingFileText::Quoted(to);
}

// Writes one revision's file and counts what it adds to the store.
std::string RevisionText(const MappingSetShape& shape, int revision, GeneratedSet& set) {
    MappingFileText file;
    file.Line("! Generated revision " + std::to_string(revision) + " of seed " +
              std::to_string(shape.Seed) + ".");
    // Version numbers start at one: revision 0 is written as "1.0" and revision 2 as "3.0".
    file.Line("Version " + MappingFileText::Quoted(std::to_string(revision + 1) + ".0"));
    file.Line("");

    // The classes that inherited and partial routes reach.
    file.Line(MapsToLine("Class", BaseClass(revision), BaseClass(revision)));
    file.Open();
    file.Line(MapsToLine("Route", "Tag", "TagNumber"));
    file.Line(MapsToLine("Route", "Colour", "Colour"));
    file.Open();
    file.Option("Red", "Crimson");
    file.Close();
    file.Close();
    file.Line(MapsToLine("Class", VaneClass(revision), VaneClass(revision)));
    file.Open();
    // The second half of the partial route: Vanes(*) leads to this class, whose route turns V into
    // W, so Vanes(3).V becomes Blades(3).W.
    file.Line(MapsToLine("Route", "V", "W"));
    file.Open();
    file.Option("Hi", "High");
    file.Close();
    file.Close();
    // These totals restate the two blocks just written: two classes, three routes and an option
    // each under Colour and V. A statement added there must be added here.
    set.ClassMappings += 2;
    set.RouteMappings += 3;
    set.OptionMappings += 2;
    set.StoredNames.push_back(BaseClass(revision));
    set.StoredNames.push_back(VaneClass(revision));

    // Gathered from class 0 alone, because every class of the revision has the same pattern
    // routes.
    std::vector<std::pair<std::string, std::string>> entry_attributes;
    for (int index = 0; index < shape.ClassesPerRevision; ++index) {
        const std::string name = ClassName(shape, revision, index);
        file.Line("");
        file.Line(MapsToLine("Class", name, ClassMapsTo(shape, revision, index)));
        file.Open();
        file.Line("SuperClasses { " + MappingFileText::Quoted(BaseClass(revision)) + " }");
        for (int route = 0; route < shape.RoutesPerClass; ++route) {
            const std::string number = std::to_string(route);
            // Tested before the pattern case, so with 6 routes route 5 is the OFCLASS route
            // although 5 % 4 is 1. At least three routes are required, so the last is never route
            // 0 or 1, which carry the options.
            if (route == shape.RoutesPerClass - 1) {
                file.Line(MapsToLine("Route", "Vanes(*)", "Blades(*)") + " OfClass " +
                          MappingFileText::Quoted(VaneClass(revision)));
            } else if (IsPatternRoute(route)) {
                // The number is part of the attribute on both sides, so route 1 maps Items(7).X1
                // to Entries(7).X1. The host must then know X1 as an attribute of the entry class.
                file.Line(MapsToLine("Route", "Items(*).X" + number, "Entries(*).X" + number));
                if (index == 0) {
                    entry_attributes.emplace_back("X" + number, "");
                }
            } else {
                file.Line(MapsToLine("Route", "A" + number, "B" + number));
            }
            // Route 0 gets two options and route 1 gets one, which makes three for each class.
            if (route <= 1) {
                file.Open();
                if (route == 0) {
                    file.Option("Red", "Crimson");
                    file.Option("Blue", "Navy");
                    set.OptionMappings += 2;
                } else {
                    file.Option("Small", "Little");
                    set.OptionMappings += 1;
                }
                file.Close();
            }
        }
        file.Close();
        set.ClassMappings += 1;
        set.RouteMappings += static_cast<std::size_t>(shape.RoutesPerClass);
        set.StoredNames.push_back(name);
        // The host knows the class by its source name but its attributes by the names the routes
        // map to, Entries and Blades. The value classes given here lead to the entry and vane
        // classes entered below.
        AddModelClass(set.Model, name, {Wide(BaseClass(revision))},
                      {{"Entries", EntryClass(revision)}, {"Blades", VaneClass(revision)}});
    }
    // Has to wait until the loop has filled entry_attributes.
    AddModelClass(set.Model, EntryClass(revision), {}, entry_attributes);
    AddModelClass(set.Model, VaneClass(revision), {}, {{"W", ""}});
    AddModelClass(set.Model, BaseClass(revision), {}, {{"TagNumber", ""}, {"Colour", ""}});

    // Conflicting second statements: kept aside by the loader, never answered from.
    for (int duplicate = 0; duplicate < shape.DuplicatesPerRevision; ++duplicate) {
        // Draws from 2 to ClassesPerRevision - 2, so classes 0 and 1 are never hit. With 12
        // classes the span is 9 and the index 2 to 10; a chained 10 moves on to 11, still a valid
        // class. The same class can be drawn twice.
        const auto span = static_cast<std::uint64_t>(shape.ClassesPerRevision - 3);
        int index = 2 + static_cast<int>(Draw(shape.Seed, revision, duplicate, 3) % span);
        if (IsChained(index)) {
            ++index;
        }
        file.Line("");
        // Adds nothing to the counters or to StoredNames, which describe only what the store
        // answers from.
        file.Line(MapsToLine("Class", ClassName(shape, revision, index),
                             ClassName(shape, revision, index) + "Conflict"));
        file.Open();
        file.Line(MapsToLine("Route", "Seat", "Trim"));
        file.Close();
    }

    for (int script = 0; script < ScriptCount(shape); ++script) {
        file.Line("");
        file.Line(
            "Script " + MappingFileText::Quoted(ScriptName(revision, script)) + " AppliesTo { " +
            MappingFileText::Quoted(ClassName(shape, revision, ScriptClass(shape, script, 0))) +
            " " +
            MappingFileText::Quoted(ClassName(shape, revision, ScriptClass(shape, script, 1))) +
            " }");
        // Counts each pair of script and class, not the script.
        set.ScriptApplications += 2;
    }

    file.Line("");
    file.Open();
    for (int enumeration = 0; enumeration < EnumCount(shape); ++enumeration) {
        const std::string name = EnumName(shape, revision, enumeration);
        file.Line(MapsToLine("Enum", name, name + "New"));
        file.Open();
        for (int option = 0; option < shape.OptionsPerEnum; ++option) {
            // Every enumeration of a revision has the same options and the target names only the
            // revision, Opt3 to Opt3R0 for instance. An option's expected answer therefore does
            // not depend on its enumeration.
            file.Option(OptionName(option), OptionMapsTo(revision, option));
        }
        file.Close();
        set.EnumMappings += 1;
        set.OptionMappings += static_cast<std::size_t>(shape.OptionsPerEnum);
        set.StoredNames.push_back(name);
    }
    file.Close();
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // file text would be copied.
    return std::move(file.Text);
}

}  // namespace

// The separator keeps different pairs apart: without it, "AB" with "C" and "A" with "BC" would
// give the same key. The host builds its lookups with this function too, so both sides stay in
// step.
OleString HostModel::AttributeKey(OleStringView class_name, OleStringView attribute) {
    OleString key(class_name);
    key += OLECHAR{0x1F};
    key += attribute;
    return key;
}

GeneratedSet GenerateMappingSet(const MappingSetShape& shape, const std::filesystem::path& folder) {
    // The limits are what the helpers rely on: ten classes keep the duplicates' span positive,
    // three routes leave room for each special kind, and ClassesPerEnum is a divisor.
    // DuplicatesPerRevision is not limited, as zero or less simply writes none.
    if (shape.Revisions < 1 || shape.ClassesPerRevision < 10 || shape.RoutesPerClass < 3 ||
        shape.ClassesPerEnum < 1 || shape.OptionsPerEnum < 2 || shape.ClassesPerScript < 3) {
        throw std::invalid_argument("mapping set shape out of range");
    }
    GeneratedSet set;
    set.Shape = shape;
    set.Folder = folder;
    std::filesystem::create_directories(folder);

    std::string load_text = "! Generated load file: every revision, oldest first.\n{\n";
    for (int revision = 0; revision < shape.Revisions; ++revision) {
        const std::string file_name = "rev" + std::to_string(revision);
        const std::filesystem::path path = folder / (file_name + ".txt");
        const std::string text = RevisionText(shape, revision, set);
        // Binary mode writes line ends unchanged, so text.size() is the file's size on disk and
        // MappingBytes is exact.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing here brings a failed write to light, which the destructor would swallow. A file
        // that did not open fails at this point too.
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + path.string());
        }
        set.MappingFiles.push_back(path);
        set.MappingBytes += text.size();
        // Names the file without ".txt" and in loop order, which puts the oldest revision first.
        load_text += "    FileName \"" + file_name + "\"\n";
    }
    load_text += "}\n";
    set.LoadFile = folder / "load.txt";
    std::ofstream load(set.LoadFile, std::ios::binary | std::ios::trunc);
    load << load_text;
    if (!load.flush()) {
        throw std::runtime_error("cannot write " + set.LoadFile.string());
    }

    const int last_revision = shape.Revisions - 1;
    const int last_class = LastQueryClass(shape);
    // Class 1 rather than 0, because 0 is chained and its answer would run on through the later
    // revisions.
    set.ClassInFirst = {ClassName(shape, 0, 1), ClassMapsTo(shape, 0, 1)};
    set.ClassInLast = {ClassName(shape, last_revision, last_class),
                       ClassMapsTo(shape, last_revision, last_class)};
    set.ClassUnmapped = {"NoSuchClass", ""};
    // Every revision moves the name on by one: with three revisions Chain0V0 passes V1 and V2 and
    // ends as Chain0V3.
    set.ChainedClass = {ChainName(0, 0), ChainName(0, shape.Revisions)};

    // The last enumeration and option are the final ones their file declares. With the default
    // shape they are enumeration 9 and Opt3, expected as Opt3R0.
    const int last_enum = EnumCount(shape) - 1;
    const int last_option = shape.OptionsPerEnum - 1;
    set.EnumInFirst = {EnumName(shape, 0, 0), EnumName(shape, 0, 0) + "New"};
    set.EnumInLast = {EnumName(shape, last_revision, last_enum),
                      EnumName(shape, last_revision, last_enum) + "New"};
    set.EnumUnmapped = {"NoSuchEnum", ""};
    set.OptionInFirst = {OptionName(0), OptionMapsTo(0, 0)};
    set.OptionInLast = {OptionName(last_option), OptionMapsTo(last_revision, last_option)};
    set.OptionUnmapped = {"NoSuchOption", ""};

    // With the default shape the last script is R0Script9, asked for through class 91, the first
    // of its two classes.
    const int last_script = ScriptCount(shape) - 1;
    set.ScriptClassInFirst = {ClassName(shape, 0, ScriptClass(shape, 0, 0)), ScriptName(0, 0)};
    set.ScriptClassInLast = {ClassName(shape, last_revision, ScriptClass(shape, last_script, 0)),
                             ScriptName(last_revision, last_script)};
    set.ScriptClassUnmapped = {"NoSuchClass", ""};

    // Never a chained class, so its name belongs to the last revision alone.
    set.RouteClass = ClassName(shape, last_revision, last_class);
    return set;
}

namespace {

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

// Both layouts hold the same class statements and differ only in how these are spread over files.
// Of the shape only Revisions and ClassesPerRevision are set, and the query names, RouteClass and
// Model stay empty, so such a set serves for loading but not for the queries.
GeneratedSet GenerateSplitRevision(int classes, RevisionLayout layout,
                                   const std::filesystem::path& folder) {
    if (classes < 1) {
        throw std::invalid_argument("a split revision needs a class");
    }
    GeneratedSet set;
    set.Shape.Revisions = 1;
    set.Shape.ClassesPerRevision = classes;
    set.Folder = folder;
    std::filesystem::create_directories(folder);
    // Starts every file of either layout. The split files must all carry this same version to end
    // up in one revision.
    const std::string version = "Version \"1.0\"\n";
    std::string whole = version;
    std::string load_text = "{\n";
    for (int index = 0; index < classes; ++index) {
        const std::string number = std::to_string(index);
        const std::string name = "Pump" + number;
        std::string statement = "CLASS \"" + name;
        statement.append("\" MAPSTO \"Valve")
            .append(number)
            .append("\" {ROUTE \"a\" MAPSTO \"b\"}\n");
        set.StoredNames.push_back(name);
        // In this layout the loop only collects statements; the single file is written after it.
        if (layout == RevisionLayout::OneFile) {
            whole += statement;
            continue;
        }
        const std::string file_name = "c" + number;
        const std::filesystem::path path = folder / (file_name + ".txt");
        const std::string text = version + statement;
        WriteText(path, text);
        set.MappingFiles.push_back(path);
        // The split total repeats the 14-byte version line in every file, so for n classes it is
        // 14 * (n - 1) bytes more than the whole file.
        set.MappingBytes += text.size();
        load_text += "FileName \"" + file_name + "\"\n";
    }
    if (layout == RevisionLayout::OneFile) {
        const std::filesystem::path path = folder / "whole.txt";
        WriteText(path, whole);
        set.MappingFiles.push_back(path);
        set.MappingBytes = whole.size();
        load_text += "FileName \"whole\"\n";
    }
    load_text += "}\n";
    set.LoadFile = folder / "load.txt";
    WriteText(set.LoadFile, load_text);
    // Each statement is one class with one route and no options, so both counts equal the number
    // of classes.
    set.ClassMappings = static_cast<std::size_t>(classes);
    set.RouteMappings = static_cast<std::size_t>(classes);
    return set;
}

std::vector<RouteCase> RouteCases() {
    return {
        {"exact", "A0", "Red", "B0", "Crimson"},
        {"pattern", "Items(7).X1", "Small", "Entries(7).X1", "Little"},
        {"inherited", "Colour", "Red", "Colour", "Crimson"},
        {"partial", "Vanes(3).V", "Hi", "Blades(3).W", "High"},
    };
}

}  // namespace tq::bench
