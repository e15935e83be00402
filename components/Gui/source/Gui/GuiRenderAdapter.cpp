/*
 * Turns the scene graph of each running presentation into engine passes, lights, render objects
 * and textures. Every presentation is walked twice: the first walk sets up layers, cameras and
 * lights, the second collects models, materials, images and texts into draw lists. What must
 * outlive a frame sits in the presentation, keyed by element reference, while members such as the
 * current passes, model, material index and stages track the position in the walk. The order of
 * the element list therefore carries meaning: a layer comes before its contents, a model before
 * its materials and a material before its images.
 */
#include "Gui/GuiRenderAdapter.h"

#include "Base/Base64.h"
#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/Camera.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextGeometry.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Gui/RenderBlockVireo.h"
#include "Gui/RenderPassVireo.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRModelUtils.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRPresentation.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
namespace N = Vireo::NAttributeName;

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = kPi / 180.0f;
// Besides standing for a reference that is not set, this value ends an element list before its
// count is reached.
constexpr Vireo::ELEMENTREF kNoElement = Vireo::ELEMENTREF(-1);
// Largest image buffer side the adapter turns into a texture.
constexpr int32_t kMaxImageSide = 8192;

// The result of the call decides, not the variable: when the read fails, the fallback is returned
// even if the call wrote to value.
float ReadFloat(const Vireo::CElement* element, const Vireo::SAttributeMapId& id, float otherwise)
{
    float value = otherwise;
    return element->GetFloat(id.AsKey(), &value, 1, nullptr) ? value : otherwise;
}

uint8_t ReadByte(const Vireo::CElement* element, const Vireo::SAttributeMapId& id, uint8_t otherwise)
{
    uint8_t value = otherwise;
    return element->GetByte(id.AsKey(), &value, 1, nullptr) ? value : otherwise;
}

// Reads with localOnly at 1 unless told otherwise, like the other readers here; Texture passes 0
// for the image buffer reference.
uint32_t ReadLong(const Vireo::CElement* element, const Vireo::SAttributeMapId& id, uint32_t otherwise,
                  int32_t localOnly = 1)
{
    uint32_t value = otherwise;
    return element->GetLong(id.AsKey(), &value, localOnly, nullptr) ? value : otherwise;
}

// A missing string and an empty one both come back empty, so callers test empty() to move on to
// their next source.
std::string ReadText(const Vireo::CElement* element, const Vireo::SAttributeMapId& id)
{
    Vireo::TString value;
    return element->GetString(id.AsKey(), &value, 1, nullptr) ? std::string(value.c_str()) : std::string();
}

// Lowest byte first: 0x80FF4020 gives 0x20, 0x40, 0xFF, 0x80. Callers treat the first three as
// colour and the fourth as alpha.
void Unpack(uint32_t packed, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(packed >> (8 * i));
}

// A null matrix yields a default-constructed CMatrix4f, so callers need no check of their own.
CMatrix4f ToMatrix(const Vireo::CMatrix* matrix)
{
    CMatrix4f out;
    if (matrix)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                out.m[row][column] = (*matrix)[row][column];
    return out;
}

CMatrix4f GlobalTransform(Vireo::CElement* element) { return ToMatrix(Vireo::GetGlobalTransform(element)); }

// The file name of a path without folder and extension, lower-cased.
std::string BareName(const std::string& path)
{
    // The folder goes first, so a dot in a folder name cannot be taken for the extension:
    // "ui.old/Icon" gives "icon". Of several dots in the name just the last one cuts:
    // "Button.Large.PNG" gives "button.large".
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos)
        name.erase(dot);
    // tolower is undefined for negative values other than EOF, and char may be signed, hence the
    // detour through unsigned char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    return name;
}

// Not a plain copy of the number: 3, 4 and 5 change places (3 to 5, 4 to 3, 5 to 4), while 1, 2
// and 6 stay and anything else becomes 0.
uint8_t BlendOperationOf(uint8_t mappingType)
{
    switch (mappingType)
    {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 5;
    case 4:
        return 3;
    case 5:
        return 4;
    case 6:
        return 6;
    default:
        return 0;
    }
}

// Block and object are passed as raw pointers and stay owned by the presentation's records, so
// those must outlive the instance's use of them. Returns null when no instance can be had; callers
// store that null, and Submit and Text test for it before drawing.
NGraphicsEngine::CRenderBlockInstance* MakeInstance(NGraphicsEngine::IRenderBlock* block,
                                                    SVireoRenderObject* object)
{
    NGraphicsEngine::CRenderBlockInstance* instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (!instance)
        return nullptr;
    instance->SetRenderBlock(block);
    instance->SetRenderData(object);
    return instance;
}

// Both world entries receive the same matrix, so neither keeps a placement from an earlier apply.
void PlaceObject(SVireoRenderObject& object, const CMatrix4f& world)
{
    for (CMatrix4f& transform : object.transforms)
        transform = world;
    object.world[0] = object.world[1] = world;
}
} // namespace

CGuiRenderAdapter::CGuiRenderAdapter(Vireo::CKernel* kernel, void* renderContext)
    : Vireo::CRenderAdapter(kernel, renderContext),
      m_blockType(std::make_unique<CRenderBlockVireo::CRenderBlockVireoType>())
{
    // Reserves capacity and leaves the size at 0; Image relies on the size as the number of the
    // next free stage.
    m_stages.reserve(kMaxStages);
}

CGuiRenderAdapter::~CGuiRenderAdapter() = default;

// The first-scene flag is reset here and not in OnApplyPresentation, so it spans all presentations
// applied until the next call: one scene among them sets a background colour. The count of applied
// presentations starts over at the same point.
void CGuiRenderAdapter::OnBeginApply()
{
    m_model = nullptr;
    m_firstScene = true;
    m_applied = 0;
}

// Finds the owning presentation by id and merely leaves a note with it. The render data itself is
// dropped by ReleaseDestroyedBuffers when that presentation is next applied, so nothing is freed
// from inside this callback.
void CGuiRenderAdapter::OnElementDestroyed(Vireo::CElement* element)
{
    Vireo::CKernel* kernel = GetKernel();
    if (!element || !kernel)
        return;
    Vireo::CPresentation* const* presentations = kernel->GetPresentations();
    for (uint32_t i = 0; i < kernel->GetPresentationCount(); ++i)
        if (presentations[i] && presentations[i]->GetId() == element->GetOwner())
        {
            if (auto* gui = dynamic_cast<CGuiPresentation*>(presentations[i]))
                gui->NoteBufferDestroyed(element->GetId());
            // The search ends at the matching id, also when that presentation is of another class
            // and nothing was noted.
            return;
        }
}

void CGuiRenderAdapter::OnApplyPresentation(Vireo::CPresentation* presentation)
{
    m_presentation = dynamic_cast<CGuiPresentation*>(presentation);
    if (!m_presentation)
        return;
    // Comes before the running test so that a stopped presentation also lets go of deleted
    // buffers, and before the walks so that a reference handed out again cannot find the old
    // blocks or texture.
    m_presentation->ReleaseDestroyedBuffers();
    if (!m_presentation->IsRunning())
        return;
    ++m_applied;
    // The passes are filled anew every apply.
    for (auto& [layer, passes] : m_presentation->GetLayerPasses())
        for (CRenderPassVireo* pass : {passes.opaque, passes.transparent})
        {
            pass->ClearDrawList();
            pass->ClearLights();
        }
    const Vireo::CElementRefList& list = m_presentation->GetSceneGraph()->GetElementList();
    const Vireo::ELEMENTREF* entries = list.GetEntries();
    const uint32_t count = list.GetCount();
    // Cameras and lights met before the first layer then find no pass, instead of landing in one
    // left over from the presentation applied before.
    m_opaque = m_transparentPass = nullptr;
    for (uint32_t i = 0; i < count && entries[i] != kNoElement; ++i)
    {
        Vireo::CElement* element = m_presentation->GetElement(entries[i]);
        if (!element)
            continue;
        // Handlers get just the element, so this is how Layer, Light, Model and Text know the key
        // for the presentation's maps.
        m_element = entries[i];
        if (element->IsA(Vireo::NClassBit::layer))
            Layer(element);
        else if (element->IsA(Vireo::NClassBit::camera))
            Camera(element);
        else if (element->IsA(Vireo::NClassBit::light))
            Light(element);
    }
    // The first walk leaves the last layer's passes behind. Without this reset, draws that come
    // before the first layer in the list would be added to that last layer.
    m_opaque = m_transparentPass = nullptr;
    m_model = nullptr;
    m_materialIndex = -1;
    for (uint32_t i = 0; i < count && entries[i] != kNoElement; ++i)
    {
        Vireo::CElement* element = m_presentation->GetElement(entries[i]);
        if (!element)
            continue;
        m_element = entries[i];
        const bool image = element->IsA(Vireo::NClassBit::image);
        // A material is complete once its images have been read, so it is submitted on reaching
        // the next element that is not an image. For model, material A, image, image, material B,
        // text: A is submitted on reaching B, and B on reaching the text.
        if (m_model && m_materialIndex >= 0 && !image)
        {
            Submit();
            // A following material may belong to the same model, so the model stays open for it.
            // Any other element closes the model, and materials after that are ignored until the
            // next model.
            if (!element->IsA(Vireo::NClassBit::material))
                m_model = nullptr;
        }
        if (element->IsA(Vireo::NClassBit::scene))
            Scene(element);
        else if (element->IsA(Vireo::NClassBit::layer))
        {
            // The first walk has made an entry for every layer in this list, so the lookup by
            // operator[] does not insert an empty one.
            const auto& passes = m_presentation->GetLayerPasses()[entries[i]];
            m_opaque = passes.opaque;
            m_transparentPass = passes.transparent;
            // The flag starts off and is switched on by the first draw queued in Submit or Text,
            // so a layer that queues nothing does not ask for a depth clear.
            if (m_opaque)
                m_opaque->SetClearDepth(false);
        }
        else if (element->IsA(Vireo::NClassBit::model))
            Model(element);
        else if (element->IsA(Vireo::NClassBit::material))
            Material(element);
        else if (image)
            Image(element);
        else if (element->IsA(Vireo::NClassBit::text))
            Text(element);
    }
    // The last material of the list has no following element to trigger its submission.
    if (m_model && m_materialIndex >= 0)
        Submit();
    m_model = nullptr;
}

// Makes the passes and camera the first time a layer is met and afterwards just selects them as
// current. Priorities run downwards in pairs: the first layer gets -2 for opaque and -1 for
// transparent, the second -4 and -3. Within a layer the transparent pass is always one above the
// opaque one.
void CGuiRenderAdapter::Layer(Vireo::CElement*)
{
    auto& layers = m_presentation->GetLayerPasses();
    if (auto found = layers.find(m_element); found != layers.end())
    {
        m_opaque = found->second.opaque;
        m_transparentPass = found->second.transparent;
        return;
    }
    // Set just for a new layer; it is read through HaveLayersChanged.
    m_presentation->SetLayersChanged(true);
    if (layers.empty())
        m_presentation->SetNextPassPriority(-2);
    const int32_t priority = m_presentation->GetNextPassPriority();
    CGuiPresentation::SLayerPasses passes;
    passes.camera = std::make_shared<NGraphicsEngine::CCamera>();
    passes.opaque = std::make_unique<CRenderPassVireo>(int16_t(priority), false, passes.camera).release();
    passes.transparent =
        std::make_unique<CRenderPassVireo>(int16_t(priority + 1), true, passes.camera).release();
    // Without an engine the layer is still recorded. RenumberLayerPasses adds the passes later if
    // an engine exists by then.
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        engine->AddOverlayPass(passes.opaque);
        engine->AddOverlayPass(passes.transparent);
    }
    m_opaque = passes.opaque;
    m_transparentPass = passes.transparent;
    layers.emplace(m_element, std::move(passes));
    m_presentation->SetNextPassPriority(priority - 2);
}

// Shifts all passes of a presentation by one amount, so that its highest transparent pass lands on
// top and the order among its layers is kept. With layers at -2/-1 and -4/-3 and top -5, the shift
// is -4 and gives -6/-5 and -8/-7. The return value, -9 here, is the top for whichever
// presentation comes below; without layers, or for another class of presentation, top comes back
// unchanged.
int32_t CGuiRenderAdapter::RenumberLayerPasses(Vireo::CPresentation* presentation, int32_t top)
{
    auto* gui = dynamic_cast<CGuiPresentation*>(presentation);
    if (!gui)
        return top;
    auto& layers = gui->GetLayerPasses();
    int32_t highest = -65535;
    for (const auto& [layer, passes] : layers)
        highest = std::max<int32_t>(highest, passes.transparent->GetPriority());
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    for (auto& [layer, passes] : layers)
        for (CRenderPassVireo* pass : {passes.opaque, passes.transparent})
        {
            // The pass is taken out before its priority changes and added again after, so the
            // engine does not hold it while the value it was registered with is altered.
            if (engine)
                engine->RemoveOverlayPass(pass);
            pass->SetPriority(int16_t(pass->GetPriority() + (top - highest)));
            if (engine)
                engine->AddOverlayPass(pass);
        }
    const int32_t layerCount = int32_t(layers.size());
    gui->SetNextPassPriority(top - 2 * layerCount - 2);
    return top - 2 * layerCount;
}

void CGuiRenderAdapter::Camera(Vireo::CElement* camera)
{
    // A camera drives the layer that precedes it in the list; with no layer yet there is nothing
    // to set up.
    if (!m_opaque)
        return;
    const float fov = ReadFloat(camera, N::camera::k_fov, 45.0f) * kDegrees;
    const float nearClip = ReadFloat(camera, N::camera::k_clipnear, 1.0f);
    const float farClip = ReadFloat(camera, N::camera::k_clipfar, 10000.0f);
    const bool fogEnable = ReadByte(camera, N::camera::k_fogenable, 0) != 0;
    uint8_t fogColour[4];
    Unpack(ReadLong(camera, N::camera::k_fogcolor, 0), fogColour);
    for (CRenderPassVireo* pass : {m_opaque, m_transparentPass})
    {
        if (pass->fogEnable == fogEnable)
            continue;
        for (int i = 0; i < 4; ++i)
            pass->fogColour[i] = float(fogColour[i]);
        pass->fogEnable = fogEnable;
        pass->fogNear = ReadFloat(camera, N::camera::k_fognear, 0.0f);
        pass->fogFar = ReadFloat(camera, N::camera::k_fogfar, 0.0f);
    }
    // The UI looks along its z axis; the engine's camera looks along minus z.
    CMatrix4f negateZ;
    negateZ.m[2][2] = -1.0f;
    // Multiplying from the left negates row 2, the z axis, and leaves the position in row 3 alone.
    const CMatrix4f view = negateZ * GlobalTransform(camera);
    NGraphicsEngine::CCamera* target = m_opaque->GetUiCamera();
    if (!target)
        return;
    target->SetFov(fov);
    target->nearPlane = nearClip;
    target->farPlane = farClip;
    target->SetAspect(m_aspectRatio);
    // The clip planes are written as plain fields, so the projection is marked stale by hand
    // before Update runs.
    target->projectionDirty = true;
    target->SetWorld(view);
    // Previous and current placement are made equal, so the camera shows no movement between the
    // two.
    target->livePreviousWorld = view;
    target->Update();
}

void CGuiRenderAdapter::Light(Vireo::CElement* element)
{
    NGraphicsEngine::CLightManager* manager = NGraphicsEngine::CLightManager::GetInstance();
    if (!manager)
        return;
    auto& lights = m_presentation->GetLights();
    // A reference into the map: the light made below is stored through it and reused on later
    // applies. If the manager returns none, the entry stays null and creation is tried again next
    // time.
    NGraphicsEngine::SLight*& light = lights[m_element];
    if (!light)
    {
        // The source is read at creation alone; changing the attribute later does not replace an
        // existing light.
        const uint8_t source = ReadByte(element, N::light::k_source, 0);
        light = source == 1 || source == 2 ? manager->CreateListedLight(source) : manager->CreateLight(0);
        if (!light)
            return;
    }
    uint8_t colour[4];
    // Uses the three low bytes and forces alpha to 1: 0xFF0080FF becomes 1.0, 0.502, 0.0, 1.0.
    auto setColour = [&](const Vireo::SAttributeMapId& id, float out[4]) {
        Unpack(ReadLong(element, id, 0), colour);
        for (int i = 0; i < 3; ++i)
            out[i] = float(colour[i]) / 255.0f;
        out[3] = 1.0f;
    };
    setColour(N::light::k_diffuse, light->lightColour);
    setColour(N::light::k_ambient, light->colour0);
    setColour(N::light::k_specular, light->colour2);
    const CMatrix4f world = GlobalTransform(element);
    light->position = world.GetTranslation();
    const CVector3f z = world.GetRow(2);
    // A z axis of zero length, as a scale of zero gives, has no direction, so plus z is used
    // instead.
    light->direction = z.x == 0.0f && z.y == 0.0f && z.z == 0.0f ? CVector3f(0.0f, 0.0f, 1.0f) : z;
    auto clamped = [&](const Vireo::SAttributeMapId& id, float otherwise) {
        return std::clamp(ReadFloat(element, id, otherwise), 0.1f, 200.0f);
    };
    // Brightness works as a divisor: 100 gives a constant term of 1, 200 gives 0.5. The lower
    // clamp of 0.1 keeps a brightness of 0 from dividing by zero; it yields 1000. A linear fade of
    // 100 becomes 0.01.
    light->SetAttenuation(100.0f / clamped(N::light::k_brightness, 100.0f),
                          clamped(N::light::k_linearfade, 0.1f) * 0.0001f,
                          clamped(N::light::k_expfade, 0.1f) * 0.0000001f);
    // The light's own range is the fallback, so a missing attribute leaves it as it is.
    light->range = ReadFloat(element, N::light::k_range, light->range);
    light->outerConeAngle = std::clamp(ReadFloat(element, N::light::k_outerconeangle, 0.0f) * kDegrees, 0.0f, kPi);
    // Bounded by the outer angle, which must be set first: outer 45 and inner 60 degrees give 45
    // for both.
    light->innerConeAngle =
        std::clamp(ReadFloat(element, N::light::k_innerconeangle, 0.0f) * kDegrees, 0.0f, light->outerConeAngle);
    if (m_opaque)
    {
        // A fourth light in one layer is not shown this frame.
        m_opaque->AddLight(light);
        m_transparentPass->AddLight(light);
    }
}

void CGuiRenderAdapter::Scene(Vireo::CElement* scene)
{
    if (!m_firstScene)
        return;
    m_presentation->SetBackgroundColour(ReadLong(scene, N::scene::k_backgroundcolor, 0));
    m_firstScene = false;
}

void CGuiRenderAdapter::Model(Vireo::CElement* model)
{
    auto& records = m_presentation->GetModelData();
    std::unique_ptr<CGuiPresentation::SModelRecord>& record = records[m_element];
    // The record is built on the first meeting; later applies just renew the placement. A model
    // without a buffer gets an empty record, so each of its materials is out of range in Material
    // and draws nothing.
    if (!record)
    {
        record = std::make_unique<CGuiPresentation::SModelRecord>();
        const Vireo::ELEMENTREF bufferRef = ReadLong(model, N::model::k_modelbufref, kNoElement);
        Vireo::CElement* buffer = bufferRef == kNoElement ? nullptr : m_presentation->GetElement(bufferRef);
        if (buffer)
        {
            record->buffer = bufferRef;
            auto& allBlocks = m_presentation->GetModelMaterials();
            auto found = allBlocks.find(bufferRef);
            // The data is parsed once per buffer and the blocks are shared by all models that use
            // it. The entry is made before parsing, so a failed parse leaves an empty list that
            // also counts as found; parsing again would be no use, as the vertex data is dropped
            // below.
            if (found == allBlocks.end())
            {
                found = allBlocks.emplace(bufferRef, CGuiPresentation::ModelBlocks()).first;
                void* data = nullptr;
                int32_t bytes = 0;
                std::vector<SVireoSubset> subsets;
                if (buffer->GetArrayBytes(N::buffer::k_bufferdata.AsKey(), &data, &bytes, 1, nullptr) &&
                    ParseVireoModelData(static_cast<const uint8_t*>(data), size_t(std::max(bytes, 0)),
                                        NLibrary::g_readBigEndian, subsets))
                {
                    // The first subset of the data becomes the last block.
                    for (auto subset = subsets.rbegin(); subset != subsets.rend(); ++subset)
                        found->second.push_back(std::make_unique<CRenderBlockVireo>(*subset));
                }
                // The vertex data goes now; scripts still ask for the buffer's
                // box (calcBBox), so its corners are kept on the buffer first.
                if (data && !buffer->HasAttribute(N::modelbuffer::k_boxmin.AsKey(), 1, nullptr))
                    Vireo::ModelUtilsCalculateBBox(buffer, static_cast<const uint8_t*>(data), bytes);
                // Has to stay after both the parse and the box calculation, which read through
                // data.
                buffer->SetUCharArray(N::buffer::k_bufferdata.AsKey(), nullptr, 0);
            }
            // Instances, objects and materials run parallel to the blocks, and a null instance is
            // pushed too so the indices keep matching. Since the blocks are in reverse order,
            // subset index 0 of a material means the last subset in the data: subsets A, B, C
            // become blocks C, B, A.
            for (const std::unique_ptr<CRenderBlockVireo>& block : found->second)
            {
                auto material = std::make_unique<CVireoMaterial>();
                auto object = std::make_unique<SVireoRenderObject>();
                // A raw pointer to a heap object owned by the same record; it stays valid when the
                // vectors grow or the unique_ptr moves.
                object->material = material.get();
                record->instances.push_back(MakeInstance(block.get(), object.get()));
                record->objects.push_back(std::move(object));
                record->materials.push_back(std::move(material));
            }
        }
    }
    const CMatrix4f world = GlobalTransform(model);
    for (const std::unique_ptr<SVireoRenderObject>& object : record->objects)
        PlaceObject(*object, world);
    m_model = record.get();
    // Marks that no material is pending, so the walk does not submit before Material has chosen a
    // subset.
    m_materialIndex = -1;
}

// Opens a material: it fills the block's material and object, and resets the stage data that Image
// then collects and Submit writes out. Nothing is queued for drawing here, because an image may
// still turn the material transparent.
void CGuiRenderAdapter::Material(Vireo::CElement* material)
{
    if (!m_model)
        return;
    m_materialIndex = int32_t(ReadLong(material, N::material::k_subsetindex, 0));
    m_stages.clear();
    m_stage = -1;
    m_depthWrite = ReadByte(material, N::material::k_zbufferwrite, 1);
    const float opacity = Vireo::GetGlobalOpacityFactor(material);
    const uint8_t blendMode = ReadByte(material, N::material::k_blendmode, 0);
    // Opacity has a small tolerance: 0.995 with blend mode 0 still goes to the opaque pass, 0.98
    // does not.
    m_transparent = opacity < 0.99f || blendMode != 0;
    std::fill(std::begin(m_blendOperations), std::end(m_blendOperations), CVireoMaterial::kNoBlendOperation);
    if (m_materialIndex < 0 || size_t(m_materialIndex) >= m_model->materials.size())
    {
        // With the index at -1 the images that follow are skipped and nothing is submitted, while
        // the model stays open for its next material.
        m_materialIndex = -1; // a subset the buffer does not have
        return;
    }
    CVireoMaterial& target = *m_model->materials[size_t(m_materialIndex)];
    SVireoRenderObject& object = *m_model->objects[size_t(m_materialIndex)];
    const bool specular = ReadByte(material, N::material::k_specularenable, 0) != 0;
    target.culling = ReadByte(material, N::material::k_culling, 0);
    target.blendMode = blendMode;
    if (specular)
        target.specularPower = ReadFloat(material, N::material::k_specularpower, 0.0f);
    Unpack(ReadLong(material, N::material::k_diffuse, 0xFFFFFFFFu), object.diffuse);
    // The global opacity replaces the alpha of the packed colour: 0.5 gives 127. Clamping first
    // keeps the conversion to a byte in range. Submit later skips the draw when this byte is 0.
    object.diffuse[3] = uint8_t(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
    Unpack(ReadLong(material, N::material::k_ambient, 0), object.ambient);
    if (specular)
        Unpack(ReadLong(material, N::material::k_specular, 0), object.specular);
    // A percentage of the diffuse colour: power 50 turns a channel of 200 into 100, and power 200
    // would give 400 and is held at 255.
    const float emissive = ReadFloat(material, N::material::k_emissivepower, 0.0f) / 100.0f;
    for (int i = 0; i < 3; ++i)
        object.emissive[i] = uint8_t(std::clamp(float(object.diffuse[i]) * emissive, 0.0f, 255.0f));
    object.emissive[3] = object.diffuse[3];
}

// Transform and address modes go straight into the material, while texture and blend operation
// wait in the adapter until Submit.
void CGuiRenderAdapter::Image(Vireo::CElement* image)
{
    if (!m_model || m_materialIndex < 0)
        return;
    // A material has four stages: later images under it are not shown.
    if (m_stages.size() >= size_t(CVireoMaterial::kStageCount))
        return;
    TexturePtr texture = Texture(image);
    // A null texture is stored as well. It takes up its stage, so the images after it keep their
    // stage numbers.
    m_stages.push_back(texture);
    m_stage = int32_t(m_stages.size()) - 1;
    CVireoMaterial::SStage& stage = m_model->materials[size_t(m_materialIndex)]->stages[m_stage];
    // The call also writes the stage's mapping mode through its second argument.
    stage.transform = UvTransform(image, stage.mappingMode);
    m_blendOperations[m_stage] = BlendOperationOf(ReadByte(image, N::imagebase::k_mappingtype, 0));
    stage.addressU = ReadByte(image, N::imagebase::k_tilingmodehorz, 0);
    stage.addressV = ReadByte(image, N::imagebase::k_tilingmodevert, 0);
    if (ReadByte(image, N::imagebase::k_opacitypropagate, 1) == 0)
        m_transparent = true;
    // The alpha of the first stage's texture alone makes a material transparent; later stages do
    // so just through the attribute above.
    if (m_stage == 0 && texture && texture->HasAlphaFormat())
        m_transparent = true;
}

CMatrix4f CGuiRenderAdapter::UvTransform(Vireo::CElement* image, uint8_t& mappingMode) const
{
    const float rotation = ReadFloat(image, N::imagebase::k_rotationuv, 0.0f) * kDegrees;
    const float scaleU = ReadFloat(image, N::imagebase::k_scaleu, 1.0f);
    const float scaleV = ReadFloat(image, N::imagebase::k_scalev, 1.0f);
    const float pivotU = ReadFloat(image, N::imagebase::k_pivotu, 0.0f);
    const float pivotV = ReadFloat(image, N::imagebase::k_pivotv, 0.0f);
    const float positionU = ReadFloat(image, N::imagebase::k_positionu, 0.0f);
    const float positionV = ReadFloat(image, N::imagebase::k_positionv, 0.0f);
    const uint8_t mode = ReadByte(image, N::imagebase::k_mappingmode, 0);
    // Rows 0 and 1 take u and v, row 2 is the translation.
    const float c = std::cos(-rotation);
    // The rotation is negated for both terms: 90 degrees gives c = 0 and s = -1.
    const float s = std::sin(-rotation);
    CMatrix4f out;
    out.m[0][0] = c * scaleU;
    out.m[0][1] = s * scaleV;
    out.m[1][0] = -s * scaleU;
    out.m[1][1] = c * scaleV;
    out.m[2][2] = 0.0f;
    float u = positionU;
    float v = -positionV - 1.0f;
    // Modes 1 to 3 take their translation from the position alone, leaving out rotation, scale and
    // pivot, which still shape rows 0 and 1 where they apply. In mode 3, a position of 0, 0 gives
    // u = 0.5 * 2 = 1 and v = -1.5 * -2 = 3.
    switch (mode)
    {
    case 1:
        u = (positionU + 0.5f) / 0.001255f;
        v = (-positionV - 0.5f) / -0.001255f;
        break;
    case 2:
        u = (positionU + 0.5f) / 0.52f;
        v = (-positionV - 0.5f) / -0.52f;
        break;
    case 3:
        u = (positionU + 0.5f) * 2.0f;
        v = (-positionV - 1.5f) * -2.0f;
        break;
    default:
    {
        // Turns and scales the offset like the coordinates themselves. The -1 put into v before
        // and the +1 added after hold v = 1 in place: with scaleV 2 and the rest at defaults, v is
        // -1 * 2 + 1 = -1, so coordinate 1 maps to 2 - 1 = 1. With all defaults the translation is
        // zero.
        const float ru = (u * c - v * s) * scaleU;
        const float rv = (u * s + v * c) * scaleV;
        u = ru + pivotU;
        v = rv + pivotV + 1.0f;
        break;
    }
    }
    // An unknown mode is reported as 0, matching the default branch that computed its translation.
    mappingMode = mode <= 3 ? mode : 0;
    out.m[2][0] = u;
    out.m[2][1] = v;
    return out;
}

// A texture bound to the buffer wins over the buffer's own contents, which is also how a stream
// texture set on an image comes to be shown. A texture made here is bound in turn, because making
// it from pixels empties the buffer. A null result is not bound, so the next apply tries again.
CGuiRenderAdapter::TexturePtr CGuiRenderAdapter::Texture(Vireo::CElement* image)
{
    const Vireo::ELEMENTREF bufferRef = ReadLong(image, N::imagebase::k_imagebufref, kNoElement, 0);
    if (bufferRef != kNoElement)
        if (TexturePtr bound = m_presentation->GetTextureBinding(bufferRef))
            return bound;
    Vireo::CElement* buffer = bufferRef == kNoElement ? nullptr : m_presentation->GetElement(bufferRef);
    TexturePtr texture = TextureFromBuffer(buffer, image);
    if (bufferRef != kNoElement && texture)
        m_presentation->SetTextureBinding(bufferRef, texture);
    return texture;
}

// Tries the sources in order: raw bytes, Base64 text, the buffer's source path, then the image's
// name. Pixels that do not fit the stated size end the search with null; the paths are not tried
// after that.
CGuiRenderAdapter::TexturePtr CGuiRenderAdapter::TextureFromBuffer(Vireo::CElement* buffer,
                                                                   Vireo::CElement* image)
{
    NGraphicsEngine::CTextureManager* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (!textures)
        return nullptr;
    std::string pixels;
    if (buffer)
    {
        void* data = nullptr;
        int32_t bytes = 0;
        if (buffer->GetArrayBytes(N::buffer::k_bufferdata.AsKey(), &data, &bytes, 1, nullptr) && data &&
            bytes > 0)
            pixels.assign(static_cast<const char*>(data), size_t(bytes));
        else if (const std::string text = ReadText(buffer, N::imagebuffer::k_imagedata); !text.empty())
            pixels = Base64Decode(text);
    }
    if (!pixels.empty())
    {
        const int32_t width = int32_t(ReadLong(buffer, N::imagebuffer::k_width, 0));
        const int32_t height = int32_t(ReadLong(buffer, N::imagebuffer::k_height, 0));
        const uint8_t channels = ReadByte(buffer, N::imagebuffer::k_numchannels, 4);
        // Any channel count outside 1 to 3, including 0, is treated as four bytes per pixel.
        const size_t perPixel = channels >= 1 && channels <= 3 ? channels : 4;
        // The sides are checked before they divide, and dividing the byte count avoids a product
        // that could overflow. For 4 x 4 with three channels, 48 bytes give 48 / 3 / 4 = 4 rows
        // and pass; 47 give 3 and are refused. Surplus bytes are accepted.
        if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
            pixels.size() / perPixel / size_t(width) < size_t(height))
        {
            DebugPrintf("CGuiRenderAdapter: image buffer of %d x %d has %zu bytes\n", width, height,
                        pixels.size());
            return nullptr;
        }
        uint32_t format = NPlatform::D3DFMT_A8R8G8B8;
        size_t outPerPixel = 4;
        if (channels == 1)
            format = NPlatform::D3DFMT_L8, outPerPixel = 1;
        else if (channels == 2)
            format = NPlatform::D3DFMT_A8L8, outPerPixel = 2;
        else if (channels == 3)
            format = NPlatform::D3DFMT_X8R8G8B8;
        // Three-channel images grow to four bytes per pixel: 4 x 4 takes 48 bytes in and 64 out.
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * outPerPixel);
        const auto* in = reinterpret_cast<const uint8_t*>(pixels.data());
        for (size_t p = 0; p < size_t(width) * size_t(height); ++p)
        {
            const uint8_t* from = in + p * perPixel;
            uint8_t* to = texels.data() + p * outPerPixel;
            if (perPixel <= 2)
                std::memcpy(to, from, perPixel);
            else
            {
                // Red, green, blue (and alpha) become the device's blue-first order.
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = perPixel == 4 ? from[3] : 255;
            }
        }
        TexturePtr texture = textures->CreateTexture(uint32_t(width), uint32_t(height), format,
                                                     "CGuiRenderAdapter::theTexture", 1, 0, texels.data());
        // The pixels are dropped in both forms; afterwards it is the binding made in Texture that
        // finds this image again.
        buffer->SetUCharArray(N::buffer::k_bufferdata.AsKey(), nullptr, 0);
        const Vireo::TString empty;
        buffer->SetString(N::imagebuffer::k_imagedata.AsKey(), &empty);
        return texture;
    }
    std::string path = buffer ? ReadText(buffer, N::buffer::k_vrsourcefilepath) : std::string();
    if (path.empty())
        path = ReadText(image, N::asset::k_name);
    if (path.empty())
        return nullptr;
    // "UI/Logo.tga" is looked up as "logo.dds". As the folder is dropped, images of the same name
    // in different folders get the same texture.
    return textures->GetTexture(BareName(path) + ".dds");
}

void CGuiRenderAdapter::Text(Vireo::CElement* text)
{
    auto& items = m_presentation->GetTextItems();
    std::unique_ptr<CGuiPresentation::STextItem>& item = items[m_element];
    if (!item)
    {
        item = std::make_unique<CGuiPresentation::STextItem>();
        item->object = std::make_unique<SVireoRenderObject>();
        item->block = std::make_unique<NGraphicsEngine::CRenderBlock3DText>();
        item->instance = MakeInstance(item->block.get(), item->object.get());
    }
    std::string font = ReadText(text, N::text::k_font);
    // Font names are matched with underscores, and the size loses its fraction: "Menu Bold" at
    // 24.7 becomes "Menu_Bold_24".
    std::replace(font.begin(), font.end(), ' ', '_');
    const std::string string = ReadText(text, N::text::k_textstring);
    char fontKey[256];
    std::snprintf(fontKey, sizeof(fontKey), "%s_%i", font.c_str(),
                  int(ReadFloat(text, N::text::k_size, 0.0f)));
    NGraphicsEngine::STextRequest request;
    request.text = string;
    request.fontName = fontKey;
    // The box is given as a share of the design size: 0.25 of a design width of 1280 is 320.
    request.boxWidth = ReadFloat(text, N::text::k_boxwidth, 0.0f) * float(m_designWidth);
    request.boxHeight = ReadFloat(text, N::text::k_boxheight, 0.0f) * float(m_designHeight);
    request.flags = ReadByte(text, N::text::k_texttype, 0);
    // A text with a box of its own lives in that box.
    request.boxMode = request.boxWidth > 0.0f && request.boxHeight > 0.0f ? 1 : 0;
    request.horizontalAlignment = ReadByte(text, N::text::k_horzalign, 0);
    request.verticalAlignment = ReadByte(text, N::text::k_vertalign, 0);
    request.letterSpacing = ReadFloat(text, N::text::k_tracking, 0.0f);
    request.lineSpacing = ReadFloat(text, N::text::k_leading, 0.0f);
    request.wrap = ReadByte(text, N::text::k_wordwrap, 0) != 0;
    char layout[512];
    std::snprintf(layout, sizeof(layout), "%s|%gx%g|%u%u%u%u|%g|%g|%u|", fontKey, double(request.boxWidth),
                  double(request.boxHeight), unsigned(ReadByte(text, N::text::k_renderstyle, 0)),
                  unsigned(request.flags), unsigned(request.horizontalAlignment),
                  unsigned(request.verticalAlignment), double(request.letterSpacing),
                  double(request.lineSpacing), unsigned(request.wrap));
    // The text and flag are the target's own test; the rest of the inputs
    // only the layout key holds.
    const bool textChanged = NGraphicsEngine::TextParametersChanged(*item->block, string, request.flags);
    // The string is appended outside the fixed buffer, so a long text is compared in full.
    const std::string key = std::string(layout) + string;
    if (textChanged || key != item->layout)
    {
        // Glyph quads are rebuilt just when an input of the layout changed; a new colour, opacity
        // or position is handled below without that cost.
        item->layout = key;
        NGraphicsEngine::BuildTextGeometry(*item->block, request);
        DebugPrintf("CGuiRenderAdapter: text \"%s\" in font %s, %d glyphs\n", string.c_str(), fontKey,
                    int(item->block->glyphCount));
    }
    Unpack(ReadLong(text, N::text::k_textcolor, 0xFF000000u), item->object->diffuse);
    // Here the opacity scales the colour's own alpha instead of replacing it as in Material: alpha
    // 200 at opacity 0.5 gives 100.
    item->object->diffuse[3] = uint8_t(
        std::clamp(float(item->object->diffuse[3]) * Vireo::GetGlobalOpacityFactor(text), 0.0f, 255.0f));
    std::copy(std::begin(item->object->diffuse), std::end(item->object->diffuse), item->block->colour);
    const CMatrix4f world = GlobalTransform(text);
    // Render style 2 keeps the text's own transform, and so does a text with no layer camera to
    // face.
    if (ReadByte(text, N::text::k_renderstyle, 0) == 2 || !m_opaque || !m_opaque->GetUiCamera())
        PlaceObject(*item->object, world);
    else
    {
        // Faces the layer camera: its rotation, turned by the text's own z rotation, at the text's place.
        CMatrix4f facing = m_opaque->GetUiCamera()->world;
        // The first row is the text's x axis, (cos, sin) for a turn about z. atan2 needs only the
        // ratio and signs, so a uniform scale does not matter: (0, 2) gives 90 degrees. The scale
        // itself is not carried into the facing matrix.
        const float angle = std::atan2(world.m[0][1], world.m[0][0]);
        CMatrix4f turn;
        turn.m[0][0] = std::cos(angle);
        turn.m[0][1] = std::sin(angle);
        turn.m[1][0] = -std::sin(angle);
        turn.m[1][1] = std::cos(angle);
        // With the turn on the left, the text is turned in its own plane before the camera's
        // rotation applies.
        facing = turn * facing;
        facing.m[3][0] = world.m[3][0];
        facing.m[3][1] = world.m[3][1];
        facing.m[3][2] = world.m[3][2];
        facing.m[3][3] = 1.0f;
        PlaceObject(*item->object, facing);
    }
    // The item is kept up to date even when nothing is drawn. Both passes of a layer are set
    // together, so testing the transparent one also covers the use of m_opaque below.
    if (string.empty() || !m_transparentPass || !item->instance)
        return;
    m_transparentPass->AddInstanceToDrawList(item->instance);
    // The flag sits on the opaque pass also for draws in the transparent one, as that is where the
    // walk resets it for each layer.
    m_opaque->SetClearDepth(true);
}

void CGuiRenderAdapter::Submit()
{
    const size_t index = size_t(m_materialIndex);
    // Cleared ahead of the early returns, so a material is submitted once at most.
    m_materialIndex = -1;
    if (!m_model || index >= m_model->materials.size())
        return;
    CVireoMaterial& material = *m_model->materials[index];
    for (int stage = 0; stage < CVireoMaterial::kStageCount; ++stage)
    {
        // The material persists between applies, so stages without an image are reset to drop what
        // an earlier apply put there. With two images, stages 0 and 1 take their textures and the
        // rest get no texture and a default transform.
        const bool used = size_t(stage) < m_stages.size();
        material.stages[stage].texture = used ? m_stages[size_t(stage)] : nullptr;
        material.stages[stage].blendOperation = m_blendOperations[stage];
        if (!used)
            material.stages[stage].transform = CMatrix4f();
    }
    m_stages.clear();
    NGraphicsEngine::CRenderBlockInstance* instance = m_model->instances[index];
    // A fully transparent material is not drawn.
    if (!instance || m_model->objects[index]->diffuse[3] == 0 || !m_opaque)
        return;
    (m_transparent ? m_transparentPass : m_opaque)->AddInstanceToDrawList(instance);
    // Reached just when a draw was queued, so skipped materials do not switch the flag on.
    m_opaque->SetClearDepth(true);
}
