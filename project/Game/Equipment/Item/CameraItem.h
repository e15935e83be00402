#pragma once
#include "Base/Matrix.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ZoomHelper.h"

#include <cstdint>
#include <string>
#include <vector>

class CAnimalCharacter;
namespace NGraphicsEngine
{
class CCamera;
}

// One animal a photo shows, as the online service takes it.
struct SPhotoAnimal
{
    int32_t individual = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t dead = 0;
    int32_t threatState = 0;
    int32_t identified = 0;
};
static_assert(sizeof(SPhotoAnimal) == 28, "a photo animal is seven 4-byte fields");

// Where the camera's frames go: the renderer's next frame by default.
class IPhotoCapture
{
public:
    virtual ~IPhotoCapture() = default;
    virtual void Request(const std::string& fileName) = 0;
    virtual bool IsDone() const = 0;
    virtual std::string GetFileName() const = 0;
};

// The photo camera: raised to the eye it zooms like binoculars; a press of
// the raise control in the ready pose takes a photo, which is converted to a
// JPEG of fixed size, evaluated for the animals it shows and reported.
class CCameraItem : public CItem
{
    GAMEOBJECT_IDENTITY("CCameraItem", "CCameraItem", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    static constexpr float kRaiseCooldown = 0.8f;
    static constexpr int32_t kMaxPhotoNumber = 999;

    // The pose facts the controls depend on.
    struct SPose
    {
        bool inUsePose = false;
        bool idleUsePose = false;
    };

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void Unequip(int32_t attachPoint) override;
    bool IsZooming(bool& usesOverlay) const override;
    float GetZoomFactor() const override { return m_zoom.GetCurrentZoom(); }
    std::string GetZoomOverlay() const override { return m_zoom.GetOverlayId(); }
    bool Consume(int32_t amount) override
    {
        (void)amount;
        return true;
    }
    int32_t GetCount() const override { return 2; }
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override { FollowHolderAttachBone(m_equipAttachPoint); }
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    int32_t GetObjectCategory() const override { return 10; }

    // The controls with the pose given; dt is the frame time.
    void ProcessControls(CGameCharacter* character, Input::CInputActionMap* inputMap, const SPose& pose,
                         float dt);
    // Finishes a pending photo once its capture is done.
    void CompletePhoto();
    void RequestScreenshot();

    // Whether a projected point lies in the frame of a display of that
    // aspect (width / height); wider than 3:2 frames narrower.
    bool IsInFrame(float x, float y, float aspect) const;
    bool IsAnimalInFrame(const NGraphicsEngine::CCamera& camera, const CAnimalCharacter& animal) const;

    int32_t GetPhotoNumber() const { return m_photoNumber; }
    float GetRaiseCooldown() const { return m_raiseCooldown; }
    const std::vector<SPhotoAnimal>& GetLastPhotoAnimals() const { return m_lastAnimals; }
    // Null captures through the renderer.
    void SetCapture(IPhotoCapture* capture) { m_capture = capture; }

    static bool IsPhotoPending();
    static void SetPhotoPending(bool pending);
    static int32_t GetPhotoWidth();
    static int32_t GetPhotoHeight();
    // The file name of a photo taken at that local time.
    static std::string PhotoFileName(int year, int month, int day, int hour, int minute, int second,
                                     int32_t number);

private:
    void ReadSettings(const CPropertyContainer& settings);
    IPhotoCapture& Capture() const;
    void PlayEffectAtCamera(int32_t id) const;

    CZoomHelper m_zoom;
    int32_t m_equipAttachPoint = 0;
    uint32_t m_animModifier = 0;
    int32_t m_shootEffect = 17;
    int32_t m_noPicturesEffect = 18;
    float m_raiseCooldown = 0.0f;
    float m_frameLimits[4] = {0.9f, 0.9f, 0.7f, 0.9f};
    int32_t m_photoNumber = 0;
    IPhotoCapture* m_capture = nullptr;
    std::vector<SPhotoAnimal> m_lastAnimals;
};
