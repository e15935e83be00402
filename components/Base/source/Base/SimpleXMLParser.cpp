/*
 * Reads XML from a stream and reports its elements through callbacks. Parse handles one nesting
 * level and calls itself for a start tag, while the tokenizer and the raw readers for text,
 * attribute values and comments share one buffer and cursor. Tokenize is a state machine whose
 * progress lives in members, so a token may be cut by the buffer's end at any byte and NextToken
 * simply refills and goes on. Open tags and their attributes are members too, which lets a
 * suspended parse return through its recursion and be resumed by a new Parse call.
 */
#include "Base/SimpleXMLParser.h"

#include "Base/Debug.h"
#include "Base/Stream.h"

#include <algorithm>
#include <cstring>

namespace
{
// The tokenizer ran out of buffered bytes (its state is kept).
constexpr int kXmlOutOfData = 3;

enum EXmlSymbolId : int
{
    XML_SYMBOL_COMMENT_OPEN = 0,
    XML_SYMBOL_COMMENT_CLOSE = 1,
    XML_SYMBOL_OPEN = 2,
    XML_SYMBOL_CLOSE = 3,
    XML_SYMBOL_SLASH = 4,
    XML_SYMBOL_QUESTION = 5,
    XML_SYMBOL_EQUALS = 6,
    XML_SYMBOL_QUOTE = 7,
};

struct SXmlSymbol
{
    const char* text;
    size_t length;
    int id;
};

// Kept in bytewise order of the texts: the scan relies on it.
constexpr SXmlSymbol kXmlSymbols[] = {
    {"\"", 1, XML_SYMBOL_QUOTE}, {"-->", 3, XML_SYMBOL_COMMENT_CLOSE}, {"/", 1, XML_SYMBOL_SLASH},
    {"<", 1, XML_SYMBOL_OPEN},   {"<!--", 4, XML_SYMBOL_COMMENT_OPEN}, {"=", 1, XML_SYMBOL_EQUALS},
    {">", 1, XML_SYMBOL_CLOSE},  {"?", 1, XML_SYMBOL_QUESTION},
};
constexpr int kXmlSymbolCount = static_cast<int>(std::size(kXmlSymbols));

// strncmp over the token's length, the entry padded with zero bytes.
int CompareXmlSymbol(const SXmlSymbol& symbol, const char* text, size_t length)
{
    // Only the text's length counts, so the text "<!" already equals the entry "<!--", while the
    // entry "<" sorts before it because its missing second byte reads as 0. Negative means the
    // entry sorts before the text, positive after it.
    for (size_t i = 0; i < length; ++i)
    {
        const int a = i < symbol.length ? static_cast<unsigned char>(symbol.text[i]) : 0;
        const int b = static_cast<unsigned char>(text[i]);
        if (a != b)
            return a - b;
        if (a == 0)
            return 0;
    }
    return 0;
}

// The underscore counts as a letter. Characters such as '-' and ':' do not, so they end a name.
bool IsXmlLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsXmlDigit(int c) { return c >= '0' && c <= '9'; }
bool IsXmlBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int XmlHexValue(int c)
{
    if (IsXmlDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 3 is TOKEN_SYMBOL, which is private to the parser class and cannot be named here; the two
// must stay equal.
bool IsXmlSymbol(int kind, int id, int wanted) { return kind == 3 && id == wanted; }

const char* XmlStreamName(const NLibrary::CStream* stream) { return stream ? stream->GetName().c_str() : ""; }
} // namespace

CSimpleXMLParser::CSimpleXMLParser()
    : m_buffer(std::make_unique<uint8_t[]>(kBufferSize)), m_tokenText(std::make_unique<char[]>(kBufferSize))
{
}

CSimpleXMLParser::~CSimpleXMLParser() = default;

// Bytes come back as 0 to 255, so a 0xFF in the data is never mistaken for the -1 that marks a
// used-up buffer.
int CSimpleXMLParser::Current() const { return m_cursor < m_valid ? m_buffer[m_cursor] : -1; }

void CSimpleXMLParser::Advance()
{
    if (m_cursor < m_valid)
        ++m_cursor;
    m_char = Current();
}

size_t CSimpleXMLParser::Refill()
{
    // Whatever is still unread is overwritten, so call this only when the cursor has reached the
    // end of the valid bytes.
    m_cursor = 0;
    size_t delivered = 0;
    m_lastReadStatus =
        m_stream ? m_stream->Read(m_buffer.get(), 1, kBufferSize, &delivered) : NLibrary::READ_END;
    m_valid = std::min(delivered, kBufferSize);
    m_char = Current();
    return m_valid;
}

int CSimpleXMLParser::CurrentOrRefill()
{
    if (m_cursor >= m_valid)
        Refill();
    m_char = Current();
    return m_char;
}

// A token may run across any number of refills; only a refill that brings
// nothing ends the data.
int CSimpleXMLParser::NextToken(SToken& token)
{
    while (Tokenize(token) == kXmlOutOfData)
    {
        if (Refill() == 0)
            return 1;
    }
    return 0;
}

void CSimpleXMLParser::AppendTokenChar(int c)
{
    if (m_tokenLength >= kMaxNameLength)
    {
        if (m_tokenLength == kMaxNameLength)
            DebugPrintf("Name longer than %zu characters cut in xml stream \"%s\" line %d\n", kMaxNameLength,
                        XmlStreamName(m_stream), m_line);
        // One past the bound marks the cut as reported.
        m_tokenLength = kMaxNameLength + 1;
        return;
    }
    m_tokenText[m_tokenLength++] = static_cast<char>(c);
}

void CSimpleXMLParser::DeliverSymbolOrName(SToken& token)
{
    // The counter may stand one past the bound as the mark of a cut name, so it is clamped before
    // it serves as a length.
    const size_t length = std::min(m_tokenLength, kMaxNameLength);
    for (const SXmlSymbol& symbol : kXmlSymbols)
    {
        if (symbol.length == length && std::memcmp(symbol.text, m_tokenText.get(), length) == 0)
        {
            token.kind = TOKEN_SYMBOL;
            token.symbolId = symbol.id;
            token.symbolText = symbol.text;
            return;
        }
    }
    token.kind = TOKEN_NAME;
    token.name.assign(m_tokenText.get(), length);
}

void CSimpleXMLParser::DeliverNumber(SToken& token, int kind)
{
    token.kind = kind;
    token.integer = static_cast<int>(m_intValue);
    // For "12.25" the integer part is 12, the fraction 25 and its scale 100, which gives 12 + 25 /
    // 100 = 12.25.
    token.real = static_cast<float>(m_intValue) + m_fraction / m_fractionScale;
}

int CSimpleXMLParser::Tokenize(SToken& token)
{
    // A refill or a raw read may have moved the cursor since the last call. The token can be
    // cleared even when a scan is resumed, because the partial text and numbers are kept in
    // members.
    m_char = Current();
    token = SToken{};
    for (;;)
    {
        switch (m_state)
        {
        case E_SCAN_START:
            while (IsXmlBlank(m_char))
            {
                if (m_char == '\n')
                    ++m_line;
                Advance();
            }
            if (m_char < 0)
                return kXmlOutOfData;
            // Reset only here, at the first character of a token: the other states may be
            // re-entered after a refill and need what was gathered before it.
            m_tokenLength = 0;
            m_intValue = 0;
            m_fraction = 0.0f;
            m_fractionScale = 1.0f;
            if (IsXmlLetter(m_char))
            {
                AppendTokenChar(m_char);
                Advance();
                m_state = E_SCAN_NAME;
            }
            else if (m_char == '0')
            {
                // The zero is consumed without being stored, since it adds nothing to the value:
                // "0x1F" goes on to the hexadecimal digits, while "007" and "0.5" go on as
                // decimals.
                Advance();
                m_state = E_SCAN_ZERO;
            }
            else if (IsXmlDigit(m_char))
                m_state = E_SCAN_DECIMAL;
            else if (m_char == '.')
            {
                AppendTokenChar(m_char);
                Advance();
                m_state = E_SCAN_DOT;
            }
            else
            {
                m_matchedSymbol = -1;
                m_symbolScan = 0;
                m_state = E_SCAN_SYMBOL;
            }
            break;
        case E_SCAN_NAME:
            while (IsXmlLetter(m_char) || IsXmlDigit(m_char))
            {
                AppendTokenChar(m_char);
                Advance();
            }
            // The end of the buffer does not prove the end of the name. It is delivered only once
            // a following character has been seen, and that character stays unread.
            if (m_char < 0)
                return kXmlOutOfData;
            DeliverSymbolOrName(token);
            m_state = E_SCAN_DONE;
            break;
        case E_SCAN_ZERO:
            if (m_char < 0)
                return kXmlOutOfData;
            if (m_char == 'x')
            {
                Advance();
                m_state = E_SCAN_HEX;
            }
            else
                m_state = E_SCAN_DECIMAL;
            break;
        case E_SCAN_HEX:
            while (XmlHexValue(m_char) >= 0)
            {
                // The arithmetic is unsigned and wraps on overflow. "0x1F" runs 0, 1, then 1 * 16
                // + 15 = 31.
                m_intValue = m_intValue * 16u + static_cast<uint32_t>(XmlHexValue(m_char));
                Advance();
            }
            if (m_char < 0)
                return kXmlOutOfData;
            DeliverNumber(token, TOKEN_INTEGER);
            m_state = E_SCAN_DONE;
            break;
        case E_SCAN_DECIMAL:
            while (IsXmlDigit(m_char))
            {
                m_intValue = m_intValue * 10u + static_cast<uint32_t>(m_char - '0');
                Advance();
            }
            if (m_char < 0)
                return kXmlOutOfData;
            if (m_char == '.')
            {
                Advance();
                m_state = E_SCAN_FRACTION;
            }
            else
            {
                DeliverNumber(token, TOKEN_INTEGER);
                m_state = E_SCAN_DONE;
            }
            break;
        case E_SCAN_FRACTION:
            while (IsXmlDigit(m_char))
            {
                m_fraction = m_fraction * 10.0f + static_cast<float>(m_char - '0');
                m_fractionScale *= 10.0f;
                Advance();
            }
            if (m_char < 0)
                return kXmlOutOfData;
            DeliverNumber(token, TOKEN_REAL);
            m_state = E_SCAN_DONE;
            break;
        case E_SCAN_DOT:
            if (m_char < 0)
                return kXmlOutOfData;
            // ".5" continues as a fraction with integer part 0. Otherwise the stored "." is
            // delivered as text and the character after it stays unread.
            if (IsXmlDigit(m_char))
                m_state = E_SCAN_FRACTION;
            else
            {
                DeliverSymbolOrName(token);
                m_state = E_SCAN_DONE;
            }
            break;
        case E_SCAN_SYMBOL:
            if (m_char < 0)
                return kXmlOutOfData;
            // Runs on first entry and again after a refill. In both cases the current character
            // has not yet been added to the text, because the loop below adds one only when the
            // buffer still holds it.
            AppendTokenChar(m_char);
            while (m_char >= 0 && m_symbolScan < kXmlSymbolCount)
            {
                // For "<a", the entry "<" matches and 'a' is added as lookahead. "<" and "<!--"
                // now sort before "<a" and are passed, "=" sorts after it and ends the scan, so
                // "<" stands and 'a' remains unread. For "<!--" the index moves on to the longer
                // entry, which then matches at each further character.
                const int order =
                    CompareXmlSymbol(kXmlSymbols[m_symbolScan], m_tokenText.get(), m_tokenLength);
                if (order < 0)
                    ++m_symbolScan;
                else if (order > 0)
                    break;
                else
                {
                    m_matchedSymbol = m_symbolScan;
                    Advance();
                    if (m_char >= 0)
                        AppendTokenChar(m_char);
                }
            }
            if (m_char < 0)
                return kXmlOutOfData;
            if (m_matchedSymbol >= 0)
            {
                const SXmlSymbol& symbol = kXmlSymbols[m_matchedSymbol];
                token.kind = TOKEN_SYMBOL;
                token.symbolId = symbol.id;
                token.symbolText = symbol.text;
            }
            else
            {
                // Without a match nothing has been consumed, so this one character becomes a name
                // of its own and is stepped over; otherwise the scan would meet it again forever.
                token.kind = TOKEN_NAME;
                token.name.assign(m_tokenText.get(), 1);
                Advance();
            }
            m_state = E_SCAN_DONE;
            break;
        case E_SCAN_DONE:
            token.line = m_line;
            m_state = E_SCAN_START;
            m_tokenLength = 0;
            return 0;
        }
    }
}

int CSimpleXMLParser::ReadUntil(char delimiter, std::string* text)
{
    // Raw reading abandons any token in progress. Lookahead of the tokenizer was never consumed,
    // so the cursor already stands on the first byte that belongs to the raw text.
    m_state = E_SCAN_START;
    m_tokenLength = 0;
    while (m_cursor < m_valid)
    {
        const uint8_t* begin = m_buffer.get() + m_cursor;
        const size_t available = m_valid - m_cursor;
        const void* hit = std::memchr(begin, static_cast<unsigned char>(delimiter), available);
        const size_t count = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - begin) : available;
        m_line += static_cast<int>(std::count(begin, begin + count, '\n'));
        if (text)
            text->append(reinterpret_cast<const char*>(begin), count);
        // Stops on the delimiter without consuming it. Without a hit the whole rest is taken, and
        // the caller refills and calls again, with the text growing piece by piece.
        m_cursor += count;
        if (hit)
        {
            m_char = static_cast<unsigned char>(delimiter);
            return 0;
        }
    }
    m_char = -1;
    return kXmlOutOfData;
}

// Read whole, however many refills it takes; the closing quote is left for
// the tokenizer.
void CSimpleXMLParser::ReadAttributeValue(std::string& value)
{
    while (ReadUntil('"', &value) == kXmlOutOfData)
    {
        if (Refill() == 0)
            return;
    }
}

int CSimpleXMLParser::ParseTag(std::string& name, int& kind, TXMLAttributes& attributes)
{
    kind = ELEMENT_NONE;
    SToken token;
    if (NextToken(token))
        return 1;
    if (IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_SLASH))
    {
        kind = ELEMENT_END;
        return ParseEndTag(name);
    }
    if (IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_QUESTION))
        return SkipDeclaration();
    // A tag that does not begin with a name leaves the kind at ELEMENT_NONE, and Parse then
    // reports nothing for it.
    if (token.kind != TOKEN_NAME)
        return 0;

    kind = ELEMENT_START;
    name = std::move(token.name);
    int state = 0; // 0 attribute name, 1 "=", 2 opening quote
    std::string attributeName;
    while (NextToken(token) == 0)
    {
        const bool symbol = token.kind == TOKEN_SYMBOL;
        switch (state)
        {
        // The closing quote of the previous value also arrives in this state; it fits no branch
        // and is passed over. A slash only marks the element as empty, and the ">" after it ends
        // the tag.
        case 0:
            if (token.kind == TOKEN_NAME)
            {
                attributeName = std::move(token.name);
                state = 1;
            }
            else if (symbol && token.symbolId == XML_SYMBOL_CLOSE)
                return 0;
            else if (symbol && token.symbolId == XML_SYMBOL_SLASH)
                kind = ELEMENT_EMPTY;
            break;
        case 1:
            // An attribute name without "=" ends the reading of the tag: the attributes completed
            // so far are kept and this name is not stored.
            if (!symbol || token.symbolId != XML_SYMBOL_EQUALS)
                return 0;
            state = 2;
            break;
        default:
            if (!symbol || token.symbolId != XML_SYMBOL_QUOTE)
                return 0;
            {
                std::string value;
                ReadAttributeValue(value);
                attributes[attributeName] = std::move(value);
            }
            state = 0;
            break;
        }
    }
    return 1;
}

int CSimpleXMLParser::ParseEndTag(std::string& name)
{
    SToken token;
    if (NextToken(token))
        return 1;
    if (token.kind == TOKEN_NAME)
        name = std::move(token.name);
    else if (IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_CLOSE))
        return 0; // "</>": nothing more belongs to this tag
    return NextToken(token);
}

int CSimpleXMLParser::SkipDeclaration()
{
    SToken token;
    bool first = true;
    bool afterQuestion = false;
    while (NextToken(token) == 0)
    {
        if (afterQuestion && IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_CLOSE))
            return 0;
        // A "?" directly after the opening "<?" does not count as the closing one; the declaration
        // ends at a later "?" whose next token is ">".
        afterQuestion = !first && IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_QUESTION);
        first = false;
    }
    return 1;
}

// The body may span any number of refills, and so may its closing "-->".
int CSimpleXMLParser::SkipComment()
{
    for (;;)
    {
        if (ReadUntil('-', nullptr) == kXmlOutOfData)
        {
            if (Refill() == 0)
                return 1;
            continue;
        }
        Advance();
        int c = CurrentOrRefill();
        // A run of dashes is consumed whole, so "--->" ends the comment as "-->" does. Reading
        // through CurrentOrRefill lets the run and its ">" lie in different buffers.
        while (c == '-')
        {
            Advance();
            c = CurrentOrRefill();
        }
        if (c == '>')
        {
            Advance();
            return 0;
        }
        if (c < 0)
            return 1;
    }
}

int CSimpleXMLParser::Fail()
{
    m_failed = true;
    return PARSE_ERROR;
}

int CSimpleXMLParser::Parse()
{
    // The failure is permanent: once Fail has been called, later calls stop here without reading
    // on.
    if (m_failed)
        return PARSE_ERROR;
    if (!m_stream || !m_callbacks)
    {
        DebugPrintf("CSimpleXMLParser: no stream or no callbacks\n");
        return PARSE_ERROR;
    }

    std::string text;
    // Inside an element, the characters up to the first '<' after this call began become its text.
    // Content after a child is only tokenized by the loop below and not added. Outside the root
    // nothing is collected.
    if (!m_tagStack.empty())
    {
        while (ReadUntil('<', &text) == kXmlOutOfData)
        {
            if (m_lastReadStatus == NLibrary::READ_END || Refill() == 0)
            {
                DebugPrintf("Unexpected eof in xml source stream \"%s\"\n", XmlStreamName(m_stream));
                return PARSE_ERROR;
            }
        }
    }

    SToken token;
    while (NextToken(token) == 0)
    {
        if (IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_COMMENT_OPEN))
        {
            if (SkipComment())
                DebugPrintf("Error parsing xml source stream - Eof reached in a comment\n");
            continue;
        }
        if (!IsXmlSymbol(token.kind, token.symbolId, XML_SYMBOL_OPEN))
            continue;

        const int line = token.line;
        std::string name;
        int kind = ELEMENT_NONE;
        TXMLAttributes attributes;
        // The result is ignored on purpose of the kind: a final "</a>" at the very end of the data
        // makes ParseTag return 1, yet its kind and name are set and the element must still be
        // closed.
        ParseTag(name, kind, attributes);
        if (kind == ELEMENT_START)
        {
            // Checked before the callback, so an element that exceeds the depth is never
            // announced: with 256 elements open, the next start tag fails.
            if (m_tagStack.size() >= kMaxDepth)
            {
                DebugPrintf("Xml elements nested deeper than %zu levels at line %d in file \"%s\"\n",
                            kMaxDepth, line, XmlStreamName(m_stream));
                return Fail();
            }
            // The callback gets the attributes before they are stored, so changes it makes are
            // seen again by OnEndElement. While it runs, the new element is not yet in the open
            // count.
            m_callbacks->OnStartElement(name, attributes);
            m_tagStack.push_back(name);
            m_attributeStack.push_back(std::move(attributes));
            // The nested call reads this element's content. Suspension and failure pass up through
            // every level; any other result only means that the child's level is over, and this
            // level reads on.
            if (Parse() == PARSE_SUSPENDED)
                return PARSE_SUSPENDED;
            if (m_failed)
                return PARSE_ERROR;
        }
        else if (kind == ELEMENT_END)
        {
            // A stray or mismatched end tag is logged and dropped without closing anything: in
            // "<a></b></a>" the element stays open until "</a>".
            if (m_tagStack.empty())
                DebugPrintf("Tag mismatch. End tag %s line %d, missing parent in file \"%s\"!!\n",
                            name.c_str(), line, XmlStreamName(m_stream));
            else if (m_tagStack.back() != name)
                DebugPrintf("Tag mismatch. End tag %s not matching %s line %d in file \"%s\"\n", name.c_str(),
                            m_tagStack.back().c_str(), line, XmlStreamName(m_stream));
            else
            {
                // Both stacks are popped together and before the callback, so they already
                // describe the enclosing level if the callback suspends the reader. After a resume
                // this return goes straight to the outside caller, who must call Parse again for
                // the levels still open.
                TXMLAttributes startAttributes = std::move(m_attributeStack.back());
                m_attributeStack.pop_back();
                m_tagStack.pop_back();
                return m_callbacks->OnEndElement(name, startAttributes, text);
            }
        }
        else if (kind == ELEMENT_EMPTY)
        {
            // An empty element never enters the stacks, and the text passed along is that of the
            // enclosing level.
            if (m_callbacks->OnEmptyElement(name, attributes, text) == PARSE_SUSPENDED)
                return PARSE_SUSPENDED;
        }
    }

    if (!m_tagStack.empty())
    {
        DebugPrintf("Unexpected eof while parsing xml stream in file \"%s\"\n", XmlStreamName(m_stream));
        return PARSE_ERROR;
    }
    return PARSE_FINISHED;
}
