#pragma once

#include "Kernel/VRImportStream.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CElement;
class CElementHub;
class CKernel;
class CStreamRGF;
class CVariantHeap;
class IStream;

// The error text a reader leaves behind.
class CImportExportBaseStream
{
public:
    virtual ~CImportExportBaseStream() = default;
    virtual const TString& GetErrorString() const { return m_Error; }
    virtual void SetErrorString(const TString& text) { m_Error = text; }

private:
    TString m_Error;
};

// Fills a buffer element's data from the RGF file its source path names,
// loaded once per import into the cache; the first buffer of a file that does
// not load gets no data, later ones empty arrays.
void ConvertElementBufferData(CElement* element, CStreamRGF*& cache, const TString& sourceFolder,
                              const char* type, const char* scope);

// Reads binary presentation files ("VireoBGF", version 1) into an empty
// presentation. Damaged files are refused: Import answers false and the error
// text names the fault and its offset; elements made before the fault stay in
// the presentation for the caller to destroy.
class CBGFDeserializer : public CImportStream, public CImportExportBaseStream
{
public:
    static constexpr int32_t kMaxTreeDepth = 256;
    static constexpr int32_t kBufferSize = 0x4000;

    struct SElementRefFixup
    {
        uint64_t m_Owner;
        int32_t m_Attribute;
        TVector<uint64_t> m_Ids;
        bool m_Single; // a plain reference, not an array
    };

    explicit CBGFDeserializer(CKernel* kernel);
    ~CBGFDeserializer() override;
    CBGFDeserializer(const CBGFDeserializer&) = delete;
    CBGFDeserializer& operator=(const CBGFDeserializer&) = delete;

    bool Import(const TString& path, CPresentation* presentation) override;
    // The same from bytes already read; RGF files are looked for beside
    // sourcePath.
    bool Import(IStream& stream, const TString& sourcePath, CPresentation* presentation);
    // Folder of the path with its separator ("\" or "/"), or empty.
    void SetSourcePath(const TString& path);
    const TString& GetSourceFolder() const { return m_SourceFolder; }
    const char* GetExtension() const { return "bgf"; }

private:
    class CReader;

    bool ReadHeader(CReader& reader);
    bool ImportElements(CReader& reader);
    bool ImportElement(CReader& reader);
    bool ImportLogicEvents(CReader& reader);
    bool ImportLogicEvent(CReader& reader);
    bool ImportAttributes(CReader& reader, uint64_t owner, CAttributeMap* map, bool resolveNow);
    bool ImportAttribute(CReader& reader, uint64_t owner, CAttributeMap* map, bool resolveNow);
    bool ReadReferences(CReader& reader, uint64_t owner, int32_t attribute, int32_t count, bool single,
                        CAttributeMap* map, bool resolveNow);
    bool ReadElementTree(CReader& reader, const ELEMENTREF* parent, int32_t depth);
    void FixupElementRefs();
    void ConvertBufferData(const ELEMENTREF& reference);
    ELEMENTREF Lookup(uint64_t id) const;
    void ReleaseRGF();
    void EndImport();

    CKernel* m_Kernel;
    CPresentation* m_Presentation = nullptr;
    CElementHub* m_Hub = nullptr;
    CVariantHeap* m_TypeManager = nullptr;
    CStreamRGF* m_RGF = nullptr;
    TMap<uint64_t, ELEMENTREF> m_Ids;
    TVector<SElementRefFixup> m_Fixups;
    TString m_SourceFolder;
    int32_t m_IdWidth = 4;
};
} // namespace Vireo
