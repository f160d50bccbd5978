// fendrel-scene: the demo author's scene file tool.
//
//   fendrel-scene convert MODEL -o OUT.mvz [--unpacked] [--plain-normals]
//                 [--texture-path DIR]...
//   fendrel-scene info FILE.mvz
//
// Exit codes: 0 done, 1 the file was refused, 2 bad usage or unreadable input.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/scene/SceneFile.h"
#include "io/BKStream.h"
#include "tools/fendrel-scene/Convert.h"
#include "tools/fendrel-scene/Info.h"

namespace {

// Exit code 2 marks bad usage.
int Usage()
{
    std::cerr << "usage: fendrel-scene convert MODEL -o OUT.mvz [--unpacked] [--plain-normals] "
                 "[--texture-path DIR]...\n"
                 "       fendrel-scene info FILE.mvz\n";
    return 2;
}

// Reads the whole file into memory and hands it to ReadSceneFile. It returns 2 when the file
// cannot be opened, 0 after printing, and 1 for a refused file or a scene exception.
int Info(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "fendrel-scene: cannot open " << path << "\n";
        return 2;
    }
    // The extra parentheses around the first iterator keep this a vector definition rather than a
    // function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const molvar::SceneFileResult result = molvar::ReadSceneFile(bytes, path.c_str());
        switch (result.m_eStatus) {
        case molvar::ESceneFileStatus::eRead:
            fendrel::scene::PrintSceneInfo(result.m_CScene, std::cout);
            return 0;
        case molvar::ESceneFileStatus::eWrongMarker:
            std::cerr << "fendrel-scene: " << path << " is no scene file\n";
            return 1;
        case molvar::ESceneFileStatus::eUnsupportedVersion:
            // The refused file's version is still available in the result and is reported.
            std::cerr << "fendrel-scene: " << path << " has version " << result.m_CScene.m_iVersion
                      << "; versions 22 to 35 are read\n";
            return 1;
        case molvar::ESceneFileStatus::eCompressedTooOld:
            std::cerr << "fendrel-scene: " << path << " has packed streams before version 23\n";
            return 1;
        }
    } catch (const Brakko::Data::Exceptions::CBKException& e) {
        std::cerr << "fendrel-scene: " << e.GetMessage() << "\n";
        return 1;
    }
    // Reached only for a status the switch does not list.
    return 1;
}

int Convert(const std::vector<std::string>& args)
{
    fendrel::scene::ConvertOptions options;
    // args[0] is "convert". An option that takes a value needs one after it. A trailing "-o" falls
    // through to the model test, starts with '-', and ends in Usage. The first bare argument is
    // the model, and a second one is also usage: "convert a.obj b.obj -o x.mvz" prints usage.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            options.m_COutput = args[++i];
        else if (args[i] == "--unpacked")
            options.m_bPacked = false;
        else if (args[i] == "--plain-normals")
            options.m_bPlainNormals = true;
        else if (args[i] == "--texture-path" && i + 1 < args.size())
            options.m_aTexturePaths.push_back(args[++i]);
        else if (options.m_CModel.empty() && !args[i].empty() && args[i][0] != '-')
            options.m_CModel = args[i];
        else
            return Usage();
    }
    if (options.m_CModel.empty() || options.m_COutput.empty())
        return Usage();
    // A bare file name gets "./" prefixed, so Texture has a non-empty directory to copy into:
    // "scene.mvz" becomes "./scene.mvz", with the parent ".".
    if (options.m_COutput.parent_path().empty())
        options.m_COutput = std::filesystem::path(".") / options.m_COutput;
    molvar::SceneFile scene;
    std::vector<std::string> warnings;
    std::string error;
    // An unreadable model exits with 2. Warnings are printed only after a successful conversion.
    if (!fendrel::scene::ConvertModel(options, scene, warnings, error)) {
        std::cerr << "fendrel-scene: " << options.m_CModel.string() << ": " << error << "\n";
        return 2;
    }
    for (const std::string& warning : warnings)
        std::cerr << "fendrel-scene: warning: " << warning << "\n";
    try {
        const std::vector<std::uint8_t> bytes = molvar::WriteSceneFile(scene);
        // Written beside the target and renamed, so a failure keeps an older file.
        const std::filesystem::path temporary = options.m_COutput.string() + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) {
                std::cerr << "fendrel-scene: cannot write " << temporary.string() << "\n";
                return 2;
            }
        }
        // A failing rename throws filesystem_error, which gives exit code 2.
        std::filesystem::rename(temporary, options.m_COutput);
    } catch (const Brakko::Data::Exceptions::CBKException& e) {
        std::cerr << "fendrel-scene: " << e.GetMessage() << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "fendrel-scene: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The engine's log lines (packer sizes, lights read) are not this tool's
    // output: no log files in the author's folder.
    using Brakko::Common::CBKLog;
    // All three log levels are routed to a null stream before any engine call, so reading or
    // writing a scene logs nothing.
    for (CBKLog::ELog log : {CBKLog::eError, CBKLog::eInfo, CBKLog::eDebug})
        CBKLog::Instance().SetFactory(log, [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
    const std::vector<std::string> args(argv + 1, argv + argc);
    // info takes exactly one file. "info a b" prints usage.
    if (args.size() == 2 && args[0] == "info")
        return Info(args[1]);
    if (!args.empty() && args[0] == "convert")
        return Convert(args);
    return Usage();
}
