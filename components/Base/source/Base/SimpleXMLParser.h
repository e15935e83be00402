#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace NLibrary
{
class CStream;
}

// Attributes of one element, ordered by name; a repeated attribute keeps its
// last value.
using TXMLAttributes = std::map<std::string, std::string>;

class CSimpleXMLParserCallbacks
{
public:
    virtual ~CSimpleXMLParserCallbacks() = default;

    virtual void OnStartElement(const std::string& tag, TXMLAttributes& attributes) = 0;
    // 1 suspends the reader; any other value ends the current nesting level
    // with that value.
    virtual int OnEndElement(const std::string& tag, TXMLAttributes& attributes, const std::string& text) = 0;
    // 1 suspends the reader; other values are ignored.
    virtual int OnEmptyElement(const std::string& tag, TXMLAttributes& attributes,
                               const std::string& text) = 0;
};

// Event-driven reader for the XML subset of the text property files: no
// entities, no CDATA, no encodings, double-quoted attribute values only. It
// builds no tree; a callback may suspend it after an element and a later
// Parse continues from there.
class CSimpleXMLParser
{
public:
    enum EParseResult : int
    {
        PARSE_SUSPENDED = 1,
        PARSE_ERROR = 2,
        PARSE_FINISHED = 3,
    };

    static constexpr size_t kBufferSize = 4096;
    static constexpr size_t kMaxNameLength = kBufferSize - 1;
    // Open elements beyond this depth fail the parse (each one costs a level
    // of recursion).
    static constexpr size_t kMaxDepth = 256;

    CSimpleXMLParser();
    ~CSimpleXMLParser();
    CSimpleXMLParser(const CSimpleXMLParser&) = delete;
    CSimpleXMLParser& operator=(const CSimpleXMLParser&) = delete;

    void SetStream(NLibrary::CStream* stream) { m_stream = stream; }
    NLibrary::CStream* GetStream() const { return m_stream; }
    void SetCallbacks(CSimpleXMLParserCallbacks* callbacks) { m_callbacks = callbacks; }

    // Reads the content of one nesting level: 3 finished, 2 error, 1
    // suspended, otherwise the answer of the OnEndElement that closed the
    // innermost element open when the call began.
    int Parse();

    int GetLine() const { return m_line; }
    size_t GetOpenElementCount() const { return m_tagStack.size(); }

private:
    enum ETokenKind : int
    {
        TOKEN_INTEGER = 1,
        TOKEN_REAL = 2,
        TOKEN_SYMBOL = 3,
        TOKEN_NAME = 4,
    };

    struct SToken
    {
        int kind = 0;
        int line = 0;
        int integer = 0;
        float real = 0.0f;
        int symbolId = -1;
        const char* symbolText = nullptr;
        std::string name;
    };

    enum EElementKind : int
    {
        ELEMENT_START = 0,
        ELEMENT_END = 1,
        ELEMENT_NONE = 2,
        ELEMENT_EMPTY = 3, // a self-closed tag with a name
    };

    int Current() const;
    void Advance();
    size_t Refill();
    // The current character, refilling when the buffer is used up; -1 only
    // when the stream has nothing more.
    int CurrentOrRefill();

    int NextToken(SToken& token);
    int Tokenize(SToken& token);
    void AppendTokenChar(int c);
    void DeliverSymbolOrName(SToken& token);
    void DeliverNumber(SToken& token, int kind);
    int ReadUntil(char delimiter, std::string* text);
    void ReadAttributeValue(std::string& value);
    int ParseTag(std::string& name, int& kind, TXMLAttributes& attributes);
    int ParseEndTag(std::string& name);
    int SkipDeclaration();
    int SkipComment();
    int Fail();

    NLibrary::CStream* m_stream = nullptr;

    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_cursor = 0;
    size_t m_valid = 0;
    int m_lastReadStatus = 0;

    int m_matchedSymbol = -1;
    int m_symbolScan = 0;
    // Where the tokenizer stands, kept across calls that run out of data.
    enum EScanState
    {
        E_SCAN_START,    // skipping blanks before a token
        E_SCAN_NAME,     // letters and digits of a name
        E_SCAN_ZERO,     // after a leading 0: hexadecimal or decimal
        E_SCAN_HEX,      // digits after "0x"
        E_SCAN_DECIMAL,  // digits of an integer
        E_SCAN_FRACTION, // digits after the decimal point
        E_SCAN_DOT,      // a leading ".": a number or a symbol
        E_SCAN_SYMBOL,   // the longest symbol matching the text
        E_SCAN_DONE,     // the token is complete
    };
    EScanState m_state = E_SCAN_START;
    int m_line = 1;
    int m_char = -1;
    std::unique_ptr<char[]> m_tokenText;
    size_t m_tokenLength = 0;
    int m_intValue = 0;
    float m_fraction = 0.0f;
    float m_fractionScale = 1.0f;

    CSimpleXMLParserCallbacks* m_callbacks = nullptr;
    std::deque<std::string> m_tagStack;
    std::deque<TXMLAttributes> m_attributeStack;
    bool m_failed = false;
};
