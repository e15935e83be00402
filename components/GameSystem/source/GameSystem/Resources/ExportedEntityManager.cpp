/*
 * Reads files of exported entities into a property tree, renumbers the ids and names in it and
 * spawns world objects from the result. CResourceLoadRequest::Start is called repeatedly: it makes
 * a CEntityResourceLoader, updates it on later calls and tells the listener once the entity set is
 * done. The loader reaches the set through CEntitySetLink, and the set's Read parses the stream,
 * notes classes and names and then renumbers. Spawn works on that renumbered tree, so it belongs
 * after a successful read. The set is reference counted and can outlive the loader that filled it.
 */
#include "GameSystem/Resources/ExportedEntityManager.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"
#include "GameSystem/World/WorldObject.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace
{
constexpr char kIdSeparator = '\x07';

// Hashed once, on first use. The length passed must match the text, 12 characters here and 6 in
// ClassKey, or the key would not be that of the property.
uint32_t InstanceIdKey()
{
    static const uint32_t key = HashLittle("_instance_id", 12, 0);
    return key;
}

uint32_t ClassKey()
{
    static const uint32_t key = HashLittle("_class", 6, 0);
    return key;
}

std::string FormatInt(int32_t value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%i", value);
    return text;
}

// Accepts text only if the number reaches to its end: "12" gives 12, while "12a" and empty text
// are refused. On false the value is not written.
bool ParseWholeInt(const std::string& text, int32_t& value)
{
    if (text.empty())
        return false;
    // strtol sets errno on overflow but never clears it, so an error left from earlier would make
    // a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The explicit limits matter where long is wider than 32 bits: 3000000000 parses without an
    // error there, yet does not fit the result.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// ".epe" entries and ".xml" files are the text form, the other entity
// entries the binary form.
int EntityFileFormat(const std::string& name)
{
    // Any result but 3 is taken as it stands. For 3 the ending decides: ".epe" gives 0, the text
    // form, and the rest give 2, the binary form.
    const int byExtension = NPropertyFileText::GetFormatFromExtension(name);
    if (byExtension != 3)
        return byExtension;
    return EndsWith(name, ".epe") ? 0 : 2;
}

// Renumbers one load: ids through one map, instance names through another.
class CEntityRenumbering
{
public:
    CEntityRenumbering(int32_t idBase, int32_t nextObjectId) : m_idBase(idBase), m_nextObjectId(nextObjectId)
    {
    }

    // Goes through the whole tree, parents before children. An id may be stored as a number or as
    // text holding a whole number, and is written back as a number in both cases. A container
    // without a readable id is left alone, but its children are still visited.
    void RenumberIds(CPropertyContainer& container)
    {
        const uint32_t idKey = InstanceIdKey();
        const CPropertyValue& value = container.GetValue(idKey);
        int32_t oldId = 0;
        std::string text;
        if (value.GetInt(oldId) || (value.GetString(text) && ParseWholeInt(text, oldId)))
            container.SetInt(idKey, MapId(oldId));
        for (auto child = container.FirstChild(); child != container.End();
             child = container.NextChild(child))
            RenumberIds(container.ChildAt(child));
    }

    // Run only after RenumberIds has covered the whole tree: a reference may point to an entity
    // further on, whose new id would not be known yet. Text with the separator is treated as an id
    // reference even if it also holds "::".
    void RewriteReferences(CPropertyContainer& container)
    {
        // Changes are collected first and written after the loop, so the container is not modified
        // while its values are being walked.
        std::vector<std::pair<uint32_t, std::string>> rewritten;
        for (auto entry = container.FirstValue(); entry != container.End();
             entry = container.NextValue(entry))
        {
            std::string text;
            if (!container.ValueAt(entry).GetString(text))
                continue;
            std::string updated = text;
            if (text.find(kIdSeparator) != std::string::npos)
                updated = RewriteIdReference(text);
            else if (text.find("::") != std::string::npos)
                updated = RewriteNameReferences(text);
            if (updated != text)
                rewritten.emplace_back(CPropertyContainer::KeyAt(entry), std::move(updated));
        }
        for (const auto& [key, text] : rewritten)
            container.SetString(key, text.c_str());
        for (auto child = container.FirstChild(); child != container.End();
             child = container.NextChild(child))
            RewriteReferences(container.ChildAt(child));
    }

private:
    // New ids follow the order in which old ones are first met. With no id base and a next object
    // id of 500, the old ids 7, 9 and 7 become 500, 501 and 500, so entities that shared an id
    // still share one.
    int32_t MapId(int32_t oldId)
    {
        const auto found = m_ids.find(oldId);
        if (found != m_ids.end())
            return found->second;
        const int32_t base = m_idBase != 0 ? m_idBase : m_nextObjectId;
        const int32_t newId = base + static_cast<int32_t>(m_ids.size());
        m_ids.emplace(oldId, newId);
        return newId;
    }

    // Numbers names by the same first-met rule, but counts from the next object id even when an id
    // base is set.
    std::string MapName(const std::string& oldName)
    {
        const auto found = m_names.find(oldName);
        if (found != m_names.end())
            return found->second;
        std::string newName = FormatInt(m_nextObjectId + static_cast<int32_t>(m_names.size()));
        m_names.emplace(oldName, newName);
        return newName;
    }

    // first 0x07 second 0x07 object id 0x07 instance id: the names go, the
    // instance id of an entity of this load is renumbered. A reference to
    // anything else stays as it was.
    std::string RewriteIdReference(const std::string& text) const
    {
        uint32_t objectId = 0;
        uint32_t instanceId = 0;
        if (!ParseObjectIdName(text, objectId, instanceId))
            return text;
        // Looks up without adding, unlike MapId: an id that no entity of this load carries must
        // not be given a new number.
        const auto found = m_ids.find(static_cast<int32_t>(instanceId));
        if (found == m_ids.end())
            return text;
        std::string rewritten;
        MakeObjectIdName("", "", objectId, static_cast<uint32_t>(found->second), rewritten);
        return rewritten;
    }

    // Handles a list of words parted by spaces and replaces what stands before the first "::" in
    // each. With a next object id of 100, "door::open lamp::on door::close" becomes "100::open
    // 101::on 100::close". Words without "::" are kept, and runs of spaces shrink to one.
    std::string RewriteNameReferences(const std::string& text)
    {
        std::string result;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find(' ', start);
            if (end == std::string::npos)
                end = text.size();
            std::string word = text.substr(start, end - start);
            start = end + 1;
            if (word.empty())
                continue;
            if (const size_t scope = word.find("::"); scope != std::string::npos)
                word = MapName(word.substr(0, scope)) + word.substr(scope);
            if (!result.empty())
                result += ' ';
            result += word;
        }
        return result;
    }

    int32_t m_idBase;
    int32_t m_nextObjectId;
    std::unordered_map<int32_t, int32_t> m_ids;
    std::unordered_map<std::string, std::string> m_names;
};
} // namespace

// Notes each entity's class and name as the file is read; the entities stay
// in the tree for renumbering and spawning.
class CExportedEntityLoader final : public NullPropertyExtender<CPropertyContainer>
{
public:
    explicit CExportedEntityLoader(std::vector<SExportedEntityNote>& notes) : m_notes(notes) {}

    // The name is cleared at each closing "object" element, so one without a name attribute does
    // not inherit the name of the one before.
    int OnElementEnd(const char* tag, const char* const* attributes, const char*) override
    {
        if (std::strcmp(tag, "object") != 0)
            return 0;
        m_objectName.clear();
        for (const char* const* attribute = attributes; attribute && attribute[0] && attribute[1];
             attribute += 2)
            if (std::strcmp(attribute[0], "name") == 0)
                m_objectName = attribute[1];
        return 0;
    }

    // Containers without a class are not entities and leave no note. The entity's own "name"
    // property comes first, and the element's attribute is used only when that is absent.
    int OnObjectEnd(CPropertyContainer& container) override
    {
        SExportedEntityNote note;
        if (!container.GetString(ClassKey(), note.className))
            return 0;
        if (!container.GetStringByName("name", note.name))
            note.name = m_objectName;
        m_notes.push_back(std::move(note));
        return 0;
    }

private:
    // Refers to the caller's list, which must live as long as this extender.
    std::vector<SExportedEntityNote>& m_notes;
    std::string m_objectName; // of the last "object" element closed
};

CExportedEntity::CExportedEntity(IResourceWorld* world)
    : m_world(world), m_root(std::make_unique<CPropertyContainer>())
{
}

CExportedEntity::~CExportedEntity() = default;

TRefPtr<CExportedEntity> CExportedEntity::LoadExportedEntity(const std::string& name,
                                                             NLibrary::CStream& stream, IResourceWorld* world)
{
    PROFILE_SCOPE("CExportedEntity::LoadExportedEntity", "MODEL");
    TRefPtr<CExportedEntity> entities = MakeRef<CExportedEntity>(world);
    if (!entities->Read(name, stream))
        return {};
    return entities;
}

// The result is dropped here; a failed read shows afterwards through the damaged flag, which the
// loader checks in OnLoaded.
void CExportedEntity::ReadExportedEntities(const std::string& name, NLibrary::CStream& stream, int32_t)
{
    Read(name, stream);
}

// Starts from an empty tree, so one set can be read again. On failure the partly filled tree and
// notes are emptied too, leaving nothing to spawn. The notes keep the names as the file has them,
// because renumbering comes later and does not touch them.
bool CExportedEntity::Read(const std::string& name, NLibrary::CStream& stream)
{
    m_root->Clear();
    m_notes.clear();
    m_damaged = false;

    CExportedEntityLoader extender(m_notes);
    TPropertyFile<CPropertyContainer, CExportedEntityLoader> file;
    file.SetExtender(&extender);
    bool readable = true;
    if (EntityFileFormat(name) == 0)
    {
        file.LoadFromStream(0, stream, *m_root);
        readable = file.GetLastParseResult() == CSimpleXMLParser::PARSE_FINISHED;
    }
    else
        readable = file.LoadBinary(stream, *m_root);
    if (!readable)
    {
        DebugPrintf("Exported entity file %s is damaged\n", name.c_str());
        m_root->Clear();
        m_notes.clear();
        m_damaged = true;
        return false;
    }
    Renumber();
    return true;
}

void CExportedEntity::Renumber()
{
    // Both starting numbers are taken once per read. Without a world the count begins at 1, unless
    // an id base replaces it for the ids.
    CEntityRenumbering renumbering(m_idBase, m_world ? m_world->GetNextObjectId() : 1);
    renumbering.RenumberIds(*m_root);
    renumbering.RewriteReferences(*m_root);
}

bool CExportedEntity::HasObjects() const
{
    std::string className;
    for (auto child = m_root->FirstChild(); child != m_root->End(); child = m_root->NextChild(child))
        if (m_root->ChildAt(child).GetString(ClassKey(), className))
            return true;
    return false;
}

// Only direct children of the root that have a class are created here. Without a factory the
// result is empty, and without a world the objects are returned but not initialised, added or
// placed. The set is marked as spawned in each of these cases.
std::vector<std::shared_ptr<IWorldObject>> CExportedEntity::Spawn()
{
    CCreatedObjectList created;
    if (IGameObjectFactory* factory = IGameObjectFactory::GetInstance())
    {
        // Spawning is not sliced: the budget only marks the context.
        CObjectCreationContext context;
        context.Start(&created, 0);
        std::string className;
        for (auto child = m_root->FirstChild(); child != m_root->End(); child = m_root->NextChild(child))
            if (m_root->ChildAt(child).GetString(ClassKey(), className))
                factory->CreateObjectFromProperties(context, m_root->ChildAt(child));
    }
    IResourceWorld* world = m_world;
    for (const std::shared_ptr<IWorldObject>& object : created.GetObjects())
    {
        if (!object || !world)
            continue;
        // Each object goes through all four steps before the next one starts: it is initialised
        // before the world holds it, and announced only once it has been added.
        world->InitializeObject(*object);
        world->AddObject(object);
        world->AnnounceObject(object);
        world->ApplyPlacement(*object, m_placement);
    }
    m_spawned = true;
    return created.GetObjects();
}

namespace
{
// The loader's base owns its entity set; the set itself is shared.
class CEntitySetLink final : public IResourceEntitySet
{
public:
    explicit CEntitySetLink(TRefPtr<CExportedEntity> entities) : m_entities(std::move(entities)) {}
    void ReadExportedEntities(const std::string& name, NLibrary::CStream& stream, int32_t flags) override
    {
        m_entities->ReadExportedEntities(name, stream, flags);
    }
    void SetLoaded(bool loaded) override { m_entities->SetLoaded(loaded); }

private:
    // The loader owns this link alone, while the link holds one counted reference, so the set
    // remains when the loader goes if another holder has it.
    TRefPtr<CExportedEntity> m_entities;
};
} // namespace

// Needs an existing global streamer, as its pointer is dereferenced at once.
CEntityResourceLoader::CEntityResourceLoader(IResourceWorld* world)
    : CEntityResourceLoader(*CResourceStreamer::GetInstance(), world)
{
}

CEntityResourceLoader::CEntityResourceLoader(CResourceStreamer& streamer, IResourceWorld* world)
    : CResourceLoader(nullptr, streamer), m_entities(MakeRef<CExportedEntity>(world))
{
    SetCreationFlags(kExportedEntityFlags);
    SetEntitySet(std::make_unique<CEntitySetLink>(m_entities));
}

CEntityResourceLoader::~CEntityResourceLoader() = default;

// A damaged file can still arrive here, since the read itself returns nothing. Only an intact set
// is marked as loaded.
void CEntityResourceLoader::OnLoaded()
{
    // A damaged file is a failed read, not a set to spawn.
    if (m_entities->IsDamaged())
    {
        OnLoadFailed();
        return;
    }
    m_entities->SetLoaded(true);
}

void CEntityResourceLoader::OnLoadFailed()
{
    DebugPrintf("Error while reading exported entity file\n");
    m_failed = true;
}

// Meant to be called again until the listener has been told. One call begins the load and later
// ones update it. While the streamer has queued items nothing is started and requestedFile is
// kept, so the next call tries again. A loader that fails after starting gets no answer from here;
// the caller has to check for that and cancel.
void CResourceLoadRequest::Start(CResourceLoadRequest& request, IResourceLoadListener& listener)
{
    CResourceStreamer& streamer = request.streamer ? *request.streamer : *CResourceStreamer::GetInstance();
    if (!request.loader)
    {
        // Entity loads never compete with other streaming.
        if (request.requestedFile.empty() || streamer.HasQueuedItems())
            return;
        request.loader = std::make_unique<CEntityResourceLoader>(streamer, request.world);
        // Must come before Load, because the set renumbers its entities as part of reading them.
        if (request.idBase != 0)
            request.loader->GetEntities()->SetIdBase(request.idBase);
        if (!request.loader->Load(request.requestedFile))
        {
            // The listener hears of it before Cancel clears the request, and that clearing also
            // keeps the failed file from being tried again.
            listener.OnResourceLoadCompleted(request, IResourceLoadListener::RESULT_FAILURE);
            Cancel(request);
            return;
        }
        request.currentFile = request.requestedFile;
        request.requestedFile.clear();
        return;
    }
    if (request.loader->IsFailed())
        return;
    request.loader->Update();
    if (!request.loader->GetEntities()->IsDone())
        return;
    // Told first, cancelled second: the listener takes the entities and resources from the loader,
    // which Cancel destroys.
    listener.OnResourceLoadCompleted(request, IResourceLoadListener::RESULT_SUCCESS);
    Cancel(request);
}

// Returns the request to its idle state and may be called on one that is idle already. The id base
// goes too, so it has to be set again for each load that needs one.
void CResourceLoadRequest::Cancel(CResourceLoadRequest& request)
{
    if (request.loader)
    {
        request.loader->Stop();
        request.loader.reset();
    }
    request.requestedFile.clear();
    request.currentFile.clear();
    request.idBase = 0;
}

std::shared_ptr<CExportedEntity>
CExportedEntityManager::CreateObjectContainer(const TRefPtr<CExportedEntity>& entities) const
{
    if (!entities)
        return nullptr;
    // Copying takes a reference of its own, which Detach hands to the shared pointer. The caller's
    // reference is unaffected, and the deleter releases just the one taken here.
    TRefPtr<CExportedEntity> reference = entities;
    return std::shared_ptr<CExportedEntity>(reference.Detach(), [](CExportedEntity* set) { set->Release(); });
}

std::shared_ptr<CExportedEntity>
CExportedEntityManager::CreateObjectContainer(const CResourceLoadRequest& request) const
{
    // A set still being read is not given out.
    if (!request.loader || !request.loader->GetEntities()->IsDone())
        return nullptr;
    return CreateObjectContainer(request.loader->GetEntities());
}
