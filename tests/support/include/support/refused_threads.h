#pragma once
// While one of these lives, the system refuses every new thread of the process:
// the default stack is made larger than any address space can hold. For tests of
// what happens when a worker cannot be created.
#include <pthread.h>

#include <cstddef>

namespace tonolad::testing {

class RefusedThreads {
public:
    RefusedThreads()
    {
        saved_ = pthread_getattr_default_np(&previous_) == 0;
        pthread_attr_init(&huge_);
        applied_ = saved_ && pthread_attr_setstacksize(&huge_, size_t{1} << 46) == 0 &&
                   pthread_setattr_default_np(&huge_) == 0;
    }
    ~RefusedThreads()
    {
        if (applied_)
            pthread_setattr_default_np(&previous_);
        pthread_attr_destroy(&huge_);
        if (saved_)
            pthread_attr_destroy(&previous_);
    }
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;

    // Whether the refusal is in force; a test asserts it before relying on it.
    bool Applied() const { return applied_; }

private:
    pthread_attr_t previous_{};
    pthread_attr_t huge_{};
    bool saved_ = false;
    bool applied_ = false;
};

} // namespace tonolad::testing
