/*
 * Runs a clay shooting trap: a call event starts a countdown, Update throws one or two clays when
 * it runs out, and each clay later reports its end as a hit or a miss. Shots fired while clays are
 * in the air collect in m_shots, which serves both the online report for each ended clay and the
 * volley's score. The count of clays in flight ties the steps together, because Update scores a
 * volley once that count is back at zero. SetProperties must run first, as it loads the settings,
 * subscribes the events and sets the round's points.
 */
#include "Game/Equipment/Item/TrapHouse.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Equipment/Item/ClayPigeon.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Sound/SoundEmitters.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/ModelManager.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmEventLists.h"
#include "Physics/PfxRigidBody.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
uint32_t TrapKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The divisors suit a RAND_MAX of 32767: a draw of 32767 gives 1 here, while in the signed form
// below 0 gives -1 and 32767 gives 1.
float TrapRandomUnitFloat() { return float(std::rand()) / 32767.0f; }
float TrapRandomSignedUnitF() { return float(std::rand()) / 16383.5f - 1.0f; }

// Multiplies in double and narrows only the product, so 50 degrees becomes about 0.8727 radians.
CVector2f TrapToRadians(const CVector2f& degrees)
{
    return {float(double(degrees.x) * CTrapHouse::kDegreesToRadians),
            float(double(degrees.y) * CTrapHouse::kDegreesToRadians)};
}

std::string TrapLocalised(const char* key)
{
    // Without a locator the key itself is returned; the keys used here hold no percent sign, so
    // FormatChecked passes them on unchanged.
    const CLocator* locator = CLocator::GetInstance();
    return locator ? locator->GetText(key) : std::string(key);
}
} // namespace

// Walks the format once: "%d of %d%%" with 3 and 75 gives "3 of 75%". Both %d and %s print a whole
// number, and surplus arguments are ignored.
std::string FormatChecked(const std::string& format, std::span<const int32_t> arguments)
{
    std::string out;
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        const char c = format[i];
        // A percent sign at the very end has no conversion after it and is copied as text; the
        // check also keeps the read of i + 1 in range.
        if (c != '%' || i + 1 >= format.size())
        {
            out += c;
            continue;
        }
        const char conversion = format[i + 1];
        if (conversion == '%')
        {
            out += '%';
            ++i;
        }
        else if ((conversion == 'd' || conversion == 's') && used < arguments.size())
        {
            out += std::to_string(arguments[used++]);
            ++i;
        }
        else
            out += c;
    }
    return out;
}

CTrapHouse::CTrapHouse() = default;

CTrapHouse::~CTrapHouse()
{
    // The house subscribed itself to these four events, so they must drop it before it goes;
    // m_throwEvent is only sent.
    m_enableEvent.Unsubscribe(this);
    m_disableEvent.Unsubscribe(this);
    m_callEvent.Unsubscribe(this);
    m_playerFireEvent.Unsubscribe(this);
    // The game world also holds the clays, so they may outlive the house and must not keep a
    // pointer to it.
    for (const std::shared_ptr<CClayPigeon>& clay : m_clays)
        clay->SetOwner(nullptr);
}

void CTrapHouse::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(TrapKey("world"), m_world);
    CSendEvent::LoadAndSubscribe(m_enableEvent, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvent, "disable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_callEvent, "fire_event", "", node, this);
    CSendEvent::Load(m_throwEvent, kThrowEventKey, "", node);
    node.GetVec2(kSpreadKey, m_spread);
    node.GetVec2(kDoubleOffsetMaxKey, m_doubleOffsetMax);
    node.GetVec2(kDoubleOffsetMinKey, m_doubleOffsetMin);
    // The initial values in the header are degrees too, so one conversion after the reads covers
    // them as well. From here on these members hold radians.
    m_spread = TrapToRadians(m_spread);
    m_doubleOffsetMax = TrapToRadians(m_doubleOffsetMax);
    m_doubleOffsetMin = TrapToRadians(m_doubleOffsetMin);
    node.GetFloat(TrapKey("delay"), m_delay);
    node.GetFloat(kDelayRandomKey, m_delayRandom);
    node.GetFloat(TrapKey("impulse"), m_impulse);
    node.GetFloat(kImpulseRandomKey, m_impulseRandom);
    node.GetBool(TrapKey("enabled_from_start"), m_enabled);
    node.GetString(TrapKey("filename"), m_fileName);
    // Cleared first, so that an empty file name or a missing model manager leaves no model from an
    // earlier call.
    m_clayModel.reset();
    if (NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance();
        models && !m_fileName.empty())
        m_clayModel = models->GetModel(m_fileName, nullptr, 0, NModelSystem::CModelManager::FLAG_LOAD);
    node.GetString(TrapKey("collision"), m_collision);
    node.GetBool(kDoubleKey, m_double);
    m_playerFireEvent.Unsubscribe(this);
    m_playerFireEvent.Parse("_player_fire_weapon");
    m_playerFireEvent.Subscribe(this);
    CreateBreakSound();
    // Comes after m_double has been read, because the points and the maximum score depend on it.
    ResetRound();
}

// One emitter is made up front and reused for each clay that ends; OnClayEnded skips the sound if
// there is none.
void CTrapHouse::CreateBreakSound()
{
    IGameWorld* world = IGameWorld::GetInstance();
    if (!world || !world->IsClassListed("CSoundPointEmitter"))
        return;
    m_breakSound =
        std::dynamic_pointer_cast<CSoundPointEmitter>(world->CreateObject("CSoundPointEmitter", false));
    if (!m_breakSound)
        return;
    CPropertyContainer sound;
    sound.SetInt(TrapKey("sound_id"), 8);
    sound.SetInt(TrapKey("bank_id"), 12);
    sound.SetInt(TrapKey("perception_mode"), 1);
    sound.SetInt(TrapKey("variable_id_focus"), 0);
    sound.SetMatrix(TrapKey("world"), m_world);
    sound.SetInt(TrapKey("enabled"), 1);
    m_breakSound->SetProperties(sound);
    m_breakSound->PostLoad();
}

bool CTrapHouse::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CTrapHouse::HandleEvent(CEventChannel* channel, void* data)
{
    // Enable and disable are tested before the m_enabled check below, otherwise a disabled house
    // could never be switched on again.
    if (m_enableEvent.Contains(channel))
    {
        m_enabled = true;
        return;
    }
    if (m_disableEvent.Contains(channel))
    {
        m_enabled = false;
        ResetRound();
        return;
    }
    if (!m_enabled)
        return;
    if (m_callEvent.Contains(channel))
    {
        // A call is ignored while clays are in the air. A second call during the countdown draws a
        // new delay and starts it over.
        if (m_claysInFlight == 0)
            m_throwTimer = m_delay + TrapRandomUnitFloat() * m_delayRandom;
        return;
    }
    // The data must point to an STrapShotRecord. It is copied, so the sender's record need not
    // outlive the call, and shots with no clay in the air do not count.
    if (m_playerFireEvent.Contains(channel) && m_claysInFlight > 0 && data)
        m_shots.push_back(*static_cast<const STrapShotRecord*>(data));
}

bool CTrapHouse::Update(float dt)
{
    if (m_throwTimer > 0.0f)
    {
        m_throwTimer -= dt;
        if (m_throwTimer <= 0.0f)
        {
            ThrowClay();
            if (m_double)
                ThrowClay();
            // Counted once for the volley, after both clays of a double, so that both throws see
            // the same number in ThrowClay's end of round test.
            ++m_volleys;
            m_throwTimer = 0.0f;
            m_awaitingResult = true;
            m_hits = 0;
        }
    }
    // Scoring waits for the last clay, so a double is judged as a whole and not at its first hit.
    if (m_awaitingResult && m_claysInFlight == 0)
        EvaluateVolley();
    // Ended clays are released here and not in OnClayEnded, so the house does not drop a clay that
    // is still reporting its own end.
    std::erase_if(m_clays, [](const std::shared_ptr<CClayPigeon>& clay) { return clay->HasEnded(); });
    return true;
}

std::shared_ptr<CClayPigeon> CTrapHouse::CreateClay()
{
    IGameWorld* world = IGameWorld::GetInstance();
    if (!world)
        return nullptr;
    return std::dynamic_pointer_cast<CClayPigeon>(world->CreateObject("CClayPigeon", true));
}

void CTrapHouse::ThrowClay()
{
    // The finished round is cleared only at the next throw, which keeps its final score readable
    // until then.
    if (m_volleys >= m_volleysPerRound)
        ResetRound();
    if (std::shared_ptr<CClayPigeon> clay = CreateClay())
    {
        CVector2f angles;
        if (m_double && m_claysInFlight > 0)
        {
            // The second clay of a double leaves at least the minimum offset
            // away from the first.
            for (int i = 0; i < 2; ++i)
            {
                // With offsets from 2 to 10, a draw of 0.5 gives 0.5 * 8 + 2 = 6 and a draw of
                // -0.5 gives -6, both measured from the first clay's angle.
                const float minimum = i == 0 ? m_doubleOffsetMin.x : m_doubleOffsetMin.y;
                const float maximum = i == 0 ? m_doubleOffsetMax.x : m_doubleOffsetMax.y;
                float a = TrapRandomSignedUnitF() * (maximum - minimum);
                if (a < 0.0f)
                    a -= minimum;
                else if (a > 0.0f)
                    a += minimum;
                (i == 0 ? angles.x : angles.y) = a + (i == 0 ? m_lastAngles.x : m_lastAngles.y);
            }
        }
        else
        {
            angles.x = TrapRandomSignedUnitF() * m_spread.x;
            angles.y = TrapRandomSignedUnitF() * m_spread.y;
        }
        // The spread comes from data and may be negative; fabs keeps the lower bound below the
        // upper one, as std::clamp requires.
        angles.x = std::clamp(angles.x, -std::fabs(m_spread.x), std::fabs(m_spread.x));
        angles.y = std::clamp(angles.y, -std::fabs(m_spread.y), std::fabs(m_spread.y));
        // Stored after the clamp, so the second clay of a double is offset from the angles the
        // first one really flew at.
        m_lastAngles = angles;

        CMatrix4f rotation;
        rotation.SetRotationEuler(angles.y, angles.x, 0.0f);
        // The rotation stands on the left, so it turns the clay in the trap's own axes before the
        // trap's placement is applied.
        CMatrix4f throwMatrix = rotation * m_world;
        // The first clay has n = 0 and starts at the trap; the second has n = 1 and starts one
        // unit along row 2 and 0.2 along row 1, so the two do not begin in the same place.
        const float n = float(m_claysInFlight);
        throwMatrix.SetTranslation(throwMatrix.GetTranslation() + m_world.GetRow(2) * n +
                                   m_world.GetRow(1) * (0.2f * n));

        CPropertyContainer properties;
        properties.SetMatrix(TrapKey("world"), throwMatrix);
        properties.SetString(TrapKey("filename"), m_fileName.c_str());
        properties.SetString(TrapKey("collision"), m_collision.c_str());
        clay->SetProperties(properties);
        clay->PostLoad();
        m_clays.push_back(clay);
        clay->SetOwner(this);
        // Set directly as a velocity, so the clay's mass plays no part. An impulse of 100 with a
        // random part of 20 and a draw of 0.5 gives a speed of 110.
        const float speed = m_impulse + TrapRandomUnitFloat() * m_impulseRandom;
        if (CPfxRigidBody* body = clay->GetBody())
            SetLinearVelocity(*body, throwMatrix.GetRow(2) * speed);
        ++m_claysInFlight;
    }
    m_shots.clear();
    m_throwEvent.Send(nullptr);
}

void CTrapHouse::OnClayHit(CClayPigeon& clay) { OnClayEnded(clay, true); }

void CTrapHouse::OnClayMissed(CClayPigeon& clay) { OnClayEnded(clay, false); }

// Reports each shot of the volley so far against this clay's final position. m_shots is left as it
// is, because EvaluateVolley still needs its size.
void CTrapHouse::OnClayEnded(CClayPigeon& clay, bool hit)
{
    CMatrix4f clayMatrix;
    clay.GetTransform(clayMatrix);
    const CVector3f clayPosition = clayMatrix.GetTranslation();
    m_lastReports.clear();
    for (size_t i = 0; i < m_shots.size(); ++i)
    {
        const STrapShotRecord& shot = m_shots[i];
        SClayShotReport report;
        report.x = int32_t(shot.x);
        report.y = int32_t(shot.y);
        report.z = int32_t(shot.z);
        // Only the latest shot can have hit: after three shots and a hit, the flags are 0, 0, 1.
        report.hit = hit && i + 1 == m_shots.size() ? 1 : 0;
        std::copy(std::begin(shot.fields), std::end(shot.fields), report.fields);
        // Measured from the unrounded position and cut to whole hundredths, so 12.345 units become
        // 1234.
        report.distanceCms = int32_t((clayPosition - CVector3f(shot.x, shot.y, shot.z)).Length() * 100.0f);
        m_lastReports.push_back(report);
    }
    // With no shots the loop below would never create the list, and there would be nothing to
    // queue.
    if (!m_lastReports.empty())
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            if (CQuilmConnection* connection = client->GetConnection();
                connection && client->IsServiceConnected())
            {
                // The fire record's first field is the pose; the last three
                // name the weapon, the cartridge and the scope.
                std::unique_ptr<CQuilmShotList> list;
                for (const SClayShotReport& r : m_lastReports)
                {
                    if (!list)
                        list =
                            std::make_unique<CQuilmShotList>(r.x, r.y, r.z, r.hit, r.fields[1], r.fields[2],
                                                             r.fields[3], r.distanceCms, r.fields[0]);
                    else
                        list->Append(r.x, r.y, r.z, r.hit, r.fields[1], r.fields[2], r.fields[3],
                                     r.distanceCms, r.fields[0]);
                }
                connection->QueueShotsAndItems(list.get());
            }
    // Each clay must report its end exactly once, since Update waits for this count to be exactly
    // zero.
    --m_claysInFlight;
    if (hit)
        ++m_hits;
    if (m_breakSound)
    {
        m_breakSound->SetTransform(clayMatrix);
        // The flag test keeps the shared emitter from being added to the update list again for
        // each clay.
        if (IGameWorld* world = IGameWorld::GetInstance();
            world && (m_breakSound->GetFlags() & CGameObject::kFlagInUpdateList) == 0)
            world->AddToUpdateList(m_breakSound);
        m_breakSound->CreateEmitterSound();
        m_breakSound->Play();
    }
}

void CTrapHouse::EvaluateVolley()
{
    const size_t shots = m_shots.size();
    // A single clay gives 3 points when hit with one shot fired, 2 with two shots, and none with
    // more.
    if (!m_double)
    {
        if (m_hits == 1 && shots == 1)
            m_score += m_pointsFirstShot;
        else if (m_hits == 1 && shots == 2)
            m_score += m_pointsSecondShot;
    }
    else if (shots <= 2)
    {
        // In a double, two hits give 5 points and one hit gives 2, provided no more than two shots
        // were fired.
        if (m_hits == 2)
            m_score += m_pointsFirstShot;
        else if (m_hits == 1)
            m_score += m_pointsSecondShot;
    }
    // Must run before m_hits is cleared, because the message for a double depends on it.
    ShowRoundResult(m_hits > 0);
    m_shots.clear();
    m_awaitingResult = false;
    m_hits = 0;
}

void CTrapHouse::ShowRoundResult(bool hit)
{
    CMessageManager::SMessage message;
    message.priority = 2;
    // Update has already counted this volley, so the last one of the round shows the round's
    // result in place of its own.
    if (m_volleys == m_volleysPerRound)
    {
        const int32_t values[] = {m_score, m_maxScore};
        message.texts.push_back(FormatChecked(TrapLocalised("[tvk_trapshooting_roundend]"), values));
        message.type = 6;
    }
    else
    {
        const char* key = !hit                        ? "[tvk_trapshooting_miss]"
                          : (m_double && m_hits == 2) ? "[tvk_trapshooting_double]"
                                                      : "[tvk_trapshooting_hit]";
        // The order is fixed by the texts, whose conversions take these values from left to right.
        const int32_t values[] = {m_score, m_maxScore, m_volleys, m_volleysPerRound};
        message.texts.push_back(FormatChecked(TrapLocalised(key), values));
        message.type = 4;
    }
    DebugPrintf("CTrapHouse: volley %d of %d %s, score %d of %d\n", m_volleys, m_volleysPerRound,
                hit ? "hit" : "missed", m_score, m_maxScore);
    if (CMessageManager* messages = CMessageManager::GetInstance())
    {
        messages->Add(message);
        messages->ShowNext();
    }
}

void CTrapHouse::ResetRound()
{
    m_volleysPerRound = 25;
    m_pointsSecondShot = 2;
    // The maximum is a full round of best results: 25 * 3 = 75 for single clays and 25 * 5 = 125
    // for doubles.
    m_pointsFirstShot = m_double ? 5 : 3;
    m_maxScore = m_double ? 125 : 75;
    m_volleys = 0;
    m_score = 0;
}
