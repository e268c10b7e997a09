#include "framework/UserSession.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("fmwk");

namespace edufrmwk {

UserSession::UserSession(std::unique_ptr<UserInfo> userInfo)
{
    TW_ASSERT(userInfo);
    // A session always describes some user, even when the check above was answered with Ignore.
    mp_userInfo = userInfo ? std::move(userInfo) : std::make_unique<UserInfo>();
}

} // namespace edufrmwk
