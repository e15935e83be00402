#pragma once
#include <cstdint>

namespace Vireo
{

class CMatrix;
struct SModelVertex;

// Three floats with an optional change-notification target. A value that mirrors
// an element attribute carries the object that writes it back, and every in-place
// change reaches that object. Copies never inherit the target.
class CVector3
{
public:
    class INotify
    {
    public:
        virtual ~INotify() = default;
        virtual void OnChanged(int32_t user, const CVector3& value) = 0;
    };

    CVector3() = default;
    explicit CVector3(INotify* target, int32_t user = 0) : m_target(target), m_user(user) {}
    CVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    explicit CVector3(const SModelVertex& vertex);
    CVector3(const CVector3& other) : x(other.x), y(other.y), z(other.z), spare(other.spare) {}
    // Copies the value only: the receiver keeps its own target and user value.
    CVector3& operator=(const CVector3& other);

    // Vector attributes are stored as four floats; these convert from and to that form
    // (the value carries a pointer, so it can never alias the stored bytes).
    static CVector3 FromStored(const float* stored);
    void ToStored(float* stored) const;

    float GetX() const { return x; }
    float GetY() const { return y; }
    float GetZ() const { return z; }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    INotify* GetTarget() const { return m_target; }
    int32_t GetUser() const { return m_user; }

    void SetX(float value, bool notify);
    void SetY(float value, bool notify);
    void SetZ(float value, bool notify);
    CVector3& Set(float x, float y, float z);
    CVector3& Set(const CVector3& other);

    bool operator==(const CVector3& other) const;
    CVector3 operator+(const CVector3& other) const;
    CVector3 operator-(const CVector3& other) const;
    CVector3 operator*(float s) const;

    float DistanceSquared(const CVector3& other) const;
    float Distance(const CVector3& other) const;
    float LengthSquared() const;
    float Length() const;
    float DotProduct(const CVector3& other) const;

    CVector3& CrossProduct(const CVector3& other);
    CVector3& Normalize();
    CVector3& Minimize(const CVector3& other);
    CVector3& Maximize(const CVector3& other);
    CVector3& InterpolateLinear(const CVector3& other, float t);
    CVector3& Transform(const CMatrix& m, bool withTranslation);

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Fourth float of the stored form; no operation reads it.
    float spare = 0.0f;

protected:
    void Notify();

private:
    INotify* m_target = nullptr;
    int32_t m_user = 0;
};

} // namespace Vireo
