#pragma once
#include <cstdint>

namespace Vireo
{

// Four 8-bit channels with an optional change-notification target, like CVector3.
// The packed form (r in the lowest byte, a in the highest) is how colour
// attributes are stored.
class CColor
{
public:
    class INotify
    {
    public:
        virtual ~INotify() = default;
        virtual void OnChanged(int32_t user, const CColor& value) = 0;
    };

    CColor() = default;
    explicit CColor(INotify* target, int32_t user = 0) : m_target(target), m_user(user) {}
    CColor(int32_t r, int32_t g, int32_t b, int32_t a);
    CColor(const CColor& other) : r(other.r), g(other.g), b(other.b), a(other.a) {}
    // Copies the channels only: the receiver keeps its own target and user value.
    CColor& operator=(const CColor& other);

    static CColor FromPacked(uint32_t packed);
    uint32_t GetPacked() const
    {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }

    INotify* GetTarget() const { return m_target; }
    int32_t GetUser() const { return m_user; }

    // Channel values outside 0..255 are clamped.
    void SetR(int32_t value);
    void SetG(int32_t value);
    void SetB(int32_t value);
    void SetA(int32_t value);
    CColor& Set(int32_t r, int32_t g, int32_t b, int32_t a);
    CColor& Set(const CColor& other);

    bool operator==(const CColor& other) const { return GetPacked() == other.GetPacked(); }

    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;

private:
    void Notify();

    INotify* m_target = nullptr;
    int32_t m_user = 0;
};

} // namespace Vireo
