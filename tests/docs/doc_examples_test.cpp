// Every example of every document under docs/, read when the tests start and run as a test of
// its own against the built tqmigrate, so that the documents say what the component does. Each
// document is also a test: its markup must be sound and it must hold examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "doc_markup.h"
#include "example_runner.h"
#include "tqmigrate_runner.h"

#ifndef TQ_DOCS_FOLDER
#error "the build names the documents' folder in TQ_DOCS_FOLDER"
#endif

namespace {

namespace fs = std::filesystem;
using tq::docs::Document;
using tq::docs::Example;

// Every Markdown document below the folder, in path order, named by its path from the folder.
std::vector<std::shared_ptr<const Document>> ReadAllDocuments() {
    std::vector<fs::path> paths;
    std::error_code missing;
    for (fs::recursive_directory_iterator entry(fs::path(TQ_DOCS_FOLDER), missing), end;
         !missing && entry != end; entry.increment(missing)) {
        if (entry->is_regular_file() && entry->path().extension() == ".md") {
            paths.push_back(entry->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::shared_ptr<const Document>> documents;
    for (const fs::path& path : paths) {
        const std::string label =
            "docs/" + path.lexically_relative(fs::path(TQ_DOCS_FOLDER)).generic_string();
        documents.push_back(std::make_shared<const Document>(
            tq::docs::ReadDocument(label, tq::test::ReadWhole(path))));
    }
    return documents;
}

const std::vector<std::shared_ptr<const Document>>& AllDocuments() {
    static const std::vector<std::shared_ptr<const Document>> documents = ReadAllDocuments();
    return documents;
}

// A test's name from a label or an example's name: letters and digits, the rest '_'.
std::string TestName(const std::string& text) {
    std::string name = text;
    for (char& character : name) {
        const bool alphanumeric = (character >= 'a' && character <= 'z') ||
                                  (character >= 'A' && character <= 'Z') ||
                                  (character >= '0' && character <= '9');
        character = alphanumeric ? character : '_';
    }
    return name;
}

std::string DocumentName(const Document& document) {
    std::string label = document.Label.substr(std::string("docs/").size());
    label.resize(label.size() - std::string(".md").size());
    return TestName(label);
}

struct DocumentCase {
    std::shared_ptr<const Document> TheDocument;
};

void PrintTo(const DocumentCase& document, std::ostream* out) {
    *out << document.TheDocument->Label;
}

struct ExampleCase {
    std::shared_ptr<const Document> TheDocument;
    std::size_t Index = 0;
    const Example& TheExample() const { return TheDocument->Examples[Index]; }
};

void PrintTo(const ExampleCase& example, std::ostream* out) {
    *out << example.TheDocument->Label << ":" << example.TheExample().Line << " "
         << example.TheExample().Name;
}

std::vector<DocumentCase> DocumentCases() {
    std::vector<DocumentCase> cases;
    for (const auto& document : AllDocuments()) {
        cases.push_back({document});
    }
    return cases;
}

std::vector<ExampleCase> ExampleCases() {
    std::vector<ExampleCase> cases;
    for (const auto& document : AllDocuments()) {
        for (std::size_t index = 0; index < document->Examples.size(); ++index) {
            cases.push_back({document, index});
        }
    }
    return cases;
}

TEST(DocumentsFolder, HoldsDocuments) {
    // Without any, a wrong folder would leave nothing to run and every other test unmade.
    EXPECT_FALSE(AllDocuments().empty()) << "no *.md below " << TQ_DOCS_FOLDER;
}

class DocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentTest, HasExamplesAndSoundMarkup) {
    const Document& document = *GetParam().TheDocument;
    EXPECT_FALSE(document.Examples.empty()) << document.Label;
    for (const std::string& problem : document.Problems) {
        ADD_FAILURE() << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentTest, ::testing::ValuesIn(DocumentCases()),
                         [](const ::testing::TestParamInfo<DocumentCase>& document) {
                             return DocumentName(*document.param.TheDocument);
                         });

// Each example in a fresh folder of the scratch folder, the runner's own files beside it.
class ExampleTest : public tq::test::TqmigrateFixture,
                    public ::testing::WithParamInterface<ExampleCase> {
  protected:
    // The example writes every file it needs itself.
    void SetUp() override {}
};

TEST_P(ExampleTest, RunsAsTheDocumentSays) {
    const ExampleCase& example = GetParam();
    const fs::path folder = folder_ / "example";
    const std::vector<std::string> problems = tq::docs::RunExample(
        *example.TheDocument, example.TheExample(), folder,
        [&](const std::vector<std::string>& arguments, const std::string& input) {
            shell_setup_ = tq::docs::ChangeToFolder(folder);
            return Tqmigrate(tq::docs::QuotedForShell(arguments), input);
        });
    for (const std::string& problem : problems) {
        ADD_FAILURE() << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, ExampleTest, ::testing::ValuesIn(ExampleCases()),
                         [](const ::testing::TestParamInfo<ExampleCase>& example) {
                             return DocumentName(*example.param.TheDocument) + "_" +
                                    TestName(example.param.TheExample().Name);
                         });

}  // namespace
