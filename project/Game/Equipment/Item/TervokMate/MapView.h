#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"
#include "Game/Equipment/Item/TervokMate/TervokMateView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CTervokMate;
struct SClue;

// Something placed in the world and shown on a view of the device.
class CViewEntity
{
public:
    CViewEntity(SGpsDisplay& display, uint16_t level) : m_display(&display), m_level(level) {}
    virtual ~CViewEntity() = default;
    virtual void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) = 0;
    void AppendQuads();

    CVector3f position;
    std::vector<IDisplayElement*> quads;
    const SClue* clue = nullptr;

protected:
    SGpsDisplay* m_display;
    uint16_t m_level;
};

// A place on the map: a reserve icon, a position marker or a target marker.
class CMapIcon final : public CViewEntity
{
public:
    static constexpr int32_t kPositionMarkerType = 7;
    static constexpr int32_t kTargetMarkerType = 8;

    CMapIcon(SGpsDisplay& display, const char* texture, bool invertTextureY, const CVector3f& worldPosition,
             const CVector3f& direction, float width, float height, float offsetX, float offsetY,
             int32_t type);
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    // A new number from the counter every icon shares.
    void Renumber();

    bool active = true;
    bool edge = false;
    CImageQuad quad;
    CVector3f direction{0.0f, 0.0f, 1.0f};
    int32_t id = 0;
    int32_t type = 0;
};

// A number drawn from digit quads, left to right from its position.
class CNumberDisplay
{
public:
    CNumberDisplay(SGpsDisplay& display, uint16_t copiesPerDigit, bool inverted, uint16_t layer);
    void SetDigitSize(float width, float height);
    void Draw();

    CVector2f position{0.5f, 0.5f};
    // Just after the last digit drawn.
    CVector2f cursor{0.0f, 0.0f};
    int32_t value = 0;
    uint16_t minimumDigits = 0;

private:
    SGpsDisplay* m_display;
    uint16_t m_copies;
    std::array<std::vector<CImageQuad>, 10> m_digits;
    std::array<uint16_t, 10> m_used{};
};

// The indicators the map shows for the clue being followed: sizes in screen
// units (metres / 512), tinted at creation, all on layer 3.
class CClueIndicator : public CViewEntity
{
public:
    static constexpr float kMetresPerScreen = 512.0f;

    CClueIndicator(SGpsDisplay& display, const CTervokMate& device, const float tint[4]);

protected:
    void SetUpIndicatorQuad(CImageQuad& quad, const char* texture, float width, float height, bool visible);
    // The animal type of the source clue among the manager's; -1 without one.
    int32_t SourceSpecies() const;
    // Metres per second: fleeing when the clue's creator flag is set.
    float SourceSpeed() const;

    const CTervokMate* m_device;
    float m_tint[4];
};

class CDirectionalClue final : public CClueIndicator
{
public:
    CDirectionalClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4]);
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    void SetClue(const SClue* source);

    CImageQuad arrow;
};

class CRangeClue final : public CClueIndicator
{
public:
    CRangeClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4]);
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    void SetClue(const SClue* source, float maxRadiusMetres);

    CImageQuad ring;
    CImageQuad dashedRing;
    float radius = 0.0f;
    float maxRadius = 0.0f;
    float growth = 0.0f;
};

class CDirectionRangeClue final : public CClueIndicator
{
public:
    CDirectionRangeClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4]);
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    void SetClue(const SClue* source, float maxRadiusMetres);

    CImageQuad arrow;
    CImageQuad arc;
    CImageQuad dashedArc;
    float radius = 0.0f;
    float maxRadius = 0.0f;
    float growth = 0.0f;
};

// The pulsing ring where an animal was heard; it fades out over 10 s after
// each trigger.
class CAudioClue final : public CClueIndicator
{
public:
    CAudioClue(SGpsDisplay& display, const CTervokMate& device, const float tint[4]);
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    void Trigger();

    CImageQuad icon;
    CImageQuad ring;
    float fade = 0.0f;
    // 0..1.
    float phase = 0.0f;
    // Set when a heard sound expires: the next trigger picks a new spot.
    bool relocate = true;
};

// View 0 of the device: the moving map around the player.
class CMapView final : public CView
{
public:
    static constexpr int32_t kCrossCount = 20;
    static constexpr int32_t kTargetMarkerCount = 16;
    static constexpr int32_t kMaxMarkers = 64;
    static constexpr float kEdgeAlpha = 0.7f;

    struct SCross
    {
        CImageQuad quad;
        const SClue* clue = nullptr;
        int32_t serial = -1;
    };

    CMapView(SGpsDisplay& display, CTervokMate& device, const CPropertyContainer& settings, int32_t reserve,
             const float displayValues[4]);
    ~CMapView() override;

    void Reset() override;
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;

    void ReadReserveIcons(int32_t reserve, const CPropertyContainer& settings);
    // Index of the marker placed, the oldest reused when all are active; -1
    // for an empty list.
    int32_t AddMarker(std::vector<CMapIcon*>& list, const CVector3f& where);
    void AddCross(const SClue& clue);
    void ShowClue(const SClue& clue, bool complete);
    int32_t CountActiveIcons() const;
    // False when fewer icons are active.
    bool GetActiveIcon(int32_t n, int32_t& type, CVector3f& where) const;
    void SetTileTransforms(const CMatrix4f& transform);
    void UpdateTileTextures();
    void UpdateTileGeometry();

    void SetRangeClueMaxRadius(float radius) { m_rangeClueMaxRadius = radius; }
    std::vector<CMapIcon*>& GetPositionMarkers() { return m_positionMarkers; }
    std::vector<CMapIcon*>& GetTargetMarkers() { return m_targetMarkers; }
    const std::vector<std::unique_ptr<CMapIcon>>& GetIcons() const { return m_icons; }
    bool GetNearestIcon(int32_t type, CVector3f& where, CVector3f& direction) const;
    const SCross& GetCross(int32_t i) const { return m_crosses[size_t(i)]; }
    CNumberDisplay& GetDistanceNumber() { return m_distance; }
    CNumberDisplay& GetHours() { return m_hours; }
    CNumberDisplay& GetMinutes() { return m_minutes; }
    const SDisplayPoolEntry& GetTile(int32_t i) const { return *m_tiles[size_t(i)]; }
    CViewEntity* GetActiveIndicator() const { return m_activeIndicator; }
    // No trail indicator shows.
    void ClearTrailIndicator() { m_activeIndicator = nullptr; }
    CAudioClue& GetAudioClue() { return m_audio; }
    CRangeClue& GetRangeClue() { return m_range; }
    CDirectionalClue& GetDirectionalClue() { return m_directional; }
    CDirectionRangeClue& GetDirectionRangeClue() { return m_directionRange; }

private:
    void ReadIconList(const CPropertyContainer& list);
    void CreatePositionMarkers(int32_t count);
    void CreateTargetMarkers();
    void UpdateNearest(int32_t type, CVector3f& where, CVector3f& direction, const CVector3f& cameraPosition);
    void UpdateClueIndicator(float dt);
    void UpdateCrosses();

    std::array<std::unique_ptr<SDisplayPoolEntry>, 4> m_tiles;
    std::vector<std::unique_ptr<CMapIcon>> m_icons;
    std::unique_ptr<CPropertyContainer> m_settings;
    CImageQuad m_foreground;
    CImageQuad m_clueInView;
    float m_rangeClueMaxRadius = 100.0f;
    bool m_alertArmed = true;
    std::vector<CMapIcon*> m_positionMarkers;
    std::vector<CMapIcon*> m_targetMarkers;
    CRangeClue m_range;
    CDirectionalClue m_directional;
    CDirectionRangeClue m_directionRange;
    CAudioClue m_audio;
    CViewEntity* m_activeIndicator = nullptr;
    CImageQuad m_playerArrow;
    CNumberDisplay m_distance;
    CImageQuad m_distanceLabel;
    CNumberDisplay m_hours;
    CNumberDisplay m_minutes;
    CImageQuad m_colon;
    CVector3f m_nearest0Position, m_nearest0Direction;
    CVector3f m_nearest1Position, m_nearest1Direction;
    bool m_hasNearest[2] = {false, false};
    std::array<SCross, kCrossCount> m_crosses;
    int32_t m_nextCross = 0;
};
