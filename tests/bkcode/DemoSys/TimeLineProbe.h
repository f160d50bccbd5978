#pragma once
// A modifier that records every Process call (its name, the time, the item
// interval in its render context), and a complex holding one of them.

#include <string>
#include <vector>

#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/DemoSys/BKGenInterval.h"
#include "bkcode/DemoSys/BKModifier.h"

namespace TimeLineTest {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKString;

struct Call {
    std::string name;
    int time;
    const CBKGenInterval<int>* item;
};

inline std::vector<Call>& Calls()
{
    static std::vector<Call> calls;
    return calls;
}

class Probe : public CBKModifier<Probe> {
public:
    explicit Probe(const char* name) { SetName(name); }
    IAnimatable* GetAnimatable() override { return nullptr; }
    void Process(const int* time) override
    {
        Calls().push_back({GetName()->c_str(), *time, static_cast<const CBKGenInterval<int>*>(GetRenderContext())});
    }
};

// A complex of one probe; both live as long as the holder.
struct ProbeComplex {
    explicit ProbeComplex(const char* name) : probe(name), complex(CBKString(name)) { complex.AddVertex(&probe); }
    Probe probe;
    CBKComplex complex;
};

// "name@time" for every call since the last clear.
inline std::string Trace()
{
    std::string out;
    for (const Call& call : Calls()) {
        if (!out.empty()) out += ' ';
        out += call.name + "@" + std::to_string(call.time);
    }
    Calls().clear();
    return out;
}

}  // namespace TimeLineTest
