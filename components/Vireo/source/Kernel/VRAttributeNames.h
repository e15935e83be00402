#pragma once

// Attribute-name ids that the runtime compares against, computed at build
// time from the class table: NAttributeName::<class>::k_<attribute> for each
// attribute a class adds to its base, the five undeclared names, and
// NClassName::k_<class>.

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRElementClasses.h"

namespace Vireo
{
namespace NAttributeName
{
#define VR_NAME_CONSTANT(attribute, Type) inline constexpr SAttributeMapId k_##attribute{#attribute};
#define VR_CLASS_NAMESPACE(name, base, Suffix)                                                               \
    namespace name                                                                                           \
    {                                                                                                        \
    VR_OWN_##name(VR_NAME_CONSTANT)                                                                          \
    }
VR_ELEMENT_CLASSES(VR_CLASS_NAMESPACE)
#undef VR_CLASS_NAMESPACE
#undef VR_NAME_CONSTANT

// Declared by no class; they live as dynamic attributes.
inline constexpr SAttributeMapId k_xmlref{"xmlref"};
inline constexpr SAttributeMapId k_xmlrefactive{"xmlrefactive"};
inline constexpr SAttributeMapId k_master{"master"};
inline constexpr SAttributeMapId k_xmlid{"xmlid"};
inline constexpr SAttributeMapId k_creationorder{"creationorder"};
} // namespace NAttributeName

namespace NClassName
{
#define VR_CLASS_CONSTANT(name, base, Suffix) inline constexpr SAttributeMapId k_##name{#name};
VR_ELEMENT_CLASSES(VR_CLASS_CONSTANT)
#undef VR_CLASS_CONSTANT
inline constexpr SAttributeMapId k_global{"global"};
} // namespace NClassName

// Every name above as text, in the order given: the classes' own attribute
// names class by class, the undeclared names, then the class names and
// "global".
inline constexpr const char* kAttributeNameTexts[] = {
#define VR_NAME_TEXT(attribute, Type) #attribute,
#define VR_CLASS_TEXTS(name, base, Suffix) VR_OWN_##name(VR_NAME_TEXT)
    VR_ELEMENT_CLASSES(VR_CLASS_TEXTS)
#undef VR_CLASS_TEXTS
#undef VR_NAME_TEXT
        "xmlref",
    "xmlrefactive",
    "master",
    "xmlid",
    "creationorder",
#define VR_CLASS_TEXT(name, base, Suffix) #name,
    VR_ELEMENT_CLASSES(VR_CLASS_TEXT)
#undef VR_CLASS_TEXT
        "global",
};
} // namespace Vireo
