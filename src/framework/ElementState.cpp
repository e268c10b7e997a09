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
    std::vector<LmsElement*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        LmsElement* element = stack.back();
        stack.pop_back();
        records.push_back(std::make_unique<ElementState>(element));
        if (element->getElementType() == LmsElement::ElementTypeModule) {
            const auto& children = static_cast<LmsModuleElement*>(element)->getElementList();
            for (int i = children.size() - 1; i >= 0; --i)
                stack.push_back(children.at(i));
        }
    }
    return records;
}

} // namespace edufrmwk
