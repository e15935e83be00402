#pragma once
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"
#include "Game/Equipment/Item/TervokMate/MiniGameView.h"
#include "Game/Equipment/Item/TervokMate/TervokMateView.h"

#include <array>

struct SClue;
struct STrail;

// View 1: the identified clue with its animal, the animal's state and sex
// and the three dots of its trail.
class CClueView final : public CView
{
public:
    enum EQuad : int32_t
    {
        QUAD_BACKGROUND,
        QUAD_CLUE_PICTURE,
        QUAD_SOUND_SYMBOL,
        QUAD_ANIMAL_PICTURE,
        QUAD_SPECIES_NAME,
        QUAD_ROAMING,
        QUAD_FLEEING,
        QUAD_SLEEPING,
        QUAD_DOT_1,
        QUAD_DOT_2,
        QUAD_DOT_3,
        QUAD_SPECIES_LABEL,
        QUAD_STATE_LABEL,
        QUAD_GENDER_LABEL,
        QUAD_MALE,
        QUAD_FEMALE,
        QUAD_COUNT,
    };
    // The clue type's "clue_type" category of a bed.
    static constexpr int32_t kSleepingCategory = 4;

    CClueView(SGpsDisplay& display, CTervokMate& device);
    void Reset() override;
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    void Enter() override;
    void Leave() override;
    void Show(const SClue* clue, const STrail* trail, bool newlyAdded);

    const SClue* GetShownClue() const { return m_shownClue; }
    bool IsSound() const { return m_isSound; }
    bool IsAlertArmed() const { return m_alertArmed; }
    CImageQuad& GetQuad(EQuad quad) { return m_quads[size_t(quad)]; }

private:
    std::array<CImageQuad, QUAD_COUNT> m_quads;
    const SClue* m_shownClue = nullptr;
    int32_t m_shownSerial = -1;
    // The clue whose page was last reported as drawn.
    int32_t m_drawnSerial = -1;
    bool m_isSound = false;
    bool m_alertArmed = false;
};

// View 2: the question whether to start a new trail or go back to an
// earlier one of the clue's animal.
class CNewTrailView final : public CView
{
public:
    CNewTrailView(SGpsDisplay& display, CTervokMate& device);
    void Reset() override {}
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;

    // The device sets it before switching here.
    bool isNew = true;
    CImageQuad newTrailPage;
    CImageQuad previousTrailPage;
};
