// A host with the test entity types loaded, and short-hands to build graphs.
#pragma once

#include <gtest/gtest.h>

#include "DemoSysTestSupport.h"

namespace DemoSysTest {

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory does not exist, so only the factory handed to the host is loaded.
        host.SetPluginDirectory("/nonexistent/fendrel-test-plugins");
        host.LoadPlugins();
        // Processed is shared by the whole process, so each test starts with it empty.
        Processed().clear();
    }

    IEntity* Make(const char* name, EEntityKind kind = EEntityKind::eModifier)
    {
        const char* type = kind == EEntityKind::eModifier ? "Test\\Modifier" : "Test Controller";
        IEntity* entity = host.CreateEntity(type, name, kind);
        // EXPECT rather than ASSERT because this returns a value; callers then get null and fail
        // later.
        EXPECT_NE(entity, nullptr) << name;
        return entity;
    }
    IEntity* MakeController(const char* name) { return Make(name, EEntityKind::eController); }

    // The complex whose vertices hold the entity.
    CBKComplex* ComplexOf(IEntity* entity)
    {
        // Linear scan over all complexes; null when no complex holds the entity.
        for (CBKComplex* complex : host.GetComplexes())
            if (complex->CBKDAG::FindVertex(entity)) return complex;
        return nullptr;
    }
    // Dereferences the result of ComplexOf, so the entity must already be in a complex.
    CBKComplex::CVertex* VertexOf(IEntity* entity) { return ComplexOf(entity)->CBKDAG::FindVertex(entity); }

    bool Connect(IEntity* a, IEntity* b, size_t output = 0, size_t input = 0)
    {
        return ComplexOf(a)->ConnectModifiers(VertexOf(a), output, VertexOf(b), input);
    }
    bool Attach(IEntity* controller, IEntity* entity, const char* param)
    {
        CBKParam* target = entity->GetAnimatable()->GetParamByName(param);
        return ComplexOf(entity)->AttachController(VertexOf(controller), VertexOf(entity), target);
    }

    // Comma-separated entity names in evaluation order, for example "A,B".
    static std::string Order(const CBKComplex& complex)
    {
        std::string names;
        for (auto* vertex : complex.GetEvaluationOrder()) {
            if (!names.empty()) names += ",";
            names += vertex->m_Entity->GetName()->c_str();
        }
        return names;
    }
    static std::string JoinProcessed()
    {
        std::string names;
        for (const std::string& name : Processed()) names += (names.empty() ? "" : ",") + name;
        return names;
    }

    // plugins is declared before host, so it is built first and destroyed after the host that
    // points to it.
    TestPluginFactory plugins;
    CBKDemoHost host{&plugins};
};

}  // namespace DemoSysTest
