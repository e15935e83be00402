/*
 * Reads bitmap fonts from a stream and shares them through a table sorted by name key. Both
 * loaders look for a live font first and parse only when there is none, then enter the result. The
 * table holds weak pointers, so a font lives only as long as its users hold it, and the next load
 * of its key reads it again. Parsing takes the texture first, then metrics, glyph records and the
 * code table, in that order.
 */
#include "Graphics/Font.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Graphics/FontTable.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

#include <algorithm>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
const SGlyph kEmptyGlyph{};

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t SwapWord(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Four 32-bit words swapped, width and height as they stand, the offset as
// 16 bits.
void SwapGlyph(void* record)
{
    auto* bytes = static_cast<uint8_t*>(record);
    for (int i = 0; i < 4; ++i)
    {
        uint32_t word;
        // The words are copied in and out because the record arrives as untyped bytes.
        std::memcpy(&word, bytes + 4 * i, 4);
        word = SwapWord(word);
        std::memcpy(bytes + 4 * i, &word, 4);
    }
    // Bytes 16 and 17 are the one-byte width and height, which have no byte order; 18 and 19 hold
    // the offset.
    std::swap(bytes[18], bytes[19]);
}

// Finds the end by seeking there, then puts the stream back where it was, so callers can check a
// size in the middle of a read.
int64_t FontBytesLeft(NLibrary::CStream& stream)
{
    const int64_t at = stream.Tell();
    stream.SeekFromEnd(0);
    const int64_t end = stream.Tell();
    stream.Seek(at);
    return std::max<int64_t>(0, end - at);
}

bool ReadUInt16(NLibrary::CStream& stream, uint16_t& value)
{
    return NLibrary::ReadUInt16Array(stream, &value, 1) == 2;
}

// Answers false so that a caller can report and fail in one return statement.
bool RefuseFont(const char* name, const char* why)
{
    DebugPrintf("Font: %s refused: %s\n", name ? name : "", why);
    return false;
}

// The texture image: its size word, then that many bytes of a DDS file. The
// stream always ends up after the image, whatever the texture manager did.
bool ReadFontTexture(const char* name, CFont& font, NLibrary::CStream& stream)
{
    const int64_t start = stream.Tell();
    uint32_t size = 0;
    if (NLibrary::ReadInt32(stream, size) != 4)
        return RefuseFont(name, "no texture size");
    // Checked before the seek below, which would otherwise go past the end of the file.
    if (int64_t(size) > FontBytesLeft(stream))
        return RefuseFont(name, "texture larger than the file");
    if (CTextureManager* textures = CTextureManager::GetInstance())
    {
        // The texture manager gets the stream at the size word, not after it, hence the step back
        // to start.
        stream.Seek(start);
        font.texture = textures->GetTextureFromStream(stream, name ? name : "");
    }
    // With start 0 and a size of 100 the metrics begin at byte 104. A missing texture manager or a
    // null texture does not fail the font.
    stream.Seek(start + 4 + int64_t(size));
    return true;
}
} // namespace

CFont::~CFont() = default;

const SGlyph& CFont::GetGlyph(int32_t code) const
{
    // The subtraction is done in 64 bits so that an extreme code cannot overflow. With firstCode
    // 32, code 65 gives slot 33.
    const int64_t slot = int64_t(code) - firstCode;
    if (slot < 0 || slot >= int64_t(indices.size()))
        return kEmptyGlyph;
    const int16_t index = indices[size_t(slot)];
    return index >= 0 && size_t(index) < glyphs.size() ? glyphs[size_t(index)] : kEmptyGlyph;
}

bool CFont::Read(const char* name, CFont& font, NLibrary::CStream& stream)
{
    if (!ReadFontTexture(name, font, stream))
        return false;
    // Metrics and glyphs go into this local font and are moved over only once everything has been
    // read. The texture is already in the caller's font by then, so each failure below has to
    // reset it.
    CFont read;
    if (NLibrary::ReadFloat(stream, read.lineGap) != 4 || NLibrary::ReadFloat(stream, read.tracking) != 4 ||
        !ReadUInt16(stream, read.lineHeight) || !ReadUInt16(stream, read.firstCode) ||
        !ReadUInt16(stream, read.glyphCount) || !ReadUInt16(stream, read.characterRange))
    {
        font.texture.reset();
        return RefuseFont(name, "metrics cut short");
    }
    // Both sizes are checked together before anything is allocated: 100 glyphs and a range of 224
    // need 2000 + 448 = 2448 bytes.
    const int64_t needed = int64_t(read.glyphCount) * 20 + int64_t(read.characterRange) * 2;
    if (needed > FontBytesLeft(stream))
    {
        font.texture.reset();
        return RefuseFont(name, "glyph count or character range larger than the file");
    }
    read.glyphs.resize(read.glyphCount);
    read.indices.resize(read.characterRange);
    const size_t glyphBytes = size_t(read.glyphCount) * 20;
    const size_t indexBytes = size_t(read.characterRange) * 2;
    // The index table is read as unsigned and used as signed, so a stored 0xFFFF becomes -1, which
    // GetGlyph answers with the empty glyph.
    if (NLibrary::ReadRecords(stream, read.glyphs.data(), read.glyphCount, 20, SwapGlyph) != glyphBytes ||
        NLibrary::ReadUInt16Array(stream, reinterpret_cast<uint16_t*>(read.indices.data()),
                                  read.characterRange) != indexBytes)
    {
        font.texture.reset();
        return RefuseFont(name, "glyphs cut short");
    }
    font.lineGap = read.lineGap;
    font.tracking = read.tracking;
    font.lineHeight = read.lineHeight;
    font.firstCode = read.firstCode;
    font.glyphCount = read.glyphCount;
    font.characterRange = read.characterRange;
    font.glyphs = std::move(read.glyphs);
    font.indices = std::move(read.indices);
    return true;
}

uint32_t GetFontKey(const std::string& name)
{
    // Names that differ only in folder or extension get the same key and therefore share one font
    // while it is alive.
    const std::string file = GetFileName(name, false, false);
    return HashLittle(file.data(), file.size(), 0);
}

namespace
{
using FontEntries = std::vector<std::pair<uint32_t, std::weak_ptr<CFont>>>;

// Answers the first entry whose key is not below the one sought. That may be the end or another
// key's entry, so callers must compare the key before using it.
FontEntries::iterator FindFontSlot(SFontTable& table, uint32_t key)
{
    return std::lower_bound(table.fonts.begin(), table.fonts.end(), key,
                            [](const auto& entry, uint32_t k) { return entry.first < k; });
}

// Into a dead entry of the key, or a new entry at its sorted place.
void EnterFont(SFontTable& table, uint32_t key, const FontPtr& font)
{
    const auto slot = FindFontSlot(table, key);
    // A matching entry has expired by now, because both loaders return a live font before they get
    // here.
    if (slot != table.fonts.end() && slot->first == key)
        slot->second = font;
    else
        table.fonts.insert(slot, {key, font});
}

FontPtr FindLiveFont(SFontTable& table, uint32_t key)
{
    const auto slot = FindFontSlot(table, key);
    // Locking an expired entry gives null, the same answer as for an absent key, so the caller
    // loads the font anew.
    return slot != table.fonts.end() && slot->first == key ? slot->second.lock() : nullptr;
}

FontPtr ReadNewFont(NLibrary::CStream& stream, const std::string& name)
{
    auto font = std::make_shared<CFont>();
    if (!CFont::Read(name.c_str(), *font, stream))
        return nullptr;
    return font;
}
} // namespace

FontPtr LoadFont(SFontTable& table, const std::string& name)
{
    const uint32_t key = GetFontKey(name);
    // A live font is returned before any path is built or file opened.
    if (FontPtr live = FindLiveFont(table, key))
        return live;
    const std::string relative = "gui\\fonts\\" + name + ".font";
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the relative name is opened as it stands.
    const std::string path = paths ? paths->GetFullPath(relative) : relative;
    NLibrary::CFile file;
    if (path.empty() || !file.Open(path, 0, true))
    {
        DebugPrintf("Font: %s not found\n", name.c_str());
        return nullptr;
    }
    FontPtr font = ReadNewFont(file, name);
    file.Close();
    // A failed read is not remembered, so the next call for this name tries the file again.
    if (font)
        EnterFont(table, key, font);
    return font;
}

// The name serves only for the key and the diagnostics; the bytes come from wherever the stream
// stands. When a live font is found, nothing is read from the stream.
FontPtr LoadFontFromStream(NLibrary::CStream& stream, const std::string& name, SFontTable& table)
{
    const uint32_t key = GetFontKey(name);
    if (FontPtr live = FindLiveFont(table, key))
        return live;
    FontPtr font = ReadNewFont(stream, name);
    if (font)
        EnterFont(table, key, font);
    return font;
}

std::shared_ptr<IResource> CFont::CreateResource(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CFont::CreateResource", "VIREO");
    IGraphicsEngine* engine = IGraphicsEngine::GetInstance();
    SFontTable* table = engine ? engine->GetFontTable() : nullptr;
    // Without an engine, a font table or data there is nothing to enter the font into or read it
    // from, and the answer is null.
    if (!table || !data)
        return nullptr;
    NLibrary::CRamStream stream(data, size, name);
    return LoadFontFromStream(stream, name, *table);
}

void DeclareFontResources() { DeclareResourceClass("CFont", &MakeResourceCreator<CFont>); }
} // namespace NGraphicsEngine
