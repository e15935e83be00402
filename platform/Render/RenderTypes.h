/*
 * Supplies the compile-time codes, limits and plain structs that pass between the device and its
 * callers. The enums are unscoped with fixed integer types, so their values convert silently to
 * the uint32_t parameters and fields that carry them, and a number with no name here can travel
 * the same way. The structs own nothing and start from their member defaults. The counts at the
 * end, with the one closing each state enum, size the device's arrays, so codes and counts have to
 * change together.
 */
#pragma once
#include <cstdint>

// The numbers the renderer's callers speak: render and sampler state codes,
// formats, usage, pool and lock bits and result codes keep the values of the
// Direct3D 9 interface the engine was written against, so that data and
// code written with those numbers keep their meaning.
namespace NPlatform
{
using HRESULT = int32_t;

// Puts the first character in the low byte, so the code reads in order in little-endian memory:
// 'D', 'X', 'T', '1' gives 0x31545844. Going through uint8_t keeps a negative char from spreading
// its sign over the higher bytes. It is constexpr because enumerators below are initialised with
// it.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Failure codes have the top bit set and so are negative as int32_t; success codes are zero or
// positive.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = HRESULT(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = HRESULT(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086Cu);
constexpr HRESULT D3DERR_WASSTILLDRAWING = HRESULT(0x8876021Cu);
// A success code that is not D3D_OK: a query whose result is still pending answers with it, so a
// test for negative values alone takes pending for done.
constexpr HRESULT S_FALSE = 1;

// Colour names list channels from the highest bits to the lowest, so A8R8G8B8 lies in
// little-endian memory as B, G, R, A. The values mix small numbers with four-character codes, too
// sparse to index a table.
enum EFormat : uint32_t
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_G16R16 = 34,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_V8U8 = 60,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    // The index formats describe elements of an index buffer, not texels; GetFormatInfo has no
    // case for them.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // Depth formats that can be sampled (shadow maps).
    D3DFMT_DF16 = MakeFourCC('D', 'F', '1', '6'),
    D3DFMT_DF24 = MakeFourCC('D', 'F', '2', '4'),
    D3DFMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z'),
    D3DFMT_RAWZ = MakeFourCC('R', 'A', 'W', 'Z'),
};

enum EPool : uint32_t
{
    // Being 0, this is what a zeroed description means. Objects in this pool have to be destroyed
    // before a device Reset, which is refused while one is alive.
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

// Bits to be combined with | and tested with &, unlike the pool, which is a single value.
enum EUsage : uint32_t
{
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_DYNAMIC = 0x200,
    D3DUSAGE_AUTOGENMIPMAP = 0x400,
};

enum ELock : uint32_t
{
    D3DLOCK_READONLY = 0x10,
    D3DLOCK_NOSYSLOCK = 0x800,
    // A promise by the caller not to touch bytes that earlier draws may still read; it suits
    // appending to a dynamic buffer.
    D3DLOCK_NOOVERWRITE = 0x1000,
    // The old contents are given up, so the caller has to write again everything it will draw
    // from.
    D3DLOCK_DISCARD = 0x2000,
};

// Bits: colour and depth together are 3, all three are 7.
enum EClear : uint32_t
{
    D3DCLEAR_TARGET = 1,
    D3DCLEAR_ZBUFFER = 2,
    D3DCLEAR_STENCIL = 4,
};

// The codes index the device's state array directly. Each value is a uint32_t, so float states
// such as the two depth biases and the point size carry the bit pattern of the float: 1.0f is
// passed as 0x3F800000, not as 1.
enum ERenderState : uint32_t
{
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_LIGHTING = 137,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    // A mask with red 1, green 2, blue 4 and alpha 8, so 15 writes every channel.
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ADAPTIVETESS_Y = 181,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
    // One past the highest code, 209. A state with a larger number needs this raised, or it falls
    // outside the array.
    kRenderStateCount = 210,
};

enum ESamplerState : uint32_t
{
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // The bits of a float, as for the depth biases: -0.5f is 0xBF000000.
    D3DSAMP_MIPMAPLODBIAS = 8,
    // The most detailed level that may be used, despite the name: 0 allows the full-size level, 2
    // starts at a quarter of its width.
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    // One past D3DSAMP_SRGBTEXTURE. Codes start at 1, so entry 0 of each sampler's row has no
    // state.
    kSamplerStateCount = 12,
};

enum ETextureFilter : uint32_t
{
    // As the mip filter this turns mipmapping off, leaving one level in use.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
    D3DTEXF_PYRAMIDALQUAD = 6,
    D3DTEXF_GAUSSIANQUAD = 7,
};

enum ETextureAddress : uint32_t
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};

// Blend factors start at 1, as do the address, blend operation, compare, cull, stencil, fill and
// primitive codes, so a zeroed state entry names no valid choice and defaults have to be set
// explicitly.
enum EBlend : uint32_t
{
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};

enum EBlendOp : uint32_t
{
    D3DBLENDOP_ADD = 1,
    // Source minus destination; the next code swaps the two.
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};

// In the same order as the GL functions, which start at GL_NEVER, 0x0200: code 4, LESSEQUAL,
// corresponds to 0x0200 + 4 - 1 = 0x0203, GL_LEQUAL.
enum ECmpFunc : uint32_t
{
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

// Names the winding that is thrown away, not the one that counts as front.
enum ECull : uint32_t
{
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
};

// The SAT forms clamp and the plain ones wrap: at 255 in an 8-bit stencil, INCRSAT stays at 255
// and INCR gives 0. GL names them the other way round, GL_INCR clamping and GL_INCR_WRAP wrapping.
enum EStencilOp : uint32_t
{
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};

enum EFillMode : uint32_t
{
    D3DFILL_POINT = 1,
    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3,
};

// Draw calls count primitives, not vertices: 10 triangles take 30 vertices as a list but 12 as a
// strip or fan, and 10 lines take 20 as a list but 11 as a strip.
enum EPrimitiveType : uint32_t
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum EDeclType : uint8_t
{
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    // Four bytes in B, G, R, A memory order that the shader sees as r, g, b, a from 0 to 1.
    D3DDECLTYPE_D3DCOLOR = 4,
    // Reaches the shader as whole numbers 0 to 255, which suits bone indices; UBYTE4N is the form
    // scaled to 0 to 1.
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_SHORT2N = 9,
    D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_DEC3N = 14,
    D3DDECLTYPE_FLOAT16_2 = 15,
    D3DDECLTYPE_FLOAT16_4 = 16,
    D3DDECLTYPE_UNUSED = 17,
};

enum EDeclUsage : uint8_t
{
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};

constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;

// One element of a vertex declaration; a list ends with stream 0xFF.
struct SVertexElement
{
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = D3DDECLTYPE_UNUSED;
    uint8_t method = D3DDECLMETHOD_DEFAULT;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};
// Closes every element list, since a list is passed without a length. Stream 0xFF cannot be
// mistaken for a real one, as kStreamCount is 4.
constexpr SVertexElement kDeclEnd{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

enum EQueryType : uint32_t
{
    // Answered as available (the shadow maps size their colour target by
    // it); it behaves as an event query and reports no statistics.
    D3DQUERYTYPE_VERTEXSTATS = 6,
    D3DQUERYTYPE_EVENT = 8,
    D3DQUERYTYPE_OCCLUSION = 9,
};
constexpr uint32_t D3DISSUE_END = 1;
constexpr uint32_t D3DISSUE_BEGIN = 2;
constexpr uint32_t D3DGETDATA_FLUSH = 1;

// In GL's order too, so a face can be added to GL_TEXTURE_CUBE_MAP_POSITIVE_X.
enum ECubeFace : uint32_t
{
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Bits rather than counts: waiting three refreshes is 4 and four is 8.
enum EPresentInterval : uint32_t
{
    D3DPRESENT_INTERVAL_DEFAULT = 0,
    D3DPRESENT_INTERVAL_ONE = 1,
    D3DPRESENT_INTERVAL_TWO = 2,
    D3DPRESENT_INTERVAL_THREE = 4,
    D3DPRESENT_INTERVAL_FOUR = 8,
    D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};

constexpr uint32_t D3DSWAPEFFECT_DISCARD = 1;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
constexpr uint32_t D3DCREATE_DISABLE_DRIVER_MANAGEMENT_EX = 0x400;

// Filter capability bits of SCaps (minification and magnification).
enum EFilterCaps : uint32_t
{
    D3DPTFILTERCAPS_MINFANISOTROPIC = 0x00000400,
    D3DPTFILTERCAPS_MINFGAUSSIANQUAD = 0x00001000,
    D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x04000000,
    D3DPTFILTERCAPS_MAGFGAUSSIANQUAD = 0x10000000,
};

struct SRectI
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SViewport
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct SSurfaceDesc
{
    uint32_t format = D3DFMT_UNKNOWN;
    uint32_t usage = 0;
    uint32_t pool = D3DPOOL_DEFAULT;
    uint32_t multisample = 0;
    uint32_t multisampleQuality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct SBufferDesc
{
    uint32_t format = D3DFMT_UNKNOWN; // index buffers: INDEX16 or INDEX32
    uint32_t usage = 0;
    // Managed unless set otherwise, whereas SSurfaceDesc starts in the default pool.
    uint32_t pool = D3DPOOL_MANAGED;
    uint32_t size = 0;
};

struct SPresentParameters
{
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = D3DFMT_A8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multisample = 0;
    uint32_t swapEffect = D3DSWAPEFFECT_DISCARD;
    void* window = nullptr; // an SDL_Window*, or null for the offscreen back buffer
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    uint32_t autoDepthStencilFormat = D3DFMT_D24S8;
    uint32_t flags = 0;
    uint32_t fullscreenRefreshRate = 0;
    uint32_t presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
};

// The texture, render target and vertex constant limits equal kSamplerCount, kRenderTargetCount
// and kVertexConstantCount; keep them in step, since callers size their work by these.
struct SCaps
{
    uint32_t textureFilterCaps = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    uint32_t maxAnisotropy = 16;
    uint32_t maxTextureWidth = 8192;
    uint32_t maxTextureHeight = 8192;
    uint32_t maxSimultaneousTextures = 16;
    uint32_t numSimultaneousRTs = 4;
    uint32_t maxVertexShaderConst = 256;
};

struct SAdapterIdentifier
{
    char description[128] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

// A new ramp is all zeros, which maps every level to black. The identity ramp is entry i = i *
// 257, so 255 gives 65535.
struct SGammaRamp
{
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

// Counted in registers of four floats: 256 vertex registers are 1024 floats, 4096 bytes.
constexpr int kVertexConstantCount = 256;
constexpr int kPixelConstantCount = 224;
constexpr int kBoolConstantCount = 16;
// The device keeps one dirty bit per sampler in a uint32_t built as (1u << count) - 1, 0xFFFF
// here, so the count has to stay below 32.
constexpr int kSamplerCount = 16;
constexpr int kStreamCount = 4;
constexpr int kRenderTargetCount = 4;
} // namespace NPlatform
