// Selecting an entity and reading or setting its parameters.
#include "Data/BKObject.h"
#include "app/commands/CommandHandlers.h"

namespace Brakko::App {

void OnSelectEntity(CCommandContext& context, CBKMessage&)
{
    // With too few arguments, the one that may be left is popped as well, so it does not stay
    // behind for the next command.
    if (!context.HasArguments(2, "Error selecting entity: not enough arguments!")) {
        context.PopIfAny();
        return;
    }
    const CBKString entityName = context.Pop();
    const CBKString complexName = context.Pop();
    CBKComplex* complex = context.Graph().FindComplex(complexName);
    if (complex == nullptr) {
        context.ErrorReply(
            CBKString::FromFormat("Error selecting entity: could not find complex '%s'", complexName.c_str()));
        return;
    }
    // A missing complex is an error. A missing entity is not, and only clears the selected entity.
    CVertex* vertex = complex->FindVertex(entityName);
    if (vertex == nullptr) {
        // Nothing is selected, but the block of the previous selection stays.
        context.Graph().Select(nullptr, context.Graph().GetSelectedBlock());
        return;
    }
    // The block passed to Select is derived from the entity through BlockOf.
    context.Graph().Select(vertex->m_Entity, BlockOf(vertex->m_Entity));
}

void OnGetParam(CCommandContext& context, CBKMessage& message)
{
    context.SuppressReply();
    // The first text is used when no parameter can be got, and the second when arguments are
    // missing. The value is sent as its object's string form.
    CBKParam* param = PopSelectedParamOrReply(context, "FAILED. Cannot get parameter",
                                              "FAILED. Error getting parameter: not enough arguments!");
    if (param == nullptr)
        return;
    context.Send(message.GetType(), CBKString(param->GetObj()->ToString()));
}

void OnSetParam(CCommandContext& context, CBKMessage&)
{
    if (!context.HasArguments(2, "Error setting parameter: not enough arguments!"))
        return;
    // The selected block is checked before anything is popped. When no block is selected, the name
    // and value therefore remain unpopped.
    CBKParamBlock* block = SelectedBlockOrReply(context, "FAILED. Cannot set parameter");
    if (block == nullptr)
        return;
    const CBKString name = context.Pop();
    const CBKString value = context.Pop();
    CBKParam* param = FindParamOrReply(context, *block, name);
    if (param == nullptr)
        return;
    // The value is parsed by the parameter itself, and no reply is sent on success.
    param->SetFromString(value.c_str());
}

void OnGetValueSet(CCommandContext& context, CBKMessage& message)
{
    context.SuppressReply();
    CBKParam* param = PopSelectedParamOrReply(context, "FAILED. Cannot get valueset",
                                              "Error getting valueset: not enough arguments!");
    if (param == nullptr)
        return;
    // With a connection the range is sent back. Without one, the same range text is written back
    // into the object instead.
    const CBKString range(param->GetObj()->GetRange());
    if (context.IsConnected())
        context.Send(message.GetType(), range);
    else
        param->GetObj()->SetRange(range.c_str());  // refreshes dynamic choice lists
}

}  // namespace Brakko::App
