/*
 * Implements a Direct3D 9 style device on an OpenGL 3.3 core context, opened through SDL for a
 * window or through surfaceless EGL without one. Setters record state and mark it dirty; a draw
 * goes through PrepareDraw and BindAttributes, which find or link the program, attach the targets
 * and send the driver what differs from the values remembered in SDeviceGl. Locks write CPU
 * copies, which are uploaded when a draw next uses them. Code that calls GL directly must keep the
 * remembered values right or mark them unknown. Objects report their creation and destruction to
 * the device, so that it drops its pointers to them.
 */
#include "platform/Render/RenderDevice.h"

#include "platform/Render/RenderFormats.h"

// Has to come before the GL headers, which declare the function prototypes only when it is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/Render/ShaderPrelude.inc"

namespace NPlatform
{
// GL storage behind textures and surfaces; shared by a texture and the
// surfaces taken from its levels.
struct STextureStorage
{
    STextureStorage() = default;
    // A copy would be a second owner of the same GL name, and the first one destroyed would delete
    // the texture under the other.
    STextureStorage(const STextureStorage&) = delete;
    STextureStorage& operator=(const STextureStorage&) = delete;
    // Runs when the last texture or surface sharing the storage lets go of it. The GL context has
    // to be current at that moment.
    ~STextureStorage()
    {
        if (name)
            glDeleteTextures(1, &name);
    }

    // Each level halves the size, but not below 1: level 5 of a 256 by 4 texture is 8 by 1.
    uint32_t LevelWidth(uint32_t level) const { return std::max(1u, width >> level); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(1u, height >> level); }
    uint32_t Faces() const { return cube ? 6u : 1u; }
    // Index into copies and dirty, all levels of one face together: with 9 levels, face 2 and
    // level 3 give 2 * 9 + 3 = 21.
    size_t Slot(uint32_t face, uint32_t level) const { return size_t(face) * levels + level; }
    // Without a copy the storage cannot be locked; the LockRect and UnlockRect methods refuse it.
    bool HasCopy() const { return !copies.empty(); }

    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    // Never reused, unlike GL names: a texture unit's cache cannot mistake a
    // new texture for a deleted one that had its name.
    uint64_t serial = 0;
    SFormatInfo info;
    uint32_t format = 0;
    uint32_t usage = 0;
    uint32_t pool = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    // 0 for single-sampled storage. MakeTexture turns a request for 1 sample into 0 too, so
    // non-zero means a multisampled texture.
    uint32_t samples = 0;
    bool cube = false;
    std::vector<std::vector<uint8_t>> copies; // per face and level
    // One flag per entry of copies, set by UnlockRect and cleared by UploadTexture.
    std::vector<uint8_t> dirty;
    // True while some entry of dirty is set, so a draw can pass over an unchanged texture without
    // going through its faces and levels.
    bool anyDirty = false;
};

// A vertex and a pixel shader linked together. While both fields hold their defaults the pair has
// not been tried yet; failed keeps PrepareDraw from linking a bad pair again at each draw.
struct SProgram
{
    GLuint name = 0;
    bool failed = false;
};

// One attribute location of the vertex array as last specified.
struct SAttributeBinding
{
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalised = GL_FALSE;
    GLsizei stride = 0;
    uintptr_t offset = 0;
    bool enabled = false;

    // Leaves enabled out of the comparison: a location that was only disabled keeps its pointer in
    // the vertex array, so BindAttributes can enable it again without specifying it.
    bool SamePointer(const SAttributeBinding& other) const
    {
        return buffer == other.buffer && size == other.size && type == other.type &&
               normalised == other.normalised && stride == other.stride && offset == other.offset;
    }
};
// AttributeLocationOf gives 15 at most: eight texture coordinates that start at location 8.
constexpr GLuint kAttributeLocations = 16;

// A vertex array per buffer, declaration, offset and stride, kept with the
// buffer: a draw with streams drawn with before binds their array, where
// specifying every attribute again costs a driver call each. Declarations
// reading several streams use the device's own array, specified call by call.
struct SVertexArray
{
    GLuint name = 0;
    uint64_t declaration = 0; // serial
    uint32_t offset = 0;
    uint32_t stride = 0;
    // The index buffer bound in it, by serial (element bindings belong to
    // the array; names come back, serials do not).
    uint64_t elementSerial = 0;
};
// A buffer drawn at more offsets than this gives up its oldest array.
constexpr size_t kMostArraysPerBuffer = 8;
// Buffers and vertex declarations take their serials from this one sequence. It starts at 1, so 0
// can stand for no object, as in the elementSerial fields.
std::atomic<uint64_t> g_nextObjectSerial{1};

// Holds the GL objects the device owns, and a shadow of the bindings and states the driver has.
// The helpers compare with the shadow and skip calls that would change nothing. A direct GL call
// for something shadowed here must therefore update the shadow too, or a later bind may be skipped
// wrongly.
struct SDeviceGl
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;
    GLuint vertexArray = 0;
    GLuint framebuffer = 0;
    GLuint readFramebuffer = 0;
    GLuint uniformBuffers[5] = {};
    GLuint samplers[kSamplerCount] = {};
    // The key has the vertex shader's serial in the high 32 bits and the pixel shader's in the low
    // 32.
    std::unordered_map<uint64_t, SProgram> programs;
    // The pair drawn with last: most draws repeat it. Cleared with its entry.
    uint64_t lastProgramKey = 0;
    // Points into programs. An unordered_map keeps its elements in place when it grows, so this
    // goes stale only when the entry is erased.
    SProgram* lastProgram = nullptr;
    GLuint currentProgram = 0;
    // What the device's own vertex array holds: a draw with the streams of
    // the one before makes no calls, where the driver's cost per call is high.
    SAttributeBinding attributes[kAttributeLocations];
    // The array bound (null: the device's own), and the index buffers bound
    // in it and in the device's own.
    SVertexArray* boundArray = nullptr;
    // Describes the array bound now. While another array is bound, the value of the device's own
    // one waits in ownElementSerial.
    uint64_t elementSerial = 0;
    uint64_t ownElementSerial = 0;
    // What each texture unit holds (storage serial, 0: nothing) and which
    // unit is active; every bind goes through BindTextureUnit.
    struct STextureUnit
    {
        uint64_t serial = 0;
        GLenum target = GL_TEXTURE_2D;
    } units[kSamplerCount];
    // Matches no unit, so the first SelectUnit reaches the driver.
    int activeUnit = -1;
    // The draw framebuffer is bound for reading and drawing; copies and
    // presents bind others and clear this.
    bool framebufferBound = false;
    // The buffer names last bound through BindBuffer, one for each target it knows. Element
    // buffers are tracked by elementSerial instead.
    GLuint arrayBuffer = 0;
    GLuint uniformBuffer = 0;
    GLuint copyWriteBuffer = 0;
    GLuint copyReadBuffer = 0;
    // The sampler states each GL sampler object was last given.
    uint32_t appliedSamplerStates[kSamplerCount][kSamplerStateCount] = {};
    // False until ApplySamplers has been through the sampler once; until then the zeros in
    // appliedSamplerStates say nothing about the driver and are not compared.
    bool samplerApplied[kSamplerCount] = {};
    // The render states and scissor the driver holds, as the sampler states
    // above: a draw after one state changed sets that one. Calls that set
    // driver state themselves (clears, copies, the present) forget them.
    uint32_t appliedStates[kRenderStateCount] = {};
    SRectI appliedScissor;
    bool statesApplied = false;
    // What the draw framebuffer holds, by storage serial, face and level:
    // a pass that changes one target attaches that one. Copies attach their
    // own and forget these.
    struct SAttachment
    {
        uint64_t serial = 0;
        uint32_t face = 0;
        uint32_t level = 0;
        bool operator==(const SAttachment&) const = default;
    } attached[kRenderTargetCount + 1];
    bool attachmentsKnown = false;
    // Starts at 1 because serial 0 means nothing bound in units and nothing attached in attached.
    uint64_t nextTextureSerial = 1;

    void SelectUnit(int unit)
    {
        if (activeUnit == unit)
            return;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        activeUnit = unit;
    }
    // One target at most is bound on a unit, as a stage holds one texture.
    void BindTextureUnit(int unit, const STextureStorage* storage)
    {
        STextureUnit& bound = units[unit];
        const uint64_t serial = storage ? storage->serial : 0;
        // This return leaves the active unit as it was. A caller that goes on to change the bound
        // texture has to call SelectUnit as well, as BindScratchTexture does.
        if (bound.serial == serial)
            return;
        SelectUnit(unit);
        // A cube map and a 2D texture occupy different targets of one unit, so the old target is
        // emptied when the new texture uses another one, or when there is no new texture.
        if (bound.serial && (!storage || bound.target != storage->target))
            glBindTexture(bound.target, 0);
        if (storage)
            glBindTexture(storage->target, storage->name);
        bound.serial = serial;
        bound.target = storage ? storage->target : GL_TEXTURE_2D;
    }
    // Null stands for the device's own array. The index buffer binding is part of a vertex array,
    // so the current serial is saved with the array being left and the one stored with the array
    // being entered takes its place.
    void BindVertexArray(SVertexArray* array)
    {
        if (boundArray == array)
            return;
        (boundArray ? boundArray->elementSerial : ownElementSerial) = elementSerial;
        glBindVertexArray(array ? array->name : vertexArray);
        boundArray = array;
        elementSerial = array ? array->elementSerial : ownElementSerial;
    }
    void DeleteVertexArray(SVertexArray& array)
    {
        // Moves to the device's own array first. GL falls back to array 0 when the bound one is
        // deleted, and boundArray would be left pointing at a destroyed object.
        if (boundArray == &array)
            BindVertexArray(nullptr);
        glDeleteVertexArrays(1, &array.name);
    }
    // Binds into whichever vertex array is bound now, so BindVertexArray has to come first.
    void BindIndexBuffer(uint64_t serial, GLuint name)
    {
        if (elementSerial == serial)
            return;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
        elementSerial = serial;
    }
    void BindBuffer(GLenum target, GLuint name)
    {
        // A target that is not listed ends up in the uniform buffer's slot, so only
        // GL_UNIFORM_BUFFER may take that last branch.
        GLuint& bound = target == GL_ARRAY_BUFFER           ? arrayBuffer
                        : target == GL_COPY_WRITE_BUFFER    ? copyWriteBuffer
                        : target == GL_COPY_READ_BUFFER     ? copyReadBuffer
                                                            : uniformBuffer;
        if (bound == name)
            return;
        glBindBuffer(target, name);
        bound = name;
    }
};

namespace
{
// The same order is used by uniformBuffers, kBlockNames, the binding points set in Open and the
// dirty flags. A new block has to take the same place in each of them.
enum EUniformBlock : int
{
    kVertexConstantBlock,
    kPixelConstantBlock,
    kVertexBoolBlock,
    kPixelBoolBlock,
    kDeviceStateBlock,
};
// Indexed by block, for the four register blocks only; UploadConstants writes the device state
// block through GL_UNIFORM_BUFFER by name.
const GLenum kBlockUploadTargets[4] = {GL_COPY_WRITE_BUFFER, GL_UNIFORM_BUFFER, GL_COPY_READ_BUFFER,
                                      GL_UNIFORM_BUFFER};
const char* const kBlockNames[5] = {"VertexConstants", "PixelConstants", "VertexBools", "PixelBools",
                                    "DeviceState"};

// Each member is four 4-byte values, so each starts on a 16-byte boundary. UploadConstants fills
// the first two values of pixelOffset and alphaTest and the first of alphaRef, and leaves the
// others 0.
struct SDeviceStateBlock
{
    float pixelOffset[4];
    int32_t alphaTest[4];
    float alphaRef[4];
};

// States are 32-bit integers, and one that means a fraction carries the bits of a float. They are
// reinterpreted, not converted: 0x3F800000 is 1.0.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// D3DCMP_ALWAYS goes through the default, and so does any value that is not a comparison, such as
// 0.
GLenum CompareOf(uint32_t function)
{
    switch (function)
    {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// D3DBLEND_ONE and unlisted values share the default. The two constant factors refer to the colour
// that ApplyStates sets from D3DRS_BLENDFACTOR.
GLenum BlendOf(uint32_t blend)
{
    switch (blend)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// D3DBLENDOP_ADD and unlisted values share the default.
GLenum BlendOpOf(uint32_t op)
{
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The names cross over: Direct3D's INCR wraps round and INCRSAT stops at the limit, while GL_INCR
// stops at the limit and GL_INCR_WRAP wraps round.
GLenum StencilOpOf(uint32_t op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// D3DTADDRESS_WRAP and unlisted values repeat the texture. MIRRORONCE mirrors once about 0 and
// clamps beyond that.
GLenum AddressOf(uint32_t address)
{
    switch (address)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// Relies on the order of the D3DTEXF values: none and point come before linear, anisotropic after
// it. Anisotropic filtering therefore counts as linear here.
bool IsLinear(uint32_t filter) { return filter >= D3DTEXF_LINEAR; }

// GL puts the filter within a level and the choice between levels into one value. Linear without a
// mip filter gives GL_LINEAR, which reads the base level alone, and linear with point mips gives
// GL_LINEAR_MIPMAP_NEAREST.
GLenum MinFilterOf(uint32_t minFilter, uint32_t mipFilter)
{
    const bool linear = IsLinear(minFilter);
    if (mipFilter == D3DTEXF_NONE)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == D3DTEXF_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// The draws ask VertexCountOf first, which gives 0 for an unknown type and so has the draw
// refused. The default therefore serves triangle lists.
GLenum PrimitiveOf(uint32_t type)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Vertices a primitive count needs; 0 for an unknown type.
uint32_t VertexCountOf(uint32_t type, uint32_t primitives)
{
    // Without this test a strip of no triangles would still claim 2 vertices and a line strip 1,
    // and the draws would not be refused.
    if (primitives == 0)
        return 0;
    switch (type)
    {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    // Each triangle after the first adds one vertex: 10 triangles need 12 vertices here, where a
    // list needs 30.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

// The arguments glVertexAttribPointer takes for one declaration type, and the bytes an element of
// it fills. A size of 0 bytes marks a type that AttributeFormatOf does not know.
struct SAttributeFormat
{
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalised = GL_FALSE;
    uint32_t bytes = 0;
};

SAttributeFormat AttributeFormatOf(uint8_t type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        return {1, GL_FLOAT, GL_FALSE, 4};
    case D3DDECLTYPE_FLOAT2:
        return {2, GL_FLOAT, GL_FALSE, 8};
    case D3DDECLTYPE_FLOAT3:
        return {3, GL_FLOAT, GL_FALSE, 12};
    case D3DDECLTYPE_FLOAT4:
        return {4, GL_FLOAT, GL_FALSE, 16};
    // GL_BGRA in place of a component count makes GL reorder the bytes, so the shader receives red
    // first although blue comes first in memory. GL accepts it only with normalised data.
    case D3DDECLTYPE_D3DCOLOR:
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    // Not normalised, so the shader sees 0 to 255; UBYTE4N below gives 0 to 1 for the same bytes.
    case D3DDECLTYPE_UBYTE4:
        return {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
    case D3DDECLTYPE_SHORT2:
        return {2, GL_SHORT, GL_FALSE, 4};
    case D3DDECLTYPE_SHORT4:
        return {4, GL_SHORT, GL_FALSE, 8};
    case D3DDECLTYPE_UBYTE4N:
        return {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    case D3DDECLTYPE_SHORT2N:
        return {2, GL_SHORT, GL_TRUE, 4};
    case D3DDECLTYPE_SHORT4N:
        return {4, GL_SHORT, GL_TRUE, 8};
    // GL takes this packed type only as four components, though the Direct3D type has three and
    // leaves the top 2 bits unused.
    case D3DDECLTYPE_DEC3N:
        return {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4};
    case D3DDECLTYPE_FLOAT16_2:
        return {2, GL_HALF_FLOAT, GL_FALSE, 4};
    case D3DDECLTYPE_FLOAT16_4:
        return {4, GL_HALF_FLOAT, GL_FALSE, 8};
    default:
        return {};
    }
}

// The attribute location of a declaration usage (see the prelude), -1 when
// the usage has none.
int AttributeLocationOf(uint8_t usage, uint8_t index)
{
    switch (usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        // Plain and already transformed positions share location 0.
        return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT:
        return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_BLENDINDICES:
        return index == 0 ? 2 : -1;
    case D3DDECLUSAGE_NORMAL:
        return index == 0 ? 3 : -1;
    case D3DDECLUSAGE_TANGENT:
        return index == 0 ? 4 : -1;
    case D3DDECLUSAGE_BINORMAL:
        return index == 0 ? 5 : -1;
    case D3DDECLUSAGE_COLOR:
        // Colours 0 and 1 take locations 6 and 7.
        return index < 2 ? 6 + index : -1;
    case D3DDECLUSAGE_TEXCOORD:
        // Texture coordinates 0 to 7 take locations 8 to 15, so index 3 goes to 11.
        return index < 8 ? 8 + index : -1;
    default:
        return -1;
    }
}

// Counts the halvings of the longer side down to 1: 256 by 64 gives 9 levels, the last of them 1
// by 1, and a 1 by 1 texture has 1.
uint32_t FullMipCount(uint32_t width, uint32_t height)
{
    uint32_t count = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        ++count;
    return count;
}

// A core profile offers the extensions only one at a time, by index, and not as a single string.
// The context has to be current.
bool HasExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0)
            return true;
    return false;
}

// Used for a new device and again by Reset, so both start from the same values for the states
// listed.
void SetDefaultStates(uint32_t* states)
{
    states[D3DRS_ZENABLE] = 0;
    states[D3DRS_FILLMODE] = D3DFILL_SOLID;
    states[D3DRS_ZWRITEENABLE] = 1;
    states[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    states[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    states[D3DRS_CULLMODE] = D3DCULL_CCW;
    states[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    states[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    states[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    states[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    states[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    states[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    states[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    states[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    states[D3DRS_LIGHTING] = 1;
    // The state carries the bits of a float, not the number 1.
    states[D3DRS_POINTSIZE] = std::bit_cast<uint32_t>(1.0f);
    states[D3DRS_COLORWRITEENABLE] = 0xF;
    states[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    states[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    states[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    states[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    states[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
}

void SetDefaultSamplerStates(uint32_t* states)
{
    states[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    states[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    states[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    states[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    states[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    states[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    states[D3DSAMP_MAXANISOTROPY] = 1;
}

// Splits a colour packed as alpha, red, green, blue from the top byte down: 0x80FF4000 gives red
// 1.0, green 0.251, blue 0 and alpha 0.502.
void ColourOf(uint32_t argb, float* rgba)
{
    rgba[0] = float((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = float((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = float(argb & 0xFF) / 255.0f;
    rgba[3] = float(argb >> 24) / 255.0f;
}

// The six cube face targets are consecutive numbers in the order +X, -X, +Y, -Y, +Z, -Z, so face 2
// gives the positive Y target. Other textures have one face and use their own target, multisampled
// ones included.
GLenum FaceTarget(const STextureStorage& storage, uint32_t face)
{
    return storage.cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : storage.target;
}

// A null surface empties the attachment point. The framebuffer meant has to be bound to the given
// target already.
void AttachSurface(GLenum framebuffer, GLenum attachment, const CSurface* surface)
{
    if (!surface)
    {
        glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, 0, 0);
        return;
    }
    const STextureStorage& storage = *surface->GetStorage();
    glFramebufferTexture2D(framebuffer, attachment, FaceTarget(storage, surface->GetFace()), storage.name,
                           GLint(surface->GetLevel()));
}

// With a stencil part, one texture has to serve both depth and stencil. A depth-only format
// attached as stencil too would leave the framebuffer incomplete.
GLenum DepthAttachmentOf(const CSurface& surface)
{
    return surface.GetStorage()->info.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// Binds a surface alone to the read framebuffer.
void BindRead(SDeviceGl& gl, GLuint framebuffer, const CSurface& surface)
{
    // This framebuffer takes the place of the device's own one for reading, so BindFramebuffer has
    // to bind that again before the next draw.
    gl.framebufferBound = false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // Colour and depth are both emptied first; otherwise a colour surface from an earlier read
    // would stay attached beside a depth surface, or the other way round.
    AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (surface.GetStorage()->info.depth)
        AttachSurface(GL_READ_FRAMEBUFFER, DepthAttachmentOf(surface), &surface);
    else
        AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &surface);
}

// RGBA8 rows from the storage's CPU copy of one level.
bool CopyToRgba(const STextureStorage& storage, uint32_t face, uint32_t level, std::vector<uint8_t>& rgba)
{
    // Only the two 32-bit formats below are converted; for any other the caller gets false and
    // rgba is not touched.
    if (storage.format != D3DFMT_A8R8G8B8 && storage.format != D3DFMT_X8R8G8B8)
        return false;
    const std::vector<uint8_t>& copy = storage.copies[storage.Slot(face, level)];
    rgba.resize(copy.size());
    for (size_t i = 0; i + 3 < copy.size(); i += 4)
    {
        // In memory these formats are blue, green, red, alpha, so red and blue change places.
        rgba[i] = copy[i + 2];
        rgba[i + 1] = copy[i + 1];
        rgba[i + 2] = copy[i];
        // The fourth byte of the X format carries no alpha, so the pixel is given as opaque.
        rgba[i + 3] = storage.format == D3DFMT_X8R8G8B8 ? 0xFF : copy[i + 3];
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------- objects

CGpuObject::CGpuObject(CRenderDevice* device, bool defaultPool) : m_device(device), m_defaultPool(defaultPool)
{
    // A null device makes an object that is not tracked. Tracked default-pool objects are also
    // counted, because Reset refuses to run while one is alive.
    if (m_device)
        m_device->ObjectCreated(*this);
}

CGpuObject::~CGpuObject()
{
    // The derived part is already destroyed here, so ObjectDestroyed may use only the base fields
    // and the address. An object that outlives the device has a null m_device by then and skips
    // the call.
    if (m_device)
        m_device->ObjectDestroyed(*this);
}

// The CPU copy has its full size and is zeroed from the start. The GL name has no storage yet;
// that comes with the glBufferData call in UploadBuffer.
CBuffer::CBuffer(CDeviceKey, CRenderDevice* device, const SBufferDesc& desc)
    : CGpuObject(device, desc.pool == D3DPOOL_DEFAULT), m_desc(desc), m_copy(desc.size, 0),
      m_serial(g_nextObjectSerial++)
{
    glGenBuffers(1, &m_name);
}

CBuffer::~CBuffer()
{
    // Once the device is destroyed m_device is null, and the GL names have gone with its context.
    if (m_name && m_device)
    {
        // The name may be handed out again: no attribute may look as if it still read this buffer.
        SDeviceGl& gl = *m_device->m_gl;
        for (SAttributeBinding& bound : gl.attributes)
            if (bound.buffer == m_name)
                bound.buffer = 0;
        // GL unbinds a deleted buffer. If the shadow kept the name, a new buffer given the same
        // name would seem bound already.
        if (gl.arrayBuffer == m_name)
            gl.arrayBuffer = 0;
        // The attributes of these arrays read this buffer alone, so the arrays end with it. An
        // index binding needs no such care, as it is compared by serial.
        for (const std::unique_ptr<SVertexArray>& array : m_arrays)
            gl.DeleteVertexArray(*array);
        glDeleteBuffers(1, &m_name);
    }
}

// Hands out a pointer into the CPU copy and sends nothing to GL. One lock can be open at a time,
// and size 0 means everything from offset to the end.
HRESULT CBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (!data || m_locked || offset > m_desc.size)
        return D3DERR_INVALIDCALL;
    if (size == 0)
        size = m_desc.size - offset;
    // Written as a subtraction, which cannot wrap since offset was checked above. In a buffer of
    // 100 bytes, offset 60 with size 50 fails because only 40 are left.
    if (size > m_desc.size - offset)
        return D3DERR_INVALIDCALL;
    *data = m_copy.data() + offset;
    m_locked = true;
    m_lockFrom = offset;
    m_lockTo = offset + size;
    // Makes the next upload replace the whole buffer, which lets the driver hand out new memory
    // instead of waiting for draws that still read the old. The CPU copy keeps its bytes, so a
    // part not written again is uploaded with its former contents.
    if (flags & D3DLOCK_DISCARD)
        m_wholeDirty = true;
    return D3D_OK;
}

HRESULT CBuffer::Unlock()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    // Locks made between two uploads grow into one range: bytes 0 to 64 and then 256 to 320 go up
    // as 0 to 320. The bytes between are sent too, with the values they already have.
    m_dirtyFrom = m_dirty ? std::min(m_dirtyFrom, m_lockFrom) : m_lockFrom;
    m_dirtyTo = m_dirty ? std::max(m_dirtyTo, m_lockTo) : m_lockTo;
    m_dirty = true;
    // One count for all buffers of the device. BindAttributes compares it with the count it saw
    // last to learn whether its streams need a look.
    if (m_device)
        ++m_device->m_bufferWrites;
    // The remembered answers belong to the old contents. This has to come before the HighestIndex
    // call below, which stores an answer for the new ones.
    m_highestIndex.clear();
    if (m_desc.format != D3DFMT_UNKNOWN)
    {
        const uint32_t indexSize = m_desc.format == D3DFMT_INDEX32 ? 4 : 2;
        // Rounds outward to whole indices: with 2-byte indices, a lock from byte 3 up to byte 7
        // touches indices 1 to 3.
        const uint32_t first = m_lockFrom / indexSize;
        const uint32_t end = std::min<uint32_t>((m_lockTo + indexSize - 1) / indexSize,
                                                uint32_t(m_copy.size() / indexSize));
        // The bound only rises, also when a high index is overwritten by a lower one. It therefore
        // stays at or above the indices written through locks, and DrawIndexedPrimitive can test
        // it first and scan a range only when it is too high.
        if (end > first)
            m_highestBound = std::max(m_highestBound, HighestIndex(first, end - first, indexSize));
    }
    return D3D_OK;
}

// Scans the CPU copy and remembers the answer by range, so a range drawn again is not read again
// until the next Unlock. The caller has to make sure that the range lies inside the buffer. An
// empty range gives 0.
uint32_t CBuffer::HighestIndex(uint32_t start, uint32_t count, uint32_t indexSize)
{
    // Enough for every range a frame draws; a buffer drawn in ever new
    // ranges starts over rather than growing.
    constexpr size_t kMaxRanges = 4096;
    // Start and count each fill 32 bits, so two different ranges cannot share a key: start 6 and
    // count 36 give 0x0000000600000024.
    const uint64_t key = uint64_t(start) << 32 | count;
    if (const auto found = m_highestIndex.find(key); found != m_highestIndex.end())
        return found->second;
    uint32_t highest = 0;
    const uint8_t* bytes = m_copy.data() + size_t(start) * indexSize;
    if (indexSize == 4)
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t index = 0;
            // Copied out byte by byte, so the code does not depend on the alignment of the bytes.
            std::memcpy(&index, bytes + size_t(i) * 4, 4);
            highest = std::max(highest, index);
        }
    else
        for (uint32_t i = 0; i < count; ++i)
        {
            uint16_t index = 0;
            std::memcpy(&index, bytes + size_t(i) * 2, 2);
            highest = std::max<uint32_t>(highest, index);
        }
    if (m_highestIndex.size() >= kMaxRanges)
        m_highestIndex.clear();
    m_highestIndex.emplace(key, highest);
    return highest;
}

CTexture::CTexture(CDeviceKey, CRenderDevice* device, std::shared_ptr<STextureStorage> storage)
    : CGpuObject(device, storage->pool == D3DPOOL_DEFAULT), m_storage(std::move(storage))
{
}

CTexture::~CTexture() = default;

bool CTexture::IsCube() const { return m_storage->cube; }
uint32_t CTexture::GetLevelCount() const { return m_storage->levels; }

HRESULT CTexture::GetLevelDesc(uint32_t level, SSurfaceDesc& desc) const
{
    if (level >= m_storage->levels)
        return D3DERR_INVALIDCALL;
    desc.format = m_storage->format;
    desc.usage = m_storage->usage;
    desc.pool = m_storage->pool;
    desc.multisample = m_storage->samples;
    desc.multisampleQuality = 0;
    // The size is that of the level asked for: level 2 of a 256 by 64 texture reports 64 by 16.
    desc.width = m_storage->LevelWidth(level);
    desc.height = m_storage->LevelHeight(level);
    return D3D_OK;
}

// Gives access to a whole level of the CPU copy. No lock is remembered, so what counts is the call
// to UnlockRect afterwards: without it the new texels are not uploaded.
HRESULT CTexture::LockRect(uint32_t face, uint32_t level, void** bits, int32_t& pitch, uint32_t flags)
{
    (void)flags;
    STextureStorage& storage = *m_storage;
    if (!bits || !storage.HasCopy() || level >= storage.levels || face >= storage.Faces())
        return D3DERR_INVALIDCALL;
    *bits = storage.copies[storage.Slot(face, level)].data();
    pitch = int32_t(FormatPitch(storage.info, storage.LevelWidth(level)));
    return D3D_OK;
}

HRESULT CTexture::UnlockRect(uint32_t face, uint32_t level)
{
    STextureStorage& storage = *m_storage;
    if (!storage.HasCopy() || level >= storage.levels || face >= storage.Faces())
        return D3DERR_INVALIDCALL;
    // The whole level goes up again, however little of it was written.
    storage.dirty[storage.Slot(face, level)] = 1;
    storage.anyDirty = true;
    // The texture does not know which stages it is set on, so this count has the next PrepareDraw
    // look at all of them.
    if (m_device)
        ++m_device->m_textureWrites;
    return D3D_OK;
}

// Shares ownership of the storage and keeps no pointer to a texture, so the surface stays usable
// after the texture it was taken from is destroyed.
CSurface::CSurface(CDeviceKey, CRenderDevice* device, std::shared_ptr<STextureStorage> storage, uint32_t face,
                   uint32_t level)
    : CGpuObject(device, storage->pool == D3DPOOL_DEFAULT), m_storage(std::move(storage)), m_face(face),
      m_level(level)
{
    m_desc.format = m_storage->format;
    m_desc.usage = m_storage->usage;
    m_desc.pool = m_storage->pool;
    m_desc.multisample = m_storage->samples;
    m_desc.width = m_storage->LevelWidth(level);
    m_desc.height = m_storage->LevelHeight(level);
}

CSurface::~CSurface() = default;

HRESULT CSurface::LockRect(void** bits, int32_t& pitch, uint32_t flags)
{
    (void)flags;
    STextureStorage& storage = *m_storage;
    if (!bits || !storage.HasCopy())
        return D3DERR_INVALIDCALL;
    *bits = storage.copies[storage.Slot(m_face, m_level)].data();
    pitch = int32_t(FormatPitch(storage.info, m_desc.width));
    return D3D_OK;
}

// Sets the same flag as the texture's UnlockRect does, so texels written through a surface also
// reach the texture that shares the storage.
HRESULT CSurface::UnlockRect()
{
    STextureStorage& storage = *m_storage;
    if (!storage.HasCopy())
        return D3DERR_INVALIDCALL;
    storage.dirty[storage.Slot(m_face, m_level)] = 1;
    storage.anyDirty = true;
    if (m_device)
        ++m_device->m_textureWrites;
    return D3D_OK;
}

CShader::CShader(CDeviceKey, CRenderDevice* device, EShaderStage stage, uint32_t name, uint64_t serial)
    : CGpuObject(device, false), m_stage(stage), m_name(name), m_serial(serial)
{
}

CShader::~CShader()
{
    if (!m_device)
        return;
    // Drops the programs linked with this shader, since no draw can ask for them once it is gone.
    m_device->ShaderDestroyed(m_serial);
    glDeleteShader(m_name);
}

CVertexDeclaration::CVertexDeclaration(CDeviceKey, CRenderDevice* device,
                                       std::vector<SVertexElement> elements)
    : CGpuObject(device, false), m_elements(std::move(elements)), m_serial(g_nextObjectSerial++)
{
    // Elements all from one stream may share that stream buffer's arrays.
    m_singleStream = m_elements.empty() ? -1 : int(m_elements.front().stream);
    // Once the field is -1 it stays so, because no element's stream compares equal to it. A
    // declaration without elements has -1 as well.
    for (const SVertexElement& element : m_elements)
        if (int(element.stream) != m_singleStream)
            m_singleStream = -1;
}

// Registers as a default-pool object, so a query that is still alive makes Reset refuse.
CQuery::CQuery(CDeviceKey, CRenderDevice* device, uint32_t type) : CGpuObject(device, true), m_type(type) {}

CQuery::~CQuery()
{
    if (m_sync && m_device)
        glDeleteSync(static_cast<GLsync>(m_sync));
    if (m_occlusion && m_device)
    {
        // Ends the count first, which frees the GL_SAMPLES_PASSED target for the next query.
        if (m_occlusionActive)
            glEndQuery(GL_SAMPLES_PASSED);
        glDeleteQueries(1, &m_occlusion);
    }
}

// An occlusion query counts the samples that pass between BEGIN and END. The other types work as a
// fence: only END is accepted, and it replaces the fence before it, so GetData answers for the
// latest one.
HRESULT CQuery::Issue(uint32_t flags)
{
    if (!m_device || !m_device->IsOwnerThread())
        return D3DERR_INVALIDCALL;
    if (m_type == D3DQUERYTYPE_OCCLUSION)
    {
        if (!m_occlusion)
            glGenQueries(1, &m_occlusion);
        // A second BEGIN, or an END without a BEGIN, returns D3D_OK and does nothing; passed on,
        // it would be an error in GL.
        if ((flags & D3DISSUE_BEGIN) && !m_occlusionActive)
        {
            glBeginQuery(GL_SAMPLES_PASSED, m_occlusion);
            m_occlusionActive = true;
        }
        if ((flags & D3DISSUE_END) && m_occlusionActive)
        {
            glEndQuery(GL_SAMPLES_PASSED);
            m_occlusionActive = false;
            m_occlusionIssued = true;
        }
        return D3D_OK;
    }
    if (!(flags & D3DISSUE_END))
        return D3DERR_INVALIDCALL;
    if (m_sync)
        glDeleteSync(static_cast<GLsync>(m_sync));
    m_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return D3D_OK;
}

// Does not wait: S_FALSE means the caller should ask again. An occlusion query that was not yet
// ended once answers 0 samples, and a fence query that was not issued counts as done.
HRESULT CQuery::GetData(void* data, uint32_t size, uint32_t flags)
{
    if (!m_device || !m_device->IsOwnerThread())
        return D3DERR_INVALIDCALL;
    if (m_type == D3DQUERYTYPE_OCCLUSION)
    {
        GLuint samples = 0;
        if (m_occlusionIssued)
        {
            GLuint available = 0;
            if (flags & D3DGETDATA_FLUSH)
                glFlush();
            glGetQueryObjectuiv(m_occlusion, GL_QUERY_RESULT_AVAILABLE, &available);
            // The caller's data is left alone while the count is not ready, unlike the fence case
            // below, which writes 0.
            if (!available)
                return S_FALSE;
            glGetQueryObjectuiv(m_occlusion, GL_QUERY_RESULT, &samples);
        }
        if (data && size >= sizeof(uint32_t))
        {
            const uint32_t answer = samples;
            std::memcpy(data, &answer, sizeof answer);
        }
        return D3D_OK;
    }
    bool done = true;
    if (m_sync)
    {
        // A timeout of 0 only asks for the state. The flush bit sends the fence on its way to the
        // GPU; without it, a caller asking in a loop might wait for a fence that was not
        // submitted.
        const GLenum state = glClientWaitSync(static_cast<GLsync>(m_sync),
                                              (flags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        done = state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED;
    }
    if (data && size >= sizeof(int32_t))
    {
        const int32_t answer = done ? 1 : 0;
        std::memcpy(data, &answer, sizeof answer);
    }
    return done ? D3D_OK : S_FALSE;
}

// ---------------------------------------------------------------- device

CRenderDevice::CRenderDevice(CDeviceKey, DiagnosticSink sink)
    : m_sink(sink), m_gl(std::make_unique<SDeviceGl>())
{
    // The thread that constructs the device owns it. Open makes the GL context current on the
    // thread that calls it, which in Create is the same one.
    m_owner = std::this_thread::get_id();
    SetDefaultStates(m_renderStates);
    for (auto& sampler : m_samplerStates)
        SetDefaultSamplerStates(sampler);
    for (int i = 0; i < 256; ++i)
    {
        // Multiplying by 257 spreads 0 to 255 evenly over 16 bits: 128 becomes 32896 and 255
        // becomes 65535, so the ramp starts as a straight line.
        const uint16_t value = uint16_t(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = value;
    }
}

void CRenderDevice::Report(const char* format, ...) const
{
    if (!m_sink)
        return;
    // A longer message is cut to 2047 characters; vsnprintf adds the closing null in either case.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    m_sink(buffer);
}

// Returns null on failure, with the reason reported to the sink and copied to error if one is
// given. The half-opened device is destroyed on return, and its destructor releases what Open had
// made up to then.
std::unique_ptr<CRenderDevice> CRenderDevice::Create(const SPresentParameters& parameters,
                                                     DiagnosticSink sink, std::string* error)
{
    auto device = std::make_unique<CRenderDevice>(CDeviceKey(), sink);
    std::string reason;
    if (device->Open(parameters, reason))
        return device;
    device->Report("CRenderDevice: %s\n", reason.c_str());
    if (error)
        *error = reason;
    return nullptr;
}

namespace
{
// Makes a context without a window or any surface, for drawing into framebuffer objects alone. If
// a later step fails, a context already made stays in gl for the device's destructor to release.
bool OpenEglContext(SDeviceGl& gl, std::string& error)
{
    // An extension function is looked up at run time, since the EGL library need not export it.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
    {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    gl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr))
    {
        error = "no surfaceless EGL display";
        gl.display = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        error = "EGL cannot bind OpenGL";
        return false;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(gl.display, configAttributes, &config, 1, &configs) || configs == 0)
        config = nullptr; // surfaceless contexts need no config (EGL_KHR_no_config_context)
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    gl.context = eglCreateContext(gl.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (gl.context == EGL_NO_CONTEXT)
    {
        error = "no OpenGL 3.3 core context";
        return false;
    }
    // With no surface bound there is no default framebuffer to show a picture in, which is why
    // Present only flushes on such a device.
    if (!eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context))
    {
        error = "cannot make the context current";
        return false;
    }
    return true;
}

bool OpenSdlContext(SDeviceGl& gl, SDL_Window* window, std::string& error)
{
    // SDL reads these attributes when it creates the context, so they have to be set before that.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    gl.sdlContext = SDL_GL_CreateContext(window);
    if (!gl.sdlContext)
    {
        error = std::string("no OpenGL 3.3 core context in the window: ") + SDL_GetError();
        return false;
    }
    // Set only once the context exists. A window in gl is what tells Present to blit and swap, and
    // Reset to set the swap interval.
    gl.window = window;
    SDL_GL_MakeCurrent(window, gl.sdlContext);
    return true;
}
} // namespace

// The steps depend on one another: the context has to be current before GL can be asked anything,
// the version and extensions are checked before calls that need them, and the back buffer comes
// last. On a false return the device is not usable, and error says why.
bool CRenderDevice::Open(const SPresentParameters& parameters, std::string& error)
{
    m_parameters = parameters;
    SDL_Window* window = static_cast<SDL_Window*>(parameters.window);
    if (window ? !OpenSdlContext(*m_gl, window, error) : !OpenEglContext(*m_gl, error))
        return false;
    // A size of 0 asks for the window's own size. It is taken in drawable pixels, which can be
    // more than the window's size in screen units on a high-density display.
    if (window && (m_parameters.backBufferWidth == 0 || m_parameters.backBufferHeight == 0))
    {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window, &width, &height);
        m_parameters.backBufferWidth = uint32_t(width);
        m_parameters.backBufferHeight = uint32_t(height);
    }
    if (window)
        SDL_GL_SetSwapInterval(m_parameters.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    m_glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    m_glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The version is compared as a two-digit number: 3.3 gives 33 and 4.5 gives 45.
    if (major * 10 + minor < 33)
    {
        error = "OpenGL " + m_glVersion + " is older than 3.3";
        return false;
    }
    // Clip control is part of OpenGL from 4.5 on, so a context of that version need not list the
    // extension.
    const bool clipControl = major * 10 + minor >= 45 || HasExtension("GL_ARB_clip_control");
    if (!clipControl || !HasExtension("GL_EXT_texture_sRGB_decode") ||
        !HasExtension("GL_EXT_texture_compression_s3tc"))
    {
        error = "OpenGL lacks clip control, sRGB decode or S3TC (" + m_glRenderer + ")";
        return false;
    }
    std::snprintf(m_identifier.description, sizeof m_identifier.description, "%s", m_glRenderer.c_str());
    // The maximum found here also acts as a switch: ApplySamplers leaves the anisotropy parameter
    // alone when it is 1.
    if (HasExtension("GL_EXT_texture_filter_anisotropic") || major * 10 + minor >= 46)
    {
        GLfloat anisotropy = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        m_caps.maxAnisotropy = uint32_t(anisotropy);
    }
    else
    {
        m_caps.textureFilterCaps = 0;
        m_caps.maxAnisotropy = 1;
    }

    // Depth 0..1 and the first row on top, as the engine's matrices expect.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // A core profile has no default vertex array, so draws need one bound even before a buffer
    // brings its own.
    glGenVertexArrays(1, &m_gl->vertexArray);
    glBindVertexArray(m_gl->vertexArray);
    glGenFramebuffers(1, &m_gl->framebuffer);
    glGenFramebuffers(1, &m_gl->readFramebuffer);
    glGenBuffers(5, m_gl->uniformBuffers);
    const size_t blockSizes[5] = {sizeof m_vertexConstants, sizeof m_pixelConstants, sizeof m_vertexBools,
                                  sizeof m_pixelBools, sizeof(SDeviceStateBlock)};
    // The register copies start as the blocks' contents: a write of the value
    // a register already holds uploads nothing.
    const void* const blockContents[5] = {m_vertexConstants, m_pixelConstants, m_vertexBools, m_pixelBools,
                                          nullptr};
    // Each buffer goes to the binding point with its own index, and LinkProgram connects the block
    // of the matching name to that point. The sizes are fixed here; later uploads only overwrite
    // parts of the buffers.
    for (int i = 0; i < 5; ++i)
    {
        glBindBuffer(GL_UNIFORM_BUFFER, m_gl->uniformBuffers[i]);
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(blockSizes[i]), blockContents[i], GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(i), m_gl->uniformBuffers[i]);
    }
    // glBindBufferBase also changes the plain GL_UNIFORM_BUFFER binding, so after the loop the
    // last buffer is bound there and the shadow has to say so.
    m_gl->uniformBuffer = m_gl->uniformBuffers[4];
    glGenSamplers(kSamplerCount, m_gl->samplers);
    // A sampler object overrides the filter and wrap settings of the texture on its unit. The
    // settings thus belong to the stage, as sampler states do in Direct3D.
    for (int i = 0; i < kSamplerCount; ++i)
        glBindSampler(GLuint(i), m_gl->samplers[i]);
    // Lets the vertex shader decide the size of points.
    glEnable(GL_PROGRAM_POINT_SIZE);
    if (!CreateBackBuffer())
    {
        error = "cannot create the back buffer";
        return false;
    }
    return true;
}

CRenderDevice::~CRenderDevice()
{
    // The caller may still hold objects. With a null device they do not call back into this one
    // when they are destroyed later.
    for (CGpuObject* object : m_objects)
        object->m_device = nullptr;
    // The storage deletes its GL texture when its last owner lets go, so the device gives up its
    // own handles while the context still exists.
    m_backBufferSurface.reset();
    m_backBuffer.reset();
    // Zero when Open failed before it made any GL objects; then there may be no context to delete
    // them in.
    if (m_gl->vertexArray)
    {
        for (auto& entry : m_gl->programs)
            glDeleteProgram(entry.second.name);
        glDeleteVertexArrays(1, &m_gl->vertexArray);
        glDeleteFramebuffers(1, &m_gl->framebuffer);
        glDeleteFramebuffers(1, &m_gl->readFramebuffer);
        glDeleteBuffers(5, m_gl->uniformBuffers);
        glDeleteSamplers(kSamplerCount, m_gl->samplers);
    }
    if (m_gl->sdlContext)
        SDL_GL_DeleteContext(m_gl->sdlContext);
    if (m_gl->context != EGL_NO_CONTEXT)
    {
        // The context is released first, since EGL puts off destroying one that is still current.
        eglMakeCurrent(m_gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_gl->display, m_gl->context);
    }
}

// Makes the texture that serves as the back buffer and puts targets, depth and viewport in their
// starting state: target 0 on the back buffer, the others and depth empty. Both Open and Reset
// rely on it for that.
bool CRenderDevice::CreateBackBuffer()
{
    // A size of 0 becomes 1, because MakeTexture refuses 0. The parameters are updated to the size
    // in use.
    const uint32_t width = std::max(1u, m_parameters.backBufferWidth);
    const uint32_t height = std::max(1u, m_parameters.backBufferHeight);
    m_parameters.backBufferWidth = width;
    m_parameters.backBufferHeight = height;
    std::shared_ptr<STextureStorage> storage;
    if (MakeTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, false, 0,
                    storage) != D3D_OK)
        return false;
    m_backBuffer = storage;
    // The device's own handle is not counted among the caller's objects.
    m_backBufferSurface = std::make_unique<CSurface>(CDeviceKey(), nullptr, storage, 0, 0);
    m_targets[0] = m_backBufferSurface.get();
    for (int i = 1; i < kRenderTargetCount; ++i)
        m_targets[i] = nullptr;
    m_depth = nullptr;
    m_viewport = SViewport{0, 0, width, height, 0.0f, 1.0f};
    m_targetsDirty = true;
    // A marked viewport also makes BindFramebuffer mark the device state block. After a Reset this
    // refreshes the alpha test values there along with the pixel offset.
    m_viewportDirty = true;
    return true;
}

bool CRenderDevice::CheckThread(const char* call) const
{
    // A GL context is current on one thread at a time, so GL calls made from another thread would
    // not reach it.
    if (IsOwnerThread())
        return true;
    Report("CRenderDevice::%s refused: called from a thread that does not own the GL context\n", call);
    return false;
}

// Keeps the calls in order with up to three numbers each. Constant writes are recorded by register
// range, without their values.
void CRenderDevice::Record(EDeviceCall call, uint32_t a, uint32_t b, uint32_t c)
{
    if (m_recording)
        m_record.push_back(SDeviceCall{call, a, b, c});
}

// Called for draws that have passed their checks, and before m_rasterising is asked, so the counts
// are the same with rasterising off.
void CRenderDevice::CountDraw(uint32_t primitives)
{
    ++m_counters.draws;
    m_counters.primitives += primitives;
    // A handful of tags: a short list searched by address.
    for (SDrawTagCount& entry : m_drawsByTag)
        if (entry.tag == m_drawTag)
        {
            ++entry.draws;
            return;
        }
    m_drawsByTag.push_back(SDrawTagCount{m_drawTag, 1});
}

void CRenderDevice::ObjectCreated(CGpuObject& object)
{
    m_objects.push_back(&object);
    if (object.m_defaultPool)
        ++m_liveDefaultPool;
}

// Clears the pointers the device holds to the object. Later draws then find null, and refuse or go
// without, instead of reading freed memory. The dirty flags make the next draw carry the change to
// GL.
void CRenderDevice::ObjectDestroyed(CGpuObject& object)
{
    if (object.m_defaultPool)
        --m_liveDefaultPool;
    // The last entry fills the gap, so removal moves nothing else but does not keep the list in
    // order.
    auto found = std::find(m_objects.begin(), m_objects.end(), &object);
    if (found != m_objects.end())
    {
        *found = m_objects.back();
        m_objects.pop_back();
    }
    for (CSurface*& target : m_targets)
        if (target == &object)
        {
            target = nullptr;
            m_targetsDirty = true;
        }
    if (m_depth == &object)
    {
        m_depth = nullptr;
        m_targetsDirty = true;
    }
    for (int stage = 0; stage < kSamplerCount; ++stage)
        if (m_textures[stage] == &object)
        {
            m_textures[stage] = nullptr;
            m_texturesDirty |= 1u << stage;
        }
    for (SStream& stream : m_streams)
        if (stream.buffer == &object)
            stream.buffer = nullptr;
    // A buffer's name may come back with a new buffer at its address.
    m_attributesDirty = m_streamVerticesDirty = true;
    if (m_indices == &object)
        m_indices = nullptr;
    if (m_declaration == &object)
        m_declaration = nullptr;
    if (m_vertexShader == &object)
        m_vertexShader = nullptr;
    if (m_pixelShader == &object)
        m_pixelShader = nullptr;
}

// Vertex and pixel shaders take their serials from one counter, so a match in either half of the
// key can only be this shader.
void CRenderDevice::ShaderDestroyed(uint64_t serial)
{
    for (auto entry = m_gl->programs.begin(); entry != m_gl->programs.end();)
    {
        if ((entry->first >> 32) == serial || (entry->first & 0xFFFFFFFFu) == serial)
        {
            // GL may give a deleted program's name to a new program, which would then seem to be
            // in use already.
            if (m_gl->currentProgram == entry->second.name)
                m_gl->currentProgram = 0;
            // The entry is about to be erased. With null here PrepareDraw looks its pair up again
            // instead of following a stale pointer.
            if (m_gl->lastProgram == &entry->second)
                m_gl->lastProgram = nullptr;
            glDeleteProgram(entry->second.name);
            // erase returns the entry after the removed one, so the loop must not step forward on
            // this branch.
            entry = m_gl->programs.erase(entry);
        }
        else
        {
            ++entry;
        }
    }
}

int CRenderDevice::GetProgramCount() const { return int(m_gl->programs.size()); }

void CRenderDevice::ScriptFormatSupported(uint32_t format, bool supported)
{
    // Removed before it is added, so the list holds a format once at most, however often this is
    // called.
    std::erase(m_unsupportedFormats, format);
    if (!supported)
        m_unsupportedFormats.push_back(format);
}

bool CRenderDevice::CheckTextureFormat(uint32_t format) const
{
    // The scripted list can only take formats away. A format that is not on it still has to be
    // known to GetFormatInfo, by an internal format or a block size.
    if (std::find(m_unsupportedFormats.begin(), m_unsupportedFormats.end(), format) !=
        m_unsupportedFormats.end())
        return false;
    return GetFormatInfo(format).internalFormat != 0 || GetFormatInfo(format).blockBytes != 0;
}

// ---------------------------------------------------------------- loss

void CRenderDevice::ScriptDeviceLost() { m_cooperative = D3DERR_DEVICELOST; }
void CRenderDevice::ScriptDeviceRestorable()
{
    // Only a device that is not in order changes. From D3DERR_DEVICENOTRESET a successful Reset
    // leads back to D3D_OK, while from D3DERR_DEVICELOST Reset is refused.
    if (m_cooperative != D3D_OK)
        m_cooperative = D3DERR_DEVICENOTRESET;
}

HRESULT CRenderDevice::TestCooperativeLevel() const { return m_cooperative; }

// Saves the frame if a capture is wanted, then shows it in the window, or flushes if there is
// none. Captures are read from the back buffer, so they have its size and not the window's.
HRESULT CRenderDevice::Present()
{
    if (!CheckThread("Present"))
        return D3DERR_INVALIDCALL;
    Record(EDeviceCall::Present, 0, 0);
    // Comes after Record, so a present on a lost device is recorded too. A device that could be
    // reset gets D3DERR_DEVICELOST here as well; TestCooperativeLevel tells the two apart.
    if (m_cooperative != D3D_OK)
        return D3DERR_DEVICELOST;
    if (!m_rasterising)
        return D3D_OK;
    const uint32_t width = m_backBuffer->width;
    const uint32_t height = m_backBuffer->height;
    // With a capture file set, each presented frame is read back and kept, since SaveCapture may
    // be called after any of them.
    const bool presentedRead = !m_captureFile.empty() && ReadBackBuffer(m_presented);
    if (presentedRead)
    {
        m_presentedWidth = width;
        m_presentedHeight = height;
    }
    if (!m_nextCaptureFile.empty())
    {
        // The frame is read back once when a capture file is set too.
        std::vector<uint8_t> read;
        const bool ready = presentedRead || ReadBackBuffer(read);
        const std::vector<uint8_t>& rgba = presentedRead ? m_presented : read;
        if (!ready || !WriteImagePng(m_nextCaptureFile, rgba.data(), width, height))
            Report("CRenderDevice: the frame could not be saved to \"%s\"\n", m_nextCaptureFile.c_str());
        // One request covers one frame, also when saving failed, so a bad path is not tried again
        // at each present.
        m_nextCaptureFile.clear();
    }
    if (m_gl->window)
    {
        // The back buffer's first row is the top; the window's is the bottom.
        m_gl->framebufferBound = false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl->readFramebuffer);
        AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_backBufferSurface.get());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        int windowWidth = 0, windowHeight = 0;
        SDL_GL_GetDrawableSize(m_gl->window, &windowWidth, &windowHeight);
        // A blit is cut off by the scissor rectangle, so the test has to be off. These direct
        // calls are the reason why the states are marked as unknown below.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // The target's y runs from windowHeight down to 0, which turns the picture over while it
        // is scaled to the window.
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, windowHeight, windowWidth, 0,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
        SDL_GL_SwapWindow(m_gl->window);
        m_targetsDirty = true;
        m_statesDirty = true;
        m_gl->statesApplied = false;
    }
    else
    {
        glFlush();
    }
    return D3D_OK;
}

// Makes a new back buffer and puts states back to their defaults. Before the call the caller has
// to release its default-pool objects, which include surfaces from GetBackBuffer and queries. A
// device still lost is refused until ScriptDeviceRestorable was called.
HRESULT CRenderDevice::Reset(const SPresentParameters& parameters)
{
    if (!CheckThread("Reset"))
        return D3DERR_INVALIDCALL;
    if (m_cooperative == D3DERR_DEVICELOST)
        return D3DERR_DEVICELOST;
    if (m_scriptedReset != D3D_OK)
        return m_scriptedReset;
    if (m_liveDefaultPool > 0)
    {
        Report("CRenderDevice::Reset refused: %d default-pool objects are still alive\n", m_liveDefaultPool);
        return D3DERR_INVALIDCALL;
    }
    m_parameters = parameters;
    if (m_gl->window && (m_parameters.backBufferWidth == 0 || m_parameters.backBufferHeight == 0))
    {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(m_gl->window, &width, &height);
        m_parameters.backBufferWidth = uint32_t(width);
        m_parameters.backBufferHeight = uint32_t(height);
    }
    else if (!m_gl->window && (m_parameters.backBufferWidth == 0 || m_parameters.backBufferHeight == 0))
    {
        // Headless there is no window to take the size from: keep the old one.
        m_parameters.backBufferWidth = m_backBuffer->width;
        m_parameters.backBufferHeight = m_backBuffer->height;
    }
    if (m_gl->window)
        SDL_GL_SetSwapInterval(m_parameters.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    // The device lets go of the old back buffer before making the new one, so that both need not
    // fit in memory together.
    m_backBufferSurface.reset();
    m_backBuffer.reset();
    if (!CreateBackBuffer())
        return D3DERR_NOTAVAILABLE;
    SetDefaultStates(m_renderStates);
    for (auto& sampler : m_samplerStates)
        SetDefaultSamplerStates(sampler);
    // CreateBackBuffer marks the targets and the viewport; the states and samplers just rewritten
    // have to be marked here.
    m_statesDirty = true;
    m_gl->statesApplied = false;
    m_samplersDirty = kAllSamplersDirty;
    m_cooperative = D3D_OK;
    return D3D_OK;
}

void CRenderDevice::SetGammaRamp(const SGammaRamp& ramp)
{
    // Kept without a window too, although there is then no display to apply it to.
    m_gamma = ramp;
    if (m_gl->window)
        SDL_SetWindowGammaRamp(m_gl->window, ramp.red, ramp.green, ramp.blue);
}

// ---------------------------------------------------------------- creation

HRESULT CRenderDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t pool,
                                          std::unique_ptr<CBuffer>& out)
{
    // An object already in out is destroyed first, so after a refused call out is null and not an
    // older buffer. The other creation methods do the same.
    out.reset();
    if (!CheckThread("CreateVertexBuffer") || length == 0)
        return D3DERR_INVALIDCALL;
    SBufferDesc desc;
    desc.usage = usage;
    desc.pool = pool;
    desc.size = length;
    out = std::make_unique<CBuffer>(CDeviceKey(), this, desc);
    return D3D_OK;
}

HRESULT CRenderDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                         std::unique_ptr<CBuffer>& out)
{
    out.reset();
    if (!CheckThread("CreateIndexBuffer") || length == 0 ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    SBufferDesc desc;
    // The format is what sets index data apart: Unlock tracks the highest index only when one is
    // set, and UploadBuffer picks the GL target by it.
    desc.format = format;
    desc.usage = usage;
    desc.pool = pool;
    desc.size = length;
    out = std::make_unique<CBuffer>(CDeviceKey(), this, desc);
    return D3D_OK;
}

// Creates the GL texture behind textures, cube maps, render targets, depth surfaces and the back
// buffer, with each face and level allocated. out is assigned only on success. On a failure after
// the texture was made, the local storage goes out of scope and deletes it.
HRESULT CRenderDevice::MakeTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, bool cube, uint32_t multisample,
                                   std::shared_ptr<STextureStorage>& out)
{
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    const SFormatInfo info = GetFormatInfo(format);
    if ((!info.internalFormat && !info.blockBytes) || !CheckTextureFormat(format))
        return D3DERR_NOTAVAILABLE;
    // Block-compressed formats cannot be drawn into.
    if (info.blockBytes && (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    auto storage = std::make_shared<STextureStorage>();
    storage->info = info;
    storage->format = format;
    storage->usage = usage;
    storage->pool = pool;
    storage->width = width;
    storage->height = height;
    // 0 asks for the full chain, and a larger request is cut to it: 20 levels asked for a 256 by
    // 64 texture give 9.
    storage->levels =
        levels == 0 ? FullMipCount(width, height) : std::min(levels, FullMipCount(width, height));
    storage->cube = cube;
    // One sample is the same as none here, so the tests below can treat samples as a yes or no.
    storage->samples = multisample > 1 ? multisample : 0;
    if (storage->samples)
    {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        if (GLint(storage->samples) > maxSamples)
            return D3DERR_NOTAVAILABLE;
        // A multisampled texture has a single level in GL.
        storage->levels = 1;
    }
    storage->target =
        cube ? GL_TEXTURE_CUBE_MAP : (storage->samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D);
    // The sRGB variant is used wherever the format has one. Whether a read converts to linear is
    // then decided per sampler in ApplySamplers, and whether a write converts by
    // GL_FRAMEBUFFER_SRGB.
    const uint32_t internalFormat = info.srgbFormat ? info.srgbFormat : info.internalFormat;

    glGenTextures(1, &storage->name);
    storage->serial = m_gl->nextTextureSerial++;
    // Binding through the scratch unit keeps the shadow of the texture units right and makes the
    // texture the one the calls below act on.
    BindScratchTexture(storage.get());
    if (storage->samples)
    {
        glTexImage2DMultisample(storage->target, GLsizei(storage->samples), internalFormat, GLsizei(width),
                                GLsizei(height), GL_TRUE);
    }
    else
    {
        // GL otherwise expects levels down to 1 by 1, and a texture with a shorter chain would
        // count as incomplete under a mipmap filter.
        glTexParameteri(storage->target, GL_TEXTURE_MAX_LEVEL, GLint(storage->levels - 1));
        for (uint32_t face = 0; face < storage->Faces(); ++face)
            for (uint32_t level = 0; level < storage->levels; ++level)
            {
                const GLsizei w = GLsizei(storage->LevelWidth(level));
                const GLsizei h = GLsizei(storage->LevelHeight(level));
                if (info.blockBytes)
                {
                    // Compressed levels start as zero bytes. The other formats are given a null
                    // pointer, which leaves their texels undefined until something is written.
                    const std::vector<uint8_t> zeros(FormatLevelBytes(info, uint32_t(w), uint32_t(h)), 0);
                    glCompressedTexImage2D(FaceTarget(*storage, face), GLint(level), internalFormat, w, h, 0,
                                           GLsizei(zeros.size()), zeros.data());
                }
                else
                {
                    glTexImage2D(FaceTarget(*storage, face), GLint(level), GLint(internalFormat), w, h, 0,
                                 info.format, info.type, nullptr);
                }
            }
        // A 0 in the table keeps that component as it is. When all four are 0, GL's default order
        // already fits and no call is needed.
        if (info.swizzle[0] || info.swizzle[1] || info.swizzle[2] || info.swizzle[3])
        {
            const GLenum names[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                     GL_TEXTURE_SWIZZLE_A};
            const GLint keep[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            for (int i = 0; i < 4; ++i)
                glTexParameteri(storage->target, names[i], info.swizzle[i] ? info.swizzle[i] : keep[i]);
        }
    }
    if (glGetError() != GL_NO_ERROR)
        return D3DERR_NOTAVAILABLE;

    // Everything but default-pool targets and static default textures keeps
    // a CPU copy: locks write it, the next bind uploads it.
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
    // Depth and multisampled storage gets no copy in any pool, so LockRect refuses it. The copies
    // start as zeros and not dirty, so nothing is uploaded until the first unlock.
    if (lockable && !info.depth && !storage->samples)
    {
        storage->copies.resize(size_t(storage->Faces()) * storage->levels);
        storage->dirty.assign(storage->copies.size(), 0);
        for (uint32_t face = 0; face < storage->Faces(); ++face)
            for (uint32_t level = 0; level < storage->levels; ++level)
                storage->copies[storage->Slot(face, level)].assign(
                    FormatLevelBytes(info, storage->LevelWidth(level), storage->LevelHeight(level)), 0);
    }
    out = std::move(storage);
    return D3D_OK;
}

HRESULT CRenderDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                     uint32_t format, uint32_t pool, std::unique_ptr<CTexture>& out)
{
    out.reset();
    if (!CheckThread("CreateTexture"))
        return D3DERR_INVALIDCALL;
    std::shared_ptr<STextureStorage> storage;
    const HRESULT result = MakeTexture(width, height, levels, usage, format, pool, false, 0, storage);
    if (result == D3D_OK)
        out = std::make_unique<CTexture>(CDeviceKey(), this, std::move(storage));
    return result;
}

// One storage holds six square faces, so edge is passed as both width and height.
HRESULT CRenderDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                         uint32_t pool, std::unique_ptr<CTexture>& out)
{
    out.reset();
    if (!CheckThread("CreateCubeTexture"))
        return D3DERR_INVALIDCALL;
    std::shared_ptr<STextureStorage> storage;
    const HRESULT result = MakeTexture(edge, edge, levels, usage, format, pool, true, 0, storage);
    if (result == D3D_OK)
        out = std::make_unique<CTexture>(CDeviceKey(), this, std::move(storage));
    return result;
}

HRESULT CRenderDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multisample, bool lockable, std::unique_ptr<CSurface>& out)
{
    (void)lockable;
    out.reset();
    // Depth formats are turned away here, and colour formats in CreateDepthStencilSurface. The
    // surface has no CPU copy whatever lockable says, since it is a default-pool target; its
    // pixels are reached through ReadSurface.
    if (!CheckThread("CreateRenderTarget") || GetFormatInfo(format).depth)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<STextureStorage> storage;
    const HRESULT result = MakeTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                       false, multisample, storage);
    if (result == D3D_OK)
        out = std::make_unique<CSurface>(CDeviceKey(), this, std::move(storage), 0, 0);
    return result;
}

HRESULT CRenderDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                 uint32_t multisample, bool discard,
                                                 std::unique_ptr<CSurface>& out)
{
    (void)discard;
    out.reset();
    // The opposite test to CreateRenderTarget's: only a format with depth may pass.
    if (!CheckThread("CreateDepthStencilSurface") || !GetFormatInfo(format).depth)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<STextureStorage> storage;
    const HRESULT result = MakeTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT,
                                       false, multisample, storage);
    if (result == D3D_OK)
        out = std::make_unique<CSurface>(CDeviceKey(), this, std::move(storage), 0, 0);
    return result;
}

HRESULT CRenderDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                                   uint32_t pool, std::unique_ptr<CSurface>& out)
{
    out.reset();
    if (!CheckThread("CreateOffscreenPlainSurface") || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    std::shared_ptr<STextureStorage> storage;
    // The dynamic usage is what makes MakeTexture give a default-pool surface a CPU copy. The
    // other pools have one without it, so colour surfaces made here can be locked in any accepted
    // pool.
    const HRESULT result =
        MakeTexture(width, height, 1, pool == D3DPOOL_DEFAULT ? uint32_t(D3DUSAGE_DYNAMIC) : 0u, format, pool,
                    false, 0, storage);
    if (result == D3D_OK)
        out = std::make_unique<CSurface>(CDeviceKey(), this, std::move(storage), 0, 0);
    return result;
}

// The surface shares the texture's storage but is an object of its own. One taken from a
// default-pool texture makes Reset refuse until it is released, even after the texture is gone.
HRESULT CRenderDevice::GetSurfaceLevel(const CTexture& texture, uint32_t face, uint32_t level,
                                       std::unique_ptr<CSurface>& out)
{
    out.reset();
    const std::shared_ptr<STextureStorage>& storage = texture.GetStorage();
    if (!CheckThread("GetSurfaceLevel") || level >= storage->levels || face >= storage->Faces())
        return D3DERR_INVALIDCALL;
    out = std::make_unique<CSurface>(CDeviceKey(), this, storage, face, level);
    return D3D_OK;
}

HRESULT CRenderDevice::GetBackBuffer(std::unique_ptr<CSurface>& out)
{
    out.reset();
    if (!CheckThread("GetBackBuffer"))
        return D3DERR_INVALIDCALL;
    // Each call makes a new handle to the same storage. Unlike the device's own surface it is
    // counted, so it has to be released before Reset.
    out = std::make_unique<CSurface>(CDeviceKey(), this, m_backBuffer, 0, 0);
    return D3D_OK;
}

HRESULT CRenderDevice::CreateShader(EShaderStage stage, const void* text, size_t length,
                                    std::unique_ptr<CShader>& out, std::string* log)
{
    out.reset();
    if (!CheckThread("CreateShader") || !text || length == 0)
        return D3DERR_INVALIDCALL;
    const bool vertex = stage == EShaderStage::Vertex;
    // Copied because glShaderSource is given no lengths below and reads each part up to a closing
    // null, which the caller's text need not have.
    const std::string body(static_cast<const char*>(text), length);
    // The version line has to open the source, so it comes before the prelude. The macro tells the
    // shared text which stage it is compiled for.
    const char* header = vertex ? "#version 330 core\n#define TERVOK_VERTEX 1\n"
                                : "#version 330 core\n#define TERVOK_PIXEL 1\n";
    // The line directives number the caller's text from 1 as source 1, and the epilogue as source
    // 2. Compiler messages then point at lines of the caller's text and not of the joined one.
    const std::string tail = std::string("\n#line 1 2\n") + kShaderEpilogue;
    const char* parts[5] = {header, kShaderPrelude, "\n#line 1 1\n", body.c_str(), tail.c_str()};
    const GLuint name = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    glShaderSource(name, 5, parts, nullptr);
    glCompileShader(name);
    GLint compiled = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (!compiled)
    {
        GLint logLength = 0;
        glGetShaderiv(name, GL_INFO_LOG_LENGTH, &logLength);
        // Has room for one character at least, since the reported length can be 0. The resize
        // below cuts the string at the null that GL writes.
        std::string compilerLog(size_t(std::max(logLength, 1)), '\0');
        glGetShaderInfoLog(name, GLsizei(compilerLog.size()), nullptr, compilerLog.data());
        compilerLog.resize(std::strlen(compilerLog.c_str()));
        if (log)
            *log = compilerLog;
        glDeleteShader(name);
        return D3DERR_INVALIDCALL;
    }
    out = std::make_unique<CShader>(CDeviceKey(), this, stage, name, m_nextShaderSerial++);
    return D3D_OK;
}

HRESULT CRenderDevice::CreateVertexShader(const void* text, size_t length, std::unique_ptr<CShader>& out,
                                          std::string* log)
{
    return CreateShader(EShaderStage::Vertex, text, length, out, log);
}

HRESULT CRenderDevice::CreatePixelShader(const void* text, size_t length, std::unique_ptr<CShader>& out,
                                         std::string* log)
{
    return CreateShader(EShaderStage::Pixel, text, length, out, log);
}

// The list ends at an element whose stream is 0xFF, which the caller has to supply. Stream, type
// and usage of each element are checked here, so the draw code can index m_streams and look up
// formats without asking again.
HRESULT CRenderDevice::CreateVertexDeclaration(const SVertexElement* elements,
                                               std::unique_ptr<CVertexDeclaration>& out)
{
    out.reset();
    if (!CheckThread("CreateVertexDeclaration") || !elements)
        return D3DERR_INVALIDCALL;
    std::vector<SVertexElement> list;
    for (const SVertexElement* element = elements; element->stream != 0xFF; ++element)
    {
        if (element->stream >= kStreamCount || AttributeFormatOf(element->type).bytes == 0 ||
            AttributeLocationOf(element->usage, element->usageIndex) < 0)
        {
            Report("CRenderDevice::CreateVertexDeclaration: element %zu (stream %u, type %u, usage %u/%u) "
                   "has no "
                   "attribute\n",
                   list.size(), element->stream, element->type, element->usage, element->usageIndex);
            return D3DERR_INVALIDCALL;
        }
        list.push_back(*element);
    }
    out = std::make_unique<CVertexDeclaration>(CDeviceKey(), this, std::move(list));
    return D3D_OK;
}

HRESULT CRenderDevice::CreateQuery(uint32_t type, std::unique_ptr<CQuery>& out)
{
    out.reset();
    // VERTEXSTATS is accepted but behaves as an event query, since CQuery treats only the
    // occlusion type differently.
    if (!CheckThread("CreateQuery") ||
        (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_VERTEXSTATS && type != D3DQUERYTYPE_OCCLUSION))
        return D3DERR_NOTAVAILABLE;
    out = std::make_unique<CQuery>(CDeviceKey(), this, type);
    return D3D_OK;
}

// ---------------------------------------------------------------- state

HRESULT CRenderDevice::SetRenderTarget(uint32_t index, CSurface* surface)
{
    // Target 0 has to hold a surface; the others may be emptied with null.
    if (!CheckThread("SetRenderTarget") || index >= kRenderTargetCount || (index == 0 && !surface))
        return D3DERR_INVALIDCALL;
    // The usage is asked too, so a plain texture level cannot be drawn into even when its format
    // would allow it.
    if (surface && (surface->GetStorage()->info.depth || !(surface->GetDesc().usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    CountChange(m_targets[index] != surface);
    m_targetsDirty |= m_targets[index] != surface;
    m_targets[index] = surface;
    // Setting target 0 makes the viewport cover the whole surface, as in Direct3D 9, even if the
    // surface is the one already set. A caller that wants another viewport has to set it
    // afterwards.
    if (index == 0)
        SetViewport(SViewport{0, 0, surface->GetDesc().width, surface->GetDesc().height, 0.0f, 1.0f});
    return D3D_OK;
}

CSurface* CRenderDevice::GetRenderTarget(uint32_t index) const
{
    return index < kRenderTargetCount ? m_targets[index] : nullptr;
}

HRESULT CRenderDevice::SetDepthStencilSurface(CSurface* surface)
{
    if (!CheckThread("SetDepthStencilSurface"))
        return D3DERR_INVALIDCALL;
    // Null is allowed and means drawing without depth and stencil.
    if (surface && !surface->GetStorage()->info.depth)
        return D3DERR_INVALIDCALL;
    CountChange(m_depth != surface);
    m_targetsDirty |= m_depth != surface;
    m_depth = surface;
    return D3D_OK;
}

HRESULT CRenderDevice::SetViewport(const SViewport& viewport)
{
    if (!CheckThread("SetViewport"))
        return D3DERR_INVALIDCALL;
    // The same viewport again is dropped, because a change costs an upload of the device state
    // block as well as the GL calls.
    const SViewport& old = m_viewport;
    if (old.x == viewport.x && old.y == viewport.y && old.width == viewport.width &&
        old.height == viewport.height && old.minZ == viewport.minZ && old.maxZ == viewport.maxZ)
        return D3D_OK;
    m_viewport = viewport;
    m_viewportDirty = true;
    return D3D_OK;
}

HRESULT CRenderDevice::SetScissorRect(const SRectI& rect)
{
    if (!CheckThread("SetScissorRect"))
        return D3DERR_INVALIDCALL;
    m_scissor = rect;
    // The rectangle travels with the render states: ApplyStates compares and sends it, whether or
    // not the scissor test is on.
    m_statesDirty = true;
    return D3D_OK;
}

HRESULT CRenderDevice::SetRenderState(uint32_t state, uint32_t value)
{
    if (!CheckThread("SetRenderState"))
        return D3DERR_INVALIDCALL;
    Record(EDeviceCall::RenderState, state, value);
    // A state beyond the table is recorded and otherwise ignored, and the caller still gets
    // D3D_OK.
    if (state >= kRenderStateCount)
        return D3D_OK;
    if (m_renderStates[state] == value)
        return D3D_OK;
    CountChange(true);
    m_renderStates[state] = value;
    m_statesDirty = true;
    // A core profile has no alpha test, so these three values go to the shaders in the device
    // state block instead of to a GL call.
    if (state == D3DRS_ALPHATESTENABLE || state == D3DRS_ALPHAFUNC || state == D3DRS_ALPHAREF)
        m_constantsDirty[kDeviceStateBlock] = true;
    return D3D_OK;
}

uint32_t CRenderDevice::GetRenderState(uint32_t state) const
{
    return state < kRenderStateCount ? m_renderStates[state] : 0;
}

HRESULT CRenderDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    if (!CheckThread("SetSamplerState") || sampler >= kSamplerCount)
        return D3DERR_INVALIDCALL;
    Record(EDeviceCall::SamplerState, sampler, type, value);
    // As with render states, an unknown type is recorded and accepted without effect; only a
    // sampler out of range is an error.
    if (type >= kSamplerStateCount)
        return D3D_OK;
    if (m_samplerStates[sampler][type] == value)
        return D3D_OK;
    CountChange(true);
    m_samplerStates[sampler][type] = value;
    // One bit per sampler, so that ApplySamplers passes over those that were not touched.
    m_samplersDirty |= 1u << sampler;
    return D3D_OK;
}

uint32_t CRenderDevice::GetSamplerState(uint32_t sampler, uint32_t type) const
{
    return sampler < kSamplerCount && type < kSamplerStateCount ? m_samplerStates[sampler][type] : 0;
}

HRESULT CRenderDevice::SetTexture(uint32_t stage, CTexture* texture)
{
    if (!CheckThread("SetTexture") || stage >= kSamplerCount)
        return D3DERR_INVALIDCALL;
    // Comparing addresses is enough. ObjectDestroyed empties the stage of a destroyed texture, so
    // a new texture at the same address is compared with null.
    if (m_textures[stage] == texture)
        return D3D_OK;
    CountChange(true);
    m_textures[stage] = texture;
    // Uploaded and bound by the next draw.
    m_texturesDirty |= 1u << stage;
    return D3D_OK;
}

HRESULT CRenderDevice::SetStreamSource(uint32_t stream, CBuffer* buffer, uint32_t offset, uint32_t stride)
{
    if (!CheckThread("SetStreamSource") || stream >= kStreamCount)
        return D3DERR_INVALIDCALL;
    const SStream& old = m_streams[stream];
    // A null buffer is accepted. A draw whose declaration reads the stream is then refused,
    // because StreamVertices finds no vertices.
    const bool changed = old.buffer != buffer || old.offset != offset || old.stride != stride;
    CountChange(changed);
    if (changed)
        m_attributesDirty = m_streamVerticesDirty = true;
    m_streams[stream] = SStream{buffer, offset, stride};
    return D3D_OK;
}

HRESULT CRenderDevice::SetIndices(CBuffer* buffer)
{
    // Refuses a buffer that was made without an index format. Null is allowed and makes indexed
    // draws fail.
    if (!CheckThread("SetIndices") || (buffer && buffer->GetDesc().format == D3DFMT_UNKNOWN))
        return D3DERR_INVALIDCALL;
    CountChange(m_indices != buffer);
    m_indices = buffer;
    return D3D_OK;
}

HRESULT CRenderDevice::SetVertexDeclaration(CVertexDeclaration* declaration)
{
    if (!CheckThread("SetVertexDeclaration"))
        return D3DERR_INVALIDCALL;
    CountChange(m_declaration != declaration);
    // The declaration decides which bytes of a vertex are read, so both the attribute pointers and
    // the number of vertices the streams hold depend on it.
    if (m_declaration != declaration)
        m_attributesDirty = m_streamVerticesDirty = true;
    m_declaration = declaration;
    return D3D_OK;
}

HRESULT CRenderDevice::SetVertexShader(CShader* shader)
{
    // Null is allowed here and has PrepareDraw refuse the draw. The program for a pair of shaders
    // is looked up at the draw, so the two may be set in either order.
    if (!CheckThread("SetVertexShader") || (shader && shader->GetStage() != EShaderStage::Vertex))
        return D3DERR_INVALIDCALL;
    CountChange(m_vertexShader != shader);
    m_vertexShader = shader;
    return D3D_OK;
}

HRESULT CRenderDevice::SetPixelShader(CShader* shader)
{
    if (!CheckThread("SetPixelShader") || (shader && shader->GetStage() != EShaderStage::Pixel))
        return D3DERR_INVALIDCALL;
    CountChange(m_pixelShader != shader);
    m_pixelShader = shader;
    return D3D_OK;
}

namespace
{
// Subtracts instead of adding, so that a huge start cannot wrap round and pass. With 256
// registers, start 250 and count 10 fail because only 6 are left, while count 0 at start 256
// passes.
bool RegistersFit(uint32_t start, uint32_t count, uint32_t fileSize)
{
    return start <= fileSize && count <= fileSize - start;
}
} // namespace

HRESULT CRenderDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    if (!CheckThread("SetVertexShaderConstantF"))
        return D3DERR_INVALIDCALL;
    if (!data || !RegistersFit(start, count, kVertexConstantCount))
    {
        Report("CRenderDevice::SetVertexShaderConstantF refused: registers %u..%u past c%d\n", start,
               start + count - 1, kVertexConstantCount - 1);
        return D3DERR_INVALIDCALL;
    }
    // Recorded and counted even if the values are the ones already held; WriteConstants decides
    // whether anything has to be uploaded.
    Record(EDeviceCall::VertexConstants, start, count);
    ++m_counters.constantCalls;
    WriteConstants(kVertexConstantBlock, m_vertexConstants, start, data, count);
    return D3D_OK;
}

HRESULT CRenderDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    if (!CheckThread("SetPixelShaderConstantF"))
        return D3DERR_INVALIDCALL;
    if (!data || !RegistersFit(start, count, kPixelConstantCount))
    {
        Report("CRenderDevice::SetPixelShaderConstantF refused: registers %u..%u past c%d\n", start,
               start + count - 1, kPixelConstantCount - 1);
        return D3DERR_INVALIDCALL;
    }
    Record(EDeviceCall::PixelConstants, start, count);
    ++m_counters.constantCalls;
    WriteConstants(kPixelConstantBlock, m_pixelConstants, start, data, count);
    return D3D_OK;
}

HRESULT CRenderDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!CheckThread("SetVertexShaderConstantB"))
        return D3DERR_INVALIDCALL;
    if (!data || !RegistersFit(start, count, kBoolConstantCount))
    {
        Report("CRenderDevice::SetVertexShaderConstantB refused: registers past b15\n");
        return D3DERR_INVALIDCALL;
    }
    // Each value takes the first of four integers, so that entries lie 16 bytes apart. Anything
    // but 0 is stored as 1.
    for (uint32_t i = 0; i < count; ++i)
        m_vertexBools[(start + i) * 4] = data[i] ? 1 : 0;
    // The boolean blocks are small and go up whole, so no register range is kept for them.
    m_constantsDirty[kVertexBoolBlock] = true;
    return D3D_OK;
}

HRESULT CRenderDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!CheckThread("SetPixelShaderConstantB"))
        return D3DERR_INVALIDCALL;
    if (!data || !RegistersFit(start, count, kBoolConstantCount))
    {
        Report("CRenderDevice::SetPixelShaderConstantB refused: registers past b15\n");
        return D3DERR_INVALIDCALL;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_pixelBools[(start + i) * 4] = data[i] ? 1 : 0;
    m_constantsDirty[kPixelBoolBlock] = true;
    return D3D_OK;
}

HRESULT CRenderDevice::BeginScene()
{
    // Only the pairing is kept: a second BeginScene is refused here, and EndScene refuses without
    // an open scene.
    if (!CheckThread("BeginScene") || m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT CRenderDevice::EndScene()
{
    if (!CheckThread("EndScene") || !m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// ---------------------------------------------------------------- drawing

bool CRenderDevice::BindFramebuffer()
{
    if (!m_gl->framebufferBound)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_gl->framebuffer);
        m_gl->framebufferBound = true;
    }
    // The attachment calls act on the bound framebuffer, so this comes after the bind. When it
    // fails the viewport stays marked and is set at the next attempt.
    if (m_targetsDirty && !AttachTargets())
        return false;
    if (m_viewportDirty)
    {
        // No turning over of y is needed, since clip control puts the origin at the top, where the
        // viewport has it.
        glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width),
                   GLsizei(m_viewport.height));
        glDepthRange(m_viewport.minZ, m_viewport.maxZ);
        m_viewportDirty = false;
        // Pixel centres as the engine expects: shift just under half a pixel
        // right and down (the first row is the top).
        m_constantsDirty[kDeviceStateBlock] = true;
    }
    return true;
}

namespace
{
// Whether any of the given states differs from what the driver was given.
bool AnyChanged(const uint32_t* applied, const uint32_t* wanted, std::initializer_list<uint32_t> types)
{
    for (uint32_t type : types)
        if (applied[type] != wanted[type])
            return true;
    return false;
}
} // namespace

// Brings the attachments in line with m_targets and m_depth and touches only those that differ.
// The last slot of attached is the depth surface. An empty slot is the default value with serial
// 0, which no texture has.
bool CRenderDevice::AttachTargets()
{
    const auto attachmentOf = [](const CSurface* surface) {
        return surface ? SDeviceGl::SAttachment{surface->GetStorage()->serial, surface->GetFace(),
                                                surface->GetLevel()}
                       : SDeviceGl::SAttachment{};
    };
    const bool all = !m_gl->attachmentsKnown;
    bool changed = all;
    GLenum buffers[kRenderTargetCount];
    for (int i = 0; i < kRenderTargetCount; ++i)
    {
        const SDeviceGl::SAttachment wanted = attachmentOf(m_targets[i]);
        if (all || !(m_gl->attached[i] == wanted))
        {
            AttachSurface(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), m_targets[i]);
            m_gl->attached[i] = wanted;
            changed = true;
        }
        // Filled in for unchanged targets as well, because glDrawBuffers takes the whole list at
        // once.
        buffers[i] = m_targets[i] ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
    }
    const SDeviceGl::SAttachment depth = attachmentOf(m_depth);
    if (all || !(m_gl->attached[kRenderTargetCount] == depth))
    {
        // Empties depth and stencil together first. Going from a format with stencil to one
        // without would otherwise leave the old texture on the stencil point.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        if (m_depth)
            AttachSurface(GL_FRAMEBUFFER, DepthAttachmentOf(*m_depth), m_depth);
        m_gl->attached[kRenderTargetCount] = depth;
        changed = true;
    }
    m_targetsDirty = false;
    // A flag set without a real change, as Present does, ends here and saves the completeness
    // check.
    if (!changed)
        return true;
    glDrawBuffers(kRenderTargetCount, buffers);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        // Checked again at the next draw, whatever changes before it.
        m_gl->attachmentsKnown = false;
        m_targetsDirty = true;
        Report("CRenderDevice: the render targets do not fit together (status 0x%x)\n", status);
        return false;
    }
    m_gl->attachmentsKnown = true;
    return true;
}

// Sends the states that differ from the ones the driver holds, or all of them after a clear, copy,
// present or reset has set statesApplied to false. Each list names the states that the GL call
// below it reads. A state missing from its list would not reach the driver when it alone changes.
void CRenderDevice::ApplyStates()
{
    if (!m_statesDirty)
        return;
    m_statesDirty = false;
    const uint32_t* rs = m_renderStates;
    uint32_t* applied = m_gl->appliedStates;
    const bool all = !m_gl->statesApplied;
    const auto changed = [&](std::initializer_list<uint32_t> types) {
        return all || AnyChanged(applied, rs, types);
    };
    if (changed({D3DRS_ZENABLE}))
    {
        if (rs[D3DRS_ZENABLE])
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    if (changed({D3DRS_ZWRITEENABLE}))
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (changed({D3DRS_ZFUNC}))
        glDepthFunc(CompareOf(rs[D3DRS_ZFUNC]));

    if (changed({D3DRS_CULLMODE}))
    {
        if (rs[D3DRS_CULLMODE] == D3DCULL_NONE)
        {
            glDisable(GL_CULL_FACE);
        }
        else
        {
            // Clockwise on screen is the front.
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            // Culling counterclockwise faces means culling the back, as clockwise ones are the
            // front.
            glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        }
    }
    if (changed({D3DRS_FILLMODE}))
        glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                         : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                   : GL_FILL);

    if (changed({D3DRS_ALPHABLENDENABLE}))
    {
        if (rs[D3DRS_ALPHABLENDENABLE])
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
    }
    // Without separate alpha blending, alpha uses the colour factors and operation. The switch
    // itself is therefore in both lists below: turning it changes the arguments even when no
    // factor does.
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    if (changed({D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_SRCBLENDALPHA,
                 D3DRS_DESTBLENDALPHA}))
        glBlendFuncSeparate(BlendOf(rs[D3DRS_SRCBLEND]), BlendOf(rs[D3DRS_DESTBLEND]),
                            BlendOf(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]),
                            BlendOf(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]));
    if (changed({D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_BLENDOP, D3DRS_BLENDOPALPHA}))
        glBlendEquationSeparate(BlendOpOf(rs[D3DRS_BLENDOP]),
                                BlendOpOf(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
    if (changed({D3DRS_BLENDFACTOR}))
    {
        float factor[4];
        ColourOf(rs[D3DRS_BLENDFACTOR], factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    }
    if (changed({D3DRS_COLORWRITEENABLE}))
    {
        // Bit 1 is red, 2 green, 4 blue and 8 alpha, so a mask of 7 writes the colour and leaves
        // the alpha in the target as it was.
        const uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
        glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                    mask & 8 ? GL_TRUE : GL_FALSE);
    }

    if (changed({D3DRS_STENCILENABLE}))
    {
        if (rs[D3DRS_STENCILENABLE])
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
    }
    if (changed({D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK}))
        glStencilFunc(CompareOf(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
    if (changed({D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS}))
        glStencilOp(StencilOpOf(rs[D3DRS_STENCILFAIL]), StencilOpOf(rs[D3DRS_STENCILZFAIL]),
                    StencilOpOf(rs[D3DRS_STENCILPASS]));
    if (changed({D3DRS_STENCILWRITEMASK}))
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);

    if (changed({D3DRS_SCISSORTESTENABLE}))
    {
        if (rs[D3DRS_SCISSORTESTENABLE])
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
    }
    const SRectI& scissor = m_gl->appliedScissor;
    // GL refuses a negative size, so a rectangle with its sides crossed becomes empty: left 20 and
    // right 10 give width 0.
    if (all || scissor.left != m_scissor.left || scissor.top != m_scissor.top || scissor.right != m_scissor.right ||
        scissor.bottom != m_scissor.bottom)
        glScissor(m_scissor.left, m_scissor.top, std::max(0, m_scissor.right - m_scissor.left),
                  std::max(0, m_scissor.bottom - m_scissor.top));

    if (changed({D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS}))
    {
        // Both states hold the bits of a float. When both are 0 the offset is switched off
        // altogether.
        const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]);
        const float slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        if (bias != 0.0f || slope != 0.0f)
        {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Direct3D gives the bias as a depth value, while GL counts steps of the depth buffer.
            // The factor is 2 to the 24th less 1, so a bias of 0.0001 becomes about 1678 units.
            glPolygonOffset(slope, bias * 16777215.0f);
        }
        else
        {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
    }
    if (changed({D3DRS_SRGBWRITEENABLE}))
    {
        if (rs[D3DRS_SRGBWRITEENABLE])
            glEnable(GL_FRAMEBUFFER_SRGB);
        else
            glDisable(GL_FRAMEBUFFER_SRGB);
    }
    // Copied whole, so the next call compares with the states as they are now. This has to come
    // after the comparisons above, which read the old values.
    std::copy(rs, rs + kRenderStateCount, applied);
    m_gl->appliedScissor = m_scissor;
    m_gl->statesApplied = true;
}

// Goes through the marked samplers and sets the parameters whose states differ from those last
// applied. The lists follow the same rule as in ApplyStates: they name each state that the call
// reads.
void CRenderDevice::ApplySamplers()
{
    for (int i = 0; i < kSamplerCount; ++i)
    {
        if (!(m_samplersDirty & (1u << i)))
            continue;
        const uint32_t* ss = m_samplerStates[i];
        // Only the parameters whose states changed since they were applied:
        // a pass that switches one address mode sets one parameter.
        uint32_t* applied = m_gl->appliedSamplerStates[i];
        const bool all = !m_gl->samplerApplied[i];
        const auto changed = [&](std::initializer_list<uint32_t> types) {
            return all || AnyChanged(applied, ss, types);
        };
        const GLuint sampler = m_gl->samplers[i];
        if (changed({D3DSAMP_ADDRESSU}))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressOf(ss[D3DSAMP_ADDRESSU])));
        if (changed({D3DSAMP_ADDRESSV}))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressOf(ss[D3DSAMP_ADDRESSV])));
        if (changed({D3DSAMP_ADDRESSW}))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressOf(ss[D3DSAMP_ADDRESSW])));
        if (changed({D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}))
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                                GLint(MinFilterOf(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER])));
        if (changed({D3DSAMP_MAGFILTER}))
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                IsLinear(ss[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST);
        // Direct3D asks for anisotropy by the filter, GL by a maximum above 1, so the other
        // filters are given 1. The request is kept between 1 and the driver's maximum: 16 asked of
        // a driver that allows 8 gives 8.
        const bool anisotropic =
            ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        if (m_caps.maxAnisotropy > 1 && changed({D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MAXANISOTROPY}))
            glSamplerParameterf(
                sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                anisotropic ? float(std::clamp(ss[D3DSAMP_MAXANISOTROPY], 1u, m_caps.maxAnisotropy)) : 1.0f);
        if (changed({D3DSAMP_MIPMAPLODBIAS}))
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        // The state names the largest level that may be used, with 0 as the full size. As a lower
        // limit on the level of detail it has the same effect in GL.
        if (changed({D3DSAMP_MAXMIPLEVEL}))
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
        if (changed({D3DSAMP_BORDERCOLOR}))
        {
            float border[4];
            ColourOf(ss[D3DSAMP_BORDERCOLOR], border);
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        }
        // Textures are stored in an sRGB format where there is one, so this choice decides whether
        // the shader gets linear or stored values. It can differ between stages that share a
        // texture.
        if (changed({D3DSAMP_SRGBTEXTURE}))
            glSamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT,
                                ss[D3DSAMP_SRGBTEXTURE] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
        std::copy(ss, ss + kSamplerStateCount, applied);
        m_gl->samplerApplied[i] = true;
    }
    m_samplersDirty = 0;
}

// Passes set the same camera and light registers for every draw: only the
// registers whose values change go into the next upload.
void CRenderDevice::WriteConstants(int block, float* registers, uint32_t start, const float* data, uint32_t count)
{
    float* const to = registers + size_t(start) * 4;
    uint32_t first = 0;
    // Compares the 16 bytes of a register bit by bit against the CPU copy, which may hold values
    // not uploaded yet. Those are in the dirty range already, so skipping an equal register loses
    // nothing.
    while (first < count && std::memcmp(to + first * 4, data + first * 4, 16) == 0)
        ++first;
    // Also catches a count of 0, for which count - 1 below would wrap round.
    if (first == count)
        return;
    // Trims the other end in the same way. If only the second and fourth of 4 registers changed,
    // first is 1 and last is 3, so three registers are copied, the unchanged one between them
    // included.
    uint32_t last = count - 1;
    while (last > first && std::memcmp(to + last * 4, data + last * 4, 16) == 0)
        --last;
    std::memcpy(to + first * 4, data + first * 4, size_t(last - first + 1) * 16);
    MarkConstantsDirty(block, start + first, last - first + 1);
}

// Keeps one range per block that covers all writes since the last upload: registers 4 to 7 and
// then 20 to 21 give the range 4 up to 22. The range has meaning only while the block's flag is
// set, so the first write replaces it.
void CRenderDevice::MarkConstantsDirty(int block, uint32_t start, uint32_t count)
{
    if (count == 0)
        return;
    uint32_t& from = m_constantsDirtyFrom[block];
    uint32_t& to = m_constantsDirtyTo[block];
    if (!m_constantsDirty[block])
    {
        from = start;
        to = start + count;
    }
    else
    {
        from = std::min(from, start);
        to = std::max(to, start + count);
    }
    m_constantsDirty[block] = true;
}

void CRenderDevice::UploadConstants()
{
    const uint8_t* sources[4] = {reinterpret_cast<const uint8_t*>(m_vertexConstants),
                                 reinterpret_cast<const uint8_t*>(m_pixelConstants),
                                 reinterpret_cast<const uint8_t*>(m_vertexBools),
                                 reinterpret_cast<const uint8_t*>(m_pixelBools)};
    const size_t sizes[4] = {sizeof m_vertexConstants, sizeof m_pixelConstants, sizeof m_vertexBools,
                             sizeof m_pixelBools};
    for (int i = 0; i < 4; ++i)
    {
        if (!m_constantsDirty[i])
            continue;
        // A float block sends the registers written since its last upload.
        size_t offset = 0;
        size_t size = sizes[i];
        if (i == kVertexConstantBlock || i == kPixelConstantBlock)
        {
            // A register is four floats, or 16 bytes: the range 4 up to 22 is sent as 288 bytes
            // from offset 64.
            offset = size_t(m_constantsDirtyFrom[i]) * 16;
            size = size_t(m_constantsDirtyTo[i] - m_constantsDirtyFrom[i]) * 16;
        }
        // Each block keeps a binding point of its own to be written through,
        // so a draw that writes both float blocks rebinds neither.
        const GLenum target = kBlockUploadTargets[i];
        m_gl->BindBuffer(target, m_gl->uniformBuffers[i]);
        glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), sources[i] + offset);
        m_counters.bytesUploaded += size;
        m_constantsDirty[i] = false;
    }
    if (!m_constantsDirty[kDeviceStateBlock])
        return;
    SDeviceStateBlock state{};
    // Clip space is 2 wide, so 0.49 of a pixel is 0.98 divided by the size: at a width of 1280
    // that is 0.000766. Y is negative because down on the screen is towards -1 there.
    const float shift = 0.49f * 2.0f;
    // A viewport without width or height gets no shift, which avoids dividing by 0.
    state.pixelOffset[0] = m_viewport.width ? shift / float(m_viewport.width) : 0.0f;
    state.pixelOffset[1] = m_viewport.height ? -shift / float(m_viewport.height) : 0.0f;
    state.alphaTest[0] = m_renderStates[D3DRS_ALPHATESTENABLE] ? 1 : 0;
    state.alphaTest[1] = int32_t(m_renderStates[D3DRS_ALPHAFUNC]);
    // Only the low byte of the state counts, and it stays on the scale of 0 to 255.
    state.alphaRef[0] = float(m_renderStates[D3DRS_ALPHAREF] & 0xFF);
    m_gl->BindBuffer(GL_UNIFORM_BUFFER, m_gl->uniformBuffers[kDeviceStateBlock]);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof state, &state);
    m_counters.bytesUploaded += sizeof state;
    m_constantsDirty[kDeviceStateBlock] = false;
}

// Sends what was written since the last upload and returns at once if there is nothing. It then
// binds nothing either, so a caller that needs the buffer bound has to do that itself.
void CRenderDevice::UploadBuffer(CBuffer& buffer)
{
    if (!buffer.m_dirty)
        return;
    const GLenum target = buffer.m_desc.format == D3DFMT_UNKNOWN ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    // An index buffer is bound into the vertex array bound at the moment, so its upload belongs
    // after the array has been chosen.
    if (target == GL_ARRAY_BUFFER)
        m_gl->BindBuffer(target, buffer.m_name);
    else
        m_gl->BindIndexBuffer(buffer.m_serial, buffer.m_name);
    if (buffer.m_wholeDirty)
    {
        // Gives the buffer its storage as well as its contents; glBufferSubData below can only
        // write into storage that exists.
        glBufferData(target, GLsizeiptr(buffer.m_copy.size()), buffer.m_copy.data(),
                     (buffer.m_desc.usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        m_counters.bytesUploaded += buffer.m_copy.size();
    }
    else if (buffer.m_dirtyTo > buffer.m_dirtyFrom)
    {
        const uint32_t size = buffer.m_dirtyTo - buffer.m_dirtyFrom;
        glBufferSubData(target, GLintptr(buffer.m_dirtyFrom), GLsizeiptr(size),
                        buffer.m_copy.data() + buffer.m_dirtyFrom);
        m_counters.bytesUploaded += size;
    }
    buffer.m_dirty = false;
    buffer.m_wholeDirty = false;
}

// Sends the dirty levels from the CPU copy and clears their flags. Storage without a copy has
// anyDirty false, so it returns at once and may be passed in too.
void CRenderDevice::UploadTexture(STextureStorage& storage)
{
    if (!storage.anyDirty)
        return;
    // Takes over the last texture unit, so PrepareDraw has to do its uploads before it binds the
    // textures for the draw.
    BindScratchTexture(&storage);
    // Makes GL read rows that follow each other without padding; its default would round each row
    // up to a multiple of 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint32_t internalFormat =
        storage.info.srgbFormat ? storage.info.srgbFormat : storage.info.internalFormat;
    for (uint32_t face = 0; face < storage.Faces(); ++face)
        for (uint32_t level = 0; level < storage.levels; ++level)
        {
            const size_t slot = storage.Slot(face, level);
            if (!storage.dirty[slot])
                continue;
            storage.dirty[slot] = 0;
            const std::vector<uint8_t>& copy = storage.copies[slot];
            m_counters.bytesUploaded += copy.size();
            const GLsizei w = GLsizei(storage.LevelWidth(level));
            const GLsizei h = GLsizei(storage.LevelHeight(level));
            if (storage.info.blockBytes)
                glCompressedTexSubImage2D(FaceTarget(storage, face), GLint(level), 0, 0, w, h, internalFormat,
                                          GLsizei(copy.size()), copy.data());
            else
                glTexSubImage2D(FaceTarget(storage, face), GLint(level), 0, 0, w, h, storage.info.format,
                                storage.info.type, copy.data());
        }
    storage.anyDirty = false;
}

// Uploads and copies bind on the last unit; its stage's texture comes back
// with the next draw.
void CRenderDevice::BindScratchTexture(const STextureStorage* storage)
{
    m_gl->BindTextureUnit(kSamplerCount - 1, storage);
    // BindTextureUnit returns early, without choosing the unit, when the texture is already there.
    // The calls that follow act on the active unit, so it has to be selected in that case too.
    m_gl->SelectUnit(kSamplerCount - 1);
    m_texturesDirty |= 1u << (kSamplerCount - 1);
}

// Goes through the elements one by one to report the stream that falls short. BindAttributes calls
// it only after the faster count from StreamVertices has refused the draw.
bool CRenderDevice::StreamCovers(uint32_t vertexEnd) const
{
    for (const SVertexElement& element : m_declaration->GetElements())
    {
        const SStream& stream = m_streams[element.stream];
        if (!stream.buffer)
        {
            Report("CRenderDevice: draw refused: stream %u has no buffer\n", element.stream);
            return false;
        }
        const uint64_t last = vertexEnd == 0 ? 0 : uint64_t(vertexEnd - 1);
        // The end of the last vertex's element, in 64 bits so that it cannot wrap: vertex 9 with
        // stride 32 and 12 bytes at offset 12 ends at 9 * 32 + 24 = 312.
        const uint64_t end = uint64_t(stream.offset) + last * stream.stride + element.offset +
                             AttributeFormatOf(element.type).bytes;
        if (end > stream.buffer->GetDesc().size)
        {
            Report("CRenderDevice: draw refused: vertex %u reads past stream %u's %u bytes\n", vertexEnd - 1,
                   element.stream, stream.buffer->GetDesc().size);
            return false;
        }
    }
    return true;
}

// The number of vertices that the current streams hold for the current declaration, the smallest
// over its elements. It is worked out again only after a stream or the declaration changed or an
// object was destroyed. Writing to a buffer does not matter, because its size is fixed. A
// declaration must be set.
uint32_t CRenderDevice::StreamVertices()
{
    if (!m_streamVerticesDirty)
        return m_streamVertices;
    uint64_t held = UINT32_MAX;
    for (const SVertexElement& element : m_declaration->GetElements())
    {
        const SStream& stream = m_streams[element.stream];
        if (!stream.buffer)
        {
            // One missing buffer, or below one too small for a single vertex, makes the answer 0,
            // and any draw is refused.
            held = 0;
            break;
        }
        const uint64_t first = uint64_t(stream.offset) + element.offset + AttributeFormatOf(element.type).bytes;
        const uint64_t size = stream.buffer->GetDesc().size;
        if (first > size)
        {
            held = 0;
            break;
        }
        // With 320 bytes, stride 32 and an element that ends at byte 24, (320 - 24) / 32 + 1 gives
        // 10 vertices. With stride 0 each vertex reads the same bytes, so the element sets no
        // limit.
        if (stream.stride)
            held = std::min(held, (size - first) / stream.stride + 1);
    }
    m_streamVertices = uint32_t(held);
    m_streamVerticesDirty = false;
    return m_streamVertices;
}

// Uploads the stream buffers and gets a vertex array bound that reads them as the declaration
// says. vertexEnd is one past the highest vertex the draw reads. On false the draw must not go
// ahead, as it would read past a buffer.
bool CRenderDevice::BindAttributes(uint32_t vertexEnd)
{
    // Asks for one vertex at least, so a missing or too small buffer is refused even when
    // vertexEnd is 0.
    if (std::max(vertexEnd, 1u) > StreamVertices())
    {
        StreamCovers(vertexEnd); // says which stream falls short
        return false;
    }
    // The count is taken over on both paths. A buffer written while it is on no stream is not
    // missed, since setting it on one marks the attributes, and that path checks each buffer.
    const bool written = m_bufferWrites != m_bufferWritesSeen;
    m_bufferWritesSeen = m_bufferWrites;
    if (!m_attributesDirty)
    {
        // The same buffers as the draw before; only what was written since goes up.
        if (written)
            for (const SVertexElement& element : m_declaration->GetElements())
                UploadBuffer(*m_streams[element.stream].buffer);
        return true;
    }
    m_attributesDirty = false;
    for (const SVertexElement& element : m_declaration->GetElements())
        UploadBuffer(*m_streams[element.stream].buffer);
    // With a single stream the finished array can be kept with the buffer and found again by
    // declaration, offset and stride. With several streams no one buffer could own it.
    if (m_declaration->m_singleStream >= 0)
    {
        const SStream& stream = m_streams[m_declaration->m_singleStream];
        std::vector<std::unique_ptr<SVertexArray>>& arrays = stream.buffer->m_arrays;
        for (const std::unique_ptr<SVertexArray>& array : arrays)
            if (array->declaration == m_declaration->m_serial && array->offset == stream.offset &&
                array->stride == stream.stride)
            {
                m_gl->BindVertexArray(array.get());
                return true;
            }
        // Drops the array made first, not the one used least recently. DeleteVertexArray comes
        // before the erase, as it needs the object to see whether it is bound.
        if (arrays.size() >= kMostArraysPerBuffer)
        {
            m_gl->DeleteVertexArray(*arrays.front());
            arrays.erase(arrays.begin());
        }
        auto array = std::make_unique<SVertexArray>();
        array->declaration = m_declaration->m_serial;
        array->offset = stream.offset;
        array->stride = stream.stride;
        glGenVertexArrays(1, &array->name);
        m_gl->BindVertexArray(array.get());
        for (const SVertexElement& element : m_declaration->GetElements())
        {
            const SAttributeFormat format = AttributeFormatOf(element.type);
            const GLuint location = GLuint(AttributeLocationOf(element.usage, element.usageIndex));
            if (location >= kAttributeLocations)
                continue;
            // glVertexAttribPointer stores the buffer bound to GL_ARRAY_BUFFER at the time of the
            // call in the vertex array. Later binds to that target do not change what the array
            // reads.
            m_gl->BindBuffer(GL_ARRAY_BUFFER, stream.buffer->m_name);
            glVertexAttribPointer(location, format.size, format.type, format.normalised, GLsizei(stream.stride),
                                  reinterpret_cast<const void*>(uintptr_t(stream.offset) + element.offset));
            glEnableVertexAttribArray(location);
        }
        arrays.push_back(std::move(array));
        return true;
    }
    // From here on the attributes shadow applies, which describes only the device's own array, so
    // that one has to be bound first.
    m_gl->BindVertexArray(nullptr);
    // Starts with each location disabled, so one that the declaration does not name is switched
    // off in the loop below.
    SAttributeBinding wanted[kAttributeLocations];
    for (const SVertexElement& element : m_declaration->GetElements())
    {
        const SStream& stream = m_streams[element.stream];
        const SAttributeFormat format = AttributeFormatOf(element.type);
        const GLuint location = GLuint(AttributeLocationOf(element.usage, element.usageIndex));
        if (location >= kAttributeLocations)
            continue;
        wanted[location] = {stream.buffer->m_name,   format.size, format.type, format.normalised,
                            GLsizei(stream.stride), uintptr_t(stream.offset) + element.offset, true};
    }
    for (GLuint location = 0; location < kAttributeLocations; ++location)
    {
        SAttributeBinding& bound = m_gl->attributes[location];
        const SAttributeBinding& want = wanted[location];
        if (!want.enabled)
        {
            if (bound.enabled)
                glDisableVertexAttribArray(location);
            // Only the flag is cleared. The pointer stays known, so a later declaration that reads
            // the same data needs just the enable call.
            bound.enabled = false;
            continue;
        }
        if (!bound.SamePointer(want))
        {
            m_gl->BindBuffer(GL_ARRAY_BUFFER, want.buffer);
            glVertexAttribPointer(location, want.size, want.type, want.normalised, want.stride,
                                  reinterpret_cast<const void*>(want.offset));
        }
        if (!bound.enabled)
            glEnableVertexAttribArray(location);
        bound = want;
    }
    return true;
}

namespace
{
// Returns 0 and fills log if the pair does not link. Otherwise it connects blocks and samplers
// once, as GL keeps these settings with the program. The program is left in use, because
// glUniform1i acts on the current program; PrepareDraw takes note of that.
GLuint LinkProgram(GLuint vertex, GLuint pixel, std::string& log)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        log.assign(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        glDeleteProgram(program);
        return 0;
    }
    for (GLuint block = 0; block < 5; ++block)
    {
        const GLuint index = glGetUniformBlockIndex(program, kBlockNames[block]);
        // The linker drops a block that neither shader uses, and then there is no index to bind.
        if (index != GL_INVALID_INDEX)
            glUniformBlockBinding(program, index, block);
    }
    glUseProgram(program);
    for (int stage = 0; stage < kSamplerCount; ++stage)
    {
        char name[8];
        // The sampler named s3 reads texture unit 3, the unit on which SetTexture's stage 3 is
        // bound.
        std::snprintf(name, sizeof name, "s%d", stage);
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform1i(location, stage);
    }
    return program;
}
} // namespace

// Brings GL to the recorded state, except for vertex and index buffers, which the draws see to
// afterwards. False means that the draw must be refused; the reason is reported, but a pair that
// does not link is reported only the first time.
bool CRenderDevice::PrepareDraw(const char* call)
{
    if (!CheckThread(call))
        return false;
    if (!m_vertexShader || !m_pixelShader || !m_declaration)
    {
        Report("CRenderDevice::%s refused: no %s\n", call,
               !m_declaration    ? "vertex declaration"
               : !m_vertexShader ? "vertex shader"
                                 : "pixel shader");
        return false;
    }
    // Vertex serial 5 and pixel serial 9 give the key 0x0000000500000009.
    const uint64_t key = (m_vertexShader->GetSerial() << 32) | m_pixelShader->GetSerial();
    if (!m_gl->lastProgram || m_gl->lastProgramKey != key)
    {
        // Looking up a new pair makes an empty entry. It has neither a name nor the failed mark,
        // which is what sends it to LinkProgram below.
        m_gl->lastProgram = &m_gl->programs[key];
        m_gl->lastProgramKey = key;
    }
    SProgram& program = *m_gl->lastProgram;
    if (program.failed)
        return false;
    if (!program.name)
    {
        std::string log;
        program.name = LinkProgram(m_vertexShader->m_name, m_pixelShader->m_name, log);
        if (!program.name)
        {
            // Reported once; the pair stays refused.
            program.failed = true;
            Report("CRenderDevice::%s refused: the shader pair does not link:\n%s\n", call, log.c_str());
            return false;
        }
        // LinkProgram has already put the new program in use, so a second glUseProgram would be
        // wasted.
        m_gl->currentProgram = program.name;
    }
    if (m_gl->currentProgram != program.name)
    {
        glUseProgram(program.name);
        m_gl->currentProgram = program.name;
    }
    if (!BindFramebuffer())
        return false;
    // These come after BindFramebuffer, since a changed viewport marks the device state block
    // there and UploadConstants has to see the mark.
    ApplyStates();
    ApplySamplers();
    UploadConstants();
    // Stages are looked at when a texture was written since, or got another texture.
    const bool written = m_textureWrites != m_textureWritesSeen;
    m_textureWritesSeen = m_textureWrites;
    // Each step clears the lowest set bit, so a mask of binary 1010 visits stages 1 and 3. A
    // texture written while it was on no stage is caught later, because setting it marks its
    // stage.
    for (uint32_t stages = written ? kAllSamplersDirty : m_texturesDirty; stages; stages &= stages - 1)
    {
        CTexture* texture = m_textures[std::countr_zero(stages)];
        if (texture && texture->GetStorage()->anyDirty)
            UploadTexture(*texture->GetStorage());
    }
    // A second loop, after all uploads: an upload takes over the last unit and marks its stage
    // again. Binding in the first loop could leave the wrong texture there.
    for (uint32_t dirty = m_texturesDirty; dirty; dirty &= dirty - 1)
    {
        const int stage = std::countr_zero(dirty);
        m_gl->BindTextureUnit(stage, m_textures[stage] ? m_textures[stage]->GetStorage().get() : nullptr);
    }
    m_texturesDirty = 0;
    return true;
}

HRESULT CRenderDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount)
{
    // A lost device accepts draws and drops them without checking anything, so the caller need not
    // handle the loss here; Present reports it.
    if (m_cooperative != D3D_OK)
        return D3D_OK;
    const uint32_t vertices = VertexCountOf(type, primitiveCount);
    if (vertices == 0)
        return D3DERR_INVALIDCALL;
    // PrepareDraw goes first, since BindAttributes needs the declaration it has checked for.
    if (!PrepareDraw("DrawPrimitive") || !BindAttributes(startVertex + vertices))
        return D3DERR_INVALIDCALL;
    Record(EDeviceCall::Draw, type, primitiveCount);
    CountDraw(primitiveCount);
    // With rasterising off the checks, uploads, record and counts have all taken place, and just
    // the GL draw is left out.
    if (!m_rasterising)
        return D3D_OK;
    glDrawArrays(PrimitiveOf(type), GLint(startVertex), GLsizei(vertices));
    return D3D_OK;
}

HRESULT CRenderDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                            uint32_t vertexCount, uint32_t startIndex,
                                            uint32_t primitiveCount)
{
    (void)minIndex;
    (void)vertexCount;
    if (m_cooperative != D3D_OK)
        return D3D_OK;
    const uint32_t indices = VertexCountOf(type, primitiveCount);
    if (indices == 0)
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw("DrawIndexedPrimitive"))
        return D3DERR_INVALIDCALL;
    if (!m_indices)
    {
        Report("CRenderDevice::DrawIndexedPrimitive refused: no index buffer\n");
        return D3DERR_INVALIDCALL;
    }
    const uint32_t indexSize = m_indices->GetDesc().format == D3DFMT_INDEX32 ? 4 : 2;
    // Worked out in 64 bits, so a large start cannot wrap: start 30 with 36 indices of 2 bytes
    // needs 132 bytes.
    if (uint64_t(startIndex + uint64_t(indices)) * indexSize > m_indices->GetDesc().size)
    {
        Report("CRenderDevice::DrawIndexedPrimitive refused: indices %u..%u past the index buffer\n",
               startIndex, startIndex + indices - 1);
        return D3DERR_INVALIDCALL;
    }
    // The highest vertex the indices reach decides what the streams must hold;
    // the range is read only when the buffer's highest index is too high.
    int64_t highest = m_indices->m_highestBound;
    // Passing with the bound for the whole buffer is proof enough for any range of it. Only when
    // it fails is the range itself scanned, which may still pass because its own indices are
    // lower.
    if (highest + baseVertex + 1 > int64_t(StreamVertices()))
        highest = m_indices->HighestIndex(startIndex, indices, indexSize);
    // One past the highest vertex: indices up to 99 with base vertex 200 give 300. The sum is
    // signed and 64 bits wide, so a negative base shows as such and does not wrap.
    const int64_t end = highest + baseVertex + 1;
    if (end <= 0 || end > int64_t(UINT32_MAX) || baseVertex < 0)
    {
        Report("CRenderDevice::DrawIndexedPrimitive refused: base vertex %d takes the indices outside the "
               "streams\n",
               baseVertex);
        return D3DERR_INVALIDCALL;
    }
    if (!BindAttributes(uint32_t(end)))
        return D3DERR_INVALIDCALL;
    // Has to follow BindAttributes, because the index buffer is bound into the vertex array chosen
    // there.
    UploadBuffer(*m_indices);
    // Needed in addition to the upload, which returns without binding when nothing was written.
    m_gl->BindIndexBuffer(m_indices->m_serial, m_indices->m_name);
    Record(EDeviceCall::DrawIndexed, type, primitiveCount, startIndex);
    CountDraw(primitiveCount);
    if (!m_rasterising)
        return D3D_OK;
    glDrawElementsBaseVertex(PrimitiveOf(type), GLsizei(indices),
                             indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(uintptr_t(startIndex) * indexSize), baseVertex);
    return D3D_OK;
}

// Clears the current targets inside the viewport. It sets driver states directly, so it ends by
// marking them as unknown, and the next draw applies them all again.
HRESULT CRenderDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil)
{
    if (!CheckThread("Clear"))
        return D3DERR_INVALIDCALL;
    if (m_cooperative != D3D_OK)
        return D3D_OK;
    if (!BindFramebuffer())
        return D3DERR_INVALIDCALL;
    Record(EDeviceCall::Clear, flags, colour);
    if (!m_rasterising)
        return D3D_OK;
    // Clears ignore blending, masks and sRGB writes but keep to the viewport.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // GL limits a clear by the scissor rectangle and the write masks but not by the viewport. The
    // viewport is therefore set as the scissor, and the masks are opened.
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width),
              GLsizei(m_viewport.height));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    float rgba[4];
    ColourOf(colour, rgba);
    if (flags & D3DCLEAR_TARGET)
        for (int i = 0; i < kRenderTargetCount; ++i)
            if (m_targets[i])
                glClearBufferfv(GL_COLOR, i, rgba);
    // Depth and stencil are cleared together when both are asked for and the format has both. On a
    // depth-only format the same flags fall through to the next branch, which clears depth alone.
    if (m_depth && (flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL) &&
        m_depth->GetStorage()->info.stencil)
        glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil));
    else if (m_depth && (flags & D3DCLEAR_ZBUFFER))
        glClearBufferfv(GL_DEPTH, 0, &z);
    else if (m_depth && (flags & D3DCLEAR_STENCIL) && m_depth->GetStorage()->info.stencil)
    {
        const GLint value = GLint(stencil);
        glClearBufferiv(GL_STENCIL, 0, &value);
    }
    m_statesDirty = true;
    m_gl->statesApplied = false;
    return D3D_OK;
}

// ---------------------------------------------------------------- copies

HRESULT CRenderDevice::StretchRect(const CSurface& source, const SRectI* sourceRect, const CSurface& dest,
                                   const SRectI* destRect, uint32_t filter)
{
    if (!CheckThread("StretchRect"))
        return D3DERR_INVALIDCALL;
    const bool depth = source.GetStorage()->info.depth;
    // Colour goes only to colour and depth only to depth, and the destination has to be
    // single-sampled.
    if (depth != dest.GetStorage()->info.depth || dest.GetStorage()->samples)
        return D3DERR_INVALIDCALL;
    const SRectI whole[2] = {{0, 0, int32_t(source.GetDesc().width), int32_t(source.GetDesc().height)},
                             {0, 0, int32_t(dest.GetDesc().width), int32_t(dest.GetDesc().height)}};
    const SRectI& from = sourceRect ? *sourceRect : whole[0];
    const SRectI& to = destRect ? *destRect : whole[1];
    // Texels written through a lock may not have reached the GPU yet, and the blit reads only what
    // is there.
    UploadTexture(*source.GetStorage());
    if (!m_rasterising)
        return D3D_OK;
    BindRead(*m_gl, m_gl->readFramebuffer, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gl->framebuffer);
    // The device's own draw framebuffer is borrowed for the copy and gets other attachments, so
    // the next draw has to attach its targets again.
    m_gl->attachmentsKnown = false;
    for (int i = 0; i < kRenderTargetCount; ++i)
        AttachSurface(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), nullptr);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    AttachSurface(GL_DRAW_FRAMEBUFFER, depth ? DepthAttachmentOf(dest) : GL_COLOR_ATTACHMENT0, &dest);
    const GLenum drawBuffer = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    // The scissor test would cut the copy off at the rectangle that a draw or clear left behind.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A multisampled source resolves at its own size first.
    const bool sameSize =
        from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top;
    const GLenum mask = depth ? GLbitfield(GL_DEPTH_BUFFER_BIT |
                                           (source.GetStorage()->info.stencil ? GL_STENCIL_BUFFER_BIT : 0))
                              : GLbitfield(GL_COLOR_BUFFER_BIT);
    // GL takes only the nearest filter for depth and stencil. A resolve at the same size has
    // nothing to scale, so it uses nearest too.
    const GLenum glFilter = (depth || filter < D3DTEXF_LINEAR || (source.GetStorage()->samples && sameSize))
                                ? GL_NEAREST
                                : GL_LINEAR;
    // GL resolves samples only between rectangles of equal size. Scaling therefore takes two
    // blits: the whole source into a single-sampled temporary, then the wanted part from there.
    // The temporary's texture lives until the end of this block.
    if (source.GetStorage()->samples && !sameSize)
    {
        std::shared_ptr<STextureStorage> resolved;
        if (MakeTexture(source.GetDesc().width, source.GetDesc().height, 1, D3DUSAGE_RENDERTARGET,
                        source.GetDesc().format, D3DPOOL_DEFAULT, false, 0, resolved) != D3D_OK)
            return D3DERR_INVALIDCALL;
        GLuint temporary = 0;
        glGenFramebuffers(1, &temporary);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temporary);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved->name, 0);
        glBlitFramebuffer(0, 0, whole[0].right, whole[0].bottom, 0, 0, whole[0].right, whole[0].bottom, mask,
                          GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, temporary);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gl->framebuffer);
        glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                          mask, glFilter == GL_NEAREST && filter >= D3DTEXF_LINEAR ? GL_LINEAR : glFilter);
        glDeleteFramebuffers(1, &temporary);
    }
    else
    {
        glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                          mask, glFilter);
    }
    m_targetsDirty = true;
    m_statesDirty = true;
    m_gl->statesApplied = false;
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

// Copies a whole surface from the source's CPU copy straight into the destination's GL texture.
// The source need not have been uploaded for this, and its dirty flags stay as they are.
HRESULT CRenderDevice::UpdateSurface(const CSurface& source, const CSurface& dest)
{
    if (!CheckThread("UpdateSurface"))
        return D3DERR_INVALIDCALL;
    const STextureStorage& from = *source.GetStorage();
    const STextureStorage& to = *dest.GetStorage();
    // There is no conversion or scaling, so format and size have to be equal. The source needs a
    // CPU copy, while the destination need not have one.
    if (!from.HasCopy() || from.format != to.format || source.GetDesc().width != dest.GetDesc().width ||
        source.GetDesc().height != dest.GetDesc().height || to.samples || to.info.depth)
        return D3DERR_INVALIDCALL;
    const std::vector<uint8_t>& copy = from.copies[from.Slot(source.GetFace(), source.GetLevel())];
    BindScratchTexture(&to);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum target = FaceTarget(to, dest.GetFace());
    const GLsizei w = GLsizei(dest.GetDesc().width), h = GLsizei(dest.GetDesc().height);
    if (to.info.blockBytes)
        glCompressedTexSubImage2D(target, GLint(dest.GetLevel()), 0, 0, w, h,
                                  to.info.srgbFormat ? to.info.srgbFormat : to.info.internalFormat,
                                  GLsizei(copy.size()), copy.data());
    else
        glTexSubImage2D(target, GLint(dest.GetLevel()), 0, 0, w, h, to.info.format, to.info.type,
                        copy.data());
    // Keeps the destination's CPU copy equal to its texture. Otherwise a later lock and unlock
    // would upload the old texels over the new ones, and ReadSurface would return them.
    if (to.HasCopy())
        const_cast<STextureStorage&>(to).copies[to.Slot(dest.GetFace(), dest.GetLevel())] = copy;
    return D3D_OK;
}

// Gives the pixels as RGBA, top row first. They come from the CPU copy when that is the truth, and
// otherwise from the GPU, with multisampled surfaces resolved before. Depth surfaces are refused.
bool CRenderDevice::ReadSurface(const CSurface& surface, std::vector<uint8_t>& rgba)
{
    if (!CheckThread("ReadSurface"))
        return false;
    const STextureStorage& storage = *surface.GetStorage();
    if (storage.info.depth)
        return false;
    // The copy already has the writes that were not uploaded yet, and using it needs no wait for
    // the GPU. Render targets are read from GL instead, because drawing changes only the texture.
    if (storage.HasCopy() && !(storage.usage & D3DUSAGE_RENDERTARGET))
        return CopyToRgba(storage, surface.GetFace(), surface.GetLevel(), rgba);
    const uint32_t width = surface.GetDesc().width, height = surface.GetDesc().height;
    const CSurface* readable = &surface;
    std::unique_ptr<CSurface> resolved;
    if (storage.samples)
    {
        std::unique_ptr<CSurface> target;
        // glReadPixels cannot read multisampled pixels. The temporary target has the same size, so
        // StretchRect resolves into it with a single blit.
        if (CreateRenderTarget(width, height, storage.format, 0, false, target) != D3D_OK ||
            StretchRect(surface, nullptr, *target, nullptr, D3DTEXF_NONE) != D3D_OK)
            return false;
        resolved = std::move(target);
        readable = resolved.get();
    }
    BindRead(*m_gl, m_gl->readFramebuffer, *readable);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    rgba.assign(size_t(width) * height * 4, 0);
    // Row 0 of the texture is the top of the picture, so the rows come out in the right order
    // without turning them over.
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return glGetError() == GL_NO_ERROR;
}

bool CRenderDevice::ReadBackBuffer(std::vector<uint8_t>& rgba)
{
    return ReadSurface(*m_backBufferSurface, rgba);
}

bool CRenderDevice::SaveCapture() const
{
    // m_presented is filled by Present while a capture file is set, so at least one frame has to
    // be presented after setting it. The saved size is the one kept with that frame, not that of
    // the present back buffer.
    if (m_captureFile.empty() || m_presented.empty())
        return false;
    return WriteImagePng(m_captureFile, m_presented.data(), m_presentedWidth, m_presentedHeight);
}
} // namespace NPlatform
