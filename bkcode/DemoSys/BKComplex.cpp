/*
 * CBKComplex is a CBKDAG whose vertices hold entities (modifiers and controllers) and whose edges
 * stand for modifier data links or controller attachments. ConnectModifiers and AttachController
 * validate both ends, wire the data or parameter, pull the other end's complex in with Merge when
 * it lies elsewhere, and then add the edge. DeleteConnection removes an edge and, when the graph
 * falls apart, splits it into a second complex. Process walks a copy of the evaluation order,
 * SanityCheck cross-checks each edge against its endpoints' edge lists, CleanUp releases the
 * entities, and SampleController steps a controller through time. An index, when set, is told of
 * renames and of destruction.
 */
#include "bkcode/DemoSys/BKComplex.h"

#include "bkcode/DemoSys/BKComplexIndex.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;

namespace {

const char* NameOf(IEntity* entity)
{
    return entity ? entity->GetName()->c_str() : "";
}

void WriteLines(CBKLog::OutputStream& log, std::initializer_list<const char*> parts)
{
    for (const char* part : parts) CBKLog::Write(log, part);
}

}  // namespace

// Unregisters from the index, so the index keeps no pointer to a destroyed complex.
CBKComplex::~CBKComplex()
{
    if (m_pIndex != nullptr)
        m_pIndex->Remove(this);
}

void CBKComplex::SetName(const CBKString& name)
{
    // The old name is copied first because Renamed is called after m_CName already holds the new
    // one.
    const CBKString oldName = m_CName;
    m_CName = name;
    if (m_pIndex != nullptr)
        m_pIndex->Renamed(this, oldName);
}

CBKComplex::CVertex* CBKComplex::FindVertex(const CBKString& entityName) const
{
    // A linear scan that returns the first match; vertices without an entity are skipped, and
    // names need not be unique.
    for (CVertex* vertex : m_aVertices)
        if (vertex->m_Entity && *vertex->m_Entity->GetName() == entityName) return vertex;
    return nullptr;
}

bool CBKComplex::ConnectModifiers(CVertex* a, size_t outputSlot, CVertex* b, size_t inputSlot)
{
    // The checks run in this order: both vertices present, a in this complex, both ends modifiers,
    // slots in range, output slot filled, type accepted. Any failure throws CBKException before
    // anything is changed. Only b may live in another complex.
    if (!a || !b) throw CBKException("Entities have to be both modifier!");
    IEntity* entityA = a->m_Entity;
    IEntity* entityB = b->m_Entity;
    if (a->m_pGraph != this)
        throw CBKException(CBKString("Entity %s is not in complex %s!", NameOf(entityA), m_CName.c_str()));
    if (!entityA->IsModifier() || !entityB->IsModifier())
        throw CBKException(CBKString("Entities %s and %s have to be both modifier!", NameOf(entityA), NameOf(entityB)));
    auto* modA = static_cast<IModifier*>(entityA);
    auto* modB = static_cast<IModifier*>(entityB);
    if (outputSlot >= modA->GetOutputSlotAmount())
        throw CBKException(CBKString("Output slot %d does not exist!", static_cast<int>(outputSlot)));
    if (inputSlot >= modB->GetInputSlotAmount())
        throw CBKException(CBKString("Input slot %d does not exist!", static_cast<int>(inputSlot)));
    IModifierData* data = modA->GetOutputSlot(outputSlot);
    if (!data)
        throw CBKException(
            CBKString("OutputSlot %d of modifier %s is empty!", static_cast<int>(outputSlot), NameOf(entityA)));
    // The slot's own declared type must match: a modifier reads each slot as
    // the type it declared for it.
    IModifierDataType* slotType = modB->GetInputSlotType(inputSlot);
    // The data type must pass IsInputTypeAllowed and also match the slot's declared type by name,
    // so a slot with no declared type accepts nothing.
    if (!modB->IsInputTypeAllowed(data->GetType()) || !slotType ||
        CBKString(slotType->GetName()) != data->GetType()->GetName())
        throw CBKException(CBKString("Input Slot %d of modifier %s does not allow inputtype %s",
                                     static_cast<int>(inputSlot), NameOf(entityB), data->GetType()->GetName()));
    modB->SetInputSlot(inputSlot, data);
    if (b->m_pGraph != this) {
        // After Merge, the vertex for entityB is looked up again in this graph by its entity
        // pointer instead of reusing b from the other complex.
        Merge(*b->m_pGraph);
        // Found again by entity: names need not be unique.
        b = CBKDAG::FindVertex(entityB);
    }
    return AddEdge(a, b);
}

bool CBKComplex::AttachController(CVertex* controllerVertex, CVertex* entityVertex, CBKParam* param)
{
    if (!controllerVertex || !entityVertex || !param) throw CBKException("Could not attach controller!");
    IEntity* controller = controllerVertex->m_Entity;
    IEntity* entity = entityVertex->m_Entity;
    if (!controller->IsController())
        throw CBKException(CBKString("Entity %s is not a controller!", NameOf(controller)));
    if (entityVertex->m_pGraph != this)
        throw CBKException(CBKString("Entity %s is not in complex %s!", NameOf(entity), m_CName.c_str()));
    auto& log = CBKLog::Instance().DebugLog();
    WriteLines(log, {"About to attach controller '", NameOf(controller), "' to entity '", NameOf(entity),
                     "' via param '", param->GetName(), "'.\r\n"});
    static_cast<IController*>(controller)->AttachTo(param);
    if (controllerVertex->m_pGraph != this) {
        Merge(*controllerVertex->m_pGraph);
        controllerVertex = CBKDAG::FindVertex(controller);
    }
    // The edge runs from the controlled entity to its controller, and the controller's complex is
    // merged in first when it differs.
    bool added = AddEdge(entityVertex, controllerVertex);
    WriteLines(log, {"Attached controller '", NameOf(controller), "' to entity '", NameOf(entity), "' via param '",
                     param->GetName(), "'.\r\n"});
    return added;
}

bool CBKComplex::DeleteConnection(CEdge* edge, CBKComplex& newComplex)
{
    // Returns true when the graph stays connected after the removal, and false when it had to be
    // split into newComplex.
    if (!edge || edge->m_pFrom->m_pGraph != this) throw CBKException("Connection not found!");
    // The ends and the serial are read before RemoveEdge, so the logging below never touches the
    // removed edge.
    IEntity* from = edge->m_pFrom->m_Entity;
    IEntity* to = edge->m_pTo->m_Entity;
    CVertex* toVertex = edge->m_pTo;
    std::uint32_t serial = edge->m_iSerial;
    auto& log = CBKLog::Instance().DebugLog();
    WriteLines(log, {"In CBKComplex::DeleteConnection. About to delete connection from '", NameOf(from), "' to '",
                     NameOf(to), "'.\r\n"});
    RemoveEdge(edge);
    if (IsConnected()) {
        WriteLines(log, {"Deleted connection to end-entity '", NameOf(to), "' ["});
        CBKLog::Write(log, static_cast<unsigned int>(serial));
        WriteLines(log, {"]. Still one DAG.\r\n"});
        return true;
    }
    // The complex is split at the former end vertex, and the detached part goes into newComplex,
    // as the log line reports.
    Split(toVertex, newComplex);
    WriteLines(log, {"Deleted connection from '", NameOf(from), "' to entity '", NameOf(to),
                     "'. Created new complex '", newComplex.GetName().c_str(), "'.\r\n",
                     to->IsController() ? "Controller " : "Modifier ", NameOf(to), " moved to new dag\r\n"});
    return false;
}

void CBKComplex::Process(const int* time, void* extra, bool modifiersOnly)
{
    // A copy: an entity's Process may change the graph.
    CBKArray<CVertex*> order(GetEvaluationOrder());
    for (CVertex* vertex : order) {
        IEntity* entity = vertex->m_Entity;
        // Each entity gets the render context even when skipped; with modifiersOnly set, entities
        // that are not modifiers are not processed.
        entity->SetRenderContext(extra);
        if ((!modifiersOnly || entity->IsModifier()) && !entity->GetSkip()) entity->Process(time);
    }
}

int CBKComplex::SanityCheck()
{
    auto& log = CBKLog::Instance().DebugLog();
    int problems = 0;
    auto problem = [&](std::initializer_list<const char*> parts) {
        if (problems++ == 0) WriteLines(log, {"[BKComplex Sanity check] Complex '", m_CName.c_str(), "'\r\n"});
        WriteLines(log, parts);
    };
    for (CEdge* edge : m_aEdges) {
        const char* x = NameOf(edge->m_pFrom->m_Entity);
        const char* y = NameOf(edge->m_pTo->m_Entity);
        CEdge* outgoing = nullptr;
        // Edges are matched by serial; if several share one, the last match found is used.
        for (CEdge* candidate : edge->m_pFrom->m_aOutgoing)
            if (candidate->m_iSerial == edge->m_iSerial) outgoing = candidate;
        if (edge->m_pFrom->m_aOutgoing.IsEmpty())
            problem({"\tStartvertex '", x, "' has outdegree of zero!\r\n"});
        else if (!outgoing)
            problem({"\tStartvertex '", x, "' has no edge pointing to endvertex '", y, "'!\r\n"});
        else if (outgoing->m_pTo != edge->m_pTo)
            problem({"\tStartvertex '", x, "''s edge pointing to endvertex '", y, "' does really point to '",
                     NameOf(outgoing->m_pTo->m_Entity), "'.\r\n"});
        CEdge* incoming = nullptr;
        for (CEdge* candidate : edge->m_pTo->m_aIncoming)
            if (candidate->m_iSerial == edge->m_iSerial) incoming = candidate;
        if (edge->m_pTo->m_aIncoming.IsEmpty())
            problem({"\tEndvertex '", y, "' has indegree of zero!\r\n"});
        else if (!incoming)
            problem({"\tEndvertex '", y, "' has no edge pointing to it from startvertex '", x, "'!\r\n"});
        else if (incoming->m_pFrom != edge->m_pFrom)
            problem({"\tEndvertex '", y, "''s edge pointing to it from startvertex '", x,
                     "' does really point to it from '", NameOf(incoming->m_pFrom->m_Entity), "'.\r\n"});
    }
    if (GetEvaluationOrder().GetSize() != m_aVertices.GetSize())
        problem({"DFSArray's size is not the size of vertices in the DAG!\r\n"});
    if (m_aEdges.GetSize() > m_aVertices.GetSize()) problem({"DAG has more edges than vertices!\r\n"});
    if (problems > 0) {
        CBKLog::Write(log, "[Sanity check dump]\r\n");
        for (CVertex* vertex : m_aVertices) WriteLines(log, {NameOf(vertex->m_Entity), "\r\n"});
        CBKLog::Write(log, "[End of Sanity Check dump]\r\n");
    }
    // Returns the number of problems, 0 when every check passes; the vertex dump is written only
    // when some were found.
    return problems;
}

void CBKComplex::CleanUp()
{
    auto& errors = CBKLog::Instance().ErrorLog();
    for (CVertex* vertex : m_aVertices) {
        IEntity* entity = vertex->m_Entity;
        if (!entity) continue;
        // The name is copied before Release because the log line needs it afterwards; a throwing
        // Release is logged, and the loop goes on to the remaining entities.
        CBKString name(*entity->GetName());
        try {
            entity->Release();
        } catch (const CBKException& error) {
            WriteLines(errors, {"Error while destroying entity ", name.c_str(), ":", error.GetMessage(), "\r\n"});
        } catch (...) {
            WriteLines(errors, {"Unknown error while destroying entity ", name.c_str(), "\r\n"});
        }
        vertex->m_Entity = nullptr;
    }
    Clear();
}

CBKString CBKComplex::SampleController(CVertex* controllerVertex, int start, int end, int step)
{
    // A step of zero or less would never move t forward, so it is refused.
    if (step <= 0) throw CBKException("Sampling step must be greater than 0!");
    if (!controllerVertex || !controllerVertex->m_Entity->IsController())
        throw CBKException("Entity is not a controller!");
    // K and everything reached from it along outgoing edges, each once.
    for (CVertex* vertex : m_aVertices) vertex->m_bScratch = false;
    // Breadth-first over outgoing edges, with m_bScratch as the visited mark; that mark is first
    // reset on every vertex so earlier calls leave no trace.
    CBKArray<CVertex*> collected;
    collected.Add(controllerVertex);
    controllerVertex->m_bScratch = true;
    for (size_t i = 0; i < collected.GetSize(); ++i)
        for (CEdge* edge : collected[i]->m_aOutgoing)
            if (!edge->m_pTo->m_bScratch) {
                edge->m_pTo->m_bScratch = true;
                collected.Add(edge->m_pTo);
            }
    auto* controller = static_cast<IController*>(controllerVertex->m_Entity);
    CBKString out;
    // t is a long long so that t += step cannot overflow when end is near INT_MAX. With start 0,
    // end 100 and step 40, samples are taken at 0, 40 and 80, giving three values, each followed
    // by ';'.
    for (long long t = start; t < end; t += step) {
        int now = static_cast<int>(t);
        // Controllers run in reverse of discovery order, so the sampled controller at index 0 is
        // processed last; non-controllers are not processed.
        for (size_t i = collected.GetSize(); i-- > 0;)
            if (collected[i]->m_Entity->IsController()) collected[i]->m_Entity->Process(&now);
        IObject* value = controller->GetControlledObject();
        out += value ? value->ToString() : "";
        out += ";";
    }
    return out;
}

}  // namespace Brakko::DemoSys
