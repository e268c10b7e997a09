// The course-tree forms of answer and mark writing: they reduce a question or an element to
// its clean path (and own tags) and hand on to the plain forms.
#include "framework/FrameworkManager.h"

#include "debug/Debugging.h"
#include "lms/LmsElement.h"
#include "lms/LmsQuestion.h"

TW_LOG_CHANNEL("fmwk");

namespace edufrmwk {

int FrameworkManager::saveAnswer(UserSession* session, const LmsQuestion* lmsQuestion, double outcome)
{
    TW_ASSERT(lmsQuestion);
    if (!lmsQuestion)
        return RC_FAILED;
    return saveAnswer(session, getCleanPath(lmsQuestion->owner()), lmsQuestion->tags(false), outcome);
}

int FrameworkManager::saveMark(UserSession* session, const LmsElement* element, double mark, int ratingDelta,
                               bool aborted)
{
    TW_ASSERT(element);
    if (!element)
        return RC_FAILED;
    return saveMark(session, getCleanPath(element), mark, ratingDelta, aborted);
}

} // namespace edufrmwk
