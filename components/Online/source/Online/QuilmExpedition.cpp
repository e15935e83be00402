/*
 * Keeps a copy of the expedition section and splits its tutorial list into elements read by index.
 */
#include "Online/QuilmExpedition.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

void CQuilmExpedition::Fill(const Json::Value& section)
{
    m_value = section;
    const Json::Value& tutorial = NQuilm::Member(m_value, NQuilm::kTutorialData);
    const int32_t count = NQuilm::ElementCount(tutorial);
    // Elements are added behind those already held, so Clear has to come between two fills.
    for (int32_t i = 0; i < count; ++i)
        m_tutorialData.push_back(NQuilm::Element(tutorial, i));
}

void CQuilmExpedition::Clear()
{
    m_value = Json::Value();
    m_tutorialData.clear();
}

const Json::Value* CQuilmExpedition::TutorialData(int32_t i) const
{
    if (i < 0 || i >= GetTutorialDataCount())
        return nullptr;
    return &m_tutorialData[static_cast<size_t>(i)];
}
