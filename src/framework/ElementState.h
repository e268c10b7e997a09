// The per-element progress record: every course element carries one, and the navigation model
// keeps the learner's state of that element in it.
#pragma once

#include "lms/LmsElement.h"

#include <memory>
#include <vector>

namespace edufrmwk {

class ElementState : public LmsElement::State {
public:
    // Attaches itself to `element` (the element then reaches its record through getState()).
    // The state starts as StateInvalid until the learner's progress is loaded.
    explicit ElementState(LmsElement* element);
    ~ElementState() override = default;
    ElementState(const ElementState&) = delete;
    ElementState& operator=(const ElementState&) = delete;

    ElementStateValue getState() const { return m_state; }
    void setState(ElementStateValue state) { m_state = state; }
    LmsElement* getElement() const { return mp_element; }

    // The record attached to `element`; null when it has none.
    static ElementState* of(const LmsElement* element);

private:
    ElementStateValue m_state = StateInvalid;
    LmsElement* mp_element = nullptr;
};

// Attaches a fresh record (StateInvalid) to `root` and every element below it, depth first.
// The elements do not own their records: keep the returned list alive at least as long as the
// tree.
std::vector<std::unique_ptr<ElementState>> attachElementStates(LmsElement* root);

} // namespace edufrmwk
