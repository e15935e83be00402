#pragma once
#include "platform/Render/RenderTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// A rendering device with the calls, numbers and rules of the Direct3D 9
// device the engine was written against, drawn with OpenGL 3.3 core (clip
// control, sRGB decode and S3TC required). Headless it renders into an
// offscreen back buffer through EGL's surfaceless platform; given an
// SDL_Window* it draws into that window's GL context and blits at Present.
//
// The GL context belongs to the thread that created the device: every call
// from another thread is refused with a diagnostic, except locks of the CPU
// copies that managed and dynamic resources keep (uploaded at the next bind).
//
// Shaders are GLSL: the device puts "#version 330 core", a stage define and
// its prelude (constant registers, attribute locations, samplers, alpha test)
// before the text and its own entry point after it; see ShaderPrelude.glsl.
namespace NPlatform
{
class CRenderDevice;
struct STextureStorage;
struct SDeviceGl;

// Only the device makes its objects: their constructors take this key.
class CDeviceKey
{
    friend class CRenderDevice;
    CDeviceKey() = default;
};

// Every object the device creates; the device forgets a bound object when it
// is destroyed.
class CGpuObject
{
public:
    CGpuObject(const CGpuObject&) = delete;
    CGpuObject& operator=(const CGpuObject&) = delete;
    virtual ~CGpuObject();
    bool IsDefaultPool() const { return m_defaultPool; }

protected:
    CGpuObject(CRenderDevice* device, bool defaultPool);
    CRenderDevice* m_device;

private:
    friend class CRenderDevice;
    bool m_defaultPool;
};

struct SVertexArray;

// A vertex or index buffer. Its bytes live in a CPU copy that locks write;
// the GL buffer is refreshed when it is next drawn from.
class CBuffer final : public CGpuObject
{
public:
    CBuffer(CDeviceKey, CRenderDevice* device, const SBufferDesc& desc);
    const SBufferDesc& GetDesc() const { return m_desc; }
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    const uint8_t* GetCopy() const { return m_copy.data(); }
    ~CBuffer() override;

private:
    friend class CRenderDevice;
    // The highest index among count indices from start, read from the copy.
    uint32_t HighestIndex(uint32_t start, uint32_t count, uint32_t indexSize);

    SBufferDesc m_desc;
    std::vector<uint8_t> m_copy;
    // Highest index per range drawn since the last write: a static index
    // buffer is scanned once per range, not on every draw.
    std::unordered_map<uint64_t, uint32_t> m_highestIndex;
    // No index in the buffer is higher (every index ever written counts):
    // a draw whose streams hold that many vertices needs no range scanned.
    uint32_t m_highestBound = 0;
    uint32_t m_name = 0;
    uint64_t m_serial;
    // Vertex arrays reading this buffer, by declaration, offset and stride.
    std::vector<std::unique_ptr<SVertexArray>> m_arrays;
    // What was written since the last upload: a buffer appended to between
    // draws sends the new bytes, not all of it again. A discarding lock
    // sends it whole (a fresh store, so no draw in flight is waited for).
    uint32_t m_dirtyFrom = 0;
    uint32_t m_dirtyTo = 0;
    uint32_t m_lockFrom = 0;
    uint32_t m_lockTo = 0;
    bool m_dirty = true;
    bool m_wholeDirty = true;
    bool m_locked = false;
};

class CSurface;

// A 2D or cube texture. Managed, system-memory and dynamic textures keep a
// CPU copy of every level that locks return; default-pool levels cannot be
// locked unless dynamic.
class CTexture final : public CGpuObject
{
public:
    CTexture(CDeviceKey, CRenderDevice* device, std::shared_ptr<STextureStorage> storage);
    bool IsCube() const;
    uint32_t GetLevelCount() const;
    HRESULT GetLevelDesc(uint32_t level, SSurfaceDesc& desc) const;
    HRESULT LockRect(uint32_t face, uint32_t level, void** bits, int32_t& pitch, uint32_t flags);
    HRESULT UnlockRect(uint32_t face, uint32_t level);
    const std::shared_ptr<STextureStorage>& GetStorage() const { return m_storage; }
    ~CTexture() override;

private:
    friend class CRenderDevice;
    std::shared_ptr<STextureStorage> m_storage;
};

// One level (and face) of a texture, a render target, a depth-stencil
// surface, the back buffer or a system-memory surface.
class CSurface final : public CGpuObject
{
public:
    CSurface(CDeviceKey, CRenderDevice* device, std::shared_ptr<STextureStorage> storage, uint32_t face,
             uint32_t level);
    const SSurfaceDesc& GetDesc() const { return m_desc; }
    HRESULT LockRect(void** bits, int32_t& pitch, uint32_t flags);
    HRESULT UnlockRect();
    const std::shared_ptr<STextureStorage>& GetStorage() const { return m_storage; }
    uint32_t GetFace() const { return m_face; }
    uint32_t GetLevel() const { return m_level; }
    ~CSurface() override;

private:
    friend class CRenderDevice;
    std::shared_ptr<STextureStorage> m_storage;
    SSurfaceDesc m_desc;
    uint32_t m_face;
    uint32_t m_level;
};

enum class EShaderStage : uint8_t
{
    Vertex,
    Pixel,
};

class CShader final : public CGpuObject
{
public:
    CShader(CDeviceKey, CRenderDevice* device, EShaderStage stage, uint32_t name, uint64_t serial);
    EShaderStage GetStage() const { return m_stage; }
    uint64_t GetSerial() const { return m_serial; }
    ~CShader() override;

private:
    friend class CRenderDevice;
    EShaderStage m_stage;
    uint32_t m_name;
    uint64_t m_serial;
};

class CVertexDeclaration final : public CGpuObject
{
public:
    CVertexDeclaration(CDeviceKey, CRenderDevice* device, std::vector<SVertexElement> elements);
    const std::vector<SVertexElement>& GetElements() const { return m_elements; }

private:
    friend class CRenderDevice;
    std::vector<SVertexElement> m_elements;
    uint64_t m_serial;
    int m_singleStream = -1; // the stream every element reads, or -1
};

class CQuery final : public CGpuObject
{
public:
    CQuery(CDeviceKey, CRenderDevice* device, uint32_t type);
    uint32_t GetType() const { return m_type; }
    // Occlusion queries take D3DISSUE_BEGIN and D3DISSUE_END around draws;
    // the others mark the end point only.
    HRESULT Issue(uint32_t flags);
    // S_OK when the GPU passed the issued point, S_FALSE while it has not.
    // An occlusion query's data is the u32 count of samples that passed.
    HRESULT GetData(void* data, uint32_t size, uint32_t flags);
    ~CQuery() override;

private:
    friend class CRenderDevice;
    uint32_t m_type;
    void* m_sync = nullptr;
    uint32_t m_occlusion = 0;
    bool m_occlusionActive = false;
    bool m_occlusionIssued = false;
};

// What the test record holds of a state, constant or draw call.
enum class EDeviceCall : uint8_t
{
    RenderState,
    SamplerState,
    VertexConstants,
    PixelConstants,
    Draw,
    DrawIndexed,
    Clear,
    Present,
};

// Running totals since the device was made; a frame's figures are the
// difference of two reads.
struct SDeviceCounters
{
    uint64_t draws = 0;
    uint64_t primitives = 0;
    // Calls that change a render or sampler state, a texture, a shader, a
    // stream, the declaration, the indices or a target (repeats not counted).
    uint64_t stateChanges = 0;
    uint64_t constantCalls = 0;
    // Buffers, texture levels and constant blocks sent to the driver.
    uint64_t bytesUploaded = 0;
};

// The draws issued under one tag (a string that outlives the device).
struct SDrawTagCount
{
    const char* tag;
    uint64_t draws;
};

struct SDeviceCall
{
    EDeviceCall call;
    uint32_t a = 0; // state, sampler, start register, primitive type
    uint32_t b = 0; // value, sampler state, count, primitive count
    uint32_t c = 0; // sampler state value, start index
};

class CRenderDevice
{
public:
    // Receives every diagnostic line of the device.
    using DiagnosticSink = void (*)(const char* line);

    // Null with the reason in error when no GL context of the needed level
    // can be made. The parameters' window is an SDL_Window* or null.
    static std::unique_ptr<CRenderDevice> Create(const SPresentParameters& parameters, DiagnosticSink sink,
                                                 std::string* error = nullptr);
    CRenderDevice(CDeviceKey, DiagnosticSink sink);
    ~CRenderDevice();
    CRenderDevice(const CRenderDevice&) = delete;
    CRenderDevice& operator=(const CRenderDevice&) = delete;

    // Identity and capabilities; scriptable so that tests reach the vendor
    // and capability branches.
    const SAdapterIdentifier& GetAdapterIdentifier() const { return m_identifier; }
    const SCaps& GetCaps() const { return m_caps; }
    bool CheckTextureFormat(uint32_t format) const;
    const std::string& GetGlVersion() const { return m_glVersion; }
    const std::string& GetGlRenderer() const { return m_glRenderer; }
    void ScriptVendorId(uint32_t vendorId) { m_identifier.vendorId = vendorId; }
    void ScriptCaps(const SCaps& caps) { m_caps = caps; }
    void ScriptFormatSupported(uint32_t format, bool supported);

    // Loss: after ScriptDeviceLost the device answers DEVICELOST (Present
    // too) and skips draws; after ScriptDeviceRestorable it answers
    // DEVICENOTRESET until a Reset succeeds. ScriptResetResult makes the next
    // Reset calls fail with that code (D3D_OK: succeed again).
    void ScriptDeviceLost();
    void ScriptDeviceRestorable();
    void ScriptResetResult(HRESULT result) { m_scriptedReset = result; }
    HRESULT TestCooperativeLevel() const;
    HRESULT Present();
    // Fails with INVALIDCALL while a default-pool object is alive.
    HRESULT Reset(const SPresentParameters& parameters);
    const SPresentParameters& GetPresentParameters() const { return m_parameters; }
    int GetDefaultPoolObjectCount() const { return m_liveDefaultPool; }

    // Gamma ramp: applied to the window where there is one, kept always.
    void SetGammaRamp(const SGammaRamp& ramp);
    const SGammaRamp& GetGammaRamp() const { return m_gamma; }

    // Creation. The out pointer is empty on failure.
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool, std::unique_ptr<CBuffer>& out);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                              std::unique_ptr<CBuffer>& out);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, std::unique_ptr<CTexture>& out);
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                              std::unique_ptr<CTexture>& out);
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample,
                               bool lockable, std::unique_ptr<CSurface>& out);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample,
                                      bool discard, std::unique_ptr<CSurface>& out);
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                        std::unique_ptr<CSurface>& out);
    HRESULT GetSurfaceLevel(const CTexture& texture, uint32_t face, uint32_t level,
                            std::unique_ptr<CSurface>& out);
    // A new handle on the back buffer.
    HRESULT GetBackBuffer(std::unique_ptr<CSurface>& out);
    // GLSL text (see above). On failure the compiler's log goes to log.
    HRESULT CreateVertexShader(const void* text, size_t length, std::unique_ptr<CShader>& out,
                               std::string* log = nullptr);
    HRESULT CreatePixelShader(const void* text, size_t length, std::unique_ptr<CShader>& out,
                              std::string* log = nullptr);
    // Elements up to kDeclEnd. Usages without an attribute location and
    // unknown types are refused.
    HRESULT CreateVertexDeclaration(const SVertexElement* elements, std::unique_ptr<CVertexDeclaration>& out);
    HRESULT CreateQuery(uint32_t type, std::unique_ptr<CQuery>& out);

    // Targets and viewport. Setting render target 0 resets the viewport to
    // its size.
    HRESULT SetRenderTarget(uint32_t index, CSurface* surface);
    CSurface* GetRenderTarget(uint32_t index) const;
    HRESULT SetDepthStencilSurface(CSurface* surface);
    CSurface* GetDepthStencilSurface() const { return m_depth; }
    HRESULT SetViewport(const SViewport& viewport);
    const SViewport& GetViewport() const { return m_viewport; }
    HRESULT SetScissorRect(const SRectI& rect);
    HRESULT Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil);

    // States keep their numbers; unknown ones are kept and have no effect.
    HRESULT SetRenderState(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const;
    HRESULT SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    uint32_t GetSamplerState(uint32_t sampler, uint32_t type) const;
    HRESULT SetTexture(uint32_t stage, CTexture* texture);
    CTexture* GetTexture(uint32_t stage) const { return stage < kSamplerCount ? m_textures[stage] : nullptr; }

    HRESULT SetStreamSource(uint32_t stream, CBuffer* buffer, uint32_t offset, uint32_t stride);
    HRESULT SetIndices(CBuffer* buffer);
    HRESULT SetVertexDeclaration(CVertexDeclaration* declaration);
    HRESULT SetVertexShader(CShader* shader);
    HRESULT SetPixelShader(CShader* shader);
    CShader* GetVertexShader() const { return m_vertexShader; }
    CShader* GetPixelShader() const { return m_pixelShader; }
    // Registers past the file are refused.
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    const float* GetVertexConstants() const { return m_vertexConstants; }
    const float* GetPixelConstants() const { return m_pixelConstants; }

    HRESULT BeginScene();
    HRESULT EndScene();
    // A draw with a missing or unlinked stage, or reading past its buffers,
    // is refused with a diagnostic.
    HRESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount);

    // Copies between render-target surfaces (and textures' levels), scaled.
    HRESULT StretchRect(const CSurface& source, const SRectI* sourceRect, const CSurface& dest,
                        const SRectI* destRect, uint32_t filter);
    // System-memory surface into a default-pool surface of the same size.
    HRESULT UpdateSurface(const CSurface& source, const CSurface& dest);

    // RGBA8 rows, top row first, of a colour surface (level and face).
    bool ReadSurface(const CSurface& surface, std::vector<uint8_t>& rgba);
    bool ReadBackBuffer(std::vector<uint8_t>& rgba);
    // The back buffer as it was at the last Present, kept only while a
    // capture file is set.
    void SetCaptureFile(std::string path) { m_captureFile = std::move(path); }
    bool SaveCapture() const;
    // The back buffer goes to this PNG file at the next Present (once).
    void CaptureNextPresent(std::string path) { m_nextCaptureFile = std::move(path); }

    // The test record of state, constant and draw calls.
    void SetRecording(bool on) { m_recording = on; }
    bool IsRecording() const { return m_recording; }
    // Off: everything up to the rasteriser still runs (validation, state,
    // uploads, the record and the counters), but draws, clears, copies
    // between targets and presents are not executed, so a frame costs what
    // its CPU side costs. Targets keep what they held.
    void SetRasterising(bool on) { m_rasterising = on; }
    bool IsRasterising() const { return m_rasterising; }
    const std::vector<SDeviceCall>& GetRecord() const { return m_record; }
    void ClearRecord() { m_record.clear(); }

    const SDeviceCounters& GetCounters() const { return m_counters; }
    // Draws count under the tag set last (null: untagged).
    void SetDrawTag(const char* tag) { m_drawTag = tag; }
    const char* GetDrawTag() const { return m_drawTag; }
    const std::vector<SDrawTagCount>& GetDrawsByTag() const { return m_drawsByTag; }

    bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }
    int GetProgramCount() const;

private:
    friend class CGpuObject;
    friend class CBuffer;
    friend class CTexture;
    friend class CSurface;
    friend class CShader;
    void Report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool Open(const SPresentParameters& parameters, std::string& error);
    bool CheckThread(const char* call) const;
    bool CreateBackBuffer();
    HRESULT CreateShader(EShaderStage stage, const void* text, size_t length, std::unique_ptr<CShader>& out,
                         std::string* log);
    HRESULT MakeTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                        uint32_t pool, bool cube, uint32_t multisample,
                        std::shared_ptr<STextureStorage>& out);
    void Record(EDeviceCall call, uint32_t a, uint32_t b, uint32_t c = 0);
    void CountDraw(uint32_t primitives);
    void CountChange(bool changed) { m_counters.stateChanges += changed ? 1 : 0; }
    void ObjectCreated(CGpuObject& object);
    void ObjectDestroyed(CGpuObject& object);
    void ShaderDestroyed(uint64_t serial);
    bool PrepareDraw(const char* call);
    bool BindAttributes(uint32_t vertexEnd);
    bool BindFramebuffer();
    bool AttachTargets();
    void ApplyStates();
    void ApplySamplers();
    void UploadConstants();
    void WriteConstants(int block, float* registers, uint32_t start, const float* data, uint32_t count);
    void MarkConstantsDirty(int block, uint32_t start, uint32_t count);
    void UploadBuffer(CBuffer& buffer);
    void UploadTexture(STextureStorage& storage);
    void BindScratchTexture(const STextureStorage* storage);
    bool StreamCovers(uint32_t vertexEnd) const;
    // How many vertices every element of the declaration finds in its stream.
    uint32_t StreamVertices();

    DiagnosticSink m_sink;
    std::unique_ptr<SDeviceGl> m_gl;
    std::thread::id m_owner;
    SPresentParameters m_parameters;
    SAdapterIdentifier m_identifier;
    SCaps m_caps;
    std::string m_glVersion;
    std::string m_glRenderer;
    std::vector<uint32_t> m_unsupportedFormats;
    HRESULT m_cooperative = D3D_OK;
    HRESULT m_scriptedReset = D3D_OK;
    SGammaRamp m_gamma;
    int m_liveDefaultPool = 0;
    std::vector<CGpuObject*> m_objects;

    std::shared_ptr<STextureStorage> m_backBuffer;
    CSurface* m_targets[kRenderTargetCount] = {};
    CSurface* m_depth = nullptr;
    std::unique_ptr<CSurface> m_backBufferSurface; // the default render target
    SViewport m_viewport;
    SRectI m_scissor;
    uint32_t m_renderStates[kRenderStateCount] = {};
    uint32_t m_samplerStates[kSamplerCount][kSamplerStateCount] = {};
    CTexture* m_textures[kSamplerCount] = {};
    struct SStream
    {
        CBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
    } m_streams[kStreamCount];
    CBuffer* m_indices = nullptr;
    CVertexDeclaration* m_declaration = nullptr;
    // The streams or the declaration changed since the attributes were set
    // and their vertex count taken.
    bool m_attributesDirty = true;
    bool m_streamVerticesDirty = true;
    uint32_t m_streamVertices = 0;
    CShader* m_vertexShader = nullptr;
    CShader* m_pixelShader = nullptr;
    float m_vertexConstants[kVertexConstantCount * 4] = {};
    float m_pixelConstants[kPixelConstantCount * 4] = {};
    int32_t m_vertexBools[kBoolConstantCount * 4] = {};
    int32_t m_pixelBools[kBoolConstantCount * 4] = {};
    bool m_statesDirty = true;
    static constexpr uint32_t kAllSamplersDirty = (1u << kSamplerCount) - 1;
    // One bit per sampler whose states changed since they were last applied.
    uint32_t m_samplersDirty = kAllSamplersDirty;
    // One bit per stage whose texture may differ from what its unit holds.
    uint32_t m_texturesDirty = kAllSamplersDirty;
    // Texture copies unlocked, and the count the last draw saw.
    uint64_t m_textureWrites = 0;
    uint64_t m_textureWritesSeen = 0;
    // Buffer copies unlocked, as for textures: a draw with the streams of the
    // one before looks at their buffers only after a write.
    uint64_t m_bufferWrites = 0;
    uint64_t m_bufferWritesSeen = 0;
    bool m_targetsDirty = true;
    bool m_viewportDirty = true;
    bool m_constantsDirty[5] = {true, true, true, true, true};
    // The registers of the float blocks written since their last upload:
    // only those go up, not the whole file.
    uint32_t m_constantsDirtyFrom[2] = {0, 0};
    uint32_t m_constantsDirtyTo[2] = {kVertexConstantCount, kPixelConstantCount};
    uint64_t m_nextShaderSerial = 1;
    bool m_inScene = false;

    std::string m_captureFile;
    std::string m_nextCaptureFile;
    std::vector<uint8_t> m_presented;
    uint32_t m_presentedWidth = 0;
    uint32_t m_presentedHeight = 0;
    bool m_recording = false;
    bool m_rasterising = true;
    std::vector<SDeviceCall> m_record;
    SDeviceCounters m_counters;
    const char* m_drawTag = nullptr;
    std::vector<SDrawTagCount> m_drawsByTag;
};

// PNG and BMP files of RGBA8 rows, top row first.
bool WriteImagePng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height);
bool WriteImageBmp(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height);
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);
// Any image file FreeImage reads, from memory, as B, G, R, A bytes (the
// A8R8G8B8 memory order), top row first. False when it cannot be decoded.
bool DecodeImageBgra(const void* data, size_t size, std::vector<uint8_t>& bgra, uint32_t& width,
                     uint32_t& height);
} // namespace NPlatform
