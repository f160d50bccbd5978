#pragma once
// CBKComplex: a named, connected DAG of entities. An edge from modifier A to
// modifier B means an output slot of A feeds an input slot of B; an edge from
// an entity to a controller means the controller animates a parameter of
// that entity. The process pass calls Process of every entity in evaluation
// order, so consumers and controllers run before what they depend on.

#include <cstdint>

#include "bkcode/DemoSys/BKController.h"
#include "bkcode/DemoSys/BKDAG.h"
#include "bkcode/DemoSys/BKEntity.h"

namespace Brakko::DemoSys {

// The application's first complex, holding the global modifier.
inline constexpr const char* kGlobalComplexName = "__global__";
// The name of a complex that lost its entities to a merge or a deletion; it
// stays in the application's list.
inline constexpr const char* kUnusedComplexName = "__unused__";

class CBKComplexIndex;

class CBKComplex : public Data::CBKDAG<IEntity*> {
public:
    explicit CBKComplex(const CBKString& name = CBKString()) : m_CName(name) {}
    ~CBKComplex() override;

    const CBKString& GetName() const { return m_CName; }
    // Renames the complex (and updates the index that finds it by name).
    void SetName(const CBKString& name);

    // The first vertex whose entity carries the name (any letter case), or null.
    CVertex* FindVertex(const CBKString& entityName) const;
    using CBKDAG::FindVertex;

    // Connects output slot a of A (a vertex of this complex) to input slot b
    // of B; B's complex is merged into this one when they differ. Throws
    // CBKException on bad entities, slots or types; false when the edge would
    // be cyclic (the input slot stays connected).
    bool ConnectModifiers(CVertex* a, size_t outputSlot, CVertex* b, size_t inputSlot);

    // Lets the controller K animate parameter P of entity E (E's vertex is in
    // this complex); K's complex is merged into this one when they differ.
    bool AttachController(CVertex* controller, CVertex* entity, CBKParam* param);

    // Removes the edge from x to y. True when the complex stays connected;
    // otherwise the part reachable from y moves into newComplex and false.
    bool DeleteConnection(CEdge* edge, CBKComplex& newComplex);

    // Every entity in evaluation order: the render context is set to extra,
    // then Process runs unless the entity is skipped or modifiersOnly is set
    // and it is a controller.
    void Process(const int* time, void* extra, bool modifiersOnly);

    // Number of problems found; each is written to the debug log.
    int SanityCheck();

    // Releases every entity through its factory (errors are logged and do not
    // stop the clean-up), then clears the graph.
    void CleanUp();

    // Samples controller K from start while t < end in steps: every
    // controller reachable from K is processed at t (K last) and K's
    // controlled value is appended as "value;". Throws for a step of 0 or less.
    CBKString SampleController(CVertex* controller, int start, int end, int step);

private:
    friend class CBKComplexIndex;

    CBKString m_CName;
    // The index of the list holding this complex, and its place in list order.
    CBKComplexIndex* m_pIndex = nullptr;
    std::uint64_t m_uListOrder = 0;
};

}  // namespace Brakko::DemoSys
