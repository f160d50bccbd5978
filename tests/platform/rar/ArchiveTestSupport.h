/*
 * Gives the archive tests their fixture location, taken from the FENDREL_FIXTURES_DIR build
 * definition. It also gives whole-file reads and writes, a sorted listing of one folder by
 * extension, a temporary folder removed by its destructor, and a macro that skips a test when the
 * reference archives are absent.
 */
#pragma once
// Shared helpers of the archive tests: the reference archives, temporary
// folders and whole-file reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace archive_test {

namespace fs = std::filesystem;

inline fs::path RarFixtures()
{
    return fs::path(FENDREL_FIXTURES_DIR) / "rar";
}

inline std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, which is why tests assert that the
    // result is not empty.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Parent folders are created first, so nested names can be written directly.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    // With the error_code overload, a missing folder gives an empty list instead of an exception.
    // The sort gives the same order on every run.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().extension() == extension)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::random_device seed;
        m_path = fs::temp_directory_path() / ("fendrel-archive-" + std::to_string(seed()));
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

}  // namespace archive_test

// Only the "real" subfolder is checked. GTEST_SKIP returns from the enclosing test, and
// do/while(0) makes the macro a single statement.
#define SKIP_WITHOUT_RAR_FIXTURES()                                                 \
    do {                                                                            \
        if (!std::filesystem::is_directory(archive_test::RarFixtures() / "real"))   \
            GTEST_SKIP() << "reference archives not present";                       \
    } while (0)
