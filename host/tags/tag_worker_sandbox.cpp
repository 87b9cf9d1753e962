#include "host/tags/tag_worker_sandbox.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sched.h>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <seccomp.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVINA_SANITIZED_BUILD 1
#else
#define ORVINA_SANITIZED_BUILD 0
#endif

namespace orvina::tagworker {

namespace {

// Room for the parser's read budget, a cover at the import's limit in a few
// copies, and the program itself.
constexpr rlim_t addressSpaceBytes = 1024ull << 20;

Result<void> setLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit{soft, hard};
    if (::setrlimit(resource, &limit) != 0) return systemError(errno);
    return success();
}

struct Rule {
    int call;
    unsigned count;
    scmp_arg_cmp comparisons[2];
};

Result<void> addRules(scmp_filter_ctx filter, std::uint32_t action, const Rule* rules, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Rule& rule = rules[i];
        int added = rule.count == 0 ? seccomp_rule_add(filter, action, rule.call, 0)
                                    : seccomp_rule_add_array(filter, action, rule.call, rule.count, rule.comparisons);
        if (added != 0) return makeError("seccomp_rule_add failed");
    }
    return success();
}

// What GStreamer's reading needs beside: its streaming threads (started
// with clone and CLONE_THREAD, never a new process; clone3, whose flags a
// filter cannot see, says it does not exist, and the C library falls back to
// clone), naming them, waiting on and waking them through the pipes it made
// before the filter (write to any descriptor held: no file can be opened,
// and the file-size limit is 0). Opening a file fails instead of ending the
// process (GLib may look for a random seed or a time zone), and so does
// changing a thread's scheduling.
Result<void> addGStreamerRules(scmp_filter_ctx filter) {
    const Rule allowed[] = {
        {SCMP_SYS(clone), 1, {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)}},
        {SCMP_SYS(set_robust_list), 0, {}},
        {SCMP_SYS(rseq), 0, {}},
        {SCMP_SYS(prctl), 1, {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)}},
        {SCMP_SYS(write), 0, {}},
        {SCMP_SYS(ppoll), 0, {}},
        {SCMP_SYS(poll), 0, {}},
        {SCMP_SYS(sched_yield), 0, {}},
        {SCMP_SYS(sched_getaffinity), 0, {}},
        {SCMP_SYS(nanosleep), 0, {}},
        {SCMP_SYS(clock_nanosleep), 0, {}},
        {SCMP_SYS(rt_sigaction), 0, {}},
        {SCMP_SYS(sigaltstack), 0, {}},
        {SCMP_SYS(getppid), 0, {}},  // GLib seeds a random number from it when it cannot read one
    };
    if (auto added = addRules(filter, SCMP_ACT_ALLOW, allowed, std::size(allowed)); !added.ok()) return added;
    const Rule absent[] = {{SCMP_SYS(clone3), 0, {}}};
    if (auto added = addRules(filter, SCMP_ACT_ERRNO(ENOSYS), absent, std::size(absent)); !added.ok()) return added;
    const Rule refused[] = {
        {SCMP_SYS(openat), 0, {}},
        {SCMP_SYS(open), 0, {}},
        {SCMP_SYS(sched_setattr), 0, {}},
        {SCMP_SYS(sched_getattr), 0, {}},
        {SCMP_SYS(sched_setscheduler), 0, {}},
    };
    return addRules(filter, SCMP_ACT_ERRNO(EPERM), refused, std::size(refused));
}

// Only what the helper needs once it serves: receive a request and its
// descriptor, read the file through that descriptor, manage memory, answer,
// move its own CPU limit and end. Anything else ends the process.
Result<void> installCallFilter(int keptSocket, Filter kind) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) return makeError("seccomp_init failed");
    const auto socketArgument = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(keptSocket));
    const auto noExec2 = SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
    const Rule rules[] = {
        {SCMP_SYS(recvmsg), 1, {socketArgument}},
        {SCMP_SYS(recvfrom), 1, {socketArgument}},
        {SCMP_SYS(sendto), 1, {socketArgument}},
        {SCMP_SYS(sendmsg), 1, {socketArgument}},
        {SCMP_SYS(write), 1, {SCMP_A0(SCMP_CMP_EQ, 2)}},  // a last word on standard error
        {SCMP_SYS(pread64), 0, {}},
        {SCMP_SYS(read), 0, {}},
        {SCMP_SYS(lseek), 0, {}},
        {SCMP_SYS(fstat), 0, {}},
        {SCMP_SYS(newfstatat), 0, {}},
        {SCMP_SYS(statx), 0, {}},
        {SCMP_SYS(close), 0, {}},
        {SCMP_SYS(mmap), 1, {noExec2}},
        {SCMP_SYS(mprotect), 1, {noExec2}},
        {SCMP_SYS(munmap), 0, {}},
        {SCMP_SYS(mremap), 0, {}},
        {SCMP_SYS(madvise), 0, {}},
        {SCMP_SYS(brk), 0, {}},
        {SCMP_SYS(futex), 0, {}},
        {SCMP_SYS(getrusage), 0, {}},
        {SCMP_SYS(prlimit64), 2, {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A1(SCMP_CMP_EQ, RLIMIT_CPU)}},
        {SCMP_SYS(setrlimit), 1, {SCMP_A0(SCMP_CMP_EQ, RLIMIT_CPU)}},
        {SCMP_SYS(clock_gettime), 0, {}},
        {SCMP_SYS(getrandom), 0, {}},
        {SCMP_SYS(rt_sigreturn), 0, {}},
        {SCMP_SYS(rt_sigprocmask), 0, {}},
        // abort() signals itself.
        {SCMP_SYS(getpid), 0, {}},
        {SCMP_SYS(gettid), 0, {}},
        {SCMP_SYS(tgkill), 0, {}},
        {SCMP_SYS(exit), 0, {}},
        {SCMP_SYS(exit_group), 0, {}},
    };
    auto added = addRules(filter, SCMP_ACT_ALLOW, rules, std::size(rules));
    if (added.ok() && kind == Filter::gstreamer) added = addGStreamerRules(filter);
    if (!added.ok()) {
        seccomp_release(filter);
        return added;
    }
    int loaded = seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) return makeError("seccomp_load failed");
    return success();
}

}  // namespace

void closeUnwantedDescriptors(int keptSocket) {
    auto firstUnwanted = static_cast<unsigned>(keptSocket + 1);
    if (::syscall(SYS_close_range, firstUnwanted, ~0u, 0u) != 0) {
        for (int fd = keptSocket + 1; fd < 1024; ++fd) ::close(fd);
    }
}

Result<void> confine(int keptSocket, Filter filter) {
    // Descriptors the import did not mean to pass (opened without
    // close-on-exec by some library) go first; in the GStreamer mode they
    // went before GStreamer opened its own.
    if (filter == Filter::taglib) closeUnwantedDescriptors(keptSocket);
    // A write past the file-size limit fails instead of ending the helper.
    ::signal(SIGXFSZ, SIG_IGN);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return systemError(errno);
    // No parent-death signal: it follows the thread that started the helper,
    // not the process. The helper ends when its socket closes, which happens
    // when the process that started it ends, and a file in hand is cut off
    // by the CPU limit. It leaves no core file that would hold a listener's tags.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (auto set = setLimit(RLIMIT_CORE, 0, 0); !set.ok()) return set;
    if (auto set = setLimit(RLIMIT_FSIZE, 0, 0); !set.ok()) return set;
    if (auto set = setLimit(RLIMIT_NOFILE, 16, 16); !set.ok()) return set;
    limitCpuForOneFile();
    if (!ORVINA_SANITIZED_BUILD) {
        if (auto set = setLimit(RLIMIT_AS, addressSpaceBytes, addressSpaceBytes); !set.ok()) return set;
        // A kernel built without seccomp says so here; the other limits still hold there.
        bool seccompAvailable = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0 || errno != EINVAL;
        if (seccompAvailable) {
            if (auto filtered = installCallFilter(keptSocket, filter); !filtered.ok()) return filtered;
        }
    }
    return success();
}

void limitCpuForOneFile() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    // The hard limit stays as it is so that the next file can move the soft
    // one on; the import's own deadline stands behind it.
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? used + cpuSecondsPerFile
                                                     : std::min(used + cpuSecondsPerFile, limit.rlim_max);
    ::setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace orvina::tagworker
