/*
 * Turns a property node into UV animation strategies and plays one of them at a time on the
 * parent's model. SetProperties fills m_strategies from the children, then m_activeStrategies with
 * indices into it. PostLoad needs the parent and its model in place; it registers the animation
 * with the handler and keeps the handle, where -1 means not registered. From then on HandleEvent
 * moves m_currentStrategy and posts the chosen record under that handle, until the destructor
 * removes the animation.
 */
#include "Game/World/Physics/AnimatedTexture.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/TextureManager.h"

#include <cstring>
#include <limits>

namespace
{
using NGraphicsEngine::EUVStrategy;
using NGraphicsEngine::SUVAnimationStrategy;

uint32_t TextureKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Pairs the "_class" text of a child with its strategy type; ReadStrategy compares the keys made
// from the names, not the text itself.
struct SStrategyClass
{
    const char* className;
    EUVStrategy type;
};
constexpr SStrategyClass kStrategyClasses[] = {
    {"SAnimTextureRandom", EUVStrategy::Random}, {"SAnimTextureIncrement", EUVStrategy::Increment},
    {"SAnimTextureSerie", EUVStrategy::Serie},   {"SAnimTextureTranslate", EUVStrategy::Translate},
    {"SAnimTextureRotate", EUVStrategy::Rotate}, {"SAnimTextureScale", EUVStrategy::Scale},
};

// Leaves out as it was when the key is absent; otherwise any nonzero number counts as true.
void ReadTextureFlag(const CPropertyContainer& node, const char* key, bool& out)
{
    int32_t value = 0;
    if (node.GetInt(TextureKey(key), value))
        out = value != 0;
}

void ReadCells(const CPropertyContainer& node, SUVAnimationStrategy& record)
{
    node.GetInt(TextureKey("Width"), record.width);
    node.GetInt(TextureKey("Height"), record.height);
}
} // namespace

CAnimatedTexture::CAnimatedTexture(NGraphicsEngine::CUVAnimationHandler* handler) : m_handler(handler) {}

CAnimatedTexture::~CAnimatedTexture()
{
    // Unsubscribing comes first, so that no event is delivered to an object that is being torn
    // down.
    m_nextEvents.Unsubscribe(this);
    m_prevEvents.Unsubscribe(this);
    if (m_animationHandle != -1)
        if (NGraphicsEngine::CUVAnimationHandler* handler = GetHandler())
            handler->RemoveAnimation(uint32_t(m_animationHandle));
    m_animationHandle = -1;
}

const CRtti::TClassId& CAnimatedTexture::CompositAnimatedObjectClassId()
{
    static const CRtti::TClassId id("CCompositAnimatedObject");
    return id;
}

NGraphicsEngine::CUVAnimationHandler* CAnimatedTexture::GetHandler() const
{
    // A handler given to the constructor wins. Otherwise the engine is asked on each call, so the
    // answer can be null at one time and valid later.
    if (m_handler)
        return m_handler;
    NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance();
    return engine ? engine->GetUVAnimationHandler() : nullptr;
}

// Everything but a digit separates, signs and points included: "3, 12;-7" gives 3, 12, 7.
std::vector<uint32_t> CAnimatedTexture::ParseSerie(const std::string& text)
{
    std::vector<uint32_t> numbers;
    bool inRun = false;
    uint64_t value = 0;
    for (const char c : text)
    {
        if (c >= '0' && c <= '9')
        {
            // Clamping after each digit also keeps the 64-bit value from overflowing: at most
            // 4294967295 * 10 + 9 is formed before it is cut back to 4294967295.
            value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), std::numeric_limits<uint32_t>::max());
            inRun = true;
            continue;
        }
        // Only the first separator after a run stores a number, so "1,,2" gives 1 and 2 with no
        // zero between them.
        if (inRun)
            numbers.push_back(uint32_t(value));
        inRun = false;
        value = 0;
    }
    // A run that reaches the end of the text has no separator to store it; without this "4,8"
    // would lose the 8.
    if (inRun)
        numbers.push_back(uint32_t(value));
    return numbers;
}

void CAnimatedTexture::SetProperties(const CPropertyContainer& node)
{
    CSendEvent::LoadAndSubscribe(m_nextEvents, TextureKey("enableNext"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_prevEvents, TextureKey("enablePrev"), this, "", node);
    // The handler's record shares each Serie list, so dropping ours frees nothing it reads.
    m_strategies.clear();
    node.GetString(TextureKey("DiffuseTexture"), m_diffuseTexture);
    node.GetString(TextureKey("NormalMapTexture"), m_normalMapTexture);
    node.GetString(TextureKey("MPMTexture"), m_mpmTexture);
    node.GetString(TextureKey("AOMapTexture"), m_aoMapTexture);
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
        ReadStrategy(node.ChildAt(it));
    // Must follow the children, because the names are looked up among the strategies just read.
    ReadActiveNames(node);
}

void CAnimatedTexture::ReadStrategy(const CPropertyContainer& child)
{
    std::string className;
    // A child without a class is passed over silently; one with an unknown class is reported
    // below.
    if (!child.GetString(TextureKey("_class"), className))
        return;
    SStrategyEntry entry;
    child.GetString(TextureKey("name"), entry.name);
    const uint32_t classKey = MakeKeyFromString(className.c_str());
    const SStrategyClass* found = nullptr;
    for (const SStrategyClass& candidate : kStrategyClasses)
        if (MakeKeyFromString(candidate.className) == classKey)
            found = &candidate;
    if (!found)
    {
        DebugPrintf("Wrong type of sub object to a CAnimatedTexture: %s", className.c_str());
        return;
    }
    SUVAnimationStrategy& record = entry.record;
    record.type = found->type;
    switch (found->type)
    {
    case EUVStrategy::Random:
    case EUVStrategy::Increment:
        ReadCells(child, record);
        child.GetFloat(TextureKey("Frequency"), record.frequency);
        break;
    case EUVStrategy::Serie:
    {
        ReadCells(child, record);
        child.GetFloat(TextureKey("Frequency"), record.frequency);
        std::string serie;
        child.GetString(TextureKey("Serie"), serie);
        std::vector<uint32_t> numbers = ParseSerie(serie);
        // Taken before the padding: "2,5" gives count 2 and the list 2, 5, while a text without
        // digits gives count 0 and a list holding a single 0, so the list is never empty.
        record.count = uint32_t(numbers.size());
        if (numbers.empty())
            numbers.push_back(0);
        record.indices = std::make_shared<const std::vector<uint32_t>>(std::move(numbers));
        break;
    }
    case EUVStrategy::Translate:
        child.GetFloat(TextureKey("Speed"), record.speed);
        // The flag's meaning depends on the type: here it is about the U coordinate, under Rotate
        // it is the clockwise setting.
        ReadTextureFlag(child, "TranslateInUCoord", record.flag);
        child.GetFloat(TextureKey("ScaleU"), record.scaleU);
        child.GetFloat(TextureKey("StartUCoord"), record.startU);
        child.GetFloat(TextureKey("ScaleV"), record.scaleV);
        child.GetFloat(TextureKey("StartVCoord"), record.startV);
        break;
    case EUVStrategy::Rotate:
        child.GetFloat(TextureKey("Speed"), record.speed);
        ReadTextureFlag(child, "RotateClockwise", record.flag);
        break;
    case EUVStrategy::Scale:
        record.direction = 1.0f;
        child.GetFloat(TextureKey("Speed"), record.speed);
        break;
    }
    // The position in this list is the index that ReadActiveNames stores, so the order must not
    // change afterwards.
    m_strategies.push_back(std::move(entry));
}

void CAnimatedTexture::ReadActiveNames(const CPropertyContainer& node)
{
    m_activeStrategies.clear();
    // The names sit under the keys "0", "1", "2" and so on, and the first missing or empty one
    // ends the list: with "0", "1" and "3" present, only two are read.
    for (uint32_t i = 0;; ++i)
    {
        std::string name;
        if (!node.GetString(TextureKey(std::to_string(i).c_str()), name) || name.empty())
            break;
        bool found = false;
        // The first strategy of that name wins when names repeat. With strategies "spin" and
        // "slide", the entries "slide", "spin" give the active list 1, 0.
        for (size_t index = 0; index < m_strategies.size() && !found; ++index)
            if (m_strategies[index].name == name)
            {
                m_activeStrategies.push_back(uint32_t(index));
                found = true;
            }
        if (!found)
            DebugPrintf("Warning: AnimatedTexture had no strategy with the name%s", name.c_str());
    }
    // With no usable name the first strategy plays. The 0 is stored even if there are no
    // strategies at all, which is why CurrentRecord checks for that.
    if (m_activeStrategies.empty())
        m_activeStrategies.push_back(0);
}

// The order of the tests matters: the class test makes the static_cast valid, and the holder must
// exist before its instance is asked for. PostLoad relies on a null result for its own cast and
// for using the instance without a test.
const char* CAnimatedTexture::CheckParent(const std::shared_ptr<CGameObject>& parent) const
{
    if (!parent->IsKindOf(CSimpleRigidObject::StaticClassId()))
        return "Error: The parent of an AnimatedTexture is not a SimpleRigidObject.";
    const auto& rigid = static_cast<const CSimpleRigidObject&>(*parent);
    if (!(rigid.GetRigidFlags() & (CSimpleRigidObject::kFixed | CSimpleRigidObject::kDynamic)))
        return "Error: The parent of an AnimatedTexture is not marked as \"Fixed\" or \"Dynamic\".";
    // The cast gives null both for a parent without a model and for another kind of holder, so the
    // two share one message.
    const auto* holder = dynamic_cast<const CModelInstanceHolder*>(parent->GetModelInstance());
    if (!holder)
        return "Error: The parent of an AnimatedTexture need to have a model attached.";
    if (!holder->GetInstance())
        return "Error: A parent of an AnimatedTexture had a GameModelInstance, but no ModelInstance.";
    return nullptr;
}

const NGraphicsEngine::SUVAnimationStrategy* CAnimatedTexture::CurrentRecord() const
{
    // SetProperties does not reset m_currentStrategy, so after reading a shorter list it may lie
    // past the end; null is returned then.
    if (m_strategies.empty() || m_currentStrategy >= m_activeStrategies.size())
        return nullptr;
    const uint32_t index = m_activeStrategies[m_currentStrategy];
    return index < m_strategies.size() ? &m_strategies[index].record : nullptr;
}

void CAnimatedTexture::PostLoad()
{
    CGameObject::PostLoad();
    const std::shared_ptr<CGameObject> parent = GetParent();
    if (!parent)
    {
        DebugPrintf("Error: An AnimatedTexture requires a SimpleRigidObject as a parent.");
        return;
    }
    if (const char* fault = CheckParent(parent))
    {
        DebugPrintf("%s", fault);
        return;
    }
    NGraphicsEngine::CUVAnimationHandler* handler = GetHandler();
    if (!handler)
        return;
    NModelSystem::CModelInstance* instance =
        static_cast<const CModelInstanceHolder*>(parent->GetModelInstance())->GetInstance();
    const NGraphicsEngine::SUVAnimationStrategy* record = CurrentRecord();
    NModelSystem::CMetaAnimateUV* meta = nullptr;
    // The first successful pass creates the metadata and registers it. A later pass keeps the
    // handle, takes the metadata back from the instance and only posts the current record.
    if (m_animationHandle == -1)
    {
        meta = NModelSystem::IMetaDataBase::CreateMetaAnimateUV();
        instance->SetMetaData(meta);
        // No strategy: one cell of one, the texture as it is.
        const NGraphicsEngine::SUVAnimationStrategy unchanged;
        m_animationHandle = int32_t(handler->AddAnimation(meta, record ? *record : unchanged));
        DebugPrintf("CAnimatedTexture: animation %d registered, %u strategies\n", int(m_animationHandle),
                    unsigned(m_strategies.size()));
    }
    else
    {
        // Null when the instance carries no metadata or another kind; the textures are then left
        // alone.
        meta = dynamic_cast<NModelSystem::CMetaAnimateUV*>(instance->GetMetaData());
        if (record)
            handler->PostAnimationParameters(uint32_t(m_animationHandle), *record);
    }
    if (!meta)
        return;
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    // Indexed by the slots of meta->textures, so it needs one name for each slot, in slot order.
    const std::string* names[] = {&m_diffuseTexture, &m_normalMapTexture, &m_mpmTexture, &m_aoMapTexture};
    for (size_t slot = 0; slot < meta->textures.size(); ++slot)
    {
        // Clearing the slot also drops a texture set by an earlier pass.
        if (names[slot]->empty() || !textures)
            meta->textures[slot].reset();
        else
            meta->textures[slot] = textures->GetTexture(*names[slot], 0, 0);
    }
}

bool CAnimatedTexture::Validate(std::vector<std::string>& errors) const
{
    const std::shared_ptr<CGameObject> parent = GetParent();
    const char* fault = parent
                            ? CheckParent(parent)
                            : "Error: An AnimatedTexture requires a parent GameObject but didn't have one.";
    // Stricter than PostLoad, which accepts an empty list and registers the unchanged texture.
    // Only the first fault found is added to errors.
    if (!fault && m_strategies.empty())
        fault = "Error: An AnimatedTexture object had no animation strategy.";
    if (!fault)
        return true;
    errors.emplace_back(fault);
    return false;
}

void CAnimatedTexture::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    const uint32_t count = uint32_t(m_activeStrategies.size());
    // Both directions wrap. With three active strategies, next goes 0, 1, 2, 0 and previous goes
    // 0, 2, 1, 0. A channel found in both lists counts as next.
    if (m_nextEvents.Contains(channel))
        m_currentStrategy = count == 0 || m_currentStrategy + 1 >= count ? 0 : m_currentStrategy + 1;
    else if (m_prevEvents.Contains(channel))
        m_currentStrategy = m_currentStrategy == 0 ? (count == 0 ? 0 : count - 1) : m_currentStrategy - 1;
    // The step is kept even before registration, and PostLoad then starts with the strategy chosen
    // here.
    if (m_animationHandle == -1)
        return;
    if (const NGraphicsEngine::SUVAnimationStrategy* record = CurrentRecord())
        if (NGraphicsEngine::CUVAnimationHandler* handler = GetHandler())
            handler->PostAnimationParameters(uint32_t(m_animationHandle), *record);
}
