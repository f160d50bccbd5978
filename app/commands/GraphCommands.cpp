// Building the demo graph: creating entities, connecting and attaching them,
// deleting connections and entities, renaming, and the slot queries.
#include "app/commands/CommandHandlers.h"
#include "bkcode/common/BKLog.h"

namespace Brakko::App {

using Brakko::Common::CBKLog;
using Brakko::DemoSys::EEntityKind;
using Brakko::DemoSys::IAnimatable;
using Brakko::DemoSys::IController;
using Brakko::DemoSys::IModifierData;

namespace {

void CreateEntityCommand(CCommandContext& context, CBKMessage& message, EEntityKind kind, const char* notEnough)
{
    // The message is marked informational and the reply suppressed before the count check, so the
    // listener adds no reply whether creation succeeds or not.
    message.SetType(eInformationMessage);
    context.SuppressReply();
    if (!context.HasArguments(2, notEnough))
        return;
    // The type name was pushed last, so it comes off before the entity name.
    const CBKString typeName = context.Pop();
    const CBKString entityName = context.Pop();
    context.Graph().CreateEntity(typeName, entityName, kind);
}

}  // namespace

void OnCreateModifier(CCommandContext& context, CBKMessage& message)
{
    CreateEntityCommand(context, message, EEntityKind::eModifier, "Error creating modifier: not enough arguments!");
}

void OnCreateController(CCommandContext& context, CBKMessage& message)
{
    CreateEntityCommand(context, message, EEntityKind::eController, "Error creating controller: not enough arguments!");
}

void OnConnectModifiers(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(6, "Error connecting modifier: not enough arguments!"))
        return;
    const CBKString nameA = context.Pop();
    const CBKString complexNameA = context.Pop();
    // ToInt turns non-numeric slot text into 0, which would address slot 0.
    const int outputSlot = ToInt(context.Pop());
    const CBKString nameB = context.Pop();
    const CBKString complexNameB = context.Pop();
    const int inputSlot = ToInt(context.Pop());

    // Both complexes must resolve before any vertex lookup; the arguments name A, its complex and
    // output slot, then B, its complex and input slot.
    CBKComplex* complexA = context.Graph().FindLastComplex(complexNameA);
    CBKComplex* complexB = context.Graph().FindLastComplex(complexNameB);
    if (complexA == nullptr || complexB == nullptr) {
        context.ErrorReply("Error connecting modifiers: Couldn't find complecis for both modifiers.");
        return;
    }
    CVertex* a = complexA->FindVertex(nameA);
    CVertex* b = complexB->FindVertex(nameB);
    if (a == nullptr || b == nullptr) {
        context.ErrorReply("Error: Couldn't find both modifiers");
        return;
    }
    if (!a->m_Entity->IsModifier() || !b->m_Entity->IsModifier()) {
        context.ErrorReply("Error: Not both entities are modifiers!");
        return;
    }
    // Negative slots are rejected before the casts to size_t; when both are negative, the output
    // slot is the one reported.
    if (outputSlot < 0 || inputSlot < 0) {
        context.ErrorReply(CBKString::FromFormat("Error connecting modifiers: slot %d does not exist!",
                                                 outputSlot < 0 ? outputSlot : inputSlot));
        return;
    }
    bool connected = false;
    // A thrown exception is answered with its message; a false result without an exception means
    // the edge would close a cycle.
    if (!SucceedsOrReply(context, [&] {
            connected =
                complexA->ConnectModifiers(a, static_cast<size_t>(outputSlot), b, static_cast<size_t>(inputSlot));
        }))
        return;
    if (!connected) {
        // No edge was made, so nothing would clear the slot if A went away.
        static_cast<IModifier*>(b->m_Entity)->ClearInputSlot(static_cast<size_t>(inputSlot));
        context.ErrorReply("Error connecting modifiers: the connection would make the complex cyclic!");
        return;
    }
    // On success complexA holds the joined graph, so its evaluation order has to be rebuilt.
    RecomputeOrder(*complexA);
    // Connecting inside one complex merges nothing: its name stays.
    if (complexB != complexA) {
        // Timeline items that named B's complex now name A's; B's complex is then marked unused
        // and reordered.
        RedirectTimelines(context, complexB, complexA);
        complexB->SetName(Brakko::DemoSys::kUnusedComplexName);
        RecomputeOrder(*complexB);
    }
}

void OnAttachController(CCommandContext& context, CBKMessage&)
{
    // The last argument (the entity's complex) goes at the very end, whatever happens.
    struct SPopLast {
        CCommandContext& m_rContext;
        // Runs on every return, including the failed count check, so exactly one text is removed
        // even when fewer than five were present.
        ~SPopLast() { m_rContext.PopIfAny(); }
    } popLast{context};
    if (!context.HasArguments(5, "FAILED.Error attaching controller: not enough arguments!"))
        return;
    const CBKString controllerName = context.Pop();
    const CBKString controllerComplexName = context.Pop();
    const CBKString entityName = context.Pop();
    const CBKString paramName = context.Pop();
    // Read with Top, not Pop, so that SPopLast removes it exactly once.
    const CBKString entityComplexName = context.Top();

    CBKComplex* controllerComplex = context.Graph().FindComplex(controllerComplexName);
    CBKComplex* entityComplex = context.Graph().FindComplex(entityComplexName);
    if (controllerComplex == nullptr || entityComplex == nullptr) {
        context.ErrorReply("FAILED. Could not attach controller: one or both complecis have not been found.");
        return;
    }
    CVertex* controller = controllerComplex->FindVertex(controllerName);
    CVertex* entity = entityComplex->FindVertex(entityName);
    if (controller == nullptr || entity == nullptr) {
        context.ErrorReply("FAILED. At least one complex vertex couldn't be found.");
        return;
    }
    IAnimatable* animatable = entity->m_Entity->GetAnimatable();
    // The parameter lookup is only attempted when the entity has a parameter set.
    if (animatable == nullptr || !animatable->HasParameters()) {
        context.ErrorReply(CBKString::FromFormat("FAILED. Entity '%s' has no parameters.", entityName.c_str()));
        return;
    }
    CBKParam* param = nullptr;
    // A failed lookup is answered as "FAILED. " followed by the exception's message.
    if (!SucceedsOrReply(
            context, [&] { param = animatable->GetParamByName(paramName); }, "FAILED. %s"))
        return;
    bool attached = false;
    if (!SucceedsOrReply(context, [&] { attached = entityComplex->AttachController(controller, entity, param); }))
        return;
    if (!attached) {
        context.ErrorReply("FAILED. Attaching the controller would make the complex cyclic.");
        return;
    }
    // Only the entity's complex is reordered; a separate controller complex is just renamed as
    // unused.
    RecomputeOrder(*entityComplex);
    if (controllerComplex != entityComplex)
        controllerComplex->SetName(Brakko::DemoSys::kUnusedComplexName);
}

void OnDeleteConnection(CCommandContext& context, CBKMessage&)
{
    // Pop order: first entity, second entity, then the complex holding both.
    const CBKString nameA = context.Pop();
    const CBKString nameB = context.Pop();
    const CBKString complexName = context.Pop();
    // Suppressed up front; only the path where the complex stays whole lets the listener reply,
    // while a split answers itself below.
    context.SuppressReply();
    CBKComplex* complex = context.Graph().FindComplex(complexName);
    CVertex* a = complex != nullptr ? complex->FindVertex(nameA) : nullptr;
    // Logged before anything changes, so the log shows the complex as it was.
    if (complex != nullptr)
        LogSanity(*complex, "Sanity check for cplx found ");
    if (a == nullptr) {
        context.ErrorReply(CBKString::FromFormat("Couldn't find entity '%s'", nameA.c_str()));
        return;
    }
    CVertex* b = complex->FindVertex(nameB);
    if (b == nullptr) {
        context.ErrorReply(CBKString::FromFormat("Couldn't find entity '%s'", nameB.c_str()));
        return;
    }
    // A controller's edge runs from the entity it animates to it; since that
    // entity may itself be a controller, either way round names the edge.
    const bool controller = a->m_Entity->IsController();
    // The usual direction for the kind of A is tried first, then the reverse.
    CBKComplex::CEdge* edge = controller ? complex->FindEdge(b, a) : complex->FindEdge(a, b);
    if (edge == nullptr)
        edge = controller ? complex->FindEdge(a, b) : complex->FindEdge(b, a);
    if (edge == nullptr) {
        context.ErrorReply(
            CBKString::FromFormat("Couldn't find a connection between '%s' and '%s'", nameA.c_str(), nameB.c_str()));
        return;
    }
    // Nothing goes on flowing along a deleted connection: the consumer's
    // inputs are cleared, a controller stops writing the entity's parameter.
    IEntity* from = edge->m_pFrom->m_Entity;
    IEntity* to = edge->m_pTo->m_Entity;
    if (to->IsController()) {
        auto* animator = static_cast<IController*>(to);
        // Detached only when the controller is writing a parameter of the producer's own block or
        // one of its groups.
        if (BlockHolds(BlockOf(from), animator->GetControlledObject()))
            animator->Detach();
    } else
        ClearInputsFrom(from, to);

    // A spare complex is made to receive any part cut off. When DeleteConnection returns true it
    // is removed again and the listener's reply allowed; otherwise both halves are reordered and
    // the new one's name is sent as "OK;<name>".
    CBKComplex* split = context.Graph().NewComplex();
    if (complex->DeleteConnection(edge, *split)) {
        context.Graph().RemoveComplex(split);
        RecomputeOrder(*complex);
        context.AllowReply();
        return;
    }
    RecomputeOrder(*complex);
    RecomputeOrder(*split);
    LogSanity(*complex, "Sanity check for cplx found ");
    LogSanity(*split, "Sanity check for new cplx found ");
    context.Send(eCommandMessage, CBKString("OK;") + split->GetName());
}

void OnDeleteEntity(CCommandContext& context, CBKMessage&)
{
    // Entity name on top, its complex below.
    if (!context.HasArguments(2, "Error deleting entity: Too few arguments!"))
        return;
    const CBKString entityName = context.Pop();
    const CBKString complexName = context.Pop();
    CBKComplex* complex = nullptr;
    CVertex* vertex = FindVertexIn(context, complexName, entityName, &complex);
    if (vertex == nullptr) {
        context.ErrorReply(CBKString::FromFormat("OnDeleteEntity Couldn't find vertex named %s!", entityName.c_str()));
        return;
    }
    IEntity* entity = vertex->m_Entity;
    // Nothing may keep pointing into the entity once it is gone: inputs fed
    // by its outputs and the selection are cleared here; the controllers
    // writing its parameters, wherever they live, are detached by the
    // parameters themselves.
    for (auto* edge : vertex->m_aOutgoing) {
        // Controllers among the consumers are skipped here; the parameters themselves detach them.
        IEntity* next = edge->m_pTo->m_Entity;
        if (next != nullptr && !next->IsController())
            ClearInputsFrom(entity, next);
    }
    // The block comparison is guarded so that an entity without a block cannot match a null
    // selected block.
    if (context.Graph().GetSelectedEntity() == entity ||
        (context.Graph().GetSelectedBlock() != nullptr && context.Graph().GetSelectedBlock() == BlockOf(entity)))
        context.Graph().Select(nullptr, nullptr);
    // The vertex no longer refers to the entity when it is removed, and the entity is released
    // only after that.
    vertex->m_Entity = nullptr;
    complex->RemoveVertex(vertex);
    entity->Release();
    // The remaining complex is marked unused after the deletion.
    complex->SetName(Brakko::DemoSys::kUnusedComplexName);
    RecomputeOrder(*complex);
}

void OnRenameComplex(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(2, "Error renaming complex: not enough arguments"))
        return;
    const CBKString entityName = context.Pop();
    const CBKString newName = context.Pop();
    CBKComplex* holder = nullptr;
    // The complex is located through the entity it holds, the first such entity in complex order,
    // not by its current name.
    if (FindEntityAnywhere(context, entityName, &holder) == nullptr) {
        context.ErrorReply(
            CBKString::FromFormat("FAILED. Couldn't find complex holding entity '%s'", entityName.c_str()));
        return;
    }
    holder->SetName(newName);
}

void OnRenameEntity(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(3, "Error renaming entity: Too few arguments!"))
        return;
    const CBKString entityName = context.Pop();
    const CBKString complexName = context.Pop();
    const CBKString newName = context.Pop();
    CVertex* vertex = FindVertexIn(context, complexName, entityName);
    if (vertex == nullptr) {
        context.ErrorReply(
            CBKString::FromFormat("Error reniming entity '%s': couldn't find entity.", entityName.c_str()));
        return;
    }
    vertex->m_Entity->SetName(newName);
}

void OnSlots(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(1, "FAILED: Error sending modifier-slot info: not enough arguments!"))
        return;
    IModifier* modifier = FindModifierOrReply(context, context.Pop(), "FAILED: entity is no modifier!");
    if (modifier == nullptr)
        return;
    // Answers "inputs;outputs", e.g. "2;1".
    context.Send(eInformationMessage, CBKString::FromFormat("%d;%d", static_cast<int>(modifier->GetInputSlotAmount()),
                                                            static_cast<int>(modifier->GetOutputSlotAmount())));
}

void OnOutputSlotInfo(CCommandContext& context, CBKMessage& message)
{
    context.SuppressReply();
    if (!context.HasArguments(2, "FAILED: Error sending modifier-slot info: not enough arguments!"))
        return;
    const CBKString name = context.Pop();
    // The slot number lies below the modifier name on the stack.
    const int slot = ToInt(context.Pop());
    IModifier* modifier = FindModifierOrReply(context, name, "FAILED: Error: entity is no modifier!");
    if (modifier == nullptr)
        return;
    // With 3 output slots, 0 to 2 are valid; 3 or -1 answers "FAILED: Output slot 3 does not
    // exist!".
    if (slot < 0 || static_cast<size_t>(slot) >= modifier->GetOutputSlotAmount()) {
        context.ErrorReply(CBKString::FromFormat("FAILED: Output slot %d does not exist!", slot));
        return;
    }
    IModifierData* data = modifier->GetOutputSlot(static_cast<size_t>(slot));
    if (data == nullptr) {
        // An empty output slot is answered with three placeholder fields, keeping the reply's
        // shape.
        context.Send(message.GetType(), "<N/A>;<N/A>;<N/A>");
        return;
    }
    const char* typeName = data->GetType()->GetName();
    // The type name fills the first two fields and the data's text the third, e.g. "T;T;text".
    context.Send(message.GetType(), CBKString::FromFormat("%s;%s;%s", typeName, typeName, data->GetText()->c_str()));
}

void OnExportScene(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(4, "Error exporting scene: not enough arguments!"))
        return;
    const CBKString modifierName = context.Pop();
    const CBKString complexName = context.Pop();
    (void)context.Pop();  // file name
    (void)context.Pop();  // compression flag
    // All four arguments are popped even though file name and flag go unused; a missing entity
    // returns without an error reply.
    if (FindVertexIn(context, complexName, modifierName) == nullptr)
        return;  // nothing to write
    // No scene modifier exists in this player yet, so no entity is one.
    context.ErrorReply("Type error: Selected entity seems not to be a scene!");
}

}  // namespace Brakko::App
