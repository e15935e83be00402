#pragma once

// What an effect asks of the player's camera. The effects sit below the
// camera area; the game's side is made where the game is put together.
class IEffectCamera
{
public:
    virtual ~IEffectCamera() = default;
    // False when there is no camera control to shake.
    virtual bool AddShake(float speed, float amount, float magnitude, float magnitudeDelta) = 0;
};

IEffectCamera& GetGameEffectCamera();
