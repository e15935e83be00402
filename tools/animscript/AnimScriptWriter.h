#pragma once
#include "Base/PropertyContainer.h"

#include <string>
#include <vector>

// Builds animation scripts (constraint files) as binary property files.
namespace NAnimScript
{
// A box of a relation constraint: a factory class, or one of the kinds
// below; an empty kind writes a description with neither.
inline const char* const kSourceBox = "<source>";
inline const char* const kSinkBox = "<sink>";

class CScriptWriter
{
public:
    // A new constraint description under root, in file order.
    CPropertyContainer& AddRelation(const std::string& name);
    CPropertyContainer& AddAim(const std::string& name, const std::string& parent,
                               const std::string& constrained, const std::string& up,
                               const CVector3f& aimVector, const CVector3f& upVector);
    // A description of any class text; no name when name is empty.
    CPropertyContainer& AddConstraint(const std::string& className, const std::string& name);

    static void AddWeight(CPropertyContainer& constraint, float time, float percent);
    static void SetRotationOffset(CPropertyContainer& aim, const CVector3f& degrees);
    // axis "X", "Y" or "Z".
    static void AddOffsetKey(CPropertyContainer& aim, const char* axis, float time, float degrees);

    // kind: a factory class name, kSourceBox, kSinkBox or "" (none).
    static CPropertyContainer& AddBox(CPropertyContainer& relation, const std::string& id,
                                      const std::string& name, const std::string& kind);
    static void Link(CPropertyContainer& relation, const std::string& box, const std::string& plug,
                     const std::string& otherBox, const std::string& otherPlug);
    static void Literal(CPropertyContainer& relation, const std::string& box, const std::string& plug,
                        const CPropertyValue& value);

    const CPropertyContainer& GetRoot() const { return m_root; }
    std::string GetBytes() const;
    bool Save(const std::string& path) const;

private:
    CPropertyContainer m_root;
};

// The text form the tool reads, one statement a line ('#' starts a comment):
//   relation NAME | aim NAME PARENT CONSTRAINED UP ax ay az ux uy uz
//   weight TIME PERCENT | offset X Y Z | key AXIS TIME DEGREES
//   box ID NAME KIND (a class in quotes, source, sink or none)
//   link BOX PLUG OTHERBOX OTHERPLUG (plug names in quotes when they hold blanks)
//   value BOX PLUG int N | float F | vec3 X Y Z
// Names with blanks go in double quotes. False with error naming the line.
bool CompileScript(const std::string& text, CScriptWriter& writer, std::string& error);
} // namespace NAnimScript
