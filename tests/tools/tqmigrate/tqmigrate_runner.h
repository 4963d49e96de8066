// Running tqmigrate as a separate program on a fresh folder of mapping files: its exit code and
// what it wrote, with Windows line ends made plain.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <tqplatform/paths.h>
#include <tqplatform/process.h>

#include "scratch_folder.h"

#ifndef TQMIGRATE_PATH
#error "the build names the tqmigrate program in TQMIGRATE_PATH"
#endif

namespace tq::test {

struct Outcome {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::string Text(const std::filesystem::path& path) {
    return tq::Utf16ToUtf8(tq::PathToOle(path));
}

// Text written on Windows ends its lines with CR LF.
inline std::string WithPlainLineEnds(const std::string& text) {
    std::string plain;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') {
            continue;
        }
        plain += text[index];
    }
    return plain;
}

// A fresh folder per test with a load file of two revisions, removed afterwards. Every run
// passes binding_flags_ after the command's name, so that a derived fixture can run the same
// cases against the service called either way.
class TqmigrateFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Write("load.txt", "{\n  FileName \"rev1\"\n  FileName \"rev2\"\n}\n");
        Write("rev1.txt",
              "Version \"1\"\n"
              "Class \"A\" MapsTo \"B\" { Route \"Size\" MapsTo \"Length\" }\n"
              "Script \"S1\" AppliesTo { \"A\" }\n"
              "{ Enum \"E\" MapsTo \"F\" { Option \"x\" MapsTo \"y\" } }\n");
        Write("rev2.txt",
              "Version \"2\"\n"
              "Class \"B\" MapsTo \"C\" { Route \"Length\" MapsTo \"Extent\" }\n"
              "Script \"S2\" AppliesTo { \"A\" }\n"
              "{ Enum \"F\" MapsTo \"G\" { Option \"y\" MapsTo \"z\" } }\n");
    }
    void Write(const std::string& name, const std::string& content) {
        scratch_.Write(name, content);
    }

    // arguments: the command line after the program's name, quoted for the shell.
    // Each run has files of its own: under Wine a run's handles on them can outlive the run
    // for a moment, and the next run's shell could not open them.
    Outcome Tqmigrate(const std::string& arguments, const std::string& input = "") {
        const std::string run_name = std::to_string(++runs_);
        const std::filesystem::path in = folder_ / ("stdin-" + run_name + ".txt");
        const std::filesystem::path out = folder_ / ("stdout-" + run_name + ".txt");
        const std::filesystem::path err = folder_ / ("stderr-" + run_name + ".txt");
        Write(in.filename().string(), input);
        const std::string command = shell_setup_ + "\"" + std::string(TQMIGRATE_PATH) + "\" " +
                                    WithBinding(arguments) + " < \"" + Text(in) + "\" > \"" +
                                    Text(out) + "\" 2> \"" + Text(err) + "\"";
        Outcome run;
        run.ExitCode = tq::RunCommand(command);
        run.Out = WithPlainLineEnds(ReadWhole(out));
        run.Err = WithPlainLineEnds(ReadWhole(err));
        return run;
    }

    std::string LoadFile() const { return "\"" + Text(folder_ / "load.txt") + "\""; }
    // The arguments with the word LOAD, where it stands, replaced by the quoted load file.
    std::string WithLoadFile(std::string arguments) const {
        if (std::size_t at = arguments.find("LOAD"); at != std::string::npos) {
            arguments.replace(at, 4, LoadFile());
        }
        return arguments;
    }
    // Paths in JSON strings: backslashes (Windows separators) are escaped.
    static std::string Json(const std::string& text) {
        std::string escaped;
        for (char character : text) {
            if (character == '\\') {
                escaped += '\\';
            }
            escaped += character;
        }
        return escaped;
    }

    tq::test::ScratchFolder scratch_{"tqmigrate_test_"};
    const std::filesystem::path& folder_ = scratch_.Path();
    int runs_ = 0;
    std::string binding_flags_;
    // Run by the same shell before tqmigrate, e.g. "ulimit -f 64; " to limit what it may write.
    std::string shell_setup_;

  private:
    // The flags go after the command's name, where both commands take them; a command line
    // without a known command is left as it is.
    std::string WithBinding(const std::string& arguments) const {
        if (binding_flags_.empty()) {
            return arguments;
        }
        for (const char* command : {"load", "query"}) {
            const std::string name = command;
            if (arguments == name || arguments.rfind(name + " ", 0) == 0) {
                return name + " " + binding_flags_ + arguments.substr(name.size());
            }
        }
        return arguments;
    }
};

// How a test's tqmigrate calls the service: through its interface's function table, or by name
// through IDispatch as scripts do. Test names and failure messages show the binding's name.
struct Binding {
    const char* Name;
    const char* Flags;
};
inline void PrintTo(const Binding& binding, std::ostream* out) {
    *out << binding.Name;
}
inline std::string BindingName(const ::testing::TestParamInfo<Binding>& binding) {
    return binding.param.Name;
}
inline const Binding kEarlyBound{"EarlyBound", ""};
inline const Binding kLateBound{"LateBound", "--late-bound"};

// A fixture whose tests run once with each binding.
class BoundTqmigrateFixture : public TqmigrateFixture,
                              public ::testing::WithParamInterface<Binding> {
  protected:
    void SetUp() override {
        binding_flags_ = GetParam().Flags;
        TqmigrateFixture::SetUp();
    }
};

}  // namespace tq::test
