#pragma once
#include "Base/AppSystem.h"
#include "Base/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace NLibrary
{
class CStream;
}

// One decoded character and the bytes it took.
struct SUtf8Char
{
    int32_t character = 0;
    int length = 0;
};

// The localised texts: every displayed text is looked up by the hash of its
// lower-cased key in the loaded text tables, in the chosen language's column.
// Main thread only.
class CLocator : public IAppSystem, public CSingle<CLocator>
{
public:
    enum ELanguage
    {
        E_LANGUAGE_EN = 0,
        E_LANGUAGE_DE = 1,
        E_LANGUAGE_PL = 2,
        E_LANGUAGE_FR = 3,
        E_LANGUAGE_IT = 4,
        E_LANGUAGE_SP = 5,
        E_LANGUAGE_RU = 6,
        E_LANGUAGE_JP = 7,
        E_LANGUAGE_COUNT = 8,
    };
    // What LoadTextFile answers when it loaded nothing.
    static constexpr int kInvalidTable = INT32_MAX;

    CLocator();
    ~CLocator() override;
    CLocator(const CLocator&) = delete;
    CLocator& operator=(const CLocator&) = delete;

    const char* GetName() const override { return "CLocator"; }
    // Chooses the language, then loads the files that "settings_file" names.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // The shell hands over the command line's language text before the
    // systems are initialised.
    static void SetCommandLineLanguage(std::string text);
    static const std::string& GetCommandLineLanguage();

    // From a command-line language text; unknown texts give English.
    void SetLanguage(std::string_view text);
    int GetLanguage() const { return m_language; }
    const char* GetLanguageCode() const;

    static uint32_t HashKey(std::string_view key);
    // The text under the key, or the key itself.
    std::string GetText(std::string_view key) const;
    // The first table holding the hash decides; an empty text there is false.
    bool FindText(uint32_t hash, std::string& text) const;

    // Loads the start-up tables, the escape sequences and the button icons;
    // paths are relative to the data folder.
    void LoadSettingsFile(const std::string& relativePath);

    // The reader is picked by the name's extension (".csv" without one).
    // Returns the table's slot, or kInvalidTable when nothing was loaded.
    int LoadTextFile(NLibrary::CStream& stream, const std::string& name);
    int LoadTextFromMemory(const void* data, size_t size, const std::string& name);
    void UnloadTable(int index);
    size_t GetTableSlotCount() const { return m_tables.size(); }
    const std::vector<int>& GetStartupTables() const { return m_startupTables; }
    const std::vector<std::string>& GetTextFiles() const { return m_textFiles; }

    std::string GetEscapeText(std::string_view name) const;
    // Replaces every "{name}" whose escape text is not empty.
    std::string ExpandEscapes(std::string_view text) const;
    int GetButtonIcon(std::string_view name) const;
    // Parses the bytes of the button-icon file.
    void ReadButtonIcons(std::string_view bytes);

    // A character of length 1 to 4; nothing left gives length 0.
    static SUtf8Char DecodeUtf8Char(const char* bytes, size_t bytesLeft);
    // The text between the first "//" and the next "/".
    static std::string ExtractPathRoot(std::string_view text);
    static void SplitText(std::string_view text, std::string_view delimiters, std::vector<std::string>& out);

private:
    int LoadTextTable(NLibrary::CStream& stream);
    int LoadBinaryTextTable(NLibrary::CStream& stream);
    int AddTable(std::unique_ptr<CTextTable> table);
    void DeleteTable(int index);
    void LoadStartupTables();
    void LoadEscapeSequences(const std::string& path);
    std::string ExpandEscapesAt(std::string_view text, int depth) const;

    int m_language = E_LANGUAGE_EN;
    std::vector<std::string> m_textFiles;
    std::vector<std::unique_ptr<CTextTable>> m_tables; // null: an empty slot
    std::vector<int> m_startupTables;
    std::unique_ptr<CTextTable> m_escapes;
    std::map<uint32_t, int> m_buttonIcons;
};
