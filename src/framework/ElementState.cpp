/*
 * Ties each course element to its own progress record: the constructor registers the record with
 * its element, of() recovers it by downcast, and attachElementStates builds one for every element.
 */
#include "framework/ElementState.h"

namespace edufrmwk {

ElementState::ElementState(LmsElement* element) : mp_element(element)
{
    if (mp_element)
        mp_element->setState(this);
}

ElementState* ElementState::of(const LmsElement* element)
{
    return element ? dynamic_cast<ElementState*>(element->getState()) : nullptr;
}

std::vector<std::unique_ptr<ElementState>> attachElementStates(LmsElement* root)
{
    std::vector<std::unique_ptr<ElementState>> records;
    for (LmsElement* element : elementsInOrder(root))
        records.push_back(std::make_unique<ElementState>(element));
    return records;
}

} // namespace edufrmwk
