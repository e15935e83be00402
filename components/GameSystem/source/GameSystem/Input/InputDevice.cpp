/*
 * Common ground of the devices: it builds input codes, lists which bindings drive which state
 * records, and reads the hardware through an optional platform handle. For kinds other than
 * keyboard and head tracker, EnumerateObjects has to run after SetHandle and before codes are
 * made, because MakeInputCode searches the enumerated objects. Without a handle, reading fails and
 * enumeration yields empty lists.
 */
#include "GameSystem/Input/InputDevice.h"

#include <algorithm>

namespace Input
{
using NPlatform::EInputResult;

namespace
{
// The numbers must match those EnumerateObjects stores in SDeviceObject::group. Analog buttons
// count as buttons, group 0.
uint32_t GroupOfClass(uint32_t elementClass)
{
    if (elementClass == E_CLASS_AXIS_NEGATIVE || elementClass == E_CLASS_AXIS_POSITIVE)
        return 1;
    if (elementClass >= E_CLASS_POV_UP && elementClass <= E_CLASS_POV_RIGHT)
        return 2;
    return 0;
}
} // namespace

CInputDevice::CInputDevice(uint32_t kind, uint32_t index, const std::string& name)
    : m_kind(kind), m_index(index), m_name(name)
{
}

CInputDevice::~CInputDevice()
{
    // Gives the device back before the member's destruction frees the handle.
    if (m_handle)
        m_handle->Unacquire();
}

SInputRecord CInputDevice::MakeRecord(uint32_t elementClass, uint32_t element) const
{
    SInputRecord record;
    // The qualifier is needed because the member of the same name hides the free function. The
    // index keeps only four bits, so 16 would read back as 0.
    record.code = Input::MakeInputCode(m_index, elementClass, m_kind, element);
    return record;
}

void CInputDevice::MakeInputCode(SInputRecord& record, uint32_t elementClass, uint32_t element) const
{
    if (m_kind == E_DEVICE_KEYBOARD || m_kind == E_DEVICE_HEADTRACKER)
    {
        record = MakeRecord(elementClass, element);
        return;
    }
    const uint32_t group = GroupOfClass(elementClass);
    uint32_t seen = 0;
    for (const SDeviceObject& object : m_objects)
    {
        if (object.group != group)
            continue;
        // Counts matching objects only: with an axis at offset 0, a button at 48 and an axis at 4,
        // axis number 1 gives element 4.
        if (seen++ == element)
        {
            record = MakeRecord(elementClass, object.element);
            return;
        }
    }
    // Too high a number still yields a valid record, but HasElement is false for it.
    record = MakeRecord(elementClass, kNoElement);
}

std::wstring CInputDevice::GetInputName(uint32_t code) const
{
    std::wstring name;
    if (m_handle && m_handle->GetKeyName(code & 0xFFF, name) == EInputResult::Ok)
        return name;
    return std::wstring();
}

SInputRecord CInputDevice::GetActiveInput() const { return MakeRecord(E_CLASS_BUTTON, kNoElement); }

void CInputDevice::Acquire(const void* window)
{
    if (!m_handle)
        return;
    m_handle->SetCooperativeLevel(window,
                                  NPlatform::kCooperativeNonExclusive | NPlatform::kCooperativeBackground);
    m_handle->Acquire();
}

void CInputDevice::SetHandle(std::unique_ptr<NPlatform::CInputDeviceHandle> handle,
                             const NPlatform::SInputGuid& instance)
{
    // The object and effect lists still describe the former handle until EnumerateObjects runs
    // again.
    m_handle = std::move(handle);
    m_instance = instance;
}

// Neither pointer is owned; both must stay valid until DetachBinding, which finds the entry by the
// binding's address. A null in either is ignored.
void CInputDevice::AttachBinding(const SInputRecord* binding, SActionState* state)
{
    if (binding && state)
        m_bindings.push_back({binding, state});
}

void CInputDevice::DetachBinding(const SInputRecord* binding)
{
    const auto found =
        std::find_if(m_bindings.begin(), m_bindings.end(),
                     [binding](const SDeviceBinding& entry) { return entry.binding == binding; });
    if (found != m_bindings.end())
        m_bindings.erase(found);
}

void CInputDevice::EnumerateObjects(uint32_t flags)
{
    // Cleared before the handle test, so that no stale objects remain when there is none.
    m_objects.clear();
    m_effects.clear();
    if (!m_handle)
        return;
    for (const NPlatform::SInputObject& object : m_handle->EnumObjects(flags))
    {
        const uint32_t group = object.group == NPlatform::EInputObjectGroup::Axis          ? 1
                               : object.group == NPlatform::EInputObjectGroup::PointOfView ? 2
                                                                                           : 0;
        m_objects.push_back({object.offset, group, object.instance, object.typeBits, object.name});
    }
    m_effects = m_handle->EnumEffects();
}

void CInputDevice::MarkLostAndAcquire()
{
    // Stays set even if the Acquire below succeeds; ReadState clears it on the next good read.
    m_lost = true;
    if (m_handle)
        m_handle->Acquire();
}

bool CInputDevice::ReadState(void* state, size_t size)
{
    if (!m_handle)
        return false;
    EInputResult result = m_handle->GetDeviceState(state, size);
    if (result == EInputResult::InputLost)
    {
        // Lost input gets one retry within the same call. NotAcquired gets none: the device is
        // taken again below and this read still fails.
        m_handle->Unacquire();
        m_handle->Acquire();
        result = m_handle->GetDeviceState(state, size);
    }
    if (result == EInputResult::Ok)
    {
        m_lost = false;
        return true;
    }
    // Other errors return false without marking the device lost or acquiring it.
    if (result == EInputResult::NotAcquired || result == EInputResult::InputLost)
        MarkLostAndAcquire();
    return false;
}
} // namespace Input
