#pragma once
// A file-size limit (RLIMIT_FSIZE) for the life of the object, standing in for a full
// disk: writes beyond it stop short or fail with EFBIG. SIGXFSZ is ignored meanwhile
// (as the program does), so the writes fail instead of ending the test.
#include <signal.h>
#include <sys/resource.h>

namespace tepora::testing {

class SizeLimit {
public:
    explicit SizeLimit(rlim_t bytes)
    {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previous_);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~SizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &previous_, nullptr);
    }
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    struct sigaction previous_{};
    rlimit saved_{};
    bool ok_ = false;
};

} // namespace tepora::testing
