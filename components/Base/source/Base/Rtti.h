#pragma once
#include "Base/IdString.h"
#include "Base/SymbolTableTags.h"

// The class-identity root: a class id interned from the class-name text on
// first use, and a kind test that walks a chain of class names. Ids are
// handed out in order of first use, so their values differ between runs and
// are never stored.
class CRtti
{
public:
    struct SRttiTAG : zvk::TSymbolTableTag<NSymbolNameSpace::Rtti>
    {
    };
    using TClassId = zvk::idstring<SRttiTAG>;

    CRtti() = default;
    CRtti(const CRtti&) = default;
    CRtti& operator=(const CRtti&) = default;
    virtual ~CRtti() = default;

    static const TClassId& StaticClassId();
    virtual const TClassId* GetClassId() const { return &StaticClassId(); }
    // The root only knows itself.
    virtual bool IsKindOf(const TClassId& id) const { return id == StaticClassId(); }
};

// One class identity: its id text and the next class its kind test asks,
// which need not be the direct base (some chains skip one). Leaves the class
// in its public section.
#define RTTI_CLASS_IDENTITY(IdText, NextClass)                                                               \
public:                                                                                                      \
    static const CRtti::TClassId& StaticClassId()                                                            \
    {                                                                                                        \
        static const CRtti::TClassId id(IdText);                                                             \
        return id;                                                                                           \
    }                                                                                                        \
    const CRtti::TClassId* GetClassId() const override { return &StaticClassId(); }                          \
    bool IsKindOf(const CRtti::TClassId& id) const override                                                  \
    {                                                                                                        \
        return id == StaticClassId() || NextClass::IsKindOf(id);                                             \
    }
