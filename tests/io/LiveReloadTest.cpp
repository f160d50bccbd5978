// Live reload: files opened through the dispatcher inside an owner's scope are
// reloaded by that owner when they change, includes with their includer,
// each owner once, and nothing is recorded while reloading is off.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "io/BKLiveReload.h"
#include "io/BKStreamDispatcher.h"
#include "tests/io/TempDir.h"

namespace {

using Brakko::DemoSys::CBKLiveReload;
using Brakko::DemoSys::CBKReloadScope;
using Brakko::DemoSys::CBKStreamDispatcher;
using fendrel::test::TempDir;

// An object that reads a main file and what it names on its first line (an
// include), and counts its loads. A load fails while the main file holds
// "broken", keeping what was loaded before.
class CLoader {
public:
    CLoader(CBKStreamDispatcher& dispatcher, std::string file) : m_rDispatcher(dispatcher), m_sFile(std::move(file)) {}
    ~CLoader() { CBKLiveReload::Instance().Forget(this); }

    bool Load(std::string& error)
    {
        CBKReloadScope scope(this, [this](std::string& e) { return Load(e); });
        const std::string text = Read(m_sFile);
        if (text == "broken") {
            error = m_sFile + "(1): error: broken";
            return false;
        }
        std::string loaded = text;
        const auto line = text.find('\n');
        if (line != std::string::npos)
            loaded += "|" + Read(text.substr(0, line));
        m_sLoaded = loaded;
        ++m_iLoads;
        return true;
    }

    int m_iLoads = 0;
    std::string m_sLoaded;

private:
    std::string Read(const std::string& name)
    {
        m_rDispatcher.Open(name.c_str());
        std::string text(m_rDispatcher.GetDataAddress(), size_t(m_rDispatcher.GetDataSize()));
        m_rDispatcher.Close();
        return text;
    }

    CBKStreamDispatcher& m_rDispatcher;
    std::string m_sFile;
};

class LiveReload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CBKLiveReload::Instance().Enable(std::chrono::milliseconds(0))); }
    void TearDown() override { CBKLiveReload::Instance().Disable(); }

    // The reloads that happen now, by file.
    static std::map<std::string, CBKLiveReload::SReload> Reloads()
    {
        std::map<std::string, CBKLiveReload::SReload> byFile;
        for (auto& reload : CBKLiveReload::Instance().ReloadChanged())
            byFile[reload.file.substr(reload.file.rfind('/') + 1)] = reload;
        return byFile;
    }

    TempDir m_CDir;
    CBKStreamDispatcher m_CDispatcher;
};

TEST_F(LiveReload, ChangedFileOrIncludeReloadsItsOwnerOnly)
{
    m_CDir.Write("common.h", "c1");
    m_CDir.Write("effect.fx", m_CDir.Path("common.h") + "\nbody");
    m_CDir.Write("other.fx", "other");
    CLoader effect(m_CDispatcher, m_CDir.Path("effect.fx"));
    CLoader other(m_CDispatcher, m_CDir.Path("other.fx"));
    std::string error;
    ASSERT_TRUE(effect.Load(error));
    ASSERT_TRUE(other.Load(error));
    EXPECT_TRUE(Reloads().empty());

    m_CDir.Write("common.h", "c2");
    auto reloads = Reloads();
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_TRUE(reloads["common.h"].succeeded);
    EXPECT_EQ(effect.m_iLoads, 2);
    EXPECT_EQ(other.m_iLoads, 1);
    EXPECT_NE(effect.m_sLoaded.find("|c2"), std::string::npos);

    // Both files of one owner changed: one reload.
    m_CDir.Write("common.h", "c3");
    m_CDir.Write("effect.fx", m_CDir.Path("common.h") + "\nbody2");
    EXPECT_EQ(Reloads().size(), 1u);
    EXPECT_EQ(effect.m_iLoads, 3);
}

TEST_F(LiveReload, FailedReloadIsReportedAndKeepsTheOldState)
{
    m_CDir.Write("effect.fx", "good");
    CLoader effect(m_CDispatcher, m_CDir.Path("effect.fx"));
    std::string error;
    ASSERT_TRUE(effect.Load(error));
    m_CDir.Write("effect.fx", "broken");
    auto reloads = Reloads();
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_FALSE(reloads["effect.fx"].succeeded);
    EXPECT_NE(reloads["effect.fx"].error.find("effect.fx(1): error"), std::string::npos);
    EXPECT_EQ(effect.m_sLoaded, "good");
    // Still watched: the mended file loads.
    m_CDir.Write("effect.fx", "mended");
    EXPECT_TRUE(Reloads()["effect.fx"].succeeded);
    EXPECT_EQ(effect.m_sLoaded, "mended");
}

TEST_F(LiveReload, ForgottenOwnersAndLoadsWhileOffAreNotReloaded)
{
    m_CDir.Write("a.fx", "a");
    m_CDir.Write("b.fx", "b");
    std::string error;
    auto gone = std::make_unique<CLoader>(m_CDispatcher, m_CDir.Path("a.fx"));
    ASSERT_TRUE(gone->Load(error));
    gone.reset();
    m_CDir.Write("a.fx", "a2");
    EXPECT_TRUE(Reloads().empty());
    CBKLiveReload::Instance().Disable();
    CLoader unseen(m_CDispatcher, m_CDir.Path("b.fx"));
    ASSERT_TRUE(unseen.Load(error));
    ASSERT_TRUE(CBKLiveReload::Instance().Enable(std::chrono::milliseconds(0)));
    EXPECT_FALSE(CBKLiveReload::Instance().IsRecorded(m_CDir.Path("b.fx")));
    m_CDir.Write("b.fx", "b2");
    EXPECT_TRUE(Reloads().empty());
    EXPECT_EQ(unseen.m_iLoads, 1);
}

}  // namespace
