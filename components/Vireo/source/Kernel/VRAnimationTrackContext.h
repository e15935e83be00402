#pragma once

#include "Kernel/VRAnimationTrack.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAnimationTrackContextData;
class CElement;
class CKernel;
struct CElementAttributeTrigger;
struct CElementCreationTriggers;
struct CHandleEventTriggers;

// Plays keyframe tracks started by "animate" events and moves nodes that
// carry a velocity. Each presentation added while the context lives gets a
// CAnimationTrackContextData with its started tracks and moving elements;
// every handler works on the data of the presentation in focus.
class CAnimationTrackContext
{
public:
    struct STrackData
    {
        int32_t m_Component; // position of the track in the event's track array
        int32_t m_Attribute; // the target class's index, else the property's name id
        ELEMENTREF m_Track;
    };
    using TTrackTable = TMultiMap<ELEMENTREF, STrackData>;
    using TAttributeSet = TSet<uint32_t>;
    using TVelocityTable = TMap<ELEMENTREF, TAttributeSet>;

    explicit CAnimationTrackContext(CKernel* kernel);
    ~CAnimationTrackContext();
    CAnimationTrackContext(const CAnimationTrackContext&) = delete;
    CAnimationTrackContext& operator=(const CAnimationTrackContext&) = delete;

    static void OnKernelNotify(int32_t kind, void* presentation, void* context);
    void AddContextData(CPresentation* presentation);
    void RemoveListeners(CPresentation* presentation);
    void OnFocusPushed(CPresentation* presentation);
    void OnFocusPopped(CPresentation* presentation);

    // Event listeners; each answers "handled".
    static bool OnUpdate(const ELEMENTREF* event, void* context, intptr_t listenerData);
    static bool OnAnimate(const ELEMENTREF* event, void* context, intptr_t listenerData);
    static bool OnSlideChange(const ELEMENTREF* event, void* context, intptr_t listenerData);

    void AddTracks(const TString& property, const CElement* event, const ELEMENTREF* target);
    // Drops the entries of the element's descendants, down to and including
    // nested time contexts but not below them.
    void StopTracks(const ELEMENTREF* element);
    // Writes one track value into the target's attribute; never past the end
    // of an array, and vectors, colours and arrays only when they change.
    static void ApplyTrackValue(CElement* target, int32_t attribute, int32_t component, float value);
    static void OnVelocityChanged(CElement* element, const uint32_t* attributeIndex, void* context);

    CPresentation* GetCurrentPresentation() const { return m_CurrentPresentation; }
    CAnimationTrackContextData* GetCurrentData() const { return m_CurrentData; }

private:
    friend class CAnimationTrackContextData;

    void Update();
    static void OnElementDeleted(CElement* element, void* context);
    void Forget(const CElement* element);
    void Attach(CAnimationTrackContextData* data);
    void Detach(CAnimationTrackContextData* data);

    CKernel* m_Kernel;
    CHandleEventTriggers* m_UpdateListener = nullptr;
    CHandleEventTriggers* m_AnimateListener = nullptr;
    CHandleEventTriggers* m_SlideChangeListener = nullptr;
    CElementAttributeTrigger* m_VelocityListener = nullptr;
    CPresentation* m_CurrentPresentation = nullptr;
    CAnimationTrackContextData* m_CurrentData = nullptr;
    // Deleted targets and tracks leave the tables of every live data object.
    CElementCreationTriggers* m_DeletionTrigger = nullptr;
    TSet<CAnimationTrackContextData*> m_LiveData;
};

// A presentation's started tracks (by target, in the order they were
// added) and its moving elements (by element, with the velocity attributes
// that are non-zero).
class CAnimationTrackContextData final : public CPresentation::IData
{
public:
    static constexpr SAttributeMapId kKey{"AnimationTrackContext"};

    explicit CAnimationTrackContextData(CAnimationTrackContext* context);
    ~CAnimationTrackContextData() override;
    CAnimationTrackContextData(const CAnimationTrackContextData&) = delete;
    CAnimationTrackContextData& operator=(const CAnimationTrackContextData&) = delete;

    uint32_t GetKey() const override { return kKey; }

    CAnimationTrackContext::TTrackTable m_Tracks;
    CAnimationTrackContext::TVelocityTable m_Velocities;
    int32_t m_LastUpdateTime = 0;

private:
    friend class CAnimationTrackContext;

    // Removes the entries the predicate names; while the table is being
    // walked they are only marked and go when the walk ends.
    template <class TPredicate> void DropTracks(TPredicate drop);
    void DropTarget(ELEMENTREF target);
    void PurgeDroppedTracks();

    CAnimationTrackContext* m_Context; // null once the context is gone
    int32_t m_Walking = 0;
    bool m_HasDropped = false;
};
} // namespace Vireo
