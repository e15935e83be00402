/*
 * Turns names into resource type ids and ids into the creators that build resources. Subsystems
 * declare their classes in a process-wide map, and RegisterCreators then makes a creator for each
 * declared class that the fixed class table knows. CreateResource finds the creator by id, while
 * GetResourceTypeFromExtension gets the id from a file name through a second table. Declarations
 * must come before RegisterCreators, and that before the first CreateResource.
 */
#include "GameSystem/Resources/ResourceFactory.h"

#include "Base/Debug.h"

#include <string_view>
#include <utility>

namespace
{
// Ties a class name to its type id. The names are string literals, so the views stay valid for the
// whole run.
struct SResourceClassId
{
    std::string_view name;
    int32_t typeId;
    // Rows that give only a name and an id get true.
    bool hasCreator = true;
};

// In the order in which RegisterCreators registers them. "CParticleSystemData"
// has an id but no creator: the loader hands its data to the owner.
constexpr SResourceClassId kResourceClasses[] = {
    {"IAnimation", 16},
    {"CModel", 3},
    {"CPfxInstance", 2},
    {"CAnimationSet", 17},
    {"ITextureBase", 1},
    {"CVDollResource", 20},
    {"CPALResource", 22},
    {"CDecalResource", 23},
    {"CAITeamResource", 26},
    {"CCutscene", 15},
    {"CTrackEvents", 25},
    {"CAnimationScript", 24},
    {"CStateMachine", 27},
    {"CCharacterPDType", 21},
    {"CSSTemplateResource", 28},
    {"CFont", 29},
    {"CModelBatchResource", 30},
    {"CGuiPresentation", 31},
    {"CAITeamPropertyResource", 33},
    {"CItemSettingsResource", 34},
    {"CLocalizedTextResource", 35},
    {"CSkinnedMergeModelResource", 36},
    {"CAIPatchResource", 37},
    {"CParticleSystemData", 32, false},
};

struct SResourceExtension
{
    std::string_view extension;
    int32_t typeId;
};

// Several extensions can share an id: ".rbm" and ".lod" both give 3, the id of "CModel" above. Ids
// 4 to 14, 18 and 19 have no row in the class table, so RegisterCreators sets up no creator for
// them.
constexpr SResourceExtension kResourceExtensions[] = {
    {".dds", 1},           {".ddsx", 1},    {".ddsx360", 1}, {".pfx", 2},    {".pfb", 2},   {".rbm", 3},
    {".lod", 3},           {".dmf", 4},     {".rds", 5},     {".rds360", 5}, {".rds3", 5},  {".spg", 6},
    {".spg360", 6},        {".spg3", 6},    {".cgd", 7},     {".loc", 8},    {".blo", 9},   {".bl", 9},
    {".blx", 9},           {".blx360", 9},  {".bl3", 9},     {".mi", 10},    {".mix", 10},  {".xml", 11},
    {".epe", 12},          {".ee", 13},     {".eex360", 13}, {".ee3", 13},   {".bfsm", 14}, {".seq", 15},
    {".ban", 16},          {".ban360", 16}, {".banps3", 16}, {".asb", 17},   {".pfs", 18},  {".pfi", 19},
    {".vdoll", 20},        {".mvdoll", 20}, {".cdoll", 21},  {".pal", 22},   {".dec", 23},  {".acsb", 24},
    {".event_trackb", 25}, {".aiteam", 26}, {".afsm", 27},   {".sst", 28},   {".font", 29}, {".batchlod", 30},
    {".agui", 31},         {".psmb", 32},   {".aiprop", 33}, {".item", 34},  {".csv", 35},  {".smm", 36},
    {".aipatch", 37},
};

std::map<std::string, ResourceCreatorMaker>& DeclaredResourceClasses()
{
    // Built on the first call, so a class can be declared from a static initialiser in another
    // source file, whatever order those run in.
    static std::map<std::string, ResourceCreatorMaker> classes;
    return classes;
}
} // namespace

void DeclareResourceClass(const std::string& className, ResourceCreatorMaker maker)
{
    DeclaredResourceClasses()[className] = maker;
}

// Affects later RegisterCreators calls only; a creator that a factory already holds stays.
void ForgetResourceClass(const std::string& className) { DeclaredResourceClasses().erase(className); }

CResourceFactory::CResourceFactory() { SetInstance(this); }

CResourceFactory::~CResourceFactory() { m_creators.clear(); }

void CResourceFactory::RegisterCreators()
{
    const auto& declared = DeclaredResourceClasses();
    // The table leads, not the declarations: a declared class without a row here is passed over,
    // and so is a row that nobody declared. Running this again replaces the creators made before.
    for (const SResourceClassId& resourceClass : kResourceClasses)
    {
        if (!resourceClass.hasCreator)
            continue;
        const auto found = declared.find(std::string(resourceClass.name));
        if (found != declared.end() && found->second)
            SetCreator(GetTypeId(found->first), found->second());
    }
}

// No row uses 0, so 0 is free to mean an unknown class.
int32_t CResourceFactory::GetTypeId(const std::string& className) const
{
    for (const SResourceClassId& resourceClass : kResourceClasses)
        if (resourceClass.name == className)
            return resourceClass.typeId;
    return 0;
}

IResourceCreator* CResourceFactory::FindCreator(int32_t typeId) const
{
    const auto found = m_creators.find(typeId);
    return found == m_creators.end() ? nullptr : found->second.get();
}

// An earlier creator of the same id is destroyed here, so a pointer that FindCreator gave out for
// it must no longer be used.
void CResourceFactory::SetCreator(int32_t typeId, std::unique_ptr<IResourceCreator> creator)
{
    m_creators[typeId] = std::move(creator);
}

std::shared_ptr<IResource> CreateResource(const std::string& name, int32_t typeId, const void* data,
                                          uint32_t size, int32_t flags)
{
    const IResourceFactory* factory = IResourceFactory::GetInstance();
    IResourceCreator* creator = factory ? factory->FindCreator(typeId) : nullptr;
    // A missing factory and a missing creator end the same way. When the creator itself fails, its
    // empty pointer is returned without this message.
    if (!creator)
    {
        DebugPrintf("Unable to create resource %s\n", name.c_str());
        return {};
    }
    return creator->Create(name, typeId, data, size, flags);
}

int32_t GetResourceTypeFromExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return 0;
    // The dot is part of the extension: "a/b.lod" gives ".lod" and so 3. A dot in a directory name
    // counts too: "v1.2/file" gives ".2/file", which matches no entry.
    const std::string_view extension = std::string_view(name).substr(dot);
    for (const SResourceExtension& entry : kResourceExtensions)
        if (entry.extension == extension)
            return entry.typeId;
    return 0;
}
