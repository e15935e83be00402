#include "Game/World/GameWorldObjectReader.h"

#include "Base/PropertyFileText.h"
#include "Base/SimpleXMLParser.h"

namespace
{
bool IsObjectTag(const char* tag)
{
    return tag && NPropertyFileText::ClassifyElement(tag) == NPropertyFileText::ELEMENT_OBJECT;
}

} // namespace

CGameWorldObjectReader::CGameWorldObjectReader(CCreatedObjectList& owner, NLibrary::CStream& stream,
                                               SParseBudget& budget)
    : m_owner(owner), m_stream(stream), m_budget(budget)
{
    m_file.SetExtender(this);
}

void CGameWorldObjectReader::ParseSlice()
{
    m_context.Start(&m_owner, m_budget.budgetUs);
    // A parse resumed after a pause stops again at the end of an element that
    // was open before it: go on until the file ends or the budget pauses it.
    int result = 0;
    do
    {
        m_file.LoadFromStream(0, m_stream, m_root);
        result = m_file.GetLastParseResult();
    } while (result != CSimpleXMLParser::PARSE_SUSPENDED && result != CSimpleXMLParser::PARSE_FINISHED &&
             result != CSimpleXMLParser::PARSE_ERROR);
    m_pending = result == CSimpleXMLParser::PARSE_SUSPENDED;
    m_budget.objectsCreated += m_context.GetCreatedCount();
    ++m_budget.slices;
}

int CGameWorldObjectReader::OnElementStart(const char* tag, const char* const* attributes)
{
    (void)attributes;
    if (IsObjectTag(tag))
        ++m_depth;
    return 0;
}

// A spent budget pauses the parse at the next element's end.
int CGameWorldObjectReader::OnElementEnd(const char* tag, const char* const* attributes, const char* text)
{
    (void)tag;
    (void)attributes;
    (void)text;
    return m_context.IsBudgetExhausted() ? 1 : 0;
}

// The file's top element holds the world's objects; deeper objects are their
// children, which each object builds itself.
int CGameWorldObjectReader::OnObjectEnd(CPropertyContainer& container)
{
    const int depth = m_depth--;
    IGameObjectFactory* factory = IGameObjectFactory::GetInstance();
    if (depth != kObjectDepth || !factory || !container.HasKey(CPropertyContainer::MakeKey("_class")))
        return 0;
    factory->CreateObjectFromProperties(m_context, container);
    // Read: its properties need no keeping.
    return 1;
}
