/*
 * Provides what the arcade games have in common: box collision tests, a play state, three sound
 * channels and a start screen. The box tests keep no state; Overlaps and Contact look at the
 * current centres, while Sweep follows both boxes through the step and so finds a meeting between
 * the two positions. Stop and the host change state through SetState, which calls the virtual
 * OnStateChanged, and going idle silences the channels. The PlaySound methods differ only in the
 * channel they hand to Play.
 */
#include "Game/Equipment/Item/TervokMate/MiniGame.h"

#include "Base/Debug.h"
#include "SoundLibrary/SModUser.h"

#include <algorithm>
#include <cmath>

namespace
{
// The projections of one axis as the swept test needs them.
struct SAxis
{
    // Fractions of the step at which b begins and ceases to overlap a on this axis; below 0 lies
    // before the step, above 1 after it. Without relative movement both stay 0, which Sweep reads
    // as overlapping from the outset.
    float start = 0.0f;
    float stop = 0.0f;
    // Set only without relative movement, when the intervals do not overlap: no moment of the step
    // can then bring them together.
    bool apart = false;
};

SAxis SweepAxis(float aCentre, float aHalf, float bCentre, float bHalf, float r)
{
    const float aMin = aCentre - aHalf;
    const float aMax = aCentre + aHalf;
    const float bMin = bCentre - bHalf;
    const float bMax = bCentre + bHalf;
    SAxis axis;
    // The sign of r decides which faces meet first. With a at 0.5, b at 0.1, both halves 0.1 and r
    // = 0.4, start is (0.4 - 0.2) / 0.4 = 0.5 and stop is (0.6 - 0.0) / 0.4 = 1.5.
    if (r > 0.0f)
    {
        axis.start = (aMin - bMax) / r;
        axis.stop = (aMax - bMin) / r;
    }
    else if (r < 0.0f)
    {
        axis.start = (aMax - bMin) / r;
        axis.stop = (aMin - bMax) / r;
    }
    else
        axis.apart = !(aMax > bMin && aMin < bMax);
    return axis;
}

bool StrictOverlap(float aCentre, float aHalf, float bCentre, float bHalf)
{
    return aCentre + aHalf > bCentre - bHalf && aCentre - aHalf < bCentre + bHalf;
}
} // namespace

bool CMiniGame::CBox::Overlaps(const CBox& a, const CBox& b)
{
    return std::fabs(a.x - b.x) <= a.halfWidth + b.halfWidth && std::fabs(a.y - b.y) <= a.halfHeight + b.halfHeight;
}

bool CMiniGame::CBox::Contact(const CBox& a, const CBox& b, CVector2f& point)
{
    if (!Overlaps(a, b))
        return false;
    point = CVector2f(b.x, b.y);
    const float px = std::fabs(a.x - b.x) - (a.halfWidth + b.halfWidth);
    const float py = std::fabs(a.y - b.y) - (a.halfHeight + b.halfHeight);
    // A negative px is the depth of the overlap. With a.x = 0.4, b.x = 0.55 and both halves 0.1,
    // px is -0.05 and the point lands at 0.45 + 0.025 = 0.475. Equal centres, or edges that just
    // touch, leave b's centre on that axis.
    if (px < 0.0f)
    {
        if (a.x < b.x)
            point.x = (b.x - b.halfWidth) + std::fabs(px) * 0.5f;
        else if (a.x > b.x)
            point.x = (b.x + b.halfWidth) - std::fabs(px) * 0.5f;
    }
    if (py < 0.0f)
    {
        if (a.y < b.y)
            point.y = (b.y - b.halfHeight) + std::fabs(py) * 0.5f;
        else if (a.y > b.y)
            point.y = (b.y + b.halfHeight) - std::fabs(py) * 0.5f;
    }
    return true;
}

bool CMiniGame::CBox::Sweep(const CBox& a, const CBox& b, CVector2f& normal, float& time)
{
    // In a's frame: a rests at its start, b moves by the relative step.
    const float rx = (b.x - b.startX) - (a.x - a.startX);
    const float ry = (b.y - b.startY) - (a.y - a.startY);
    const SAxis ax = SweepAxis(a.startX, a.halfWidth, b.startX, b.halfWidth, rx);
    const SAxis ay = SweepAxis(a.startY, a.halfHeight, b.startY, b.halfHeight, ry);
    if (ax.apart || ay.apart)
        return false;
    const CVector2f normalX(rx > 0.0f ? -1.0f : 1.0f, 0.0f);
    const CVector2f normalY(0.0f, ry > 0.0f ? -1.0f : 1.0f);
    // Two starts at or before 0 mean that the boxes overlap already or are past meeting, so boxes
    // that begin the step overlapped report no hit.
    if ((ax.start <= 0.0f && ay.start <= 0.0f) || (ax.start > 1.0f && ay.start > 1.0f))
        return false;
    if (ax.start <= 0.0f)
    {
        if (ay.start > 1.0f)
            return false;
        // The x overlap began earlier but may be over by the time y meets, so it is tested again
        // at that moment.
        if (!StrictOverlap(a.startX, a.halfWidth, b.startX + rx * ay.start, b.halfWidth))
            return false;
        time = ay.start;
        normal = normalY;
        return true;
    }
    if (ay.start <= 0.0f)
    {
        if (ax.start > 1.0f)
            return false;
        if (!StrictOverlap(a.startY, a.halfHeight, b.startY + ry * ax.start, b.halfHeight))
            return false;
        time = ax.start;
        normal = normalX;
        return true;
    }
    if (ax.start >= 1.0f || ay.start >= 1.0f)
        return false;
    const float first = std::max(ax.start, ay.start);
    // One axis has stopped overlapping before the other starts: b passes a's corner without a hit.
    if (std::min(ax.stop, ay.stop) < first)
        return false;
    time = first;
    // The axis that comes into overlap last is the one hit; an exact tie counts as y. The normal
    // points against b's movement relative to a.
    normal = ay.start < ax.start ? normalX : normalY;
    return true;
}

CMiniGame::CMiniGame(CTervokMate* gameOwner, SGpsDisplay& display, const char* name)
    : owner(gameOwner), m_display(&display), m_name(name)
{
    m_channel1.SetLimits(2, 0);
    m_channel2.SetLimits(1, 0);
    m_channel3.SetLimits(1, 0);
    InitScreenPair(startScreen);
    InitScreenPair(secondScreen);
}

CMiniGame::~CMiniGame()
{
    // The derived game is already destroyed here, so a virtual call would reach only the base
    // version; the channels are stopped directly.
    StopChannels();
    ReleaseScreenPair(startScreen);
    ReleaseScreenPair(secondScreen);
}

void CMiniGame::InitScreenPair(std::array<CImageQuad, 2>& pair)
{
    CImageQuad& text = pair[0];
    text.LoadTexture("GPS\\StartGameText.dds", false);
    text.layer = 1;
    text.visible = 1;
    text.pulsing = 1;
    text.pulseSpeed = 1.0f;
    text.SetSize(0.4f, 0.1f);
    text.SetPosition(0.3f, 0.4f);
    CImageQuad& splash = pair[1];
    splash.layer = 0;
    splash.visible = 1;
    splash.SetSize(1.0f, 1.0f);
    splash.SetPosition(0.0f, 0.0f);
}

void CMiniGame::ReleaseScreenPair(std::array<CImageQuad, 2>& pair)
{
    for (CImageQuad& quad : pair)
    {
        quad.texture.reset();
        quad.textureSet = 0;
    }
}

void CMiniGame::StopChannels()
{
    m_channel1.StopAll();
    m_channel2.StopAll();
    m_channel3.StopAll();
}

void CMiniGame::Stop()
{
    if (state != STATE_IDLE)
        SetState(STATE_IDLE);
}

void CMiniGame::Suspend() { m_channel3.StopAll(); }

// Runs the hook again although the state has not changed, so an override must cope with being
// called twice for one state.
void CMiniGame::Resume() { OnStateChanged(); }

void CMiniGame::OnStateChanged()
{
    if (state == STATE_IDLE)
        StopChannels();
}

void CMiniGame::SetState(int32_t newState)
{
    if (state == newState)
        return;
    // Stored before the hook runs, because OnStateChanged reads the new state from the member.
    state = newState;
    OnStateChanged();
}

void CMiniGame::Play(NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance>& channel, int32_t soundId)
{
    // Counted before anything can refuse the sound. An id outside the table is not counted but
    // still goes on to the sound system.
    if (soundId >= 0 && size_t(soundId) < m_soundRequests.size())
        ++m_soundRequests[size_t(soundId)];
    // Without a sound system the games are silent; with one, a sound that no
    // loaded bank holds is refused once.
    if (!NSoundLibrary::GetUserSoundModule() || !m_missingSounds.Admit(kSoundBank, soundId))
        return;
    std::shared_ptr<NSoundLibrary::ISoundInstance> sound = NSoundLibrary::CreateUserSound(kSoundBank, soundId);
    if (!sound || !sound->Start())
        return;
    channel.Add(sound);
    if (!m_soundPlayed)
    {
        m_soundPlayed = true;
        DebugPrintf("CMiniGame: %s plays its first sound, bank %d sound %d\n", m_name, kSoundBank, soundId);
    }
}

void CMiniGame::PlaySound1(int32_t soundId) { Play(m_channel1, soundId); }
void CMiniGame::PlaySound2(int32_t soundId) { Play(m_channel2, soundId); }
void CMiniGame::PlaySound3(int32_t soundId) { Play(m_channel3, soundId); }

void CMiniGame::DrawStartScreen(float dt)
{
    startScreen[0].Animate(dt);
    Display().Append(&startScreen[0]);
    Display().Append(&startScreen[1]);
}
