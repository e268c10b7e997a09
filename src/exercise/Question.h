// The operations every question engine offers its page.
#pragma once

class Question {
public:
    virtual ~Question() = default;
    // 0 when the question started; a non-zero code when it cannot.
    virtual int start(bool retry) = 0;
    virtual int abort() = 0;
    virtual void reset() = 0;
};
