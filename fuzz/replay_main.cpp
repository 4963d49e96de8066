// The main of a fuzz harness built without libFuzzer: LLVMFuzzerTestOneInput runs once on each
// file named on the command line and on each file found in the folders named, so that a seed
// corpus replays as a test of an ordinary build and a finding runs under a debugger or
// valgrind. A harness that meets a fault stops the process itself, as it does under
// libFuzzer. An argument that names nothing, a folder without files or an input that cannot be
// read fails the replay, so that a replay of a corpus that is not there cannot pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files below a folder, in the order of their paths, so that every replay takes them in
// the same order.
bool AddFolder(const fs::path& folder, std::vector<fs::path>& inputs) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file(error)) {
            found.push_back(entry->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "replay: cannot read the folder %s: %s\n", folder.string().c_str(),
                     error.message().c_str());
        return false;
    }
    if (found.empty()) {
        std::fprintf(stderr, "replay: the folder %s holds no inputs\n", folder.string().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

std::optional<std::string> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file-or-folder...\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int index = 1; index < argc; ++index) {
        const fs::path argument(argv[index]);
        std::error_code error;
        const fs::file_status status = fs::status(argument, error);
        if (fs::is_directory(status)) {
            if (!AddFolder(argument, inputs)) {
                return 1;
            }
        } else if (fs::is_regular_file(status)) {
            inputs.push_back(argument);
        } else {
            std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argv[index]);
            return 1;
        }
    }

    for (const fs::path& input : inputs) {
        const std::optional<std::string> bytes = ReadBytes(input);
        if (!bytes) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.string().c_str());
            return 1;
        }
        // A copy of exactly the input's size, as libFuzzer passes it, so that a read past its
        // end is caught by AddressSanitizer or valgrind.
        const std::size_t size = bytes->size();
        const std::unique_ptr<std::uint8_t[]> data = std::make_unique<std::uint8_t[]>(size);
        std::copy(bytes->begin(), bytes->end(), data.get());
        // Named before it runs, so that the last name printed is the input that stopped it.
        std::printf("replay: %s (%zu bytes)\n", input.string().c_str(), size);
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(data.get(), size);
    }
    std::printf("replay: %zu inputs replayed\n", inputs.size());
    return 0;
}
