// Replays files through a fuzz target without libFuzzer: every regular file
// below each folder or file named on the command line is fed to
// LLVMFuzzerTestOneInput once. Missing folders are skipped, so the shared
// reference data may be absent.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void replayFile(const std::filesystem::path& path, int& count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
}

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        fs::path root(argv[i]);
        if (fs::is_regular_file(root, ec)) {
            replayFile(root, count);
            continue;
        }
        if (!fs::is_directory(root, ec))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, ec))
            if (entry.is_regular_file())
                replayFile(entry.path(), count);
    }
    // An empty input must be handled too.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("replayed %d inputs\n", count + 1);
    return 0;
}
