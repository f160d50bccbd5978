// The public render-target registry and the typed value that names a public
// target: listing, events and their order, look-ups, and references that
// must never keep pointing at a destroyed target.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Data/BKObject.h"
#include "bkcode/common/BKException.h"
#include "engine/core/RenderTarget.h"
#include "engine/fx/PublicRenderTargets.h"
#include "engine/fx/RenderTargetRef.h"

namespace {

using Brakko::Data::CBKAny;
using Brakko::Data::CBKString;
using Brakko::Data::CBKType;
using Brakko::Data::IObject;
using Brakko::Data::Exceptions::CBKException;
using molvar::PublicRenderTargets;
using molvar::RenderTarget;
using molvar::Data::CBKRenderTargetRef;

// Every test uses the one instance that Instance() returns, so the exact counts checked below,
// such as a GetSize() of 1, hold only because each test's public targets are destroyed by the end
// of its scope, and destroying a target unregisters it.
PublicRenderTargets& Registry() { return PublicRenderTargets::Instance(); }

// The last constructor argument is true here, and the tests show that such targets are listed as
// soon as they are built. Targets built with false, such as scratch and hidden, are never listed.
std::unique_ptr<RenderTarget> PublicTarget(const char* name)
{
    return std::make_unique<RenderTarget>(name, 64, 32, false, true);
}

// Writes "<label>:<name>" for every event it receives; unsubscribes itself.
class EventLog {
public:
    using Handler = Brakko::Common::CBKEventHandler<PublicRenderTargets, PublicRenderTargets::EventArgs, EventLog>;

    // Both handlers are subscribed at construction. In the first test, "1" is subscribed before
    // "2", and its lines come first for every event, so handlers run in the order they were
    // subscribed.
    EventLog(std::vector<std::string>* log, const char* label)
        : m_pLog(log), m_sLabel(label), m_CAdded(this, &EventLog::OnAdded), m_CRemoved(this, &EventLog::OnRemoved)
    {
        Registry().Added().Subscribe(&m_CAdded);
        Registry().Removed().Subscribe(&m_CRemoved);
    }
    // Unsubscribing here stops the shared registry from calling handlers of a log that no longer
    // exists when later tests fire events.
    ~EventLog()
    {
        Registry().Added().Unsubscribe(&m_CAdded);
        Registry().Removed().Unsubscribe(&m_CRemoved);
    }

    // While the removed event runs the target is still listed and findable.
    bool foundWhileRemoving = false;

private:
    // For label "1", kind " added:" and target name "A", this appends "1 added:A". It also checks
    // that every event comes from the singleton.
    void Record(PublicRenderTargets* sender, PublicRenderTargets::EventArgs* args, const char* kind)
    {
        EXPECT_EQ(sender, &Registry());
        m_pLog->push_back(m_sLabel + kind + args->GetValue().c_str());
    }
    void OnAdded(PublicRenderTargets* sender, PublicRenderTargets::EventArgs* args)
    {
        Record(sender, args, " added:");
    }
    void OnRemoved(PublicRenderTargets* sender, PublicRenderTargets::EventArgs* args)
    {
        // This runs inside the removed event, so a true result shows that Removed fires before the
        // target leaves the list. Each removal overwrites the flag, so only the last one counts.
        foundWhileRemoving = Registry().Find(args->GetValue().c_str()) != nullptr;
        Record(sender, args, " removed:");
    }

    // The vector is not owned. Both logs in a test share it, so their relative order stays
    // visible.
    std::vector<std::string>* m_pLog;
    std::string m_sLabel;
    // The registry holds the addresses of these two members, so the log must stay at one address
    // for as long as it is subscribed.
    Handler m_CAdded;
    Handler m_CRemoved;
};

TEST(PublicRenderTargets, TargetsJoinWhenBuiltAndLeaveWhenDestroyed)
{
    std::vector<std::string> log;
    EventLog first(&log, "1");
    EventLog second(&log, "2");

    auto a = PublicTarget("A");
    RenderTarget scratch("scratch", 16, 16, false, false);  // not public: never listed
    // Only A appears, because scratch is not public. Each log records the add once.
    EXPECT_EQ(log, (std::vector<std::string>{"1 added:A", "2 added:A"}));
    EXPECT_EQ(Registry().Find("A"), a.get());
    EXPECT_EQ(Registry().Find("scratch"), nullptr);
    EXPECT_EQ(Registry().GetTargets().GetSize(), 1u);

    // Registering again: removed, then added, and still listed once.
    log.clear();
    // Registering a target that is already listed fires Removed and then Added to every
    // subscriber, and the list gains no duplicate.
    Registry().Register(a.get());
    EXPECT_EQ(log, (std::vector<std::string>{"1 removed:A", "2 removed:A", "1 added:A", "2 added:A"}));
    EXPECT_EQ(Registry().GetTargets().GetSize(), 1u);

    log.clear();
    // Destroying the target is enough to unregister it. No explicit Unregister call is needed.
    a.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"1 removed:A", "2 removed:A"}));
    EXPECT_TRUE(first.foundWhileRemoving);
    EXPECT_EQ(Registry().Find("A"), nullptr);
    EXPECT_EQ(Registry().GetTargets().GetSize(), 0u);

    // Unregistering what is not listed fires nothing.
    log.clear();
    // Unregistering a target that is not listed, or null, is a no-op, and no event fires.
    Registry().Unregister(&scratch);
    Registry().Unregister(nullptr);
    EXPECT_TRUE(log.empty());
}

TEST(PublicRenderTargets, FindGivesTheFirstTargetOfTheName)
{
    auto a = PublicTarget("Glow");
    auto b = PublicTarget("Glow");
    auto lower = PublicTarget("glow");
    auto c = PublicTarget("Other");
    // Two targets share the name "Glow", and Find returns the one registered earlier.
    EXPECT_EQ(Registry().Find("Glow"), a.get());
    EXPECT_EQ(Registry().Find("glow"), lower.get());  // exact names: another target
    EXPECT_EQ(Registry().Find("GLOW"), nullptr);
    EXPECT_EQ(Registry().Find("Other"), c.get());
    EXPECT_EQ(Registry().Find("Missing"), nullptr);
    EXPECT_EQ(Registry().Find(nullptr), nullptr);
    a.reset();
    EXPECT_EQ(Registry().Find("Glow"), b.get());
    // Names are joined with commas and no spaces, in registration order. After a is gone, b is the
    // only "Glow" left, so the name appears once.
    EXPECT_STREQ(Registry().GetNames().c_str(), "Glow,glow,Other");
}

TEST(RenderTargetRef, IsATypedValueNamingATarget)
{
    CBKRenderTargetRef ref;
    EXPECT_STREQ(ref.GetType()->GetName(), "class molvar::Data::CBKRenderTargetRef");
    EXPECT_TRUE(ref.GetType()->Equals(CBKType<CBKRenderTargetRef>::Instance()));
    EXPECT_STREQ(ref.ToString(), "");
    // The range is derived from the registry's listed names, so it changes as public targets come
    // and go.
    EXPECT_STREQ(ref.GetRange(), "");  // no public targets
    EXPECT_FALSE(ref.IsNumeric());
    EXPECT_FALSE(ref.IsFixedSet());

    auto a = PublicTarget("A");
    auto b = PublicTarget("B");
    RenderTarget hidden("hidden", 8, 8, false, false);
    EXPECT_STREQ(ref.GetRange(), "A,B");

    ref.SetName("Input");
    // FromString stores only the target name, which ToString gives back.
    ref.FromString("B");
    EXPECT_STREQ(ref.ToString(), "B");
    EXPECT_STREQ(ref.GetName(), "Input");  // the parameter name is not the target name
    EXPECT_EQ(ref.GetTarget(), nullptr);    // not looked up until resolved
    ref.Resolve();
    EXPECT_EQ(ref.GetTarget(), b.get());
    // The value held is the raw RenderTarget pointer that was found by Resolve.
    CBKAny value = ref.GetValue();
    EXPECT_EQ(*Brakko::Data::any_cast<RenderTarget*>(&value), b.get());

    // The clone carries the resolved target and the target name but not the parameter name, which
    // reads back as null.
    std::unique_ptr<IObject> clone(ref.Clone());
    auto* copy = dynamic_cast<CBKRenderTargetRef*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTarget(), b.get());
    EXPECT_STREQ(copy->ToString(), "B");
    EXPECT_EQ(copy->GetName(), nullptr);

    // Another name drops the old target; resolving an unknown name gives none.
    ref.FromString("Nowhere");
    EXPECT_EQ(ref.GetTarget(), nullptr);
    ref.Resolve();
    EXPECT_EQ(ref.GetTarget(), nullptr);

    std::string error;
    try {
        // The range cannot be set. The call throws a CBKException with "Not supported!", and the
        // range still follows the registry.
        ref.SetRange("A,B,C");
    } catch (const CBKException& e) {
        error = e.GetMessage();
    }
    EXPECT_EQ(error, "Not supported!");
    EXPECT_STREQ(ref.GetRange(), "A,B");
}

TEST(RenderTargetRef, EqualityAndAssignment)
{
    auto a = PublicTarget("A");
    auto b = PublicTarget("B");
    auto resolved = [](const char* name) {
        auto ref = std::make_unique<CBKRenderTargetRef>(name);
        ref->Resolve();
        return ref;
    };
    auto toA = resolved("A");
    auto alsoA = resolved("A");
    auto toB = resolved("B");
    CBKRenderTargetRef ghostX("X");
    CBKRenderTargetRef ghostY("Y");
    CBKRenderTargetRef ghostLowerX("x");
    CBKRenderTargetRef ghostX2("X");
    CBKRenderTargetRef unresolvedA("A");
    CBKString text("A");

    // Taken together, the cases give these rules. Resolved refs are equal when they point to one
    // target. Unresolved refs compare names with case. A resolved ref and an unresolved one are
    // unequal even under one name. Another type or null is unequal.
    struct Case {
        const char* note;
        const IObject* left;
        const IObject* right;
        bool equal;
    } cases[] = {
        {"same target", toA.get(), alsoA.get(), true},
        {"other target", toA.get(), toB.get(), false},
        {"unresolved, other names", &ghostX, &ghostY, false},
        {"unresolved, same name", &ghostX, &ghostX2, true},
        {"unresolved, names differing in case", &ghostX, &ghostLowerX, false},
        {"resolved and unresolved", toA.get(), &unresolvedA, false},
        {"another type", toA.get(), &text, false},
        {"null", toA.get(), nullptr, false},
    };
    // The note is streamed into the failure message so that a failing row can be identified.
    for (const Case& c : cases) EXPECT_EQ(c.left->Equals(c.right), c.equal) << c.note;

    // Assign takes target and name, keeps the parameter name.
    CBKRenderTargetRef target;
    target.SetName("Input");
    // Assigning from another ref copies its target and target name, while the parameter name
    // "Input" stays.
    target.Assign(toB.get());
    EXPECT_EQ(target.GetTarget(), b.get());
    EXPECT_STREQ(target.ToString(), "B");
    EXPECT_STREQ(target.GetName(), "Input");
    // From another class it goes through the text.
    target.Assign(&text);
    EXPECT_STREQ(target.ToString(), "A");
    EXPECT_EQ(target.GetTarget(), nullptr);
}

TEST(RenderTargetRef, DropsATargetThatIsDestroyed)
{
    auto a = PublicTarget("A");
    CBKRenderTargetRef ref("A");
    ref.Resolve();
    // The copy and the clone are each made while the target is alive. After it is destroyed, all
    // three drop it on their own while keeping the text "A".
    CBKRenderTargetRef copy(ref);
    std::unique_ptr<IObject> clone(ref.Clone());
    auto keep = PublicTarget("Keep");
    CBKRenderTargetRef other("Keep");
    other.Resolve();

    a.reset();
    const CBKRenderTargetRef* watchers[] = {&ref, &copy, static_cast<const CBKRenderTargetRef*>(clone.get())};
    for (const CBKRenderTargetRef* each : watchers) {
        EXPECT_EQ(each->GetTarget(), nullptr);
        EXPECT_STREQ(each->ToString(), "A");
    }
    // Destroying one target leaves refs to other targets untouched.
    EXPECT_EQ(other.GetTarget(), keep.get());

    // A new target under the name is found by the next Resolve.
    auto again = PublicTarget("A");
    // Resolve looks the name up again in the registry, so it finds the replacement target.
    ref.Resolve();
    EXPECT_EQ(ref.GetTarget(), again.get());
}

}  // namespace
