// Put before every shader by the render device, after "#version 330 core"
// and "#define TERVOK_VERTEX" or "#define TERVOK_PIXEL".
//
// Constant registers keep their indices: vertex c0..c255 are vc[i], pixel
// c0..c223 are pc[i], the bool registers b0..b15 are vb[i].x and pb[i].x.
// Samplers s0..s15 are bound to stages 0..15 by name: declare the ones used,
// as sampler2D, samplerCube or sampler2DShadow.
layout(std140) uniform VertexConstants { vec4 vc[256]; };
layout(std140) uniform PixelConstants { vec4 pc[224]; };
layout(std140) uniform VertexBools { ivec4 vb[16]; };
layout(std140) uniform PixelBools { ivec4 pb[16]; };
// x, y: the shift that puts pixel centres where the engine expects them;
// alphaTest: enable, comparison; alphaRef.x: reference 0..255.
layout(std140) uniform DeviceState { vec4 pixelOffset; ivec4 alphaTest; vec4 alphaRef; };

#ifdef TERVOK_VERTEX
// Attribute locations of the declaration usages.
#define ATTR_POSITION 0
#define ATTR_BLENDWEIGHT 1
#define ATTR_BLENDINDICES 2
#define ATTR_NORMAL 3
#define ATTR_TANGENT 4
#define ATTR_BINORMAL 5
#define ATTR_COLOR0 6
#define ATTR_COLOR1 7
#define ATTR_TEXCOORD0 8
#define ATTR_TEXCOORD1 9
#define ATTR_TEXCOORD2 10
#define ATTR_TEXCOORD3 11
#define ATTR_TEXCOORD4 12
#define ATTR_TEXCOORD5 13
#define ATTR_TEXCOORD6 14
#define ATTR_TEXCOORD7 15
#endif

#ifdef TERVOK_PIXEL
// Colour outputs 0..3 go to render targets 0..3; the alpha test reads oC0.
layout(location = 0) out vec4 oC0;
layout(location = 1) out vec4 oC1;
layout(location = 2) out vec4 oC2;
layout(location = 3) out vec4 oC3;
#endif

// The shader's own main runs inside the device's entry point.
#define main tervok_main
