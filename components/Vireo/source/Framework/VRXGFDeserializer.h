#pragma once

#include "Framework/VRBGFDeserializer.h"

#include <cstdint>

class TiXmlElement;

namespace Vireo
{
// Reads XML presentation files (root "presentation", version 4) into an
// empty presentation. Elements name each other by xml ids; the reader maps
// them to references as it creates the elements and rewrites the stored ids
// at the end. Files nested deeper than kMaxDepth elements are refused before
// they are parsed, since the XML parser recurses per level.
class CXGFDeserializer : public CImportStream, public CImportExportBaseStream
{
public:
    static constexpr int32_t kMaxDepth = 256;
    using TXmlIdMap = TMap<int32_t, ELEMENTREF>;

    explicit CXGFDeserializer(CKernel* kernel);
    ~CXGFDeserializer() override;
    CXGFDeserializer(const CXGFDeserializer&) = delete;
    CXGFDeserializer& operator=(const CXGFDeserializer&) = delete;

    bool Import(const TString& path, CPresentation* presentation) override;
    void SetSourcePath(const TString& path);
    const TString& GetSourceFolder() const { return m_SourceFolder; }
    const char* GetExtension() const { return "xgf"; }

    // Stores the text form of a value of the given type code; false for a
    // type with no text form. Ids of references go through the map when given.
    static bool SetValueFromString(CAttributeMap* map, int32_t attribute, int32_t type, const TString& text,
                                   bool declaredFirst, TXmlIdMap* ids);
    // Type code of a value node's tag, 0 when it names no value type.
    static int32_t ValueTypeOf(const char* tag);
    // Deepest element nesting of an XML text, looking through comments,
    // sections and quoted attribute values.
    static int32_t NestingDepth(const TString& text);

private:
    void ImportLibrary(TiXmlElement* section);
    void ImportSceneGraph(TiXmlElement* node, const ELEMENTREF* parent, int32_t depth);
    ELEMENTREF ImportElement(TiXmlElement* node);
    ELEMENTREF ImportCustomEvent(TiXmlElement* node);
    ELEMENTREF ImportAnimation(TiXmlElement* node);
    void ImportCustomEventsFunctions(TiXmlElement* custom, CElement* element);
    void ImportLogic(TiXmlElement* section);
    void ImportEvent(TiXmlElement* node, CAttributeMap* templateMap);
    void ImportVectorOrColor(TiXmlElement* node, int32_t attribute, CAttributeMap* map, int32_t type);
    void ResolveReferences();
    ELEMENTREF CreateFromTemplate(const char* className, const CAttributeMap* templateMap);
    CAttributeMap* MakeTemplate(uint64_t classBit) const;
    void ReleaseRGF();
    void EndImport();

    CKernel* m_Kernel;
    CPresentation* m_Presentation = nullptr;
    CElementHub* m_Hub = nullptr;
    CVariantHeap* m_TypeManager = nullptr;
    CStreamRGF* m_RGF = nullptr;
    TXmlIdMap m_Ids;
    TString m_Path;
    TString m_SourceFolder;
};
} // namespace Vireo
