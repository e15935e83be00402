// The vertex job: the draw list and the near list as billboard quads of the
// weather atlas, written into the staging buffer only.
#include "System/Weather.h"

#include "Base/VertexPacking.h"

#include <algorithm>
#include <cmath>

namespace NWeatherVerticesDetail
{
// Turns the listed clouds, mist banks, god rays and near particles into quads of four vertices,
// packed one after another without gaps. The task walks the draw list and then the near list, and
// a builder chosen by the record's kind works out fades, axes and colour before a common writer
// lays out the corners. A builder returns how many vertices it wrote, zero for a quad too faint to
// matter, and that count places the next one. The records are only read.
constexpr float kMinimumAlpha = 4.0f / 255.0f;

// One tile corner: x and y are multiples of the quad's right and up vectors, so they may pass 1,
// while u and v go into the vertex unchanged.
struct STileCorner
{
    float x, y;
    int16_t u, v;
};

// The atlas' 16 irregular tiles; corners 0 and 1 are the upper ones.
constexpr STileCorner kTiles[16][4] = {
    {{-1.05f, 0.85f, -16588, -15769}, {0.82f, 0.79f, -8929, -15523}, {1.01f, -0.35f, -8150, -10854}, {-0.6f, -1.08f, -14745, -7864}},
    {{-1.11f, 0.61f, -8642, -14786}, {0.89f, 0.96f, -450, -16219}, {1.0f, -0.32f, 0, -10976}, {-0.47f, -1.01f, -6020, -8150}},
    {{-1.0f, 0.81f, 0, -15605}, {1.05f, 0.86f, 8396, -15810}, {0.85f, -1.06f, 7577, -7945}, {-0.8f, -0.73f, 819, -9297}},
    {{-0.14f, 0.65f, 11714, -14949}, {1.12f, 0.4f, 16875, -13925}, {0.48f, -0.78f, 14253, -9092}, {-1.19f, -0.36f, 7413, -10813}},
    {{-1.32f, -0.05f, -17694, -3891}, {0.31f, 0.81f, -11017, -7413}, {1.07f, 0.05f, -7905, -4300}, {-0.3f, -0.99f, -13516, -40}},
    {{-0.59f, 0.69f, -6512, -6922}, {0.95f, 0.68f, -204, -6881}, {0.29f, -0.9f, -2908, -409}, {-1.05f, -0.18f, -8396, -3358}},
    {{-0.9f, 0.52f, 409, -6225}, {0.98f, 0.62f, 8109, -6635}, {0.95f, -0.53f, 7986, -1925}, {-0.96f, -0.38f, 163, -2539}},
    {{-1.02f, 0.58f, 8109, -6471}, {0.64f, 0.42f, 14908, -5816}, {1.03f, -0.31f, 16506, -2826}, {-0.82f, -0.57f, 8929, -1761}},
    {{-0.89f, 0.82f, -15932, 737}, {0.97f, 0.66f, -8314, 1392}, {0.87f, -0.61f, -8724, 6594}, {-0.91f, -0.78f, -16014, 7290}},
    {{-0.56f, 0.5f, -6389, 2047}, {1.23f, 0.81f, 942, 778}, {0.62f, -0.74f, -1556, 7126}, {-1.12f, -0.72f, -8683, 7044}},
    {{-0.07f, 0.85f, 3809, 614}, {1.03f, 0.22f, 8314, 3194}, {0.34f, -0.82f, 5488, 7454}, {-1.17f, -0.18f, -696, 4833}},
    {{-1.09f, 0.91f, 7823, 368}, {0.86f, 0.92f, 15810, 327}, {1.0f, -0.67f, 16383, 6840}, {-0.58f, -0.8f, 9912, 7372}},
    {{-0.89f, 0.82f, -15932, 8929}, {0.97f, 0.66f, -8314, 9584}, {0.87f, -0.61f, -8724, 14786}, {-0.91f, -0.78f, -16014, 15482}},
    {{-0.56f, 0.5f, -6389, 10239}, {1.23f, 0.81f, 942, 8969}, {0.62f, -0.74f, -1556, 15318}, {-1.12f, -0.72f, -8683, 15236}},
    {{-0.07f, 0.85f, 3809, 8806}, {1.03f, 0.22f, 8314, 11386}, {0.34f, -0.82f, 5488, 15646}, {-1.17f, -0.18f, -696, 13024}},
    {{-0.89f, 0.97f, 8642, 8314}, {0.99f, 0.97f, 16342, 8314}, {0.74f, -0.99f, 15318, 16342}, {-0.79f, -0.99f, 9051, 16342}},
};

float BillboardSaturate(float value) { return std::clamp(value, 0.0f, 1.0f); }

// A zero vector stays zero instead of turning into NaN.
CVector3f BillboardNormalized(const CVector3f& v)
{
    const float length = v.Length();
    return length > 0.0f ? v / length : CVector3f();
}
} // namespace NWeatherVerticesDetail

using namespace NWeatherVerticesDetail;

float CWeather::PackColour(float a, float b, float c) { return PackRgbToFloat(a, b, c); }

// Writes exactly four vertices, running round the tile from its upper left corner. The vectors
// right and up reach from the centre to the edge, so a quad is about twice their length across.
// The tile number wraps at 16.
void CWeather::WriteBillboardQuad(SWeatherVertex* out, int tile, const CVector3f& centre, const CVector3f& right,
                                  const CVector3f& up, float upperColour, float lowerColour)
{
    const STileCorner* corners = kTiles[tile & 15];
    for (int k = 0; k < 4; ++k)
    {
        const CVector3f p = centre + right * corners[k].x + up * corners[k].y;
        SWeatherVertex& v = out[k];
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        v.colour = k < 2 ? upperColour : lowerColour;
        v.uv[0] = corners[k].u;
        v.uv[1] = corners[k].v;
    }
}

// Draws a cloud or mist particle as up to two quads, an upright one turned to the camera and a
// flat one for views from above or below, and cross-fades them by viewing angle. Returns 0, 4 or
// 8, so out needs room for eight vertices.
uint32_t CWeather::BuildCloudVertices(const SWeatherBuildContext& context, const SWeatherBillboard& p,
                                      SWeatherVertex* out)
{
    const CVector3f& C = context.camera;
    const bool mist = p.kind == 1;
    const float D = mist ? context.drawDistance * 0.5f : context.drawDistance;
    const float S = p.size;
    const float d = p.distance;
    if (S <= 0.0f)
        return 0;
    const CVector3f h = BillboardNormalized(CVector3f(C.x - p.position.x, 0.0f, C.z - p.position.z));
    const CVector3f v = BillboardNormalized(p.position - C);
    // The cosine of the view's slope: 1 at the level of the camera, 0 straight above or below,
    // where h is zero and the upright quad would have no width. That quad is gone at 0.7 and full
    // from about 0.87.
    const float q = std::max(CVector3f::Dot(-h, v), 0.0f);
    const float sideFade = BillboardSaturate((q - 0.7f) * 6.0f);
    // Fades the upright quad before the camera passes through it: size 1500 at distance 1250 gives
    // 1 - 250 / 1500 * 3 = 0.5, and from two thirds of the size inwards nothing is left.
    const float nearFade = S <= d ? 1.0f : BillboardSaturate(1.0f - (S - d) / S * 3.0f);
    const float farFade = d <= D - S ? 1.0f : BillboardSaturate((D - d) / S);
    uint32_t written = 0;

    const float a = nearFade * sideFade * farFade * p.alpha;
    if (a >= kMinimumAlpha)
    {
        const float upper = PackRgbToFloat(0.0f, p.topShade, a);
        const float lower = PackRgbToFloat(0.0f, p.bottomShade, a);
        CVector3f right = CVector3f(h.z, 0.0f, -h.x) * S;
        if (p.flip)
            right = -right;
        WriteBillboardQuad(out, p.tile, p.position, right, CVector3f(0.0f, S, 0.0f), upper, lower);
        written += 4;
    }

    const float offset = mist ? 0.0f : -0.3f * S;
    const float E = mist ? S : 1.5f * S;
    // Hides the flat quad while the camera is near its plane and would see it edge-on: 200 away at
    // size 1000 gives (0.2 - 0.1) * 6 = 0.6.
    const float b = p.alpha * farFade * BillboardSaturate((std::fabs(C.y - (p.position.y + offset)) / S - 0.1f) * 6.0f);
    // Runs from 0.5 for steep views down to 0 for level ones, hence the doubling below. With
    // nearFade at 1, q = 0.75 gives 0.25, so half of b remains; a lower nearFade keeps the flat
    // quad for flatter views.
    const float e = 1.0f - std::clamp((q - (1.0f - nearFade) * 0.2f - 0.6f) * 5.0f, 0.5f, 1.0f);
    const float f = std::min(2.0f * e * b, 1.0f);
    if (f >= kMinimumAlpha)
    {
        const float colour = PackRgbToFloat(0.0f, p.bottomShade, f);
        CVector3f right(E, 0.0f, 0.0f);
        if (p.flip)
            right = -right;
        const CVector3f centre(p.position.x, p.position.y + offset, p.position.z);
        WriteBillboardQuad(out + written, p.tile, centre, right, CVector3f(0.0f, 0.0f, -E), colour, colour);
        written += 4;
    }
    return written;
}

// The ray hangs from its position along the sun direction, and its quad turns about that axis to
// face the camera. Opacity is read from startSize and length from alpha, as SpawnGodRay stores
// them.
uint32_t CWeather::BuildGodRayVertices(const SWeatherBuildContext& context, const SWeatherBillboard& ray,
                                       SWeatherVertex* out)
{
    const float opacity = ray.startSize;
    if (opacity <= 0.0f || context.drawDistance <= 0.0f)
        return 0;
    const CVector3f& C = context.camera;
    const CVector3f axis = context.sunDirection * ray.alpha;
    const CVector3f half = -axis * 0.5f;
    const CVector3f side = BillboardNormalized(CVector3f::Cross(ray.position - C, half)) * ray.size;
    const float hour = context.hour;
    float hourFade = 1.0f;
    if (hour < 6.2f)
        hourFade = std::max((hour - 6.0f) * 5.0f, 0.0f);
    else if (hour > 17.8f)
        hourFade = 1.0f - std::min((hour - 17.8f) * 5.0f, 1.0f);
    const float distance = (ray.position - axis * 0.25f - C).Length();
    // At half the draw distance and opacity 0.3 by midday this gives 0.7 * 0.3 = 0.21; the cap of
    // 0.25 keeps rays thin.
    const float a = std::clamp(BillboardSaturate(1.2f - distance / context.drawDistance) * opacity * hourFade, 0.0f, 0.25f);
    if (a < kMinimumAlpha)
        return 0;
    const float colour = PackRgbToFloat(1.0f, 0.0f, a);
    WriteBillboardQuad(out, 15, ray.position + axis * 0.5f, side, half, colour, colour);
    return 4;
}

uint32_t CWeather::BuildNearVertices(const SWeatherBuildContext& context, const SWeatherNearParticle& particle,
                                     SWeatherVertex* out)
{
    const float S = particle.size;
    const float d = particle.distance;
    const float R = context.nearRange;
    float a = context.inCloud;
    if (S <= 0.0f)
        return 0;
    // The factor t is d / (2 S), so size 20 at distance 20 keeps a quarter of the opacity. The far
    // fade below reaches zero at R.
    if (d < 2.0f * S)
    {
        const float t = 1.0f - (2.0f * S - d) / (2.0f * S);
        a *= t * t;
    }
    if (d > R - 2.0f * S)
        a *= 1.0f - (d - (R - 2.0f * S)) / (2.0f * S);
    if (a <= kMinimumAlpha)
        return 0;
    const CVector3f v = BillboardNormalized(particle.position - context.camera);
    // Both quad axes come from cross products with the view direction, so the quad faces the
    // camera and rotation only turns it in its plane.
    const CVector3f spin(std::sin(particle.rotation), std::cos(particle.rotation), 0.0f);
    const CVector3f right = BillboardNormalized(CVector3f::Cross(spin, v)) * S;
    const CVector3f up = BillboardNormalized(CVector3f::Cross(v, right)) * S;
    const float colour = PackRgbToFloat(0.0f, 1.0f, std::min(a, 1.0f));
    WriteBillboardQuad(out, particle.tile, particle.position, right, up, colour, colour);
    return 4;
}

// The staging buffer must hold eight vertices per cloud or mist record and four per god ray or
// near particle, as nothing here checks its size. List order becomes vertex order, and records of
// another kind are passed over.
void CWeather::BuildVerticesTask(SWeatherBuildContext& context)
{
    uint32_t count = 0;
    SWeatherVertex* out = context.staging;
    for (uint32_t i = 0; i < context.drawCount; ++i)
    {
        const SWeatherBillboard& record = *context.drawList[i];
        if (record.kind == 0 || record.kind == 1)
            count += BuildCloudVertices(context, record, out + count);
        else if (record.kind == 2)
            count += BuildGodRayVertices(context, record, out + count);
    }
    for (uint32_t i = 0; i < context.nearCount; ++i)
        count += BuildNearVertices(context, *context.nearList[i], out + count);
    context.vertexCount = count;
}
