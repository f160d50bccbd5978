// A scratch directory per test, removed afterwards; optionally the working
// directory while the test runs.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fendrel::test {

class TempDir {
public:
    // Each directory is named from two random_device draws under the system temp directory, so
    // concurrent runs are unlikely to share one; create_directories also makes any missing
    // parents.
    TempDir()
    {
        std::random_device seed;
        m_path = std::filesystem::temp_directory_path() /
                 ("fendrel-io-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        // Switches back first so the process does not stay inside a removed directory. The
        // error_code form of remove_all keeps the destructor from throwing.
        if (!m_previous.empty())
            std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    void MakeCurrent()
    {
        // Remembers the old directory so the destructor can return to it.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
    }

    std::string Path(const std::string& name) const { return (m_path / name).string(); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::path path = m_path / name;
        // Creating the parents lets names contain subdirectories; binary mode writes the bytes
        // exactly as given.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_path / name, std::ios::binary);
        // A missing file gives an empty string, because the failed stream yields an empty iterator
        // range.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

}  // namespace fendrel::test
