#pragma once
#include "Base/PropertyContainer.h"
#include "Base/SimpleXMLParser.h"

#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

namespace NLibrary
{
class CStream;
}
namespace NPropertyBinary
{
class CFieldReader;
}

// The extender of files that nobody watches while they load. A file of this
// type never has an extender installed; the hooks say what each answer means.
template <class TContainer> class NullPropertyExtender
{
public:
    virtual ~NullPropertyExtender() = default;
    virtual int OnObjectStart(TContainer& container)
    {
        (void)container;
        return 0;
    }
    // 1: the extender has taken the object.
    virtual int OnObjectEnd(TContainer& container)
    {
        (void)container;
        return 0;
    }
    virtual int OnElementStart(const char* tag, const char* const* attributes)
    {
        (void)tag;
        (void)attributes;
        return 0;
    }
    // 1 suspends a text load.
    virtual int OnElementEnd(const char* tag, const char* const* attributes, const char* text)
    {
        (void)tag;
        (void)attributes;
        (void)text;
        return 0;
    }
    // Reads one block of a binary file; the stream holds exactly the block.
    virtual void ReadBlock(NLibrary::CStream& stream, uint32_t byteCount, TContainer& container)
    {
        (void)stream;
        (void)byteCount;
        (void)container;
    }
    // 1: stop the binary load after the object just handed over.
    virtual int ShouldStop() { return 0; }
    // True: objects read from blocks leave the tree and are destroyed once
    // handed over.
    virtual bool TakesObjects() { return false; }
};

// Moves a tree of property containers between a stream and memory. One
// object serves one load: the container stack keeps the target (its first
// entry) and, during a load, the chain of open children; a load that an
// extender stopped goes on from where it stopped on the next call.
template <class TContainer, class TExtender> class TPropertyFile : public CSimpleXMLParserCallbacks
{
public:
    using ContainerType = TContainer;
    using ExtenderType = TExtender;

    TPropertyFile() = default;
    TPropertyFile(const TPropertyFile&) = delete;
    TPropertyFile& operator=(const TPropertyFile&) = delete;

    // Not owned; null for none.
    void SetExtender(TExtender* extender) { m_extender = extender; }
    TExtender* GetExtender() const { return m_extender; }

    // Loading either form and saving the text form (PropertyFileText.inl).
    // Format requests: 0 text, 1 by the name's extension, 2 binary.

    // False only when the file does not open (empty path, the synchronous
    // load lock, a missing file); damage is reported, and what was read stays.
    bool Load(const std::string& path, TContainer& container, int formatRequest);
    // Always true. A text load that an extender suspended goes on, from the
    // parser's own stream, on the next call; see GetLastParseResult.
    bool LoadFromStream(int formatRequest, NLibrary::CStream& stream, TContainer& container);
    // Writes the text form through a temporary file renamed over path.
    bool Save(const std::string& path,
              const TContainer& container) requires(!std::is_same_v<typename TContainer::KeyType, uint32_t>);
    // Appends the container's entries at the given depth to text; with an
    // output stream set (while saving) each container's text is written and
    // text emptied. False when the stream refused bytes.
    bool WriteXml(const TContainer& container, std::string& text,
                  int depth) requires(!std::is_same_v<typename TContainer::KeyType, uint32_t>);
    static int GetFormatFromExtension(const std::string& name);
    static int ClassifyElement(const std::string& tag);
    static CPropertyValue ParseValueText(const std::string& typeName, const std::string& text);
    // 0 text, 2 binary, 3 not determined.
    int GetFormat() const { return m_format; }
    // The last text parse: 1 suspended, 2 error, 3 finished, else an end
    // tag's answer (part of the file is still unread).
    int GetLastParseResult() const { return m_lastParseResult; }

    // Extender hooks receive the attributes as name, value, ..., null.
    void OnStartElement(const std::string& tag, TXMLAttributes& attributes) override;
    int OnEndElement(const std::string& tag, TXMLAttributes& attributes, const std::string& text) override;
    int OnEmptyElement(const std::string& tag, TXMLAttributes& attributes, const std::string& text) override;

    // The binary form (PropertyFileBinary.inl).

    // Reads the stream's records into target (pushed when the stack is
    // empty). False, with a diagnostic, when a record was damaged: cut short,
    // an invalid section, a refused name, a count or size beyond the file, or
    // nesting beyond NPropertyBinary::kMaxNesting. Entries read before the
    // damage stay; a child whose record was damaged is removed.
    bool LoadBinary(NLibrary::CStream& stream, TContainer& target);
    // Reads records into the current container until the stream ends or the
    // extender asks to stop. An empty stream reads successfully.
    bool ReadBinaryFile(NLibrary::CStream& stream);
    // One record into the current container; false when the stream held no
    // record or a damaged one.
    bool ReadBinaryContainer(NLibrary::CStream& stream);
    static bool ReadBinaryValue(NLibrary::CStream& stream, CPropertyValue& value);
    static bool ReadLengthString(NLibrary::CStream& stream, std::string& text);
    // Hands queued objects to the extender; true when it asked to stop.
    bool DrainLoadedObjects();

    // Writes container as one record: values and children under their keys
    // (interned-name containers write the names, since ids mean nothing to
    // another process). False when the stream refuses bytes or the tree
    // cannot be read back (too deep, a name or a string too long).
    static bool WriteBinaryContainer(NLibrary::CStream& stream, const TContainer& container);

    TContainer* GetCurrentContainer() const
    {
        return m_containerStack.empty() ? nullptr : m_containerStack.back();
    }
    size_t GetLoadedObjectCount() const { return m_loadedObjects.size(); }

private:
    enum class ERecord
    {
        Read,
        None, // not one byte of it
        Damaged,
    };
    struct SLoadedObject
    {
        TContainer* container;
        typename TContainer::OwnedChild owned; // set when the object left the tree
    };
    static constexpr bool kHashedKeys = std::is_same_v<typename TContainer::KeyType, uint32_t>;

    ERecord ReadRecord(NPropertyBinary::CFieldReader& reader, int depth);
    bool ReadSection(NPropertyBinary::CFieldReader& reader, uint16_t type, uint16_t count, int depth);
    bool ReadChildItem(NPropertyBinary::CFieldReader& reader, uint16_t type, int depth);
    bool ReadValueItem(NPropertyBinary::CFieldReader& reader, uint16_t type);
    bool ReadBlock(NPropertyBinary::CFieldReader& reader, uint16_t count);
    bool ReadKey(NPropertyBinary::CFieldReader& reader, uint16_t type, typename TContainer::KeyType& key);
    static bool WriteRecord(NLibrary::CStream& stream, const TContainer& container, int depth);
    static bool WriteKey(NLibrary::CStream& stream, const typename TContainer::KeyType& key, bool child);

    std::vector<TContainer*> m_containerStack; // not owned
    std::deque<SLoadedObject> m_loadedObjects;
    TExtender* m_extender = nullptr;
    // The text form's members follow.
    static std::vector<const char*> FlattenAttributes(const TXMLAttributes& attributes);
    TContainer* PopContainer();
    void EndObject();
    void MergeSubobject(const std::string& path);

    int m_format = 3;
    NLibrary::CStream* m_outputStream = nullptr; // set while saving
    CSimpleXMLParser m_parser;
    int m_lastParseResult = 0;
};

#include "Base/PropertyFileBinary.inl"
#include "Base/PropertyFileText.inl"
