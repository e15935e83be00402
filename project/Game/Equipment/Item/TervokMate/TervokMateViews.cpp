/*
 * Draws the page of an identified clue and the page that asks about a new or earlier trail. For
 * the clue page, Show sets textures and visibility once per identified clue, and Update then hands
 * the quads to the display, animates the trail dots and switches the soft key lights. The quads
 * hold the page's state between the two, and Update even reads their visible flags back for its
 * log line. The shown clue is not owned, so its serial is kept to notice when its slot has been
 * reused.
 */
#include "Game/Equipment/Item/TervokMate/TervokMateViews.h"

#include "Base/Debug.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"
#include "Game/Gui/LocalizedFileName.h"

namespace
{
// Starting values of one quad. Position and size are fractions of the page, which spans 0 to 1
// both ways.
struct SClueViewQuad
{
    const char* texture; // null: set by Show
    bool localised;
    float x, y, width, height;
    uint16_t layer;
    bool visible;
};

// Rows must stay in the order of EQuad, since the constructor uses the same index for row and
// quad. Several rows share a place, such as the three state texts at 0.4, 0.25, and Show makes
// only one of those visible.
constexpr SClueViewQuad kClueViewQuads[CClueView::QUAD_COUNT] = {
    {"GPS\\TervokMateTrackingBackground.dds", true, 0.0f, 0.0f, 1.0f, 1.0f, 0, true},
    {nullptr, false, 0.67f, 0.6f, 0.2f, 0.2f, 1, true},
    {"GPS\\TervokMateIconAudioSymbol.dds", false, 0.67f, 0.6f, 0.2f, 0.2f, 1, true},
    {nullptr, false, 0.2f, 0.53f, 0.35f, 0.35f, 1, true},
    {nullptr, false, 0.4f, 0.35f, 0.5f, 0.0625f, 1, true},
    {"GPS\\TervokMateRoamingText.dds", true, 0.4f, 0.25f, 0.25f, 0.0625f, 1, false},
    {"GPS\\TervokMateFleeingText.dds", true, 0.4f, 0.25f, 0.25f, 0.0625f, 1, false},
    {"GPS\\TervokMateSleepingText.dds", true, 0.4f, 0.25f, 0.25f, 0.0625f, 1, false},
    {"GPS\\TervokMateTrackingTrailDot.dds", false, 0.45f, 0.935f, 0.04f, 0.04f, 1, false},
    {"GPS\\TervokMateTrackingTrailDot.dds", false, 0.577f, 0.935f, 0.04f, 0.04f, 1, false},
    {"GPS\\TervokMateTrackingTrailDot.dds", false, 0.697f, 0.935f, 0.04f, 0.04f, 1, false},
    {"GPS\\TervokMateSpeciesText.dds", true, 0.125f, 0.35f, 0.25f, 0.0625f, 1, true},
    {"GPS\\TervokMateStateText.dds", true, 0.125f, 0.25f, 0.25f, 0.0625f, 1, true},
    {"GPS\\TervokMateGenderText.dds", true, 0.125f, 0.15f, 0.25f, 0.0625f, 1, false},
    {"GPS\\male_text.dds", true, 0.4f, 0.15f, 0.25f, 0.0625f, 1, false},
    {"GPS\\female_text.dds", true, 0.4f, 0.15f, 0.25f, 0.0625f, 1, false},
};

// A null texture is set as well, so the picture of an earlier clue does not remain.
void SetTexture(CImageQuad& quad, const std::shared_ptr<NGraphicsEngine::ITextureBase>& texture)
{
    quad.texture = texture;
    quad.textureSet = 1;
}

// Shown and steady: full alpha, no fade, no pulse.
void ShowSteady(CImageQuad& dot)
{
    dot.visible = 1;
    dot.pulsing = 0;
    dot.pulsePhase = 0.0f;
    dot.colour[3] = 1.0f;
    dot.fadeValue = 1.0f;
    dot.SetFade(1.0f, 0.0f);
}

// Lets one picture fill the whole page on the lowest layer used here.
void LoadPage(CImageQuad& page, const char* texture)
{
    page.LoadTexture(GetLocalizedFileName(texture).c_str(), false);
    page.layer = 0;
    page.SetSize(1.0f, 1.0f);
    page.SetPosition(0.0f, 0.0f);
}
} // namespace

CClueView::CClueView(SGpsDisplay& display, CTervokMate& device) : CView(display, device)
{
    for (int32_t i = 0; i < QUAD_COUNT; ++i)
    {
        const SClueViewQuad& setup = kClueViewQuads[i];
        CImageQuad& quad = m_quads[size_t(i)];
        // Rows without a file name get their picture in Show. The temporary string from
        // GetLocalizedFileName lives until the end of this statement, so its pointer holds during
        // the load.
        if (setup.texture)
            quad.LoadTexture(setup.localised ? GetLocalizedFileName(setup.texture).c_str() : setup.texture, false);
        quad.layer = setup.layer;
        quad.SetSize(setup.width, setup.height);
        quad.SetPosition(setup.x, setup.y);
        quad.visible = setup.visible ? 1 : 0;
    }
}

// Forgets the clue but leaves the quads as they are. Clearing the drawn serial lets the same clue
// be logged again when it is next shown.
void CClueView::Reset()
{
    m_shownClue = nullptr;
    m_shownSerial = -1;
    m_drawnSerial = -1;
}

void CClueView::Enter()
{
    m_viewDevice->SetSoftKeys(CTervokMate::QUAD_IDENTIFY, CTervokMate::QUAD_BACK);
    m_viewDevice->GetQuad(CTervokMate::QUAD_BACK_LIT).visible = 1;
}

void CClueView::Leave() { m_viewDevice->GetQuad(CTervokMate::QUAD_BACK_LIT).visible = 0; }

// Fills the page for a clue, its trail and whether that clue has just been added. Each pointer may
// be null: without a clue the page has no pictures, the roaming text and, without a trail, no
// dots.
void CClueView::Show(const SClue* clue, const STrail* trail, bool newlyAdded)
{
    m_shownClue = clue;
    m_shownSerial = clue ? clue->serial : -1;
    m_isSound = clue && clue->type && clue->type->indicatorKind == CLUE_INDICATOR_AUDIO;
    const CPopulationAnimal* animal = clue ? clue->animal : nullptr;
    const CAnimalType* type = animal ? &animal->GetPopulation().GetType() : nullptr;

    SetTexture(m_quads[QUAD_CLUE_PICTURE], clue && clue->type ? clue->type->icon : nullptr);
    SetTexture(m_quads[QUAD_SPECIES_NAME], type ? type->speciesTextImage : nullptr);

    m_quads[QUAD_GENDER_LABEL].visible = 0;
    m_quads[QUAD_MALE].visible = 0;
    m_quads[QUAD_FEMALE].visible = 0;
    const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    // Stays -1 if the type or the population is missing.
    const int32_t species = population && type ? population->FindAnimalTypeIndexOf(*type) : -1;
    const ITervokMateServices& services = m_viewDevice->GetServices();
    // The sex is shown from the required level upwards. With the default services the skill is -1
    // and the level 0, so it stays hidden. The test includes type, which is why the branch below
    // can use it unchecked.
    const bool skilled = type && services.GetTrackingSkill(species) >= services.GetGenderTrackingSkillLevel();
    const bool male = !animal || animal->sex == CPopulationAnimal::E_MALE;
    if (skilled)
    {
        m_quads[QUAD_GENDER_LABEL].visible = 1;
        SetTexture(m_quads[QUAD_ANIMAL_PICTURE], male ? type->clueIconMale : type->clueIconFemale);
        m_quads[male ? QUAD_MALE : QUAD_FEMALE].visible = 1;
    }
    else
    {
        // Too little skill to tell: the male picture and no sex.
        SetTexture(m_quads[QUAD_ANIMAL_PICTURE], type ? type->clueIconMale : nullptr);
    }

    m_quads[QUAD_ROAMING].visible = 0;
    m_quads[QUAD_FLEEING].visible = 0;
    m_quads[QUAD_SLEEPING].visible = 0;
    // Exactly one state text is shown. Sleeping is tested first, so a clue of category 4 shows it
    // even if its creatorFlag is set.
    if (clue && clue->type && clue->type->clueType == kSleepingCategory)
        m_quads[QUAD_SLEEPING].visible = 1;
    else if (clue && clue->creatorFlag)
        m_quads[QUAD_FLEEING].visible = 1;
    else
        m_quads[QUAD_ROAMING].visible = 1;

    const int32_t count = trail ? trail->clueCount : 0;
    for (int32_t i = 0; i < 3; ++i)
    {
        // Three or more clues make all dots pulse. With two clues the first two dots are shown
        // steady, and the line after the loop makes the second pulse if its clue is new.
        CImageQuad& dot = m_quads[size_t(QUAD_DOT_1 + i)];
        if (count >= 3)
        {
            ShowSteady(dot);
            dot.pulsing = 1;
            continue;
        }
        ShowSteady(dot);
        // Must follow ShowSteady, which makes each dot visible.
        dot.visible = i < count ? 1 : 0;
    }
    if (count > 0 && count < 3 && newlyAdded)
        m_quads[size_t(QUAD_DOT_1 + count - 1)].pulsing = 1;

    CImageQuad& back = m_viewDevice->GetQuad(CTervokMate::QUAD_BACK_LIT);
    back.pulsePhase = 0.0f;
    back.colour[3] = 1.0f;
    back.visible = 1;
}

// Runs for as long as the page is open: it draws first and then sets the soft key lights and the
// alert from what the device has in range.
void CClueView::Update(float dt, const CVector3f&, const CVector3f&)
{
    // A reused table slot is another clue.
    if (m_shownClue && m_shownClue->serial != m_shownSerial)
        m_shownClue = nullptr;
    static constexpr EQuad kOrder[] = {QUAD_ANIMAL_PICTURE, QUAD_SPECIES_NAME, QUAD_FLEEING,       QUAD_ROAMING,
                                       QUAD_SLEEPING,       QUAD_MALE,         QUAD_FEMALE,        QUAD_SPECIES_LABEL,
                                       QUAD_STATE_LABEL,    QUAD_GENDER_LABEL};
    // Hidden quads are passed on too, so visibility is decided by their flag and not by this list.
    // Only the clue picture and the sound symbol, which share a place, are chosen here.
    m_viewDisplay->Append(&m_quads[QUAD_BACKGROUND]);
    m_viewDisplay->Append(&m_quads[m_isSound ? QUAD_SOUND_SYMBOL : QUAD_CLUE_PICTURE]);
    for (EQuad quad : kOrder)
        m_viewDisplay->Append(&m_quads[quad]);
    int32_t dots = 0;
    for (int32_t i = QUAD_DOT_1; i <= QUAD_DOT_3; ++i)
    {
        m_quads[size_t(i)].Animate(dt);
        m_viewDisplay->Append(&m_quads[size_t(i)]);
        dots += m_quads[size_t(i)].visible ? 1 : 0;
    }
    // Logs once per shown serial instead of on each update.
    if (m_shownClue && m_shownSerial != m_drawnSerial)
    {
        m_drawnSerial = m_shownSerial;
        const CPopulationAnimal* animal = m_shownClue->animal;
        const char* state = m_quads[QUAD_SLEEPING].visible ? "sleeping"
                            : m_quads[QUAD_FLEEING].visible ? "fleeing"
                                                            : "roaming";
        DebugPrintf("CClueView: the device shows %s of %s %d, %s, %d of 3 trail dots\n",
                    m_shownClue->type ? m_shownClue->type->name.c_str() : "?",
                    animal ? animal->GetPopulation().GetType().GetName() : "?", animal ? animal->serialNumber : -1,
                    state, dots);
    }

    const SClue* inRange = m_viewDevice->GetClueInRange();
    const bool dead = m_viewDevice->GetLookedAtDeadAnimal() != nullptr;
    CImageQuad& identify = m_viewDevice->GetQuad(CTervokMate::QUAD_IDENTIFY_LIT);
    CImageQuad& back = m_viewDevice->GetQuad(CTervokMate::QUAD_BACK_LIT);
    // The identify light needs something other than the clue already on the page, or a dead animal
    // being looked at. Back and identify are never lit together.
    if ((inRange && inRange != m_shownClue) || dead)
    {
        identify.visible = 1;
        back.visible = 0;
        // Plays once and then stays silent, even if the player goes straight from one clue to the
        // next, until an update finds nothing in range.
        if (m_alertArmed)
        {
            m_viewDevice->PlayGuiSound(7);
            m_alertArmed = false;
        }
        return;
    }
    back.visible = 1;
    identify.visible = 0;
    identify.pulsePhase = 0.0f;
    identify.colour[3] = 1.0f;
    // The shown clue still being in range is not enough to arm the alert again; both the clue and
    // the dead animal have to be gone.
    if (!inRange && !dead)
        m_alertArmed = true;
}

// Loads both pages up front, so Update only has to choose between them.
CNewTrailView::CNewTrailView(SGpsDisplay& display, CTervokMate& device) : CView(display, device)
{
    LoadPage(newTrailPage, "GPS\\TervokMateTrackingNewTrail.dds");
    LoadPage(previousTrailPage, "GPS\\TervokMateTrackingPreviousTrail.dds");
}

// Sets the soft keys on each update, as this view has no Enter of its own. The page follows isNew,
// which can therefore change while the view is open.
void CNewTrailView::Update(float, const CVector3f&, const CVector3f&)
{
    m_viewDevice->SetSoftKeys(CTervokMate::QUAD_ACCEPT, CTervokMate::QUAD_CANCEL);
    m_viewDisplay->Append(isNew ? &newTrailPage : &previousTrailPage);
}
