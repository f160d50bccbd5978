// fendrel-scene: the demo author's scene file tool.
//
//   fendrel-scene info FILE.mvz
//
// Exit codes: 0 done, 1 the file was refused, 2 bad usage or unreadable input.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/scene/SceneFile.h"
#include "tools/fendrel-scene/Info.h"

namespace {

int Usage()
{
    std::cerr << "usage: fendrel-scene info FILE.mvz\n";
    return 2;
}

int Info(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "fendrel-scene: cannot open " << path << "\n";
        return 2;
    }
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
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "info")
        return Info(args[1]);
    return Usage();
}
