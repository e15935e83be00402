#pragma once
#include <cstdint>
#include <memory>

class CMatrix4f;
struct SPfxHingeRecord;

// Reverses the byte order of each of the sixteen 32-bit words in place.
void SwapMatrixBytes(void* matrix64Bytes);
// The rotation of an engine matrix as the physics layer's quaternion (x, y, z, w).
void ToKitQuaternion(const CMatrix4f& matrix, float (&out)[4]);

// What an animated object holds of its hinge: the limited-hinge data, whose
// motor target it drives.
struct SPfxHinge
{
    std::shared_ptr<SPfxHingeRecord> data;
};
// Sets the motor's target to the signed angle by which the rotation
// (x, y, z, w) turns about the hinge axis; -pi to pi.
void SetHingeMotorTargetAngle(const SPfxHinge& hinge, const float (&rotation)[4]);

// One effect of a particle system's data. The particle system and its data
// reader share this one record; integer parameters (animation frames, loop)
// share the words with the floats.
struct SParticleEffect
{
    union UParameter
    {
        float f;
        uint32_t u;
    };
    UParameter parameters[6] = {};
    float startTime = 0.0f;
    float endTime = 1.0f;
    int32_t kind = -1; // 0..7; -1 for a class name the data does not know
    int32_t slot = 0;  // 0..31
};

enum EParticleEffectKind : int32_t
{
    E_PARTICLE_PHYSICAL_FORCE = 0,
    E_PARTICLE_PHYSICAL_DAMPING = 1,
    E_PARTICLE_VISUAL_ANIMATION = 2,
    E_PARTICLE_VISUAL_ROTATE = 3,
    E_PARTICLE_VISUAL_SIZE = 4,
    E_PARTICLE_VISUAL_COLOR = 5,
    E_PARTICLE_VISUAL_OPACITY = 6,
    E_PARTICLE_VISUAL_EMISSIVE = 7,
};

// Writes the kind's defaults into the words it uses, then the times 0 and 1.
void SetParticleEffectDefaults(SParticleEffect& effect, int32_t kind);
