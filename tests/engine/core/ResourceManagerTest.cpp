// The name-keyed resource manager without a device: registering with and
// without replace (a replaced resource is unloaded but kept alive until the
// manager lets go of everything), unregistering, lookups of unknown names,
// removal and deleting everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/core/RessourceManager.h"
#include "tests/bkcode/common/TestSupport.h"

namespace {

using Brakko::Data::Exceptions::CBKException;
using molvar::Ressource;

// Records its loads, unloads and destruction in a shared journal.
class JournalResource : public Ressource {
public:
    JournalResource(const char* name, std::vector<std::string>* journal) : Ressource(name), m_pJournal(journal) {}
    ~JournalResource() override { m_pJournal->push_back("delete " + std::string(m_CName.c_str())); }
    bool Load() override
    {
        m_pJournal->push_back("load " + std::string(m_CName.c_str()));
        return m_bLoaded = true;
    }
    void Unload() override
    {
        m_pJournal->push_back("unload " + std::string(m_CName.c_str()));
        m_bLoaded = false;
    }

private:
    std::vector<std::string>* m_pJournal;
};

class Manager : public molvar::RessourceManager {
public:
    bool Load(const char*) override { return false; }
};

TEST(RessourceManager, ReplacingKeepsTheOldResourceUnloadedUntilEverythingGoes)
{
    std::vector<std::string> journal;
    Manager manager;
    auto* first = new JournalResource("Wood", &journal);
    first->Load();
    EXPECT_TRUE(manager.Register(first, false));

    // Without replace: the first stays, the second is still the caller's.
    JournalResource refused("WOOD", &journal);
    EXPECT_FALSE(manager.Register(&refused, false));
    EXPECT_EQ(manager.Find("wood"), first);

    // With replace: the first is unloaded but not deleted (slots may still point at it).
    auto* second = new JournalResource("wood", &journal);
    journal.clear();
    EXPECT_TRUE(manager.Register(second, true));
    EXPECT_EQ(journal, (std::vector<std::string>{"unload Wood"}));
    EXPECT_EQ(manager.Find("Wood"), second);
    EXPECT_EQ(manager.GetCount(), 1u);
    EXPECT_EQ(manager.GetRetiredCount(), 1u);
    EXPECT_FALSE(first->IsLoaded());

    journal.clear();
    manager.LoadAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"load wood"}));

    journal.clear();
    manager.DeleteAll();
    EXPECT_EQ(manager.GetCount(), 0u);
    EXPECT_EQ(manager.GetRetiredCount(), 0u);
    EXPECT_EQ(journal, (std::vector<std::string>{"unload wood", "unload Wood", "delete wood", "delete Wood"}));
}

TEST(RessourceManager, UnknownNamesAndOwnershipOnTheWayOut)
{
    std::string errors;
    FoundationTest::ErrorLogCapture capture(&errors);
    std::vector<std::string> journal;
    Manager manager;
    auto* kept = new JournalResource("kept", &journal);
    auto* removed = new JournalResource("removed", &journal);
    JournalResource handedBack("handed back", &journal);
    manager.Register(kept, false);
    manager.Register(removed, false);
    manager.Register(&handedBack, false);

    EXPECT_EQ(manager.Get("nowhere"), nullptr);
    EXPECT_EQ(errors, "[molvar]: Requested unknown Ressource: nowhere.\r\n");
    EXPECT_EQ(manager.Get("KEPT"), kept);

    // Unregister hands the resource back unloaded; unknown ones throw.
    journal.clear();
    manager.Unregister(&handedBack);
    EXPECT_EQ(journal, (std::vector<std::string>{"unload handed back"}));
    EXPECT_EQ(manager.Find("handed back"), nullptr);
    std::string message;
    try {
        manager.Unregister(&handedBack);
    } catch (const CBKException& e) {
        message = e.GetMessage();
    }
    EXPECT_EQ(message, "[molvar]: Tried to unregister unknown Ressource: handed back");

    journal.clear();
    manager.Remove("Removed");
    manager.Remove("nowhere");
    EXPECT_EQ(journal, (std::vector<std::string>{"unload removed", "delete removed"}));
    EXPECT_EQ(manager.GetCount(), 1u);
    journal.clear();
    manager.UnloadAll();
    EXPECT_EQ(journal, (std::vector<std::string>{"unload kept"}));
}

}  // namespace
