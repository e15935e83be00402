// fuzzseeds FOLDER: writes the seed corpora of the fuzz programs, one folder
// per program (FOLDER/<program>/): the sample data the game runs on, sorted
// by the reader that takes it, files the project's writers make for readers
// the sample data lacks, and a few damaged files at known edges. Inputs made
// of several files are joined as the fuzz programs split them (each part but
// the last behind a 16-bit little-endian length).
#include "AIPatchTool.h"
#include "AnimScriptWriter.h"
#include "ArcPack.h"
#include "EquipmentTool.h"
#include "FontTool.h"
#include "BuildingWriter.h"
#include "ModelWriter.h"
#include "PfxTool.h"
#include "SampleAreaSets.h"
#include "SampleData.h"
#include "SampleParticles.h"
#include "SoundBankTool.h"
#include "TreeWriter.h"
#include "WorldWriter.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/SarcFile.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Text/Locator.h"
#include "Physics/PfxInstanceComposer.h"
#include "System/Landscape/TerrainData.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/MemoryStream.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Ragdoll.h"
#include "platform/Animation/Skeleton.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A skeleton, a ragdoll of two bodies (a box and a capsule) and a motorised
// hinge over it, and a mapper.
std::string RagdollFile()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->boneNames = {"Pelvis", "Spine"};
    // Names, parents and poses run in parallel, one entry per bone. Bone 0 is the root, marked by
    // -1, and bone 1 hangs from it.
    skeleton->parents = {-1, 0};
    skeleton->referencePose.resize(2);
    auto mapper = std::make_shared<NPlatform::SAnimSkeletonMapper>();
    // The two bones are swapped, so each entry differs from its own position and the table is not
    // a plain identity.
    mapper->boneMap = {1, 0};
    auto ragdoll = std::make_shared<NPlatform::SAnimRagdoll>();
    ragdoll->name = "ragdoll";
    ragdoll->bodies.resize(2);
    // Body 0 keeps its default bone and shape; the second body is tied to bone 1 and made the
    // capsule.
    ragdoll->bodies[1].bone = 1;
    ragdoll->bodies[1].shape = NPlatform::SRagdollBody::SHAPE_CAPSULE;
    ragdoll->bodies[1].localTranslation = {0.0f, 0.1f, 0.0f};
    ragdoll->constraints.resize(1);
    // An index into ragdoll->bodies, so the list above must hold at least two entries.
    ragdoll->constraints[0].bodyB = 1;
    ragdoll->constraints[0].type = NPlatform::SRagdollConstraint::kTypeLimitedHinge;
    ragdoll->constraints[0].motorMaxForce = 40.0f;
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    container.mappers.push_back(mapper);
    container.ragdolls.push_back(ragdoll);
    std::string error;
    const std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    return std::string(bytes.begin(), bytes.end());
}

// Bytes from hex digits (a found input kept as text).
std::string FromHex(const char* digits)
{
    // Letters must be lower case: 'b' gives 98 - 97 + 10 = 11, while a capital would give a
    // negative number. "bb" becomes 11 * 16 + 11 = 187.
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string bytes;
    // Digits are taken in pairs and a single one left at the end is dropped. The second digit is
    // looked at after the first proved not to be the terminator, so the loop stays inside the
    // string.
    for (; digits[0] && digits[1]; digits += 2)
        bytes.push_back(static_cast<char>(nibble(digits[0]) * 16 + nibble(digits[1])));
    return bytes;
}

// A file that cannot be opened comes back as an empty string, with no error, so callers cannot
// tell it from an empty file.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// False stands for a file that could not be opened or written. The folder call is the throwing
// form, so a folder that cannot be made raises an exception instead. An existing file is replaced.
bool WriteWhole(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Packs several inputs into one seed. Join({"ab", "xyz"}) gives 02 00, then "ab", then "xyz" with
// no length, since the last part runs to the end. A single part comes back unchanged and an empty
// list gives an empty string.
std::string Join(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // The stored length and the bytes kept share the limit 0xffff, so they agree even when a
        // part is cut: 70000 bytes become a length of 65535 and that many bytes. The last part has
        // no limit.
        if (i + 1 < parts.size())
            out += NTest::Le16(static_cast<uint16_t>(std::min<size_t>(parts[i].size(), 0xffff))) +
                   parts[i].substr(0, 0xffff);
        else
            out += parts[i];
    }
    return out;
}

// Writes seeds as root/program/name and remembers whether a write failed. Callers can add long
// runs of files without testing each one and ask Ok() once at the end.
class CSeeds
{
public:
    explicit CSeeds(fs::path root) : m_root(std::move(root)) {}

    void Add(const std::string& program, const std::string& name, const std::string& bytes)
    {
        // The write stands left of && so that it still runs after an earlier failure; the other
        // way round, one bad file would suppress all later ones. A name used twice for one program
        // replaces the first file.
        m_ok = WriteWhole(m_root / program / name, bytes) && m_ok;
    }
    // Every file of the data folder whose name ends so, under its own name.
    void AddData(const std::string& program, const fs::path& data, const std::string& ending,
                 const std::string& prefix = {}, size_t limit = 64)
    {
        // The count is of files handed to Add, including those that share a name and so overwrite
        // each other. Directory order is unspecified, so when the limit cuts the list, which files
        // get in can differ between systems.
        size_t added = 0;
        for (const auto& entry : fs::recursive_directory_iterator(data))
        {
            const std::string name = entry.path().filename().string();
            // The ending is compared with case and may be a whole file name, which is how single
            // files are picked below. Once the limit is reached the walk goes on but adds nothing
            // more.
            if (!entry.is_regular_file() || !name.ends_with(ending) || added == limit)
                continue;
            // The prefix goes in front of the file's own bytes; callers use it for a leading byte
            // that tells several kinds of input apart.
            Add(program, name, prefix + ReadWhole(entry.path()));
            ++added;
        }
    }
    bool Ok() const { return m_ok; }

private:
    fs::path m_root;
    // Starts true and, once false, stays false, because Add combines it with each new result.
    bool m_ok = true;
};

using CNamedFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

// Serialises a property tree to the binary form in memory. The writer wants a stream, so a local
// one collects what it is given.
std::string BinaryOf(const CPropertyContainerIdString& root)
{
    struct SSink final : NLibrary::CStream
    {
        std::string bytes;
        // The sink is for writing; a read delivers zero bytes and reports an error.
        int Read(void*, size_t, size_t, size_t* out) override
        {
            *out = 0;
            return NLibrary::READ_ERROR;
        }
        int Write(const void* data, size_t elementSize, size_t count, size_t* out) override
        {
            // Sizes are multiplied out and the result is reported in bytes, not elements: three
            // elements of size 4 append 12 bytes and set *out to 12.
            bytes.append(static_cast<const char*>(data), elementSize * count);
            *out = elementSize * count;
            return 0;
        }
        void Flush() override {}
        int64_t Tell() override { return static_cast<int64_t>(bytes.size()); }
        // Moving the position has no effect: each write lands at the end. The sink therefore suits
        // a writer that goes straight through and does not return to patch earlier bytes.
        void Seek(int64_t) override {}
        void Skip(int64_t) override {}
        void SeekFromEnd(int64_t) override {}
        bool IsOpen() const override { return true; }
        bool IsEof() override { return true; }
    } sink;
    CNamedFile::WriteBinaryContainer(sink, root);
    return sink.bytes;
}

// The text counterpart of BinaryOf, so that one tree can seed both the binary and the text
// readers.
std::string TextOf(const CPropertyContainerIdString& root)
{
    CNamedFile file;
    std::string text;
    file.WriteXml(root, text, 0);
    return text;
}

// One tree with numbers, a string, vectors, a matrix, both list kinds and children two levels
// deep. It seeds the binary and text property readers and the smart object actions, so a value
// added here reaches all three.
CPropertyContainerIdString EveryValueType()
{
    const auto key = [](const char* name) { return CPropertyContainerIdString::MakeKey(name); };
    CPropertyContainerIdString root;
    root.SetInt(key("int"), -7);
    root.SetFloat(key("float"), 0.25f);
    // The characters < and & have to be escaped in XML, so the text form exercises that path as
    // well.
    root.SetString(key("string"), "a<b & c");
    root.SetVec2(key("vec2"), CVector2f(1, 2));
    root.SetVec3(key("vec3"), CVector3f(1, 2, 3));
    root.SetVec4(key("vec4"), CVector4f(1, 2, 3, 4));
    CMatrix4f matrix;
    matrix.m[3][2] = -4.0f;
    root.SetMatrix(key("mat"), matrix);
    CPropertyValue list;
    list.SetIntList({3, -1, 4});
    root.SetValue(key("ints"), list);
    list.SetFloatList({1.5f, 2.5f});
    root.SetValue(key("floats"), list);
    CPropertyContainerIdString& child = root.CreateChild(key("child"));
    child.SetString(key("_class"), "CThing");
    // A child inside a child, so the readers have to descend twice before they reach this value.
    child.CreateChild(key("grandchild")).SetInt(key("deep"), 1);
    return root;
}

// A 64 x 64 palette bitmap of four colour bands, as the area map is made.
std::string AreaMap()
{
    const uint32_t palette[] = {0xff00ff, 0xff0000, 0x00ff00, 0x0000ff};
    const uint32_t side = 64;
    // The pixels start after the 14-byte file header, the 40-byte info header and four palette
    // entries of 4 bytes, at offset 70. With 64 * 64 pixels the whole file is 4166 bytes, which
    // fits within Join's limit for a leading part.
    const uint32_t pixelOffset = 14 + 40 + 4 * 4;
    std::string bytes =
        "BM" + NTest::Le32(pixelOffset + side * side) + NTest::Le32(0) + NTest::Le32(pixelOffset);
    // The info header in order: its own size, width, height, one plane, 8 bits per pixel, no
    // compression, the image size, two resolutions left at 0, four palette colours in use and none
    // marked important.
    bytes += NTest::Le32(40) + NTest::Le32(side) + NTest::Le32(side) + NTest::Le16(1) + NTest::Le16(8) +
             NTest::Le32(0) + NTest::Le32(side * side) + NTest::Le32(0) + NTest::Le32(0) + NTest::Le32(4) +
             NTest::Le32(0);
    for (uint32_t colour : palette)
        bytes += NTest::Le32((colour >> 16 & 0xff) | (colour & 0xff00) | (colour & 0xff) << 16);
    // Each pixel is a palette index: columns 0 to 15 give 0 and columns 48 to 63 give 3. Rows are
    // 64 bytes long, a multiple of four, so the padding that BMP rows otherwise need does not
    // arise.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            bytes += static_cast<char>(x / 16);
    return bytes;
}

// Describes the sets that go with AreaMap: a texture entry that names the bitmap and one child for
// each of its four colours. WriteSeeds writes this tree as text and as binary.
CPropertyContainerIdString AreaSets()
{
    const auto key = [](const std::string& name) {
        return CPropertyContainerIdString::MakeKey(name.c_str());
    };
    CPropertyContainerIdString root;
    CPropertyContainerIdString& list = root.CreateChild(key("Area Sets"));
    list.CreateChild(key("Texture")).SetString(key("texture_name"), "map.bmp");
    // The colours repeat AreaMap's palette in the same order (0xff00ff is 255, 0, 255), so a
    // change to one list needs the same change in the other.
    const struct
    {
        const char* name;
        int r, g, b, general;
    } sets[] = {{"Everywhere", 255, 0, 255, 1},
                {"West", 255, 0, 0, 0},
                {"Middle", 0, 255, 0, 0},
                {"East", 0, 0, 255, 0}};
    for (const auto& set : sets)
    {
        // The prefix and the name together give each child its own key, such as "set_West".
        CPropertyContainerIdString& node = list.CreateChild(key(std::string("set_") + set.name));
        node.SetString(key("name"), set.name);
        node.SetString(key("folder"), (std::string("Sets\\") + set.name).c_str());
        node.SetInt(key("color_R"), set.r);
        node.SetInt(key("color_G"), set.g);
        node.SetInt(key("color_B"), set.b);
        node.SetInt(key("is_general"), set.general);
    }
    return root;
}

// Gives the four bytes of the float's bit pattern, lowest first: 1.0f is 0x3f800000 and becomes 00
// 00 80 3f. Copying with memcpy reads the bits without breaking the aliasing rules.
std::string Float(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return NTest::Le32(bits);
}

// A traffic module's settings in the hashed binary form the game reads:
// its bank and sound and two connection texts.
std::string TrafficSettings()
{
    // Keys come from CPropertyContainer here, not from the CPropertyContainerIdString used by the
    // other builders, and must match the container type they are set on.
    auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer root;
    CPropertyContainer& settings = root.CreateChild(key("sound_module_settings"));
    settings.SetInt(key("soundbank_id"), 0);
    settings.SetInt(key("sound_id"), 0);
    settings.CreateChild(key("focus_settings")).SetInt(key("focus_target_id"), 1);
    CPropertyContainer& texts = settings.CreateChild(key("connection_setup"));
    texts.SetString(key("count"), "0:4");
    texts.SetString(key("focus"), "2:5");
    NTest::CMemoryWriteStream stream;
    // The template argument names the same container type as root; CNamedFile is bound to the
    // other one and cannot write this tree.
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream,
                                                                                                      root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// Generates the sample data first, because most seeds below are copies or cuts of its files. A
// failure to generate, pack or build returns false at once, while failed seed writes are gathered
// in seeds and reported at the end.
bool WriteSeeds(const fs::path& root, std::string& error)
{
    // The sample data lies inside the output folder, beside the folders of the programs, and stays
    // there afterwards.
    const fs::path data = root / "data";
    if (!NSampleData::WriteSampleData(data.string(), error))
        return false;
    // Has to run before the .fsb and .sproj files are collected below, since AddData takes what is
    // on disk at that moment.
    if (!NSoundBankTool::WriteGenerated((data / "sound").string(), error))
        return false;
    CSeeds seeds(root);

    // Property files: the key maps and module settings are binary, the
    // project and physics settings text.
    seeds.AddData("property_binary", data, ".bin");
    seeds.Add("property_binary", "every_type.bin", BinaryOf(EveryValueType()));
    // The lambda is called on the spot. It repeats the same nine bytes 80 times, 720 in all: two
    // 16-bit numbers, a 32-bit one and the letter c.
    seeds.Add("property_binary", "deep.bin", [] {
        std::string bytes;
        for (int i = 0; i < 80; ++i)
            bytes += NTest::Le16(2) + NTest::Le16(1) + NTest::Le32(1) + "c";
        return bytes;
    }());
    seeds.AddData("property_text", data, ".qzproj");
    seeds.AddData("property_text", data, ".xml");
    seeds.Add("property_text", "every_type.xml", TextOf(EveryValueType()));
    // The inner value is closed but the text ends before the object's closing tag.
    seeds.Add("property_text", "unclosed.xml", "<object name=\"a\"><value name=\"b\" type=\"int\">1</value>");

    seeds.AddData("key_map", data, "keymap_keyboard.bin");
    seeds.AddData("key_map", data, "keymap_gamepad.bin");
    seeds.AddData("bitmap", data, ".bmp");
    seeds.Add("bitmap", "area_map.bmp", AreaMap());
    seeds.AddData("animation_file", data, ".skel");
    seeds.AddData("animation_file", data, ".ban", {}, 4);
    seeds.Add("animation_file", "ragdoll.anm", RagdollFile());
    // A leading byte separates the two formats: 0 for .fsb and 1 for .sproj. It is built with a
    // count because a plain "\0" literal would convert to an empty string and the byte would be
    // lost.
    seeds.AddData("sound_data", data, ".fsb", std::string(1, '\0'));
    seeds.AddData("sound_data", data, ".sproj", std::string(1, '\1'));
    // Each sound is written twice, with 0 and with 0x40 as its first byte. The byte's value goes
    // into the name, so the pair ends in 0.wav and 64.wav and neither overwrites the other.
    for (const NPlatform::SSampleBankSource& sound : NSoundBankTool::GenerateSounds())
        for (const char piece : {'\0', '\x40'})
            seeds.Add("sound_stream", sound.name + std::to_string(int(piece)) + ".wav",
                      std::string(1, piece) + std::string(sound.encoded.begin(), sound.encoded.end()));
    seeds.AddData("terrain_patch", data, "_32_32.dat");
    seeds.AddData("terrain_patch", data, "_27_27.dat");
    for (const int depth : {2, 8, 12})
    {
        STerrainMeshDataLow node;
        node.BuildFull(depth);
        // All 4225 samples of a node hold one value: 6000, 24000 and 36000 for the three depths.
        // They are 16-bit, so a depth above 21 would wrap.
        node.SetValues(std::vector<uint16_t>(65 * 65, uint16_t(3000 * depth)));
        NTest::CMemoryWriteStream stream;
        node.Write(stream);
        seeds.Add("terrain_mesh", "uniform_" + std::to_string(depth) + ".node",
                  std::string(stream.bytes.begin(), stream.bytes.end()));
    }
    // At most eight textures are copied, which keeps this corpus small.
    seeds.AddData("dds_texture", data, ".dds", {}, 8);
    seeds.AddData("font_file", data, ".font");
    seeds.AddData("pfx_file", data, ".pfx");
    // The vehicle records of the car and the air vehicles, in both byte orders.
    for (const char* vehicle : {"car", "helicopter", "aeroplane"})
        for (const uint32_t format : {4u, 6u})
        {
            std::vector<uint8_t> bytes;
            // A vehicle and format for which no sample can be built is left out without an error.
            if (NPfxTool::BuildSample(vehicle, format, bytes))
                seeds.Add("pfx_file", std::string(vehicle) + "_" + std::to_string(format) + ".pfx",
                          std::string(bytes.begin(), bytes.end()));
        }
    seeds.AddData("model_file", data, ".rbm");
    {
        NModelTool::SGenericBlockDesc cube = NModelTool::MakeGenericCube(1.0f);
        // Labels the generic cube with the mesh kind's name; mesh.rbm below carries that kind by
        // its hash, through the other writer.
        cube.kindName = NModelTool::kMeshKindName;
        cube.skinBatches.push_back({36, 0, {0, 1}});
        const std::vector<uint8_t> generic = NModelTool::WriteGenericModelFile({cube});
        seeds.Add("model_file", "cube.gen", std::string(generic.begin(), generic.end()));
        const std::vector<uint8_t> mesh = NModelTool::WriteModelFile(
            {}, {{NModelTool::MeshKindHash(), NModelTool::WriteMeshBody(NModelTool::MakeMeshBody(6))}});
        seeds.Add("model_file", "mesh.rbm", std::string(mesh.begin(), mesh.end()));
        // A Box body, read with the base's bounded steps, cut short once.
        const float centre[3] = {0, 0, 0};
        // Half sizes, so the box is 2 units long on each axis. The car paint boxes below use the
        // same centre and half sizes.
        const float half[3] = {1, 1, 1};
        const std::vector<uint8_t> box = NModelTool::WriteModelFile(
            {},
            {{MakeKeyFromString("Box"), NModelTool::WriteBoxBody(NModelTool::MakeBoxBody(centre, half))}});
        seeds.Add("model_file", "box.rbm", std::string(box.begin(), box.end()));
        // Drops the last 40 bytes. Moving back from end() is valid as long as the file is at least
        // that long.
        seeds.Add("model_file", "box_cut.rbm", std::string(box.begin(), box.end() - 40));
        // One block of each vegetation kind.
        const std::pair<const char*, std::vector<uint8_t>> vegetation[] = {
            {"bark", NModelTool::WriteBarkBody(0, NModelTool::MakeBarkPrism(3, 0.2f, 0.0f, 1.0f, true))},
            {"foliage", NModelTool::WriteFoliageBody({}, NModelTool::MakeFoliageCards(1, 1.0f, 0.0f, 1.0f))},
            {"billboard", NModelTool::WriteBillboardFoliageBody(NModelTool::MakeBillboardCards({0, 1, 0}, 1, 1))}};
        // Pairs with the vegetation array by position, so both must keep the same order and the
        // loop's count of 3 must match them. The first array gives the seed's name, this one the
        // block kind that is hashed into the file.
        const char* kinds[] = {"VegetationBark", "VegetationFoliage", "BillboardFoliage"};
        for (size_t i = 0; i < 3; ++i)
        {
            const std::vector<uint8_t> file =
                NModelTool::WriteModelFile({}, {{MakeKeyFromString(kinds[i]), vegetation[i].second}});
            seeds.Add("model_file", std::string(vegetation[i].first) + ".rbm", std::string(file.begin(), file.end()));
        }
        // One block of each vehicle and building kind; the car paint also cut
        // inside its deformation table.
        const std::pair<const char*, std::vector<uint8_t>> buildings[] = {
            {"CarPaint", NModelTool::WriteCarPaintBody(NModelTool::MakeCarPaintBox(centre, half, 0.1f))},
            {"CarPaintSimple",
             NModelTool::WriteCarPaintSimpleBody({}, NModelTool::MakeCarPaintSimpleBox(centre, half))},
            {"Facade", NModelTool::WriteFacadeBody({}, NModelTool::MakeFacadeWall(2.0f, 2.0f))},
            {"Window", NModelTool::WriteWindowBody(10.0f, 1, NModelTool::MakeWindowGlass(1.0f, 1.0f, 0.5f))}};
        for (const auto& [kind, body] : buildings)
        {
            const std::vector<uint8_t> file = NModelTool::WriteModelFile({}, {{MakeKeyFromString(kind), body}});
            seeds.Add("model_file", std::string(kind) + ".rbm", std::string(file.begin(), file.end()));
            // The kind is a C string, so it is wrapped to compare its text and not its address.
            // The match is exact, which leaves CarPaintSimple out. The cut removes the last 500
            // bytes.
            if (std::string(kind) == "CarPaint")
                seeds.Add("model_file", "CarPaint_cut.rbm", std::string(file.begin(), file.end() - 500));
        }
    }
    seeds.AddData("model_file", data, ".gen");
    seeds.AddData("skinned_merge_model", data, ".smm");
    {
        // Returns 0 for every pair of coordinates; the sample grid and the sample batch are both
        // built over it.
        const auto flat = [](float, float) { return 0.0f; };
        const std::vector<uint8_t> grid = NModelTool::SampleCullGrid(flat);
        seeds.Add("cull_grid", "placed.cgd", std::string(grid.begin(), grid.end()));
        // The temporary arrays live until the end of this statement, so the pointers to the two
        // corners are valid during the call.
        NModelTool::SCullGridFile old = NModelTool::MakeCullGrid(
            std::array<float, 3>{0, 0, 0}.data(), std::array<float, 3>{100, 10, 60}.data(), 20,
            {{NModelTool::TranslationWords(5, 0, 5), 0, 0}, {NModelTool::TranslationWords(50, 0, 30), 1, 1}},
            {"a.rbm", "b.rbm"});
        // Changed after the grid is built and before it is written, so this seed is marked as
        // version 1.
        old.version = 1;
        const std::vector<uint8_t> first = NModelTool::WriteCullGrid(old);
        seeds.Add("cull_grid", "first.cgd", std::string(first.begin(), first.end()));
        const std::vector<uint8_t> batch = NModelTool::SampleBatchFile(flat);
        seeds.Add("model_batch", "placed.batchlod", std::string(batch.begin(), batch.end()));
    }
    seeds.AddData("paper_doll", data, ".cdoll");
    seeds.AddData("lod_list", data, ".lod");
    seeds.Add("lod_list", "steps.lod", "Sample\\crate.rbm - Sample\\crate.rbm - - 2.5 extra");
    seeds.AddData("road_graph", data, "roads.bin");
    seeds.AddData("animation_script", data, ".acsb");
    {
        // A cycle, literals of every kind and links to missing boxes and plugs.
        NAnimScript::CScriptWriter writer;
        std::string scriptError;
        // Boxes a and b take each other's Result, which makes the cycle, and q is linked to
        // although no box line declares it. Each command ends in \n, because the adjacent literals
        // join into one text.
        NAnimScript::CompileScript(
            "relation r\nweight 1 50\nbox s S source\nbox k K sink\n"
            "box a a \"Pull vector\"\nbox b b \"Pull vector\"\nbox m m \"Middle Point\"\n"
            "link a V b Result\nlink b V a Result\nlink m v1 s Translation\n"
            "value m v2 vec3 1 2 3\nvalue m ratio int 1\nlink m v1 q Result\n"
            "link k Translation m Result\nbox n n none\n"
            "aim look P C U 0 0 1 0 1 0\noffset 0 90 0\nkey X 0 10\n",
            writer, scriptError);
        seeds.Add("animation_script", "graph.acsb", writer.GetBytes());
    }
    seeds.AddData("ai_settings", data, "aisystem.bin");
    for (const NEquipmentTool::SItemClassSpec& itemClass : NEquipmentTool::DefaultClasses())
    {
        std::string bytes, itemError;
        // Classes whose resource file name is empty are skipped, and so are those whose settings
        // cannot be built. The name is dereferenced, so it must not be null. The class id names
        // the seed.
        if (*itemClass.resourceFile != '\0' && NEquipmentTool::ItemSettingsBytes(itemClass, bytes, itemError))
            seeds.Add("item_settings", std::to_string(itemClass.id) + ".item", bytes);
    }
    {
        std::string bytes, mateError;
        if (NEquipmentTool::TervokMateSettingsBytes(bytes, mateError))
            seeds.Add("tervokmate_settings", "tervokmate.bin", bytes);
    }
    // Goes to the same program as aisystem.bin above; the two file names differ, so both are kept.
    seeds.AddData("ai_settings", data, "aiparams.bin");
    {
        // The sample's three files, and the types cut short.
        const std::string types = ReadWhole(data / "Settings" / "animal_types.bin");
        const std::string dolls = ReadWhole(data / "Settings" / "paperdoll_specifications.bin");
        const std::string populations = ReadWhole(data / "Settings" / "populations.bin");
        // The order of the parts is fixed: types, dolls, then populations. The first two carry a
        // length and the last runs to the end of the seed.
        seeds.Add("animal_population", "sample.seed", Join({types, dolls, populations}));
        // Join measures the shortened types, so the stored length fits the cut text and the two
        // parts behind it still split at the right place. The damage stays inside the first part.
        seeds.Add("animal_population", "cut.seed",
                  Join({types.substr(0, types.size() / 2), dolls, populations}));
    }
    {
        // The sample scenario's package, and cut short inside its last entry.
        const std::string package = ReadWhole(data / "quilm" / "files" / "sample_hunt.scn");
        seeds.Add("scenario_package", "sample_hunt.scn", package);
        // Takes seven bytes off the end. For a text shorter than that the subtraction would wrap
        // to a huge count, and substr would then return the whole text.
        seeds.Add("scenario_package", "cut.scn", package.substr(0, package.size() - 7));
    }
    {
        // The sample antler settings, the one with its "disabled" pose cut short.
        const std::string plain = ReadWhole(data / "Settings" / "Antlers" / "ms_antler_plain.bin");
        const std::string folded = ReadWhole(data / "Settings" / "Antlers" / "ms_antler_folded.bin");
        seeds.Add("antler_settings", "plain.seed", plain);
        seeds.Add("antler_settings", "folded.seed", folded);
        // Multiplying before dividing rounds once: of 100 bytes, 66 are kept.
        seeds.Add("antler_settings", "cut.seed", folded.substr(0, folded.size() * 2 / 3));
    }
    {
        // The sample clue types, and cut short.
        const std::string clues = ReadWhole(data / "Settings" / "clue_types.bin");
        seeds.Add("clue_types", "sample.seed", clues);
        // Half the size is rounded down; an empty input gives an empty seed, not an error.
        seeds.Add("clue_types", "cut.seed", clues.substr(0, clues.size() / 2));
    }
    {
        // The sample player definition, and cut short.
        const std::string player = ReadWhole(data / "Settings" / "player.bin");
        seeds.Add("player_settings", "sample.seed", player);
        seeds.Add("player_settings", "cut.seed", player.substr(0, player.size() / 2));
    }
    {
        // A use animation played twice, and every value type.
        const auto key = [](const char* name) { return CPropertyContainerIdString::MakeKey(name); };
        CPropertyContainerIdString action;
        action.SetString(key("name"), "use");
        action.SetInt(key("play_count"), 2);
        seeds.Add("smart_object_actions", "animation.seed", BinaryOf(action));
        // The tree that also seeds property_binary, here put before the reader of actions.
        seeds.Add("smart_object_actions", "every_type.seed", BinaryOf(EveryValueType()));
    }
    {
        // The sample whiz and ricochet sets, and cut short.
        const std::string sets = ReadWhole(data / "Settings" / "ammunition.bin");
        seeds.Add("ammunition_settings", "sample.seed", sets);
        seeds.Add("ammunition_settings", "cut.seed", sets.substr(0, sets.size() / 2));
    }
    // The sample patches' entries and a cut one.
    for (int pz = 31; pz <= 32; ++pz)
        for (int px = 31; px <= 32; ++px)
        {
            // Declared inside the loop, so each of the four patches starts with empty texts. A
            // patch that cannot be read is left out under its own name.
            std::string bytes, patchError;
            if (NAIPatchTool::ReadPatchBytes(NAIPatchTool::SamplePatchPath(data.string(), px, pz), bytes,
                                             patchError))
                seeds.Add("ai_patch", "patch_" + std::to_string(px) + "_" + std::to_string(pz) + ".aipatch",
                          bytes);
            // True for the last of the four patches, so the cut seed is written once, from a third
            // of that patch's bytes.
            if (px == 32 && pz == 32)
                seeds.Add("ai_patch", "cut.aipatch", bytes.substr(0, bytes.size() / 3));
        }
    {
        // The sample deer map whole and cut inside its bits.
        const std::string map = ReadWhole(data / "AI" / "forbiddenmaps" / "reserve_1" / "deer_reserve_1.apm");
        seeds.Add("population_map", "deer.apm", map);
        // The first half of the file, next to the whole one, so the corpus holds a map that ends
        // early.
        seeds.Add("population_map", "cut.apm", map.substr(0, map.size() / 2));
    }
    seeds.AddData("ai_sound_events", data, "aisoundevents.bin");
    seeds.AddData("ai_sound_events", data, "soundeventmap.bin");
    {
        // The sample settings with each sample effect, and one cut short.
        const std::string settings = ReadWhole(data / "Settings" / "effect_system.bin");
        for (const char* name : {"shot_impact", "pause_shake", "area_damage", "camp_dust"})
        {
            const std::string effect = ReadWhole(data / "Effects" / (std::string(name) + ".bin"));
            // The settings come first, behind their length, and the same settings are used for all
            // four effects.
            seeds.Add("effects", std::string(name) + ".bin", Join({settings, effect}));
            // The effect is the last part, for which Join stores no length, so the cut shows as an
            // early end of input while the settings before it stay whole.
            if (std::string(name) == "shot_impact")
                seeds.Add("effects", "cut.bin", Join({settings, effect.substr(0, effect.size() / 2)}));
        }
    }
    {
        // Each sample particle effect file, and one cut short.
        for (const auto& [name, bytes] : NSampleData::SampleParticleFiles())
        {
            seeds.Add("particle_data", name, bytes);
            // One file is picked by name for the cut; if the sample no longer had it, cut.psmb
            // would not be written.
            if (name == "sparks_linked.psmb")
                seeds.Add("particle_data", "cut.psmb", bytes.substr(0, bytes.size() / 2));
        }
        // Spawns its own kind with tens of thousands of particles each: once
        // it filled the pool with gigabytes.
        seeds.Add("particle_data", "self_spawn.psmb",
                  FromHex("0205000600a7fce31d031000737061726b5f747261696c2e70736d62295c"
                          "1774010a720000bb13e2790200000040bf081484031000626f785f656d2b"
                          "747465722e70736d62b52bc4890105000000477ddbfb0312005465787475"
                          "7265732f736d6f6b652e646473040001006e6321ec0105000300c36f7f48"
                          "020000a0602c07017c020000803f111a25e40200b52b40"));
    }
    // The first byte numbers the module kind, from 0 for the user module to 8 for the vehicle. The
    // lines up to smod_vehicle.bin must each keep their own number.
    seeds.AddData("sound_modules", data, "smod_user.bin", std::string(1, '\0'));
    // Built here by TrafficSettings instead of being copied from the data folder, so it is added
    // with Add and its leading byte is set by hand.
    seeds.Add("sound_modules", "smod_traffic.bin", std::string(1, '\1') + TrafficSettings());
    seeds.AddData("sound_modules", data, "smod_crowds.bin", std::string(1, '\2'));
    seeds.AddData("sound_modules", data, "smod_weapon.bin", std::string(1, '\3'));
    seeds.AddData("sound_modules", data, "smod_characters.bin", std::string(1, '\4'));
    seeds.AddData("sound_modules", data, "smod_environment.bin", std::string(1, '\5'));
    seeds.AddData("sound_modules", data, "smod_gui.bin", std::string(1, '\6'));
    seeds.AddData("sound_modules", data, "smod_voice_over.bin", std::string(1, '\7'));
    // An octal escape: '\10' is 8, the number after '\7'.
    seeds.AddData("sound_modules", data, "smod_vehicle.bin", std::string(1, '\10'));
    {
        // Static collision blocks by key and by name, and one cut short.
        CMatrix4f placed;
        placed.SetTranslation(CVector3f(4.0f, 0.0f, -2.0f));
        // Two records whose paths differ in folder and letter case; the first has a default matrix
        // and the second the translated one.
        const std::vector<SPfxInstanceRecord> rocks = {{"rock.pfx", CMatrix4f(), 64},
                                                       {"Props\\Rock.pfx", placed, 64}};
        // The two blocks hold the same records and differ in the first argument, 1 by key and 0 by
        // name, and in the matrix of the block itself.
        const std::vector<uint8_t> byKey = WritePfxInstanceBlock(1, CMatrix4f(), rocks);
        const std::vector<uint8_t> byName = WritePfxInstanceBlock(0, placed, rocks);
        seeds.Add("static_collision", "by_key.pfi", std::string(byKey.begin(), byKey.end()));
        seeds.Add("static_collision", "by_name.pfi", std::string(byName.begin(), byName.end()));
        // Cut from the by-key block, 20 bytes before its end.
        seeds.Add("static_collision", "cut.pfi", std::string(byKey.begin(), byKey.end() - 20));
    }
    {
        // Road files: a street and a rail line, and the same cut inside its second road.
        const std::string roads = NSampleData::SampleRoadFile(
            {{"VIL street", 2, 0, {{0, 0, 0, 1}, {10, 0, 0, 1}, {20, 0, 5, 1}, {30, 0, 5, 1}}},
             {"rails", 1, 6, {{0, 1, 0, 1}, {0, 1, 10, 1}, {0, 1, 20, 1}, {0, 1, 30, 1}}}});
        seeds.Add("road_file", "roads.rds", roads);
        // Thirty bytes come off the end, where the second road, the rail line, is stored.
        seeds.Add("road_file", "cut.rds", roads.substr(0, roads.size() - 30));
    }

    // Presentations with the buffer file they name.
    for (const char* name : {"loadscreen", "main_menu"})
    {
        const fs::path folder = data / "gui" / "src";
        // The .rgf comes first and gets the length, so it must stay below 64 KB to be kept whole;
        // the .bgf behind it may be of any size.
        seeds.Add("presentation", std::string(name) + ".seed",
                  Join({ReadWhole(folder / (std::string(name) + ".rgf")),
                        ReadWhole(folder / (std::string(name) + ".bgf"))}));
    }

    // An XML presentation reaching every section, with the loading screen's
    // buffer file behind an image buffer.
    {
        // The parts refer to each other by id: image 3 uses buffer 21, model 4 uses material 20
        // and buffer 40, and the opacity action uses track 30. An id changed in one place has to
        // be changed where it is referred to.
        const std::string xgf =
            "<?xml version=\"1.0\"?>\n<presentation version=\"4\">\n"
            "<library><material xmlid=\"20\" name=\"red\" diffuse=\"255,0,0,255\"/>"
            "<imagebuffer xmlid=\"21\" vrsourcefilepath=\"fuzz.rgf\" bufferindex=\"0\"/>"
            "<track xmlid=\"30\"><key time=\"0\" value=\"1\"/><key time=\"500\" value=\"2\" "
            "c1=\"0.5\"/></track>"
            "<scriptbuffer xmlid=\"40\"><custom><event xmlref=\"50\"/><function name=\"go\"/></custom>"
            "</scriptbuffer><event xmlid=\"50\" name=\"first\"/></library>\n"
            "<scenegraph><scene xmlid=\"1\" name=\"scene\" backgroundcolor=\"1 2 3 4\">"
            "<layer xmlid=\"2\" border=\"true\" extra=\"x\"><custom><vector name=\"v\" x=\"1\" y=\"2\" "
            "z=\"3\"/><color name=\"c\" r=\"1\" g=\"2\" b=\"3\" a=\"4\"/><float4 name=\"f\" "
            "value=\"1,2,3,4\"/></custom><image xmlid=\"3\" imagebufref=\"21\"/>"
            "<model xmlid=\"4\" materials=\"20\" modelbufref=\"40\"/></layer></scene></scenegraph>\n"
            "<logic><unit><trigger name=\"onClick\" xmlref=\"3\" xmlrefactive=\"2\"/>"
            "<action name=\"play\" xmlref=\"4\"><string name=\"clip\" value=\"intro\"/></action>"
            "<action name=\"scriptlet\" targetidlist=\"3 4\"><string value=\"x\"/></action>"
            "<action property=\"opacity\" xmlref=\"3\"><track xmlref=\"30\"/></action></unit></logic>\n"
            "</presentation>\n";
        // Serves as the first part of both seeds, so the cut below shortens the XML and leaves the
        // buffer file whole.
        const std::string rgf = ReadWhole(data / "gui" / "src" / "loadscreen.rgf");
        seeds.Add("presentation_xml", "small.seed", Join({rgf, xgf}));
        seeds.Add("presentation_xml", "cut.seed", Join({rgf, xgf.substr(0, xgf.size() / 2)}));
    }

    // Event names and a behaviour's script: the sample screens' own, and
    // one that reaches every part of the element objects.
    {
        // Lua text whose handlers match the event names placed before it. Its last line registers
        // onPing as the script loads, and onPing takes that registration back at its end.
        const std::string script =
            "function self:onInitialize( event )\n    print( 'ready' )\nend\n"
            "function self:onPing( event )\n"
            "    local s = Presentation.scene\n"
            "    s.count = 1; s:setAsType( 'n', '2.5', 'long' ); s.flag = true\n"
            "    local c = s.menu:clone( false, s.menu, s.menu.item )\n"
            "    s:registerForChange( s.menu, 'opacity', function( ... ) print( ... ) end )\n"
            "    s.menu.opacity = 50; s.menu.title.active = false\n"
            "    local t = s.menu:getTimeContext( ); t:goToTime( 1.5 ); t:pause( )\n"
            "    print( t:tostring( ), s.id, Presentation:getByID( tonumber( s.id, 16 ) ) == s )\n"
            "    s:unregisterForEvent( 0, 'onPing', self.onPing )\n"
            "end\n"
            "self:registerForEvent( 0, 'onPing', self.onPing )\n";
        // The first part lists the event names, one per line, and the script follows as the last
        // part.
        seeds.Add("presentation_script", "element.seed", Join({"onPing\nonInitialize", script}));
        // The script raises a Lua error as soon as it runs, which covers the failing path with a
        // single event name.
        seeds.Add("presentation_script", "error.seed", Join({"onPing", "error( 'failed' )"}));
    }

    // An archive of a few sample files: the table first, then the archive.
    {
        // The files are gathered in a folder of their own, because PackFolder takes a folder; the
        // archive is written beside it and not into it.
        const fs::path packed = root / "work" / "archive";
        fs::create_directories(packed);
        WriteWhole(packed / "a", "first");
        WriteWhole(packed / "settings.xml", ReadWhole(data / "Settings" / "physics_settings.xml"));
        WriteWhole(packed / "palette.bmp", ReadWhole(data / "Palettes" / "sample_palette.bmp"));
        const fs::path arc = root / "work" / "data.arc";
        if (!NArcTool::PackFolder(packed.string(), arc.string(), std::nullopt, error))
            return false;
        // With the table first, the archive is the last part and keeps its full length, where Join
        // would cut a leading part at 65535 bytes.
        seeds.Add("archive", "sample.seed",
                  Join({ReadWhole(NArcTool::TablePathOf(arc.string())), ReadWhole(arc)}));
    }

    // A SARC table of sample files.
    {
        CSarcWriter writer;
        writer.Add("settings.xml", ReadWhole(data / "Settings" / "physics_settings.xml"), error);
        writer.Add("palette.bmp", ReadWhole(data / "Palettes" / "sample_palette.bmp"), error);
        // An entry with a name and no content, so the table also holds one of length zero.
        writer.Add("empty.txt", "", error);
        std::string content;
        // Built before the four entries below are added, so sample.sarc holds no more than the
        // three above.
        if (!writer.Build(content, error))
            return false;
        seeds.Add("sarc", "sample.sarc", content);
        // The loader streams the compressed form; roads and collision go to
        // the owner, textures and batches to the factory.
        writer.Add("roads.rds", "road bytes", error);
        writer.Add("rock.pfs", "collision", error);
        writer.Add("a.dds", "texture", error);
        writer.Add("trees.batchlod", "batch", error);
        std::string file;
        if (!writer.BuildCompressed(file, 6, error))
            return false;
        seeds.Add("resource_loader", "sample.sarcz", file);
        // Half of the compressed file, so the stream ends before its data does.
        seeds.Add("resource_loader", "cut.sarcz", file.substr(0, file.size() / 2));
    }

    // A save image with a few objects, whole and as its head only.
    {
        CSaveContainer save;
        // Three objects with the keys 1 to 3; the second argument alternates 1, 0, 1 and the
        // number stored is 10, 20 and 30.
        for (uint32_t key = 1; key <= 3; ++key)
        {
            save.BeginObject(key, key % 2);
            const int32_t value = static_cast<int32_t>(key * 10);
            save.WriteField(1, &value, sizeof(value));
            // Four characters without a terminator, so the size passed is what bounds the text.
            save.WriteField(2, "name", 4);
            save.EndObject();
        }
        // Called after the last object is closed and before the image is taken, so that the image
        // includes the table.
        save.WriteTOC();
        const std::vector<uint8_t> image = save.GetImage();
        const std::string whole(image.begin(), image.end());
        seeds.Add("save_image", "whole.sav", whole);
        seeds.Add("save_image", "head.sav", whole.substr(0, 64));
    }

    // The localiser's tables: the first byte picks the form (0 comma-separated, 1 binary).
    seeds.Add("locator", "table.csv",
              std::string(1, '\0') + "00;greeting#D#-#D#hello#D#-#D#hallo#D#\r\n" +
                  "00;[section]#D#-#D#x#D#\r\n00;farewell#D#-#D#bye#D#\r\n");
    {
        // A record is the 32-bit hash of the key and then one text for each language, each behind
        // a 16-bit length.
        std::string record = NTest::Le32(CLocator::HashKey("greeting"));
        for (int column = 0; column < CLocator::E_LANGUAGE_COUNT; ++column)
            record += NTest::Le16(5) + "hello";
        // After the whole record comes the start of a second one: 4 bytes of hash, 2 of length and
        // the first letter, 7 in all. The table thus ends inside a text.
        seeds.Add("locator", "table.bintxt", std::string(1, '\1') + record + record.substr(0, 7));
    }

    // Area sets in both forms, naming the map; the sample's own.
    seeds.Add("area_sets", "sets.xml", std::string(1, '\0') + Join({AreaMap(), TextOf(AreaSets())}));
    // The same map and tree as sets.xml in the binary form. The leading 1 stands outside Join,
    // ahead of the map's length.
    seeds.Add("area_sets", "sets.bin", std::string(1, '\1') + Join({AreaMap(), BinaryOf(AreaSets())}));
    // The map is the leading part here too, so a bitmap above 65535 bytes would be cut to that
    // size.
    seeds.Add("area_sets", "sample.bin",
              std::string(1, '\1') + Join({ReadWhole(data / "AreaSets" / NSampleData::kAreaMapName),
                                           ReadWhole(data / "Settings" / "area_sets.bin")}));
    // The sample area set's streamed text table.
    seeds.Add("locator", "sample_area.csv",
              std::string(1, '\0') + "   " + NSampleData::kAreaSetTextKey + "#D#en#D#" + NSampleData::kAreaSetText +
                  "#D#\n");

    // A closed curve of five points, and one with a point repeated.
    {
        // A 16-bit count, then 16 bytes for each point, four floats. Point 1 is 10, 0, 1, 0.5, and
        // the whole curve takes 2 + 5 * 16 = 82 bytes.
        std::string spline = NTest::Le16(5);
        for (int i = 0; i < 5; ++i)
            spline += Float(static_cast<float>(i * 10)) + Float(0.0f) + Float(static_cast<float>(i % 2)) +
                      Float(0.5f);
        seeds.Add("spline", "curve.spline", spline);
        // Skips the 2-byte count and takes the first point's 16 bytes twice, under a new count of
        // 2.
        seeds.Add("spline", "repeated.spline", NTest::Le16(2) + spline.substr(2, 16) + spline.substr(2, 16));
    }

    seeds.Add("display_settings", "current.cfg", "127 0 1024 768 75 1 0 1 3 4 5 1\n");
    // The last wait is followed by a letter where the earlier one has a number, and it stands
    // behind quit.
    seeds.Add("run_script", "demo.script",
              "# start\nwait_spawned 3 60\nteleport 1000 0\nwait 2\nquit\nwait x\n");
    // The second wait_event has a name but no number after it, unlike the first.
    seeds.Add("run_script", "scenario.script",
              "listen sample_hunt.welcome\nwait_event sample_hunt.welcome 120\nwait_event x\nquit\n");

    // Model vertex data: packed (count, then 32-byte records) and as text.
    {
        // Two records of eight floats, 0 to 7 and 1 to 8, behind the count: 4 + 2 * 32 = 68 bytes.
        std::string packed = NTest::Le32(2);
        for (int i = 0; i < 2; ++i)
            for (int value = 0; value < 8; ++value)
                packed += Float(static_cast<float>(i + value));
        seeds.Add("model_data", "packed.bin", packed);
        // The same layout in words: the count 2 and then sixteen numbers, eight for each vertex.
        seeds.Add("model_data", "text.txt", "2 0 0 0 0 0 0 0 0 1 2 3 0 0 0 0 0");
        // The UI renderer's layout: the same vertices, then one subset of
        // one triangle, and a copy cut inside the indices.
        const std::string subsets =
            packed + NTest::Le32(1) + NTest::Le32(1) + NTest::Le32(0) + NTest::Le32(1) + NTest::Le32(1);
        // The five numbers added bring the size to 88 bytes. With just two vertices the triangle
        // uses indices 0, 1 and 1.
        seeds.Add("ui_model_data", "triangle.bin", subsets);
        // Three bytes less leaves a single byte of the last index.
        seeds.Add("ui_model_data", "cut.bin", subsets.substr(0, subsets.size() - 3));
    }
    // The engine windows' glyph file, whole and cut inside its glyphs.
    {
        // The atlas size must be the one BuildSampleFont used, since the glyph rectangles are
        // scaled back by it.
        const std::vector<uint8_t> font = NFontTool::BuildEngineFontFile(
            NFontTool::BuildSampleFont(), NFontTool::kSampleAtlasWidth, NFontTool::kSampleAtlasHeight);
        const std::string bytes(font.begin(), font.end());
        seeds.Add("gui_font", "sample.abc", bytes);
        // Glyph records are 24 bytes long and stand at the end, so 30 bytes remove the last one
        // and a quarter of the one before.
        seeds.Add("gui_font", "cut.abc", bytes.substr(0, bytes.size() - 30));
    }
    // The sample notice's picture and the data's bitmaps, as the icon cache
    // would find them after a download.
    seeds.AddData("notification_icon", data, ".jpg");
    // At most four bitmaps join the pictures; the reader's other seeds are the .jpg files.
    seeds.AddData("notification_icon", data, ".bmp", {}, 4);
    // A heartbeat reply with one update of every kind.
    seeds.Add("quilm_heartbeat", "updates.json",
              R"({"err":0,"updates":[{"update":1,"mission":4,"objective":2},{"update":2,"mission":5},)"
              R"({"update":3,"type":1,"destination":"hud","text":"Hi","colour":255,"timer":250},)"
              R"({"update":4},{"update":5,"population_id":101,"group":1},)"
              R"({"update":6,"score":"135","individual":42,"trophy_shot":1}]})");
    // The one place where failed seed writes turn into a message; it names the output folder,
    // because the seeds do not record which file failed.
    if (!seeds.Ok())
        error = "a seed could not be written under " + root.string();
    return seeds.Ok();
}
} // namespace

// Ends with 2 for a wrong call, 1 when a step fails and 0 when all seeds were written.
int main(int argc, char** argv)
{
    // Set before any work starts, so that debug text from the libraries goes to stderr beside this
    // program's own messages.
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzzseeds FOLDER\n");
        return 2;
    }
    std::string error;
    if (!WriteSeeds(argv[1], error))
    {
        std::fprintf(stderr, "fuzzseeds: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
