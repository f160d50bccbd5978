// fendrel-pack: turns a demo into one executable (the player with a RAR
// archive appended, followed by the archive's size in 4 bytes), and lists or
// extracts the archive of a packed player or of a .rar file.
//
//   fendrel-pack PLAYER DEMO.rar -o OUT      append an existing archive
//   fendrel-pack PLAYER --dir FOLDER -o OUT  store FOLDER as the archive
//   fendrel-pack --rar FOLDER -o OUT.rar     only write the archive of FOLDER
//   fendrel-pack --list FILE                 list a packed player or a .rar
//   fendrel-pack --extract FILE DIR          extract them into DIR
#include "platform/rar/RarArchive.h"
#include "platform/rar/RarWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace rar = platform::rar;

namespace {

// Every demo archive must contain an entry that matches this name under rar::NamesMatch.
constexpr const char* kScriptName = "script.txt";

// The usage exit code 2 keeps a wrong command line apart from the failure code 1 that Fail
// returns.
int Usage()
{
    std::fprintf(stderr,
                 "usage: fendrel-pack DEMO_DIR -o OUT\n"
                 "       fendrel-pack PLAYER DEMO.rar -o OUT\n"
                 "       fendrel-pack PLAYER --dir FOLDER -o OUT\n"
                 "       fendrel-pack --rar FOLDER -o OUT.rar\n"
                 "       fendrel-pack --list FILE\n"
                 "       fendrel-pack --extract FILE DIR\n");
    return 2;
}

// The player a demo folder is packed onto when none is named: $FENDREL_PLAYER,
// else a `fendrel` installed beside this tool, else the one this tool was
// built with.
fs::path DefaultPlayer(const char* self)
{
    // An empty FENDREL_PLAYER counts as unset.
    if (const char* chosen = std::getenv("FENDREL_PLAYER"); chosen && *chosen)
        return chosen;
    std::error_code ec;
    // The tool's own path comes from argv[0], so a bare name gives a relative "fendrel" in the
    // current folder.
    fs::path beside = fs::path(self).parent_path() / "fendrel";
    if (fs::is_regular_file(beside, ec))
        return beside;
#ifdef FENDREL_BUILT_PLAYER
    return FENDREL_BUILT_PLAYER;
#else
    // Without the build-time player this returns the side-by-side path even when no file is there,
    // and Pack then reports that it cannot open it.
    return beside;
#endif
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "fendrel-pack: %s\n", message.c_str());
    return 1;
}

bool ReadFile(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path.string() + "'";
        return false;
    }
    // The whole file is read into bytes, replacing what was there; only bad() counts as a read
    // error, because reaching the end also sets the fail and eof bits.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read '" + path.string() + "'";
        return false;
    }
    return true;
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before it is checked, so an error while flushing is reported as well.
    out.close();
    if (!out) {
        error = "cannot write '" + path.string() + "'";
        return false;
    }
    return true;
}

// This gives a file's write time in the DOS form used for RAR entries, and a time that cannot be
// read becomes 1980-01-01 00:00:00.
uint32_t FileDosTime(const fs::path& path)
{
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec)
        return rar::DosTime(1980, 1, 1, 0, 0, 0);
    // Moved to the system clock by the offset between the clocks now.
    const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    // floor puts times before the epoch on the right day, and the time of day is what is left
    // after removing whole days.
    const auto days = std::chrono::floor<std::chrono::days>(system);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(system - days));
    return rar::DosTime(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())),
                        int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count()));
}

// Every regular file below `folder`, named relative to it with '\'
// separators, in a stable order.
bool CollectFolder(const fs::path& folder, std::vector<rar::StoredFile>& files, std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "'" + folder.string() + "' is not a folder";
        return false;
    }
    std::vector<fs::path> paths;
    // The error_code overloads stop the walk on an error instead of throwing, and the check after
    // the loop reports it.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file())
            paths.push_back(it->path());
    if (ec) {
        error = "cannot list '" + folder.string() + "': " + ec.message();
        return false;
    }
    // Paths are sorted so that the archive order does not depend on the order the listing came in.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        rar::StoredFile file;
        // The relative name in generic form uses '/', which becomes the '\' used in archive names,
        // so img/a.png becomes img\a.png.
        file.name = fs::relative(path, folder).generic_string();
        std::replace(file.name.begin(), file.name.end(), '/', '\\');
        file.dosTime = FileDosTime(path);
        // A file that cannot be read stops the collection with its error set, leaving files only
        // partly filled.
        if (!ReadFile(path, file.data, error))
            return false;
        files.push_back(std::move(file));
    }
    return true;
}

bool HasScript(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return rar::NamesMatch(kScriptName, n); });
}

// A folder is archived only if one of its files matches the script name.
bool BuildFolderArchive(const fs::path& folder, std::vector<uint8_t>& archive, std::string& error)
{
    std::vector<rar::StoredFile> files;
    if (!CollectFolder(folder, files, error))
        return false;
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.name);
    if (!HasScript(names)) {
        error = "'" + folder.string() + "' has no " + kScriptName + ": a demo starts from its script";
        return false;
    }
    return rar::WriteStoredArchive(files, archive, error);
}

// A supplied archive must open, contain the script and be no larger than 0x7FFFFFFF bytes, and the
// first check that fails sets the error.
bool CheckArchive(const std::vector<uint8_t>& archive, std::string& error)
{
    rar::Archive reader;
    if (!reader.Open(archive.data(), archive.size())) {
        error = "not a RAR archive: " + reader.ListingError();
        return false;
    }
    std::vector<std::string> names;
    for (const auto& e : reader.Entries())
        names.push_back(e.name);
    if (!HasScript(names)) {
        error = std::string("the archive has no ") + kScriptName + ": a demo starts from its script";
        return false;
    }
    if (archive.size() > 0x7FFFFFFF) {
        error = "the archive is larger than 2 GB";
        return false;
    }
    return true;
}

// The archive inside `bytes`: the appended one of a packed player, else the
// whole file when it is an archive itself.
std::span<const uint8_t> ArchiveOf(const std::vector<uint8_t>& bytes)
{
    // An appended span counts only if it begins with the RAR signature "Rar!", and anything else
    // falls back to the whole file.
    static constexpr uint8_t kMarker[4] = {'R', 'a', 'r', '!'};
    auto appended = rar::FindAppendedArchive(bytes);
    if (appended.size() >= 4 && std::memcmp(appended.data(), kMarker, 4) == 0)
        return appended;
    // The whole file is also returned for a player with no archive, and Open then fails on it in
    // List or Extract.
    return bytes;
}

int Pack(const fs::path& playerPath, const std::vector<uint8_t>& archive, const fs::path& outPath)
{
    std::string error;
    std::vector<uint8_t> player;
    if (!ReadFile(playerPath, player, error))
        return Fail(error);
    // A player that already carries a demo gets the new one instead.
    auto old = ArchiveOf(player);
    // ArchiveOf returns the input itself when no archive is appended, so a different start pointer
    // means one was found.
    if (old.data() != player.data()) {
        std::fprintf(stderr, "fendrel-pack: replacing the archive already appended to '%s'\n",
                     playerPath.string().c_str());
        // This strips the old archive and its 4-byte size at the end: a 1000-byte file with a
        // 200-byte archive keeps 1000 - 200 - 4 = 796 bytes.
        player.resize(player.size() - old.size() - 4);
    }
    rar::AppendArchive(player, archive);
    if (!WriteFile(outPath, player, error))
        return Fail(error);
    std::error_code ec;
    // Execute bits are added to the existing permissions, and a failure is ignored.
    fs::permissions(outPath, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    // The player's size is found again as the total minus the archive and its 4-byte size.
    std::printf("%s: player %zu bytes + archive %zu bytes\n", outPath.string().c_str(),
                player.size() - archive.size() - 4, archive.size());
    return 0;
}

int List(const fs::path& path)
{
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes, error))
        return Fail(error);
    auto archive = ArchiveOf(bytes);
    rar::Archive reader;
    if (!reader.Open(archive.data(), archive.size()))
        return Fail("'" + path.string() + "': " + reader.ListingError());
    // Each entry is printed with its unpacked size, and folders get a trailing '\'.
    for (const auto& e : reader.Entries())
        std::printf("%12llu  %s%s\n", static_cast<unsigned long long>(e.unpackedSize), e.name.c_str(),
                    e.isDirectory() ? "\\" : "");
    // An error in the listing still fails with code 1 after the entries read before it have been
    // printed.
    if (!reader.ListingError().empty())
        return Fail("'" + path.string() + "': " + reader.ListingError());
    return 0;
}

// Entry names become paths only here: refuse anything that could leave DIR.
bool SafeRelativePath(const std::string& name, fs::path& out)
{
    std::string generic = name;
    // Backslashes become '/' before the checks, so a name like ..\x is caught too.
    std::replace(generic.begin(), generic.end(), '\\', '/');
    // Empty names, absolute names and any name containing ':' are refused.
    if (generic.empty() || generic.front() == '/' || generic.find(':') != std::string::npos)
        return false;
    fs::path relative(generic);
    // Any "." or ".." component is refused.
    for (const auto& part : relative)
        if (part == ".." || part == ".")
            return false;
    out = relative;
    return true;
}

int Extract(const fs::path& path, const fs::path& dir)
{
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes, error))
        return Fail(error);
    auto archive = ArchiveOf(bytes);
    rar::Archive reader;
    if (!reader.Open(archive.data(), archive.size()))
        return Fail("'" + path.string() + "': " + reader.ListingError());
    // Bad entries are skipped and counted while the rest go on, and any failure makes the exit
    // code 1.
    int failures = 0;
    for (const auto& e : reader.Entries()) {
        fs::path relative;
        if (!SafeRelativePath(e.name, relative)) {
            std::fprintf(stderr, "fendrel-pack: skipping '%s': not a path inside the target folder\n", e.name.c_str());
            ++failures;
            continue;
        }
        std::error_code ec;
        if (e.isDirectory()) {
            // A folder that cannot be created is not counted here; writing files into it fails
            // later and is counted.
            fs::create_directories(dir / relative, ec);
            continue;
        }
        std::vector<uint8_t> data;
        if (!reader.Extract(e, data, error)) {
            std::fprintf(stderr, "fendrel-pack: %s\n", error.c_str());
            ++failures;
            continue;
        }
        // Parent folders are created for every file, so files whose folder entry is missing or
        // comes later still land in place.
        fs::create_directories((dir / relative).parent_path(), ec);
        if (!WriteFile(dir / relative, data, error)) {
            std::fprintf(stderr, "fendrel-pack: %s\n", error.c_str());
            ++failures;
        }
    }
    // A listing error wins over the per-entry count and makes the exit code 1.
    if (!reader.ListingError().empty())
        return Fail("'" + path.string() + "': " + reader.ListingError());
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // True only when "-o OUT" sits at index at and is the last thing on the command line, which
    // sets out.
    auto outputAfter = [&](size_t at, fs::path& out) {
        if (args.size() != at + 2 || args[at] != "-o")
            return false;
        out = args[at + 1];
        return true;
    };
    fs::path out;
    std::string error;

    // The fixed-size --list and --extract forms are checked before the packing forms.
    if (args.size() == 2 && args[0] == "--list")
        return List(args[1]);
    if (args.size() == 3 && args[0] == "--extract")
        return Extract(args[1], args[2]);
    if (args.size() == 4 && args[0] == "--rar" && outputAfter(2, out)) {
        std::vector<uint8_t> archive;
        if (!BuildFolderArchive(args[1], archive, error) || !WriteFile(out, archive, error))
            return Fail(error);
        return 0;
    }
    if (args.size() == 5 && args[1] == "--dir" && outputAfter(3, out)) {
        std::vector<uint8_t> archive;
        if (!BuildFolderArchive(args[2], archive, error))
            return Fail(error);
        return Pack(args[0], archive, out);
    }
    std::error_code ec;
    // The DEMO_DIR -o OUT form applies only when the first argument is a folder, and it packs onto
    // the default player.
    if (args.size() == 3 && outputAfter(1, out) && fs::is_directory(args[0], ec)) {
        std::vector<uint8_t> archive;
        if (!BuildFolderArchive(args[0], archive, error))
            return Fail(error);
        return Pack(DefaultPlayer(argv[0]), archive, out);
    }
    // For PLAYER DEMO.rar -o OUT, the given archive is checked before anything is written.
    if (args.size() == 4 && outputAfter(2, out)) {
        std::vector<uint8_t> archive;
        if (!ReadFile(args[1], archive, error) || !CheckArchive(archive, error))
            return Fail(error);
        return Pack(args[0], archive, out);
    }
    // Any other command line prints the usage and exits with 2.
    return Usage();
}
