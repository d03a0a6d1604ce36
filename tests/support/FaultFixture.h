#pragma once

// Helpers for tests that put the program in the situations users meet: no
// permission to write, a memory limit. Each runs inside a death-test child
// (EXPECT_EXIT), so the restriction ends with the child.

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace ombrive {

#if defined(__SANITIZE_ADDRESS__)
#define OMBRIVE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRIVE_UNDER_ASAN 1
#endif
#endif

// AddressSanitizer reserves terabytes of address space for itself, so an
// address-space limit cannot be tried under it.
inline bool addressLimitsWork() {
#ifdef OMBRIVE_UNDER_ASAN
    return false;
#else
    return true;
#endif
}

// Ends the child: status 0 when check returns an empty text, else the text on
// stderr and status 3. Expect it with EXPECT_EXIT(..., ExitedWithCode(0), "").
[[noreturn]] inline void finishChild(const std::function<std::string()>& check) {
    const std::string failure = check();
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stderr);
    std::_Exit(failure.empty() ? 0 : 3);
}

// Runs check as a user without root's right to ignore file permissions:
// root becomes "nobody" first; any other user already is one.
[[noreturn]] inline void runUnprivileged(const std::function<std::string()>& check) {
    if (geteuid() == 0) {
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobody) != 0) {
            std::perror("cannot become nobody");
            std::_Exit(4);
        }
    }
    finishChild(check);
}

// The process's present virtual size in bytes, from /proc.
inline unsigned long long virtualSize() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            unsigned long long kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Runs check with at most extraBytes of address space beyond what the
// process already uses.
[[noreturn]] inline void runWithAddressLimit(unsigned long long extraBytes,
                                             const std::function<std::string()>& check) {
    const rlim_t limit = static_cast<rlim_t>(virtualSize() + extraBytes);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) {
        std::perror("setrlimit");
        std::_Exit(4);
    }
    finishChild(check);
}

} // namespace ombrive
