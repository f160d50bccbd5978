/*
 * Keeps the demo host's complexes and its plugin entries, and turns plugin factories into
 * entities. LoadPlugins opens each shared library in the plugin directory and adds its plugin
 * factory after the built-in entry. It then fills each entry's type-name slots, either while
 * describing the entry to the connected editing tool or silently. CreateEntity later looks a type
 * name up in those slots, maps the slot back to its factory, and puts the new entity into a fresh
 * complex. Failures go to the error log and, when a channel is connected, also back to the tool.
 */
#include "bkcode/DemoSys/BKDemoHost.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "platform/os/FileSystem.h"
#include "platform/os/SharedLibrary.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Plain words for the two entity kinds, used to build log and reply texts.
const char* KindName(EEntityKind kind) { return kind == EEntityKind::eModifier ? "modifier" : "controller"; }
const char* KindPlural(EEntityKind kind) { return kind == EEntityKind::eModifier ? "modifiers" : "controllers"; }

// Asks the entity itself, so a factory listed under one kind can still be caught making the other.
bool IsOfKind(IEntity* entity, EEntityKind kind)
{
    return kind == EEntityKind::eModifier ? entity->IsModifier() : entity->IsController();
}

// Type codes passed to IBKReplyChannel::Send: plain replies, info notes, enumeration lines, and
// the line that closes an enumeration.
constexpr int kReplyPlain = 1;
constexpr int kReplyInfo = 2;
constexpr int kReplyEnumeration = 4;
constexpr int kReplyEnumerationEnd = 5;

}  // namespace

// Slot 0 of m_aPlugins has no library behind it, so m_aLibraries[i - 1] belongs to m_aPlugins[i]
// for every later entry.
CBKDemoHost::CBKDemoHost(CBKPluginFactory* builtIn)
{
    _sPluginInfo internal;
    internal.m_pFactory = builtIn;
    internal.m_CName = "<internal>";
    m_aPlugins.Add(internal);
}

// Deleting the complexes first also clears a selection that points into them.
CBKDemoHost::~CBKDemoHost()
{
    // Entities made by plugin code go before the code itself.
    DestroyComplexes(0);
    m_aPlugins.RemoveAll();
    // Libraries are closed in the reverse of their loading order.
    for (size_t i = m_aLibraries.GetSize(); i-- > 0;) delete m_aLibraries[i];
    m_aLibraries.RemoveAll();
}

// The log always gets the text; the tool gets it only while a channel is connected.
void CBKDemoHost::ErrorReply(const char* text)
{
    auto& log = CBKLog::Instance().ErrorLog();
    CBKLog::Write(log, text);
    CBKLog::Write(log, "\r\n");
    if (IBKReplyChannel* channel = GetReplyChannel()) channel->Send(kReplyPlain, text);
}

// --- complexes -----------------------------------------------------------------

namespace {

// A factory may refuse to make an entity by throwing (the tune modifier allows
// one instance, the timeline modifier needs a host with timelines). While the
// types are enumerated that counts as "could not create an entity", so one
// such factory does not end the enumeration of all the others. The exception
// has written its message to the error log when it dies.
IEntity* TryCreateEntity(IEntityFactory* factory, CBKDemoHost* host)
{
    // A null factory counts as a failure, the same as a factory that returns null.
    if (!factory) return nullptr;
    IEntity* entity = nullptr;
    try {
        entity = factory->CreateEntity();
        // A null host, as passed by LearnTypeNames, leaves the entity without a host.
        if (entity && host) entity->SetHost(host);
    } catch (const CBKException&) {
        // Only an exception thrown by SetHost leaves a created entity behind to release here.
        if (entity) entity->Release();
        return nullptr;
    }
    return entity;
}

// Names the type of the factory at a position of the entry's list (modifier
// factories first, then controller factories): one slot per factory, however
// often the entry is described or loaded, so a name always leads back to its
// own factory. Without a name (the factory made no entity this time, as the
// single-instance tune modifier while its instance lives) a slot keeps the
// name learned before.
void NameType(CBKDemoHost::_sPluginInfo& entry, size_t position, const CBKString* name)
{
    CBKPluginFactory* plugin = entry.m_pFactory;
    // For example, 2 modifier factories and 3 controller factories give 5 slots, and controller
    // factory 1 sits at position 3.
    const size_t total = plugin->GetModifierFactoryCount() + plugin->GetControllerFactoryCount();
    // The array only grows, so names learned earlier keep their slots.
    if (entry.m_aTypeNames.GetSize() < total) entry.m_aTypeNames.Resize(total);
    if (name && position < entry.m_aTypeNames.GetSize()) entry.m_aTypeNames[position] = *name;
}
}  // namespace

CBKComplex* CBKDemoHost::NewComplex()
{
    // The name is taken before the complex is added, so it differs from every name already in the
    // index.
    auto* complex = new CBKComplex(GetFreeComplexName());
    m_aComplexes.Add(complex);
    // The list and the name index must both hold the complex for FindComplex to see it.
    m_CComplexIndex.Add(complex);
    return complex;
}

void CBKDemoHost::RemoveComplex(CBKComplex* complex)
{
    // Nothing happens when the complex is not in the list.
    for (size_t i = 0; i < m_aComplexes.GetSize(); ++i)
        if (m_aComplexes[i] == complex) {
            m_aComplexes.RemoveAt(i);
            delete complex;
            return;
        }
}

void CBKDemoHost::DestroyComplexes(size_t from)
{
    // Works from the back. With 5 complexes and from = 3, index 4 goes first, then index 3.
    while (m_aComplexes.GetSize() > from) {
        CBKComplex* complex = m_aComplexes.GetLast();
        m_aComplexes.RemoveLast();
        // Clears the selection when the selected entity belongs to the dying complex, so the
        // selection never points at freed memory.
        if (m_pSelectedEntity && complex->CBKDAG::FindVertex(m_pSelectedEntity)) Select(nullptr, nullptr);
        complex->CleanUp();
        delete complex;
    }
}

// --- plugins ---------------------------------------------------------------------

void CBKDemoHost::LoadPlugins()
{
    // An empty directory setting means the current directory.
    const CBKString directory = m_CPluginDirectory.IsEmpty() ? CBKString(".") : m_CPluginDirectory;
    CBKString pattern = directory + "/*.so";
    fendrel::os::FileSearch search;
    fendrel::os::FindData found;
    int error = 0;
    for (bool more = search.First(pattern.c_str(), found, error); more; more = search.Next(found, error)) {
        if (found.attributes & fendrel::os::kFileAttributeDirectory) continue;
        CBKString path = directory + "/" + found.name;
        auto* library = new fendrel::os::SharedLibrary();
        // A library is kept only when it opens, exports the entry point, and that entry point
        // returns a factory. Otherwise it is deleted at once.
        if (!library->Open(path.c_str())) {
            delete library;  // not loadable: skipped
            continue;
        }
        auto entry = reinterpret_cast<BKGetPluginFactoryFunction>(library->Symbol(kPluginEntryPointName));
        CBKPluginFactory* factory = entry ? entry() : nullptr;
        if (!factory) {
            auto& log = CBKLog::Instance().ErrorLog();
            CBKLog::Write(log, "Error loading plugins from file '");
            CBKLog::Write(log, path.c_str());
            CBKLog::Write(log, "'.\r\n");
            delete library;
            continue;
        }
        _sPluginInfo info;
        info.m_pFactory = factory;
        info.m_CName = found.name;
        // Entry and library are added together, which keeps the one-slot offset set up by the
        // constructor.
        m_aPlugins.Add(info);
        m_aLibraries.Add(library);
    }

    IBKReplyChannel* channel = GetReplyChannel();
    if (channel) channel->Send(kReplyEnumeration, "(EnumStart)");
    // Covers the built-in entry too. Every entry gets its type names filled here, whichever branch
    // runs.
    for (size_t i = 0; i < m_aPlugins.GetSize(); ++i) {
        _sPluginInfo& entry = m_aPlugins[i];
        // With a tool connected, describing both kinds also names the slots, so LearnTypeNames is
        // not needed. The per-kind enumerations nest inside the outer EnumStart/EnumEnd pair.
        if (channel) {
            auto& info = CBKLog::Instance().InfoLog();
            CBKLog::Write(info, "Loading plugins from file '");
            CBKLog::Write(info, entry.m_CName.c_str());
            CBKLog::Write(info, "'\r\n");
            DescribePlugin(entry, *channel, EEntityKind::eModifier);
            DescribePlugin(entry, *channel, EEntityKind::eController);
        } else {
            LearnTypeNames(entry);
        }
    }
    if (channel) {
        if (!m_aPlugins.IsEmpty())
            channel->Send(kReplyEnumerationEnd, "(EnumEnd)");
        else
            channel->Send(kReplyEnumerationEnd, CBKString("No plugins found in %s\r\n", directory.c_str()).c_str());
    }
}

void CBKDemoHost::LearnTypeNames(_sPluginInfo& entry)
{
    CBKPluginFactory* plugin = entry.m_pFactory;
    if (!plugin) return;
    const size_t modifiers = plugin->GetModifierFactoryCount();
    const size_t total = modifiers + plugin->GetControllerFactoryCount();
    // Walks the combined positions, so i is the slot index that NameType and CreateEntity use.
    for (size_t i = 0; i < total; ++i) {
        IEntityFactory* factory = i < modifiers ? plugin->GetModifierFactory(i) : plugin->GetControllerFactory(i - modifiers);
        // The entity only serves to read its type name and is released right away.
        IEntity* entity = TryCreateEntity(factory, nullptr);
        if (!entity) {
            NameType(entry, i, nullptr);
            auto& log = CBKLog::Instance().ErrorLog();
            CBKLog::Write(log, CBKString("Error: EntityFactory #%d could not create an entity!\r\n", int(i)).c_str());
            continue;
        }
        NameType(entry, i, entity->GetTypeName());
        entity->Release();
    }
}

void CBKDemoHost::DescribePlugin(_sPluginInfo& entry, IBKReplyChannel& channel, EEntityKind kind)
{
    CBKPluginFactory* plugin = entry.m_pFactory;
    const bool modifiers = kind == EEntityKind::eModifier;
    // A missing plugin factory counts as zero factories.
    const size_t count = !plugin ? 0 : modifiers ? plugin->GetModifierFactoryCount() : plugin->GetControllerFactoryCount();
    // With no factories of this kind, only an info note is sent and no enumeration brackets are
    // opened.
    if (count == 0) {
        channel.Send(kReplyInfo, CBKString("No %s found.", KindPlural(kind)).c_str());
        return;
    }
    channel.Send(kReplyEnumeration, "(EnumStart)");
    channel.Send(kReplyEnumeration, CBKString("Loading plugin from '%s'.\r\nFound %d %s:", entry.m_CName.c_str(),
                                              static_cast<int>(count), KindPlural(kind))
                                        .c_str());
    auto& errors = CBKLog::Instance().ErrorLog();
    // Offset of this kind's first slot. Controllers start after all the modifiers, so with 2
    // modifiers controller i names slot 2 + i.
    const size_t first = modifiers ? 0 : plugin->GetModifierFactoryCount();  // of the kind in the type names
    for (size_t i = 0; i < count; ++i) {
        IEntityFactory* factory = modifiers ? plugin->GetModifierFactory(i) : plugin->GetControllerFactory(i);
        if (!factory) {
            NameType(entry, first + i, nullptr);
            CBKLog::Write(errors, CBKString("Error: EntityFactory #%d could not be created!\r\n", int(i)).c_str());
            continue;
        }
        IEntity* entity = TryCreateEntity(factory, this);
        if (!entity) {
            NameType(entry, first + i, nullptr);
            CBKLog::Write(errors, CBKString("Error: EntityFactory #%dcould not create an entity!\r\n", int(i)).c_str());
            continue;
        }
        // Copied so the name outlives the entity, which is destroyed before the next round.
        CBKString typeName(*entity->GetTypeName());
        // The slot is named before the kind check, so a factory that made the wrong kind still has
        // a type name.
        NameType(entry, first + i, &typeName);
        if (!IsOfKind(entity, kind)) {
            CBKLog::Write(errors, "Error: Entity of type '");
            CBKLog::Write(errors, typeName.c_str());
            CBKLog::Write(errors, "' is not a ");
            CBKLog::Write(errors, KindName(kind));
            CBKLog::Write(errors, "!\r\n");
            entity->Release();
            continue;
        }
        // For example "Name;ANIMATABLE;KEYFRAMEABLE" for a keyframeable controller that has an
        // animatable.
        CBKString headline = typeName + (entity->HasAnimatable() ? ";ANIMATABLE" : ";NONANIMATABLE");
        if (!modifiers)
            headline += static_cast<IController*>(entity)->IsKeyFrameable() ? ";KEYFRAMEABLE" : ";NONKEYFRAMEABLE";
        channel.Send(kReplyEnumeration, headline.c_str());
        IAnimatable* animatable = entity->GetAnimatable();
        if (animatable && animatable->HasParameters())
            channel.Send(kReplyEnumeration, animatable->GetParamBlock()->Describe().c_str());
        CBKString types;
        if (modifiers) {
            auto* modifier = static_cast<IModifier*>(entity);
            // Each input slot's type name appears twice. Two slots of types A and B give
            // "A;A;B;B;".
            for (size_t slot = 0; slot < modifier->GetInputSlotAmount(); ++slot) {
                const char* name = modifier->GetInputSlotType(slot)->GetName();
                types += name;
                types += ";";
                types += name;
                types += ";";
            }
        } else {
            // Controllers list each supported type once, as "A;B;".
            for (IType* type : *static_cast<IController*>(entity)->GetSupportedTypes()) {
                types += type->GetName();
                types += ";";
            }
        }
        channel.Send(kReplyEnumeration, types.c_str());
        // Destroyed through the factory that made it, the same as Release on a CBKEntity made by
        // that factory.
        factory->DestroyEntity(entity);
    }
    channel.Send(kReplyEnumerationEnd, "(EnumEnd)");
}

IEntity* CBKDemoHost::CreateEntity(const CBKString& typeName, const CBKString& entityName, EEntityKind kind,
                                   CBKComplex** complexOut)
{
    if (complexOut) *complexOut = nullptr;
    _sPluginInfo* found = nullptr;
    size_t position = 0;
    // Entries are searched in list order, so a type name in an earlier entry, such as the built-in
    // one, wins over the same name in a later plugin. Empty slots never match.
    for (_sPluginInfo& entry : m_aPlugins) {
        for (size_t i = 0; i < entry.m_aTypeNames.GetSize(); ++i) {
            const CBKString& known = entry.m_aTypeNames[i];
            if (!known.IsEmpty() && known == typeName) {
                found = &entry;
                position = i;
                break;
            }
        }
        if (found) break;
    }
    if (!found || !found->m_pFactory) {
        ErrorReply(CBKString("Error finding factory for %s '%s'", KindName(kind), entityName.c_str()).c_str());
        return nullptr;
    }
    // The position picks the factory whatever kind was asked for; a wrong
    // kind is refused below with its own message.
    CBKPluginFactory* plugin = found->m_pFactory;
    const size_t modifiers = plugin->GetModifierFactoryCount();
    // The reverse of the slot layout. With 2 modifiers, position 3 picks controller factory 1.
    IEntityFactory* factory =
        position < modifiers ? plugin->GetModifierFactory(position) : plugin->GetControllerFactory(position - modifiers);
    // This call is not wrapped in TryCreateEntity, so an exception from the factory leaves this
    // function.
    IEntity* entity = factory ? factory->CreateEntity() : nullptr;
    if (!entity) {
        ErrorReply(CBKString("FAILED. Error creating %s of type %s!", KindName(kind), typeName.c_str()).c_str());
        return nullptr;
    }
    // The host is set before the kind check, so a refused entity is released after SetHost has
    // run.
    entity->SetHost(this);
    if (!IsOfKind(entity, kind)) {
        ErrorReply(CBKString("Error creating entity! The created entity is no %s! (Typename '%s').", KindName(kind),
                             typeName.c_str())
                       .c_str());
        entity->Release();
        return nullptr;
    }
    // The complex is made only after every check has passed, so a failed creation adds no empty
    // complex.
    CBKComplex* complex = NewComplex();
    entity->SetName(entityName);
    IAnimatable* animatable = entity->GetAnimatable();
    // The new entity becomes the selection, together with its parameter block when it has one.
    Select(entity, animatable ? animatable->GetParamBlock() : nullptr);
    complex->AddVertex(entity);
    if (complexOut) *complexOut = complex;
    // The reply carries the generated complex name, for example "OK;Complex 3".
    if (IBKReplyChannel* channel = GetReplyChannel()) channel->Send(kReplyPlain, (CBKString("OK;") + complex->GetName()).c_str());
    return entity;
}

CBKKeyFrameable* CBKDemoHost::FindKeyFrameable(const CBKString& complexName, const CBKString& entityName,
                                               CBKString& error) const
{
    // Each step below fails with its own text in error. On success error is left untouched.
    CBKComplex* complex = FindComplex(complexName);
    if (!complex) {
        error = CBKString("FAILED. Couldn't find complex '%s'", complexName.c_str());
        return nullptr;
    }
    CBKComplex::CVertex* vertex = complex->FindVertex(entityName);
    if (!vertex) {
        error = CBKString("FAILED. Couldnt find entity '%s' in complex '%s'", entityName.c_str(), complexName.c_str());
        return nullptr;
    }
    IEntity* entity = vertex->m_Entity;
    if (!entity->IsController()) {
        error = CBKString("FAILED. entity '%s' is not a controller!", entityName.c_str());
        return nullptr;
    }
    auto* controller = static_cast<IController*>(entity);
    if (!controller->IsKeyFrameable()) {
        error = CBKString("FAILED: Entity '%s' is not keyframable!", entityName.c_str());
        return nullptr;
    }
    CBKKeyFrameable* keys = controller->GetKeyFrameable();
    // This is the only failure that still returns, and it returns null.
    if (!keys) error = "FAILED: Unexpected error yielding a NULL-ptr";
    return keys;
}

}  // namespace Brakko::DemoSys
