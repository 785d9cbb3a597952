// Feeds every kept input of a fuzz target (its seeds and the inputs of mended findings) through
// the target's entry point once, so a test build runs them under its sanitizers.
//
//   test_fuzz_replay <target> <file or folder>...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define FUZZ_TARGET(name) extern "C" int ZelvoFuzz_##name(const uint8_t* data, size_t size);
#include "FuzzTargets.inc"
#undef FUZZ_TARGET

namespace {

struct TARGET
{
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

const TARGET kTargets[] = {
#define FUZZ_TARGET(name) {#name, ZelvoFuzz_##name},
#include "FuzzTargets.inc"
#undef FUZZ_TARGET
};

// Regular files under the path (the path itself when it is one), in name order.
void CollectFiles(const std::filesystem::path& path, std::vector<std::filesystem::path>& files)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        files.push_back(path);
        return;
    }
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
        return 2;
    }
    const TARGET* target = nullptr;
    for (const TARGET& t : kTargets) {
        if (strcmp(t.name, argv[1]) == 0) target = &t;
    }
    if (!target) {
        fprintf(stderr, "unknown fuzz target %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i)
        CollectFiles(argv[i], files);
    // A kept input that went missing must not pass unnoticed.
    if (files.empty()) {
        fprintf(stderr, "no inputs for %s\n", argv[1]);
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        printf("%s\n", file.c_str());
        fflush(stdout);
        target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    printf("%zu inputs of %s replayed\n", files.size(), argv[1]);
    return 0;
}
