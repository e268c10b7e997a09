// The one logged-in learner: created by a successful login, kept until the process ends.
#pragma once

#include "framework/Database.h"

#include <memory>

namespace edufrmwk {

class UserSession {
public:
    // Takes the user record; a null record is a broken invariant.
    explicit UserSession(std::unique_ptr<UserInfo> userInfo);
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    UserInfo* getUserInfo() const { return mp_userInfo.get(); }

private:
    std::unique_ptr<UserInfo> mp_userInfo;
};

} // namespace edufrmwk
