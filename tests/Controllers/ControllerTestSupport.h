// Targets with change counters and short-hands shared by the controller tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Controllers/BuiltInControllers.h"
#include "Controllers/KeyFrameControllers.h"
#include "Controllers/MixerController.h"
#include "Controllers/SynchController.h"
#include "Controllers/WaveControllers.h"
#include "Data/BKEnum.h"
#include "Data/BKVectors.h"
#include "bkcode/common/BKException.h"

namespace ControllerTest {

using namespace Brakko::DemoSys;
using Brakko::Data::CBKBool;
using Brakko::Data::CBKEnum;
using Brakko::Data::CBKFloat;
using Brakko::Data::CBKInt;
using Brakko::Data::CBKUInt;
using Brakko::Data::CBKWord;
using Brakko::Data::Exceptions::CBKException;
using molvar::Color;

// Counts change notifications.
class Counter : public Brakko::Common::IMethodPtr {
public:
    explicit Counter(int* count) : m_pCount(count) {}
    void Invoke() override { ++*m_pCount; }

private:
    int* m_pCount;
};

// A value of class Obj behind a parameter whose notifications are counted.
template <class Obj>
struct Target {
    Target() : param(&value, "Target", CBKSmartPtr<IMethodPtr>(new Counter(&notifications))) {}
    Obj value;
    int notifications = 0;
    CBKParam param;
};

enum class EKind { eFloat, eInt, eUInt };

inline const char* KindName(EKind kind)
{
    return kind == EKind::eFloat ? "float" : kind == EKind::eInt ? "int" : "unsigned int";
}

// Sets the controller's parameters by name, as the editing tool does.
inline void SetParams(IEntity& entity, const std::vector<std::pair<const char*, const char*>>& params)
{
    for (const auto& [name, text] : params) entity.GetAnimatable()->GetParamByName(name)->SetFromString(text);
}

inline void Eval(IEntity& entity, int time) { entity.Process(&time); }

// The value written into a fresh target of the kind at the time (int and
// unsigned values are exact in a double).
inline double Sample(IController& controller, EKind kind, int time)
{
    switch (kind) {
        case EKind::eFloat: {
            Target<CBKFloat> target;
            controller.AttachTo(&target.param);
            Eval(controller, time);
            controller.AttachTo(nullptr);
            return target.value.Get();
        }
        case EKind::eInt: {
            Target<CBKInt> target;
            controller.AttachTo(&target.param);
            Eval(controller, time);
            controller.AttachTo(nullptr);
            return target.value.Get();
        }
        case EKind::eUInt: {
            Target<CBKUInt> target;
            controller.AttachTo(&target.param);
            Eval(controller, time);
            controller.AttachTo(nullptr);
            return target.value.Get();
        }
    }
    return 0.0;
}

// Checks a sample: floats to a few units in the last place, integers exactly.
inline void ExpectSample(double actual, EKind kind, double expected, const std::string& label)
{
    if (kind == EKind::eFloat)
        EXPECT_NEAR(actual, expected, 1e-6) << label;
    else
        EXPECT_EQ(actual, expected) << label;
}

inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CBKException& error) {
        return error.GetMessage();
    }
    return "(no exception)";
}

}  // namespace ControllerTest
