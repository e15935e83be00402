/*
 * Loads text tables for one language and answers lookups by key hash. InitializeSystem picks the
 * language first, because reading a binary table keeps just that language's column, and then reads
 * the settings file, which leads to the start-up tables, the escape texts and the button icons.
 * Streams and memory blocks both pass through LoadTextFile to AddTable, which gives each table a
 * slot in m_tables, and FindText searches those slots in order. Escapes and icons have maps of
 * their own, so GetText doesn't search them and ExpandEscapes is a separate call.
 */
#include "GameSystem/Text/Locator.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace
{
using CLocatorSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Indexed by ELanguage, so the order must follow the enum.
const std::array<const char*, CLocator::E_LANGUAGE_COUNT> kLanguageCodes = {"en", "de", "pl", "fr",
                                                                            "it", "sp", "ru", "jp"};
// An escape text may name further escapes; a table whose names refer to each
// other must not run the stack out.
const int kMaxEscapeDepth = 16;

std::string& CommandLineLanguage()
{
    // Built on first use, so the text can be set before any CLocator exists.
    static std::string text;
    return text;
}

// Below the data folder; an empty name stays empty, so that it is skipped.
std::string DataPath(const std::string& relativePath)
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (relativePath.empty())
        return {};
    return paths ? paths->GetFullPath(relativePath) : relativePath;
}

// False when the file does not open (the synchronous load lock included) or
// was not read whole.
bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    if (path.empty())
        return false;
    NLibrary::CFile file;
    if (!file.Open(path, 0, true))
        return false;
    const int64_t size = file.GetSize();
    if (size < 0)
        return false;
    bytes.assign(static_cast<size_t>(size), '\0');
    size_t read = 0;
    if (size > 0)
        file.Read(bytes.data(), 1, bytes.size(), &read);
    // An empty file counts as read: both sizes are 0 and Read is not called.
    return read == bytes.size();
}

// From the last dot to the end; ".csv" when there is none.
std::string ExtensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string(".csv") : ToLower(std::string_view(name).substr(dot));
}

// The folder part, separator included.
std::string FolderOf(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Every text value of the container, in container order.
std::vector<std::string> TextValues(const CPropertyContainer& container)
{
    std::vector<std::string> texts;
    for (auto position = container.FirstValue(); position != container.End();
         position = container.NextValue(position))
    {
        std::string text;
        if (container.ValueAt(position).GetString(text))
            texts.push_back(std::move(text));
    }
    return texts;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

CLocator::CLocator() = default;

// Tables, escapes and icons are owned; CSingle clears the global pointer.
CLocator::~CLocator() = default;

void CLocator::SetCommandLineLanguage(std::string text) { CommandLineLanguage() = std::move(text); }

const std::string& CLocator::GetCommandLineLanguage() { return CommandLineLanguage(); }

bool CLocator::InitializeSystem(const CPropertyContainer* settings)
{
    // Must come before LoadSettingsFile: tables are loaded for the current language, and a later
    // change does not reload them.
    SetLanguage(GetCommandLineLanguage());
    // The clock keeps a value of its own for the languages that read numbers
    // the continental way.
    if (Base::CClock* clock = Base::CClock::GetInstance())
    {
        const bool continental = m_language == E_LANGUAGE_DE || m_language == E_LANGUAGE_FR ||
                                 m_language == E_LANGUAGE_IT || m_language == E_LANGUAGE_SP;
        clock->SetLanguageValue(continental ? 2 : 0);
    }
    std::string settingsFile;
    if (settings && settings->GetString(CPropertyContainer::MakeKey("settings_file"), settingsFile))
        LoadSettingsFile(settingsFile);
    return true;
}

void CLocator::SetLanguage(std::string_view text)
{
    static const std::pair<std::string_view, int> kLanguages[] = {
        {"de", E_LANGUAGE_DE}, {"en", E_LANGUAGE_EN}, {"en_US", E_LANGUAGE_EN}, {"fr", E_LANGUAGE_FR},
        {"pl", E_LANGUAGE_PL}, {"ru", E_LANGUAGE_RU}, {"it", E_LANGUAGE_IT},    {"sp", E_LANGUAGE_SP},
    };
    // English stands unless a row matches exactly, case included: "de" gives German, "DE" stays
    // English.
    m_language = E_LANGUAGE_EN;
    for (const auto& [code, language] : kLanguages)
        if (text == code)
            m_language = language;
}

const char* CLocator::GetLanguageCode() const
{
    return m_language >= 0 && m_language < E_LANGUAGE_COUNT ? kLanguageCodes[m_language] : kLanguageCodes[0];
}

uint32_t CLocator::HashKey(std::string_view key)
{
    // Lower-casing makes lookups ignore case. Binary tables store finished hashes that are
    // compared with this result, so a change here would leave their rows unreachable.
    const std::string lower = ToLower(key);
    return HashLittle(lower.data(), lower.size(), 0);
}

std::string CLocator::GetText(std::string_view key) const
{
    std::string text;
    if (FindText(HashKey(key), text))
        return text;
    return std::string(key);
}

bool CLocator::FindText(uint32_t hash, std::string& text) const
{
    for (const auto& table : m_tables)
    {
        if (!table)
            continue;
        const auto found = table->find(hash);
        if (found == table->end())
            continue;
        // An empty text ends the search instead of falling through to later slots, so GetText then
        // shows the key itself.
        if (found->second.empty())
            return false;
        text = found->second;
        return true;
    }
    return false;
}

void CLocator::LoadSettingsFile(const std::string& relativePath)
{
    CPropertyContainer root;
    CLocatorSettingsFile file;
    if (!file.Load(DataPath(relativePath), root, 1))
    {
        DebugPrintf("CLocator: settings file %s not found\n", relativePath.c_str());
        return;
    }
    const CPropertyContainer::KeyType settingsKey = CPropertyContainer::MakeKey("locator_settings");
    // Without a "locator_settings" child the function leaves here, and the earlier file list,
    // tables and escapes stay as they were.
    if (root.GetEntryKind(settingsKey) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& settings = root.GetChild(settingsKey);

    m_textFiles.clear();
    for (const std::string& name : TextValues(settings.GetChild(CPropertyContainer::MakeKey("text_files"))))
        m_textFiles.push_back(DataPath(name));
    LoadStartupTables();

    std::string escapeFile;
    settings.GetString(CPropertyContainer::MakeKey("escape_sequence_file_pc"), escapeFile);
    LoadEscapeSequences(DataPath(escapeFile));
}

void CLocator::LoadStartupTables()
{
    // The old start-up tables go first, so that their slots are free again for the reload and
    // their rows can't hide the new ones.
    for (const int index : m_startupTables)
        UnloadTable(index);
    m_startupTables.clear();
    for (const std::string& path : m_textFiles)
    {
        std::string bytes;
        if (!ReadWholeFile(path, bytes))
        {
            DebugPrintf("CLocator: text file %s not loaded\n", path.c_str());
            continue;
        }
        const int index = LoadTextFromMemory(bytes.data(), bytes.size(), path);
        if (index != kInvalidTable)
            m_startupTables.push_back(index);
    }
}

void CLocator::LoadEscapeSequences(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
    {
        DebugPrintf("No escape sequences will be available, file not found!\n");
        return;
    }
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), path);
    // The leading :: picks the free function; the member of the same name would hide it. The
    // result replaces the earlier escapes and takes no slot in m_tables.
    m_escapes = std::make_unique<CTextTable>(::LoadTextTable(stream, m_language));

    std::string icons;
    // The icon file is looked for beside the escape file, and only once that one has been read.
    if (!ReadWholeFile(FolderOf(path) + "button_icons.csv", icons))
    {
        DebugPrintf("No button sequences will be available, file not found!\n");
        return;
    }
    if (!icons.empty())
        ReadButtonIcons(icons);
}

int CLocator::LoadTextFile(NLibrary::CStream& stream, const std::string& name)
{
    if (!stream.IsOpen())
        return kInvalidTable;
    const std::string extension = ExtensionOf(name);
    if (extension == ".csv")
        return LoadTextTable(stream);
    if (extension == ".bintxt")
        return LoadBinaryTextTable(stream);
    DebugPrintf("CLocator: %s is not a text table\n", name.c_str());
    return kInvalidTable;
}

int CLocator::LoadTextFromMemory(const void* data, size_t size, const std::string& name)
{
    NLibrary::CRamStream stream(data, size, name);
    return LoadTextFile(stream, name);
}

int CLocator::LoadTextTable(NLibrary::CStream& stream)
{
    return AddTable(std::make_unique<CTextTable>(::LoadTextTable(stream, m_language)));
}

// Reads records of a 4-byte key hash followed by eight columns, each a 16-bit byte count and that
// many bytes. A record with all columns empty thus takes 4 + 8 * 2 = 20 bytes. A key that comes up
// short ends the table normally, and a repeated key keeps its last text.
int CLocator::LoadBinaryTextTable(NLibrary::CStream& stream)
{
    auto table = std::make_unique<CTextTable>();
    for (;;)
    {
        uint32_t key = 0;
        if (NLibrary::ReadInt32(stream, key) != sizeof(key))
            break;
        bool whole = true;
        std::string text;
        // Every column has to be read, wanted or not, because the next record starts only after
        // the last one.
        for (int column = 0; column < E_LANGUAGE_COUNT && whole; ++column)
        {
            uint16_t length = 0;
            std::string field;
            whole = NLibrary::ReadUInt16Array(stream, &length, 1) == sizeof(length);
            if (whole && length > 0)
            {
                field.resize(length);
                size_t read = 0;
                stream.Read(field.data(), 1, length, &read);
                whole = read == length;
            }
            if (column == m_language)
                text = std::move(field);
        }
        // The cut record is dropped, while the whole records before it still become a table.
        if (!whole)
        {
            DebugPrintf("CLocator: %s ends inside a record\n", stream.GetName().c_str());
            break;
        }
        (*table)[key] = std::move(text);
    }
    return AddTable(std::move(table));
}

// Takes the lowest empty slot before growing the list. With slots 0 to 2 and slot 1 unloaded, the
// next table gets 1 and the one after it 3.
int CLocator::AddTable(std::unique_ptr<CTextTable> table)
{
    for (size_t slot = 0; slot < m_tables.size(); ++slot)
    {
        if (!m_tables[slot])
        {
            m_tables[slot] = std::move(table);
            return static_cast<int>(slot);
        }
    }
    m_tables.push_back(std::move(table));
    return static_cast<int>(m_tables.size() - 1);
}

void CLocator::UnloadTable(int index)
{
    // This also lets kInvalidTable through harmlessly. An index must not be used again after its
    // unload, since AddTable may have given the slot to another table.
    if (index < 0 || static_cast<size_t>(index) >= m_tables.size())
        return;
    DeleteTable(index);
}

// The slot is emptied, not erased, because erasing would shift the indices that other holders
// keep. The caller has checked the range.
void CLocator::DeleteTable(int index) { m_tables[static_cast<size_t>(index)].reset(); }

std::string CLocator::GetEscapeText(std::string_view name) const
{
    if (!m_escapes)
        return {};
    const auto found = m_escapes->find(HashKey(name));
    return found == m_escapes->end() ? std::string() : found->second;
}

std::string CLocator::ExpandEscapes(std::string_view text) const { return ExpandEscapesAt(text, 0); }

// Copies plain text and replaces each braced name by its escape text, itself expanded one level
// deeper. If a is "x{b}" and b is "y", then "1{a}2" becomes "1xy2". At the depth limit the text is
// returned with its braces unexpanded, which ends names that refer to each other.
std::string CLocator::ExpandEscapesAt(std::string_view text, int depth) const
{
    if (text.find('{') == std::string_view::npos || depth >= kMaxEscapeDepth)
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    while (position < text.size())
    {
        const size_t open = text.find('{', position);
        if (open == std::string_view::npos)
        {
            result.append(text.substr(position));
            break;
        }
        result.append(text.substr(position, open - position));
        // The first closing brace ends the name, so braces don't nest: "{a{b}}" looks up "a{b" and
        // leaves the last brace as plain text.
        const size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            break; // an unclosed brace drops the rest
        const std::string_view braced = text.substr(open, close - open + 1);
        const std::string expanded =
            ExpandEscapesAt(GetEscapeText(braced.substr(1, braced.size() - 2)), depth + 1);
        // An unknown name and an empty escape text look the same here, and both keep the braces
        // and the name.
        result.append(expanded.empty() ? braced : std::string_view(expanded));
        position = close + 1;
    }
    return result;
}

int CLocator::GetButtonIcon(std::string_view name) const
{
    const auto found = m_buttonIcons.find(HashKey(name));
    // 0 stands for an unknown name, and is also what a row without digits stores.
    return found == m_buttonIcons.end() ? 0 : found->second;
}

// Picks out pairs of a quoted name, a comma and a number, and skips whatever lies between them.
// For "ok",12 the quotes are at 0 and 3, the comma at 4, and the digits from 5 build 1 and then
// 12.
void CLocator::ReadButtonIcons(std::string_view bytes)
{
    // Text ends at the first zero byte or at the end of the bytes. A failed find gives npos, which
    // is never below end, so the checks in the loop catch it too.
    const size_t end = std::min(bytes.find('\0'), bytes.size());
    size_t position = 0;
    while (position < end)
    {
        const size_t open = bytes.find('"', position);
        if (open >= end)
            return;
        const size_t close = bytes.find('"', open + 1);
        if (close >= end)
            return;
        position = close + 1;
        if (position >= end || bytes[position] != ',')
            continue;
        ++position;
        int64_t number = 0;
        // Clamping after each digit keeps the 64-bit product from overflowing and the later cast
        // to int in range.
        for (; position < end && IsDigit(bytes[position]); ++position)
            number = std::min<int64_t>(number * 10 + (bytes[position] - '0'), INT_MAX);
        // emplace keeps an existing entry, so the first row for a name wins, also over a later
        // call.
        m_buttonIcons.emplace(HashKey(bytes.substr(open + 1, close - open - 1)), static_cast<int>(number));
    }
}

// The lead byte picks the length, and each length is taken only when enough bytes are left, so
// nothing past bytesLeft is read. The bytes E2 82 AC give 2 << 12 | 2 << 6 | 0x2C, which is
// 0x20AC, length 3. Continuation bytes are masked but not checked.
SUtf8Char CLocator::DecodeUtf8Char(const char* bytes, size_t bytesLeft)
{
    if (!bytes || bytesLeft == 0)
        return {};
    // Going through uint8_t stops a signed char from filling the upper bits with ones.
    const auto at = [bytes](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    const uint32_t b = at(0);
    if (b < 0x80)
        return {static_cast<int32_t>(b), 1};
    if ((b & 0x20) == 0 && bytesLeft >= 2)
        return {static_cast<int32_t>((b & 0x1F) << 6 | (at(1) & 0x7F)), 2};
    if ((b & 0x10) == 0 && bytesLeft >= 3)
        return {static_cast<int32_t>((b & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x7F)), 3};
    if ((b & 0x08) == 0 && bytesLeft >= 4)
        return {static_cast<int32_t>((b & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 |
                                     (at(3) & 0x7F)),
                4};
    // A sequence cut short, or a lead byte no case takes, yields one sign-extended byte: a lone C3
    // gives -61. Length 1 keeps a decoding loop moving.
    return {static_cast<int8_t>(bytes[0]), 1};
}

std::string CLocator::ExtractPathRoot(std::string_view text)
{
    const size_t start = text.find("//");
    if (start == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(start + 2);
    return std::string(rest.substr(0, rest.find('/')));
}

// Each character of delimiters separates on its own, and runs of them count as one, so no empty
// pieces arise: "a,,b" split at "," gives "a" and "b". Pieces are appended, and what out already
// held stays.
void CLocator::SplitText(std::string_view text, std::string_view delimiters, std::vector<std::string>& out)
{
    size_t position = text.find_first_not_of(delimiters);
    while (position != std::string_view::npos)
    {
        const size_t end = text.find_first_of(delimiters, position);
        out.emplace_back(text.substr(position, end == std::string_view::npos ? end : end - position));
        position = end == std::string_view::npos ? end : text.find_first_not_of(delimiters, end);
    }
}
