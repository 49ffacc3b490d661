// Replays inputs through a fuzz target where libFuzzer is not linked (the
// g++ build): every argument is a file, or a folder whose files are all run.
// Options (arguments starting with "-") are ignored, as libFuzzer's would be
// by a plain replay.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int runFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", p.c_str());
        return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 0, errors = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("-")) continue;
        const std::filesystem::path p(arg);
        if (std::filesystem::is_directory(p)) {
            for (const auto &e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) errors += runFile(e.path()), ++runs;
        } else {
            errors += runFile(p), ++runs;
        }
    }
    std::printf("Executed %d inputs\n", runs);
    return errors ? 1 : 0;
}
