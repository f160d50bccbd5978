// A plugin offering the example plugin's modifier type name with another
// class (its parameter is called "Duplicate"), plus a type of its own.
#include "bkcode/DemoSys/BKEntityFactory.h"
#include "bkcode/DemoSys/BKModifier.h"

namespace DuplicatePlugin {

using namespace Brakko::DemoSys;

// Reports the same type name string as COwn's counterpart in the example plugin would, registers
// one int parameter named "Duplicate" and serves as its own animatable; Process does nothing.
class CImpostor : public CBKModifier<CImpostor>, public CBKAnimatable {
public:
    explicit CImpostor(IEntityFactory* factory) : CBKModifier(factory) { AddParam(&m_CMarker, "Duplicate"); }
    CBKString* GetTypeName() override
    {
        // A function-local static, so the returned pointer stays valid after the call and every
        // instance shares one name object.
        static CBKString name("Example\\Wave");
        return &name;
    }
    IAnimatable* GetAnimatable() override { return this; }
    void Process(const int*) override {}
    Brakko::Data::CBKInt m_CMarker;
};

class COwn : public CBKModifier<COwn> {
public:
    using CBKModifier::CBKModifier;
    CBKString* GetTypeName() override
    {
        static CBKString name("Duplicate\\Own");
        return &name;
    }
    // Unlike CImpostor, this type offers no animatable.
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int*) override {}
};

class CFactory : public CBKPluginFactory {
public:
    CFactory()
    {
        // Registered in this order, CImpostor first and COwn second, when the single factory
        // object is first built.
        AddModifierFactory(new CBKEntitityFactory<CImpostor>());
        AddModifierFactory(new CBKEntitityFactory<COwn>());
    }
};

}  // namespace DuplicatePlugin

// Exported C entry point; the static factory is built on the first call and the same object is
// returned on every later call.
extern "C" __attribute__((visibility("default"))) Brakko::DemoSys::CBKPluginFactory* GetPluginFactory()
{
    static DuplicatePlugin::CFactory factory;
    return &factory;
}
