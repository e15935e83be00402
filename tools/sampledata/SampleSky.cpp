/*
 * Generates the sky, weather and water sample data from formulas and writes it as one bitmap, a
 * series of DDS textures and two binary property files below the given folder. The Make functions
 * build a whole file image in memory, and WriteSkyFile puts those bytes on disk. The two settings
 * writers fill a property container instead and save it through the property-file code.
 * WriteSampleSky runs the chain in a fixed order and stops at the first failure, whose message is
 * left in error. The daily colours come from constant hour tables read through SkyColourAt, so the
 * pictures come out the same on each run.
 */
#include "SampleSky.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Vector.h"
#include "Graphics/TextureImage.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace NSampleData
{
namespace
{
// One stop of a colour ramp over the day. The channels run from 0 to 255 as floats, red first.
// Each table below is sorted by hour and repeats its hour 0 colour at hour 24, which keeps
// midnight seamless.
struct SSkyKey
{
    float hour;
    float rgb[3];
};

// Colour at an hour between keys (the keys wrap around midnight).
void SkyColourAt(const std::vector<SSkyKey>& keys, float hour, float out[3])
{
    // The keys must rise in hour, because the first pair that encloses the hour wins and two keys
    // at one hour could make the division below divide by zero. An hour exactly on an inner key
    // matches the earlier pair with s = 1 and so gets that key's own colour.
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (hour >= keys[i].hour && hour <= keys[i + 1].hour)
        {
            // Example: hour 5 in kAlongKeys lies between the keys 4.5 and 6, so s = 0.5 / 1.5, a
            // third, and the red is 14 + (235 - 14) / 3, about 87.7.
            const float s = (hour - keys[i].hour) / (keys[i + 1].hour - keys[i].hour);
            for (int c = 0; c < 3; ++c)
                out[c] = keys[i].rgb[c] + (keys[i + 1].rgb[c] - keys[i].rgb[c]) * s;
            return;
        }
    // An hour that no pair encloses takes the last key's colour. The table must not be empty,
    // since back() needs an element.
    std::copy(keys.back().rgb, keys.back().rgb + 3, out);
}

// Along the light: dark blue at night, orange at dawn and dusk, white by day.
const std::vector<SSkyKey> kAlongKeys = {{0, {12, 18, 48}},     {4.5f, {14, 20, 55}},  {6, {235, 140, 70}},
                                         {8, {240, 244, 255}},  {16, {240, 244, 255}}, {18, {245, 150, 60}},
                                         {19.5f, {60, 50, 90}}, {21, {12, 18, 48}},    {24, {12, 18, 48}}};
const std::vector<SSkyKey> kAgainstKeys = {
    {0, {8, 12, 36}},      {4.5f, {10, 14, 40}},  {6, {130, 110, 150}},
    {8, {160, 190, 235}},  {16, {160, 190, 235}}, {18, {150, 110, 140}},
    {19.5f, {40, 36, 70}}, {21, {8, 12, 36}},     {24, {8, 12, 36}}};
// Only the first channel carries a value; it climbs from 60 at hour 5 to 255 at hour 8 and falls
// back between hours 17 and 20.
const std::vector<SSkyKey> kScalarKeys = {{0, {60, 0, 0}},   {5, {60, 0, 0}},  {8, {255, 0, 0}},
                                          {17, {255, 0, 0}}, {20, {60, 0, 0}}, {24, {60, 0, 0}}};
// The sky texture: zenith and horizon by hour.
const std::vector<SSkyKey> kZenithKeys = {{0, {3, 5, 16}},     {4.5f, {4, 6, 20}},   {6.5f, {50, 70, 140}},
                                          {8, {45, 100, 210}}, {16, {45, 100, 210}}, {18.5f, {60, 60, 130}},
                                          {20, {4, 6, 20}},    {24, {3, 5, 16}}};
const std::vector<SSkyKey> kHorizonKeys = {{0, {10, 14, 34}},    {4.5f, {14, 18, 40}},  {6, {235, 140, 70}},
                                           {8, {175, 205, 245}}, {16, {175, 205, 245}}, {18, {245, 135, 60}},
                                           {20, {14, 18, 40}},   {24, {10, 14, 34}}};

// The clamp comes before the cast because converting a float outside the byte's range is
// undefined. The cast drops the fraction instead of rounding, so 127.5 becomes 127.
uint8_t SkyByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// Stored linear: the sky is read without sRGB decoding and written with encoding.
uint8_t SkyLinearByte(float v)
{
    // Example: a picture value of 100 is stored as 32, since 100 / 255 to the power 2.2 is about
    // 0.1275, and that times 255 is 32.5, cut to 32.
    return SkyByte(std::pow(std::clamp(v, 0.0f, 255.0f) / 255.0f, 2.2f) * 255.0f);
}

// Appends the low bytes of value, lowest first, which is the order BMP headers need whatever the
// host's own byte order. At most four bytes can be asked for, because shifting a 32-bit value by
// 32 is undefined. The value 414 in four bytes becomes 9E 01 00 00.
void SkyPut(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> MakeGradientBitmap()
{
    // BMP rows must be padded to a multiple of four bytes. 24 pixels of 3 bytes make 72, which
    // already is one, so no padding is written; another width may need it.
    constexpr uint32_t kWidth = 24, kHeight = 5, kPitch = kWidth * 3;
    std::vector<uint8_t> bytes = {'B', 'M'};
    // The 14-byte file header: the magic above, the file size (54 + 360 = 414), a reserved zero
    // and the offset of the pixels, which follow the two headers of 14 and 40 bytes.
    SkyPut(bytes, 54 + kPitch * kHeight, 4);
    SkyPut(bytes, 0, 4);
    SkyPut(bytes, 54, 4);
    // The 40-byte info header starts with its own size. The positive height is what declares the
    // rows as stored bottom-up, so it has to agree with the loop order below.
    for (uint32_t v : {40u, kWidth, kHeight})
        SkyPut(bytes, v, 4);
    SkyPut(bytes, 1, 2);
    SkyPut(bytes, 24, 2);
    // No compression, the size of the pixel data, 2835 pixels per metre each way (about 72 dpi),
    // and no palette.
    for (uint32_t v : {0u, kPitch * kHeight, 2835u, 2835u, 0u, 0u})
        SkyPut(bytes, v, 4);
    // Indexed by picture row from the top. The last two rows repeat the first two tables, so a
    // change to either table shows up in two rows.
    const std::vector<SSkyKey>* rows[5] = {&kAlongKeys, &kAgainstKeys, &kScalarKeys, &kAlongKeys,
                                           &kAgainstKeys};
    // Bottom-up: the last picture row first.
    for (int row = int(kHeight) - 1; row >= 0; --row)
        for (uint32_t hour = 0; hour < kWidth; ++hour)
        {
            float rgb[3];
            SkyColourAt(*rows[row], float(hour), rgb);
            // BMP pixels are stored blue first, while the keys hold red first, hence the loop
            // backwards.
            for (int c = 2; c >= 0; --c)
                bytes.push_back(SkyByte(rgb[c]));
        }
    return bytes;
}

// 16 hour columns of 4 texels, zenith in the first row, the horizon in the last.
std::vector<uint8_t> MakeSkyGradientDds()
{
    constexpr uint32_t kWidth = 64, kHeight = 32;
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // The integer division gives four neighbouring texels the same hour: x = 20 to 23 is
            // column 5, hour 7.5. The last column stands for 22.5.
            const float hour = float(x / 4) * 1.5f;
            float zenith[3];
            float horizon[3];
            SkyColourAt(kZenithKeys, hour, zenith);
            SkyColourAt(kHorizonKeys, hour, horizon);
            // The cube keeps the horizon's colour low in the picture: halfway down, at y = 16, s
            // is only about 0.14, and it reaches 1 in the last row.
            const float s = std::pow(float(y) / float(kHeight - 1), 3.0f);
            // The blend is done on the keys' own values and only its result is made linear.
            // A8R8G8B8 lies in memory as blue, green, red, alpha, the order in which the DDS
            // builders here push their bytes.
            for (int c = 2; c >= 0; --c)
                level.push_back(SkyLinearByte(zenith[c] + (horizon[c] - zenith[c]) * s));
            level.push_back(255);
        }
    return NGraphicsEngine::WriteDds({kWidth, kHeight, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// White, opaque at the first row and clear at the last.
std::vector<uint8_t> MakeFogGradientDds()
{
    constexpr uint32_t kEdge = 16;
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            level.insert(level.end(), {255, 255, 255});
            // Dividing by kEdge - 1 makes the last row exactly 0 and the first exactly 255; each
            // row between loses about 17.
            level.push_back(SkyByte(255.0f * (1.0f - float(y) / float(kEdge - 1))));
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// A round white spot: alpha 1 inside `core` of the radius, falling to 0 at
// the edge with the power `falloff`.
std::vector<uint8_t> MakeSpotDds(uint32_t edge, float core, float falloff)
{
    std::vector<uint8_t> level;
    // The centre falls between the two middle texels for an even edge. With edge 32 it is 15.5 and
    // the distances are divided by 16, so the outermost texels lie at 0.97 of the radius, not at
    // 1.
    const float centre = float(edge - 1) * 0.5f;
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            const float dx = (float(x) - centre) / (centre + 0.5f);
            const float dy = (float(y) - centre) / (centre + 0.5f);
            const float r = std::sqrt(dx * dx + dy * dy);
            // Example: with core 0.8, a texel at r = 0.9 gets t = 0.1 / 0.2 = 0.5, and anything
            // nearer than 0.8 is clamped to 1. The lower bound on the divisor avoids a division by
            // zero when core is 1; the clamp also clears the corners, where r exceeds 1.
            const float t = std::clamp((1.0f - r) / std::max(1.0f - core, 0.001f), 0.0f, 1.0f);
            level.insert(level.end(), {255, 255, 255});
            level.push_back(SkyByte(255.0f * std::pow(t, falloff)));
        }
    return NGraphicsEngine::WriteDds({edge, edge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// The weather atlas: 4 x 4 cells, each a soft white puff whose shade and
// opacity the billboards' packed colours scale.
std::vector<uint8_t> MakeWeatherAtlasDds()
{
    constexpr uint32_t kCell = 32;
    constexpr uint32_t kEdge = kCell * 4;
    std::vector<uint8_t> level;
    level.reserve(size_t(kEdge) * kEdge * 4);
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // Position within the cell from -1 to 1, taken at the texel's centre, so each of the
            // sixteen cells gets the same puff.
            const float dx = (float(x % kCell) + 0.5f) / (kCell * 0.5f) - 1.0f;
            const float dy = (float(y % kCell) + 0.5f) / (kCell * 0.5f) - 1.0f;
            const float t = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            level.insert(level.end(), {255, 255, 255});
            // Squaring softens the rim: halfway out the alpha is 63 rather than 127. It also
            // brings each cell's border texels down to 0, so that filtering across a border does
            // not pull in a neighbour's puff.
            level.push_back(SkyByte(255.0f * t * t));
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// The cirrus picture: four quarters of thin wisps, streaked along one axis
// and fading toward each quarter's edge.
std::vector<uint8_t> MakeCirrusDds()
{
    constexpr uint32_t kEdge = 128;
    constexpr uint32_t kHalf = kEdge / 2;
    std::vector<uint8_t> level;
    level.reserve(size_t(kEdge) * kEdge * 4);
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // Numbers the quarters 0 to 3 by rows. The number turns the streaks by 0.6 radians a
            // step and raises their frequency from 9 to 15, so that the four pictures differ.
            const uint32_t quarter = (y / kHalf) * 2 + x / kHalf;
            const float u = (float(x % kHalf) + 0.5f) / float(kHalf) * 2.0f - 1.0f;
            const float v = (float(y % kHalf) + 0.5f) / float(kHalf) * 2.0f - 1.0f;
            const float edge = std::clamp(1.0f - std::sqrt(u * u + v * v), 0.0f, 1.0f);
            const float angle = 0.6f * float(quarter);
            const float across = -u * std::sin(angle) + v * std::cos(angle);
            const float along = u * std::cos(angle) + v * std::sin(angle);
            // The sine runs mainly across the streaks; the small share of along slants them. The
            // result lies between 0 and 1, and squaring it below thins the bright bands.
            const float wisps = 0.5f + 0.5f * std::sin(across * (9.0f + 2.0f * float(quarter)) + 2.0f * along);
            level.insert(level.end(), {255, 255, 255});
            level.push_back(SkyByte(255.0f * edge * wisps * wisps * 0.8f));
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// The precipitation picture: a soft vertical streak over the left half, four
// snowflake tiles in the upper right quarter.
std::vector<uint8_t> MakePrecipitationDds()
{
    constexpr uint32_t kEdge = 64;
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // Stays 0 in the lower right quarter, which matches neither branch and is left clear.
            float a = 0.0f;
            if (x < kEdge / 2)
            {
                // The streak depends on x alone, so it has the same strength from top to bottom
                // and joins itself when repeated vertically.
                const float across = (float(x) + 0.5f) / float(kEdge / 2) * 2.0f - 1.0f;
                a = std::clamp(1.0f - std::fabs(across), 0.0f, 1.0f);
            }
            else if (y < kEdge / 2)
            {
                // Tiles of 16 texels, two by two in the 32-texel quarter. The right half starts at
                // x = 32, a multiple of 16, so the remainder works without an offset.
                constexpr uint32_t kTile = kEdge / 4;
                const float dx = (float(x % kTile) + 0.5f) / float(kTile) * 2.0f - 1.0f;
                const float dy = (float(y % kTile) + 0.5f) / float(kTile) * 2.0f - 1.0f;
                a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            }
            level.insert(level.end(), {255, 255, 255});
            level.push_back(SkyByte(255.0f * a));
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// The full moon: a pale disc with darker seas, clear outside.
std::vector<uint8_t> MakeMoonDds()
{
    constexpr uint32_t kEdge = 64;
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            const float dx = (float(x) + 0.5f) / float(kEdge) * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / float(kEdge) * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // The disc fills half of the picture's half size. The factor 40 takes the alpha from 1
            // to 0 within 0.025 of the radius, less than one texel (0.031), so the rim is crisp.
            const float disc = std::clamp((0.5f - r) * 40.0f, 0.0f, 1.0f);
            const float sea = 0.5f + 0.5f * std::sin(dx * 7.0f + 1.3f) * std::cos(dy * 5.0f - 0.4f);
            // sea lies between 0 and 1, so the grey stays between 191 and 242 and the darkest
            // patches remain pale.
            const uint8_t grey = SkyByte(255.0f * (0.75f + 0.2f * sea));
            level.insert(level.end(), {grey, grey, grey});
            level.push_back(SkyByte(255.0f * disc));
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// One quarter of the bow, its centre at the picture's far corner: the quad
// mirrors it into the full ring.
std::vector<uint8_t> MakeRainbowDds()
{
    constexpr uint32_t kEdge = 128;
    // Red outside to violet inside, as blue, green, red.
    const float bands[6][3] = {{0.1f, 0.1f, 1.0f}, {0.1f, 0.6f, 1.0f}, {0.1f, 1.0f, 1.0f},
                               {0.2f, 1.0f, 0.2f}, {1.0f, 0.3f, 0.1f}, {1.0f, 0.2f, 0.6f}};
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // Distances are measured from the last row and last column, where the bow's centre
            // lies, so r shrinks towards that corner.
            const float dx = 1.0f - (float(x) + 0.5f) / float(kEdge);
            const float dy = 1.0f - (float(y) + 0.5f) / float(kEdge);
            const float r = std::sqrt(dx * dx + dy * dy);
            // The bow lies between radii 0.62 and 0.72 of the half size.
            const float t = (0.72f - r) / 0.10f;
            float colour[3] = {0.0f, 0.0f, 0.0f};
            float a = 0.0f;
            if (t >= 0.0f && t < 1.0f)
            {
                // t runs from 0 at the outer radius to 1 at the inner one, and each sixth is one
                // band. At r = 0.70, t is 0.2 and the band is 1, orange. The minimum keeps the
                // index inside the table.
                const int band = std::min(int(t * 6.0f), 5);
                std::copy(bands[band], bands[band] + 3, colour);
                // Half a sine wave: the bow is strongest in its middle and fades out at both
                // radii.
                a = std::sin(t * 3.14159265f);
            }
            level.insert(level.end(), {SkyByte(255.0f * colour[0]), SkyByte(255.0f * colour[1]),
                                       SkyByte(255.0f * colour[2])});
            level.push_back(SkyByte(255.0f * a));
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// The flare atlas: four cells side by side, a soft glow, a thin ring, a
// hard-edged disc and a small bright spot, each faintly tinted.
std::vector<uint8_t> MakeLensFlareDds()
{
    constexpr uint32_t kCell = 64;
    // The shape of one flare cell. An inner radius above 0 selects the ring, which needs an outer
    // radius larger than the inner one; otherwise the brightness falls from the centre to the
    // outer radius. The power shapes that fall, and the tint is stored blue first.
    struct SCell
    {
        float inner, outer, power;
        uint8_t bgr[3];
    };
    const SCell cells[4] = {{0.0f, 1.0f, 2.0f, {255, 245, 255}},
                            {0.7f, 0.9f, 1.0f, {200, 255, 220}},
                            {0.0f, 0.8f, 0.3f, {255, 210, 190}},
                            {0.0f, 0.4f, 1.0f, {230, 230, 255}}};
    std::vector<uint8_t> level;
    const float centre = float(kCell - 1) * 0.5f;
    // The cells sit side by side, so each picture row has to pass through all four before the next
    // begins; looping over the cells outermost would stack them instead.
    for (uint32_t y = 0; y < kCell; ++y)
        for (const SCell& cell : cells)
            for (uint32_t x = 0; x < kCell; ++x)
            {
                const float dx = (float(x) - centre) / (centre + 0.5f);
                const float dy = (float(y) - centre) / (centre + 0.5f);
                const float r = std::sqrt(dx * dx + dy * dy);
                float t = 0.0f;
                if (cell.inner > 0.0f) // a ring: brightest halfway between its radii
                    t = 1.0f - std::fabs(r - (cell.inner + cell.outer) * 0.5f) / ((cell.outer - cell.inner) * 0.5f);
                else
                    t = 1.0f - r / cell.outer;
                // The clamp must come before the power, since a negative base with a fractional
                // exponent gives no number. The power 0.3 makes the hard disc: near its rim, at t
                // = 0.1, the value is still about 0.5.
                t = std::pow(std::clamp(t, 0.0f, 1.0f), cell.power);
                level.insert(level.end(), {cell.bgr[0], cell.bgr[1], cell.bgr[2]});
                level.push_back(SkyByte(255.0f * t));
            }
    return NGraphicsEngine::WriteDds({kCell * 4, kCell, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// Frame `frame` of the water ripple: two crossing waves, tiling in both
// directions, whose phase runs once round over the seventeen frames.
std::vector<uint8_t> MakeWaterNormalDds(int frame)
{
    constexpr uint32_t kEdge = 64;
    constexpr float kTwoPi = 6.2831853f;
    // Frame 17 would have the phase of frame 0, so the last frame leads back into the first
    // without a jump.
    const float phase = kTwoPi * float(frame) / float(kSampleWaterNormalMaps);
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            const float u = float(x) / float(kEdge), v = float(y) / float(kEdge);
            // The factors of u and v are whole numbers, so both waves complete full periods across
            // the picture; a fractional factor would show a seam between tiles.
            const float nx = 0.5f * std::cos(kTwoPi * (2.0f * u + v) + phase);
            const float ny = 0.5f * std::sin(kTwoPi * (u - 3.0f * v) - phase);
            // Completes the normal to unit length. With amplitudes of 0.5 the value under the root
            // stays at 0.5 or more; the bound at 0 matters once the amplitudes are raised.
            const float nz = std::sqrt(std::max(1.0f - nx * nx - ny * ny, 0.0f));
            // Maps -1..1 to 0..255 with z in blue, y in green and x in red. The first texel of
            // frame 0 has the normal (0.5, 0, 0.87) and is stored as blue 237, green 127, red 191.
            level.insert(level.end(), {SkyByte(127.5f + 127.5f * nz), SkyByte(127.5f + 127.5f * ny),
                                       SkyByte(127.5f + 127.5f * nx), 255});
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// Writes the bytes over any existing file and makes the folders above it first. On failure error
// names the path; on success error is left as it was.
bool WriteSkyFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::error_code code;
    // The result in code is not looked at: if the folder cannot be made, opening the file fails
    // and the stream check below reports it.
    std::filesystem::create_directories(path.parent_path(), code);
    // Binary mode matters on Windows, where text mode would put a carriage return before each byte
    // of value 10.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Fills a property container by key name and saves it in the binary property format. The setter
// fixes the value's type, so the counts go in as integers and the remaining values as floats.
bool WriteWeatherSettings(const std::filesystem::path& folder, std::string& error)
{
    using CWeatherFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    // High enough that no cloud reaches down to the hills: a camera within
    // a cloud's size of its centre counts as inside it and is wrapped in mist.
    root.SetFloat(key("cloud_base"), 1500.0f);
    root.SetFloat(key("cloud_height"), 400.0f);
    root.SetInt(key("mist_count"), 16);
    root.SetFloat(key("mist_altitude"), 250.0f);
    root.SetInt(key("god_ray_count"), 8);
    // Taken from the header's constant, so that code which includes the header can rely on the
    // same count.
    root.SetInt(key("cloud_particle_count"), kSampleCloudParticles);
    root.SetFloat(key("draw_distance"), 3000.0f);
    root.SetFloat(key("base_wind_direction"), 0.5f);
    root.SetFloat(key("acceleration"), 0.1f);
    root.SetFloat(key("severity"), 1.2f);
    root.SetFloat(key("wind_direction_update_speed"), 0.05f);
    root.SetFloat(key("wind_direction_scale"), 0.2f);
    const std::filesystem::path path = folder / "Settings" / "WeatherSettings.bin";
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CWeatherFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
// Soft blotches of cloud shadow on white, tiling: the terrain's cloud-shadow
// texture.
std::vector<uint8_t> MakeCloudShadowDds()
{
    constexpr uint32_t kEdge = 64;
    constexpr float kTau = 6.2831853f;
    std::vector<uint8_t> level;
    for (uint32_t y = 0; y < kEdge; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
        {
            // One turn across the picture each way. The sines below use whole multiples of it,
            // which is what makes opposite edges meet.
            const float u = kTau * float(x) / float(kEdge), v = kTau * float(y) / float(kEdge);
            const float n = 0.5f + 0.25f * std::sin(u) * std::cos(v) + 0.25f * std::sin(2.0f * u + 1.0f) *
                                                                           std::sin(3.0f * v + 2.0f);
            const uint8_t shade = SkyByte(std::clamp(n, 0.0f, 1.0f));
            level.insert(level.end(), {shade, shade, shade, 255});
        }
    return NGraphicsEngine::WriteDds({kEdge, kEdge, 1, NPlatform::D3DFMT_A8R8G8B8, false}, {level.data()});
}

// Saves the cloud-shadow settings in the same way as WriteWeatherSettings, with a separate
// container and file.
bool WriteCloudShadowSettings(const std::filesystem::path& folder, std::string& error)
{
    using CCloudShadowFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    root.SetFloat(key("cloud_velocity"), 15.0f);
    root.SetFloat(key("texture_scale_u"), 600.0f);
    root.SetFloat(key("texture_scale_v"), 600.0f);
    root.SetFloat(key("blend_in_start"), 5.0f);
    root.SetFloat(key("blend_in_stop"), 5.2f);
    root.SetFloat(key("cloud_shadow_intensity"), 0.5f);
    root.SetVec2(key("mist_density_function_inout_point"), CVector2f(0.1f, 0.6f));
    // The three colour channels use windows of the same width, 0.6, each shifted by 0.1 from the
    // one before.
    root.SetVec2(key("cloud_density_function_inout_point_red"), CVector2f(0.2f, 0.8f));
    root.SetVec2(key("cloud_density_function_inout_point_green"), CVector2f(0.3f, 0.9f));
    root.SetVec2(key("cloud_density_function_inout_point_blue"), CVector2f(0.4f, 1.0f));
    const std::filesystem::path path = folder / "Settings" / "CloudShadows.bin";
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (!NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CCloudShadowFile::WriteBinaryContainer(stream, root);
        }))
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Writes one texture per animation frame and gives up at the first that fails; the frames written
// before it stay on disk.
bool WriteWaterNormals(const std::filesystem::path& folder, std::string& error)
{
    for (int i = 0; i < kSampleWaterNormalMaps; ++i)
    {
        char name[32];
        // The precision pads the number to two digits, giving water_normal00.dds to
        // water_normal16.dds. Such a name takes 19 bytes with its terminator and fits the buffer.
        std::snprintf(name, sizeof name, "water_normal%.2d.dds", i);
        if (!WriteSkyFile(folder / "Textures" / "Water" / name, MakeWaterNormalDds(i), error))
            return false;
    }
    return true;
}
} // namespace

// The && chain fixes the order and stops at the first failure, so later pictures are not even
// built and error holds the message of the step that failed. Files already written are not
// removed. A new file needs its own link in this chain.
bool WriteSampleSky(const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path atmosphere = folder / "Textures" / "Atmosphere";
    return WriteSkyFile(atmosphere / "gradients.bmp", MakeGradientBitmap(), error) &&
           WriteSkyFile(atmosphere / "skygradient_dif.dds", MakeSkyGradientDds(), error) &&
           WriteSkyFile(atmosphere / "fog_gradient.dds", MakeFogGradientDds(), error) &&
           WriteSkyFile(atmosphere / "sun_dif.dds", MakeSpotDds(32, 0.8f, 1.0f), error) &&
           WriteSkyFile(atmosphere / "sun_gradient_dif.dds", MakeSpotDds(64, 0.0f, 2.0f), error) &&
           WriteSkyFile(atmosphere / "star_dif.dds", MakeSpotDds(8, 0.3f, 1.0f), error) &&
           WriteSkyFile(atmosphere / "sunbeam_dif.dds", MakeSpotDds(64, 0.0f, 1.5f), error) &&
           WriteSkyFile(atmosphere / "lensflare_dif.dds", MakeLensFlareDds(), error) &&
           WriteSkyFile(atmosphere / "precipitation.dds", MakePrecipitationDds(), error) &&
           WriteSkyFile(atmosphere / "moon_full_dif.dds", MakeMoonDds(), error) &&
           WriteSkyFile(atmosphere / "rainbow_dif.dds", MakeRainbowDds(), error) &&
           WriteSkyFile(folder / "Textures" / "Weather" / "Weather_dif.dds", MakeWeatherAtlasDds(), error) &&
           WriteSkyFile(folder / "Textures" / "Weather" / "cirrus_clouds_dif.dds", MakeCirrusDds(), error) &&
           WriteWaterNormals(folder, error) && WriteWeatherSettings(folder, error) &&
           WriteSkyFile(folder / "Textures" / "CloudShadows.dds", MakeCloudShadowDds(), error) &&
           WriteCloudShadowSettings(folder, error);
}
} // namespace NSampleData
