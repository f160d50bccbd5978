// The plugin the process-level tests load into the built player:
//   "Test\Probe"  a modifier with a parameter of every common value type, so
//                 controllers of every kind find something to animate; its
//                 "Sleep" parameter makes each of its frames that slow.
//   "Test\Fault"  a modifier whose "Fault" parameter, set to anything but 0,
//                 writes through a null pointer: a command that faults.
#include <chrono>
#include <cstdint>
#include <thread>

#include "Data/BKEnum.h"
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/common/BKMethodPtr.h"

namespace ProbePlugin {

using namespace Brakko::DemoSys;
using Brakko::Common::CBKMethodPtr;
using Brakko::Common::CBKSmartPtr;
using Brakko::Common::IMethodPtr;

class CProbe : public CBKModifier<CProbe>, public CBKAnimatable {
public:
    explicit CProbe(IEntityFactory* factory) : CBKModifier(factory)
    {
        m_CShape.AddItem(0, "Sine");
        m_CShape.AddItem(1, "Square");
        m_CShape.AddItem(2, "Saw");
        auto* group = AddGizmo("Values");
        group->AddParam(&m_CLevel, "Level");
        group->AddParam(&m_CCount, "Count");
        AddParam(&m_CSteps, "Steps");
        AddParam(&m_CShape, "Shape");
        AddParam(&m_CEnabled, "Enabled");
        AddParam(&m_CLabel, "Label");
        AddParam(&m_CSleep, "Sleep");
    }
    CBKString* GetTypeName() override
    {
        static CBKString name("Test\\Probe");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override
    {
        const int sleep = m_CSleep.Get();
        if (sleep > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleep < 1000 ? sleep : 1000));
    }

    Brakko::Data::CBKFloat m_CLevel;
    Brakko::Data::CBKInt m_CCount;
    Brakko::Data::CBKUInt m_CSteps;
    Brakko::Data::CBKEnum m_CShape;
    Brakko::Data::CBKBool m_CEnabled;
    Brakko::Data::CBKString m_CLabel;
    Brakko::Data::CBKInt m_CSleep;
};

class CFault : public CBKModifier<CFault>, public CBKAnimatable {
public:
    explicit CFault(IEntityFactory* factory) : CBKModifier(factory)
    {
        AddParam(&m_CFault, "Fault", CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<CFault>(this, &CFault::OnFault)));
    }
    CBKString* GetTypeName() override
    {
        static CBKString name("Test\\Fault");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override {}

private:
    void OnFault()
    {
        if (m_CFault.Get() != 0)
            WriteToNowhere(m_CFault.Get());
    }

    // A store the hardware refuses; the sanitizers leave it to the hardware.
    __attribute__((noinline, no_sanitize("undefined", "address"))) static void WriteToNowhere(int value)
    {
        // Read through a volatile, so the compiler cannot see the address.
        static volatile std::uintptr_t s_nowhere = 16;
        *reinterpret_cast<volatile int*>(s_nowhere) = value;
    }

    Brakko::Data::CBKInt m_CFault;
};

class CFactory : public CBKPluginFactory {
public:
    CFactory()
    {
        AddModifierFactory(new CBKEntitityFactory<CProbe>());
        AddModifierFactory(new CBKEntitityFactory<CFault>());
    }
};

}  // namespace ProbePlugin

extern "C" __attribute__((visibility("default"))) Brakko::DemoSys::CBKPluginFactory* GetPluginFactory()
{
    static ProbePlugin::CFactory factory;
    return &factory;
}
