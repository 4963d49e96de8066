// A small seeded generator of load sets for differential tests: a load file and the mapping
// files it lists, written into a folder. The files share versions, name the same classes,
// routes, options and enumerations again in other letter cases and with other new names (so
// that the store respells some records and sets others aside as duplicates), end quietly part
// way (a word that starts no statement, a file without a VERSION statement) and, in some sets,
// one file has a syntax error. The same seed and shape always give the same files.
// Needs nothing of the test framework.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tq::test {

struct GeneratedSetShape {
    int Files = 6;                // listed mapping files
    int Versions = 3;             // distinct version names that the files share
    int StatementsPerFile = 8;    // Class, Script and Enum statements of each file
    int NamesPerKind = 6;         // the pool of class, route, option, enumeration names drawn from
    int ClausesPerStatement = 3;  // at most this many routes, options, enumerations or classes
    int FailingSetPercent = 30;   // the chance that one file of the set has a syntax error
    int QuietEndPercent = 15;     // the chance that a file ends quietly part way
};

struct GeneratedSet {
    std::filesystem::path LoadFile;
    std::vector<std::string> ListedNames;  // as the load file lists them
    std::vector<std::string> FileTexts;    // each listed file's content
};

namespace generator_detail {

// xorshift32: the same numbers on every platform and library.
class SeededNumbers {
  public:
    explicit SeededNumbers(std::uint32_t seed) : State(seed * 2654435761U + 1U) {}
    std::uint32_t Next() {
        State ^= State << 13U;
        State ^= State >> 17U;
        State ^= State << 5U;
        return State;
    }
    int Below(int bound) {
        return bound <= 1 ? 0 : static_cast<int>(Next() % static_cast<std::uint32_t>(bound));
    }
    bool Chance(int percent) { return Below(100) < percent; }

  private:
    std::uint32_t State;
};

class FileWriter {
  public:
    FileWriter(SeededNumbers& numbers, const GeneratedSetShape& shape)
        : Numbers(numbers), Shape(shape) {}

    std::string Text;

    // A name of the pool in a random letter case; the same index is the same name.
    std::string Name(const char* kind, int index) {
        std::string name = std::string(kind) + std::to_string(index);
        for (char& character : name) {
            if (character >= 'a' && character <= 'z' && Numbers.Chance(30)) {
                character = static_cast<char>(character - 'a' + 'A');
            }
        }
        return name;
    }
    // Mostly the name that the pool's name maps to; sometimes another, which makes a duplicate.
    std::string NewName(const char* kind, int index) {
        return Name(kind, Numbers.Chance(80) ? index : index + 1);
    }
    void Quoted(const std::string& name) { Text += "\"" + name + "\" "; }
    void Word(const char* word) { Text += std::string(word) + " "; }
    int Pick() { return Numbers.Below(Shape.NamesPerKind); }
    int Count() { return 1 + Numbers.Below(Shape.ClausesPerStatement); }

    void Options() {
        for (int option = Count(); option > 0; --option) {
            Word("Option");
            const int index = Pick();
            Quoted(Numbers.Chance(5) ? std::string() : Name("opt", index));
            Word("MapsTo");
            Quoted(NewName("val", index));
        }
        Word("}");
    }

    void ClassStatement() {
        const int index = Pick();
        Word("Class");
        Quoted(Name("cls", index));
        Word("MapsTo");
        Quoted(Numbers.Chance(5) ? std::string() : NewName("new", index));
        if (Numbers.Chance(25)) {
            Word("SuperClasses");
            for (int superclass = Count(); superclass > 0; --superclass) {
                Quoted(Name("cls", Pick()));
            }
            Word("}");
        }
        for (int route = Count(); route > 0; --route) {
            const int route_index = Pick();
            Word("Route");
            Quoted(Numbers.Chance(5) ? std::string() : Name("rt", route_index));
            Word("MapsTo");
            Quoted(NewName("to", route_index));
            if (Numbers.Chance(30)) {
                Word("OfClass");
                Quoted(Name("cls", Pick()));
            }
            if (Numbers.Chance(35)) {
                Options();
            }
        }
        Word("}");
        Text += "\n";
    }

    void ScriptStatement() {
        Word("Script");
        Quoted(Name("scr", Pick()));
        Word("AppliesTo");
        for (int applied = Count(); applied > 0; --applied) {
            Quoted(Name("cls", Pick()));
        }
        Word("}");
        Text += "\n";
    }

    void EnumerationBlock() {
        for (int enumeration = Count(); enumeration > 0; --enumeration) {
            const int index = Pick();
            Word("Enum");
            Quoted(Numbers.Chance(5) ? std::string() : Name("enm", index));
            Word("MapsTo");
            Quoted(NewName("env", index));
            if (Numbers.Chance(50)) {
                Options();
            }
        }
        Word("}");
        Text += "\n";
    }

  private:
    SeededNumbers& Numbers;
    const GeneratedSetShape& Shape;
};

}  // namespace generator_detail

// Writes the set into `folder` (which must exist): load.txt and f0.txt, f1.txt, ...
inline GeneratedSet WriteGeneratedSet(std::uint32_t seed, const GeneratedSetShape& shape,
                                      const std::filesystem::path& folder) {
    generator_detail::SeededNumbers numbers(seed);
    GeneratedSet set;
    const int failing_file =
        numbers.Chance(shape.FailingSetPercent) ? numbers.Below(shape.Files) : -1;
    std::string load_text;
    for (int file = 0; file < shape.Files; ++file) {
        generator_detail::FileWriter writer(numbers, shape);
        if (!numbers.Chance(8)) {
            // Only this exact spelling opens a file's VERSION statement; version names are
            // shared across files, in any letter case.
            writer.Word("Version");
            writer.Quoted(writer.Name("v", numbers.Below(shape.Versions)));
            writer.Text += "\n";
        }
        const int quiet_at =
            numbers.Chance(shape.QuietEndPercent) ? numbers.Below(shape.StatementsPerFile) : -1;
        for (int statement = 0; statement < shape.StatementsPerFile; ++statement) {
            if (statement == quiet_at) {
                writer.Word("Stop");
            }
            const int kind = numbers.Below(10);
            if (kind < 6) {
                writer.ClassStatement();
            } else if (kind < 8) {
                writer.ScriptStatement();
            } else {
                writer.EnumerationBlock();
            }
        }
        std::string text = writer.Text;
        if (file == failing_file) {
            // A keyword misspelt where it is due: the parse fails there, unless it ended quietly
            // before it.
            std::size_t place = std::string::npos;
            for (int tries = numbers.Below(6); tries >= 0; --tries) {
                const std::size_t found =
                    text.find("MapsTo", place == std::string::npos ? 0 : place + 1);
                if (found == std::string::npos) {
                    break;
                }
                place = found;
            }
            if (place != std::string::npos) {
                text.replace(place, 6, "MapsFrom");
            } else {
                text += "Class \"broken\" }";
            }
        }
        const std::string name = "f" + std::to_string(file);
        std::ofstream(folder / (name + ".txt"), std::ios::binary) << text;
        set.ListedNames.push_back(name);
        set.FileTexts.push_back(text);
        load_text += "FileName \"" + name + "\" ";
    }
    load_text += "}";
    set.LoadFile = folder / "load.txt";
    std::ofstream(set.LoadFile, std::ios::binary) << load_text;
    return set;
}

}  // namespace tq::test
