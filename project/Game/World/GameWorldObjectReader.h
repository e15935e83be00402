#pragma once
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"

class CCreatedObjectList;

// Reads a world-object file (the text property form) slice by slice: every
// object element that names a "_class" becomes a game object through the
// factory and goes to the owner's list, and the parse pauses once the slice's
// budget is spent. The objects are the children of the file's top element;
// deeper elements are their children, which each object builds itself.
class CGameWorldObjectReader final : public IWorldObjectReader,
                                     public NullPropertyExtender<CPropertyContainer>
{
public:
    // The stream and the budget outlive the reader (the loader holds both).
    CGameWorldObjectReader(CCreatedObjectList& owner, NLibrary::CStream& stream, SParseBudget& budget);

    void ParseSlice() override;
    bool HasPending() const override { return m_pending; }

    int OnElementStart(const char* tag, const char* const* attributes) override;
    int OnElementEnd(const char* tag, const char* const* attributes, const char* text) override;
    int OnObjectEnd(CPropertyContainer& container) override;

private:
    using CWorldObjectFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

    static constexpr int kObjectDepth = 2;

    CCreatedObjectList& m_owner;
    NLibrary::CStream& m_stream;
    SParseBudget& m_budget;
    CObjectCreationContext m_context;
    CWorldObjectFile m_file;
    CPropertyContainer m_root;
    int m_depth = 0; // object elements open
    bool m_pending = false;
};
