#include <gtest/gtest.h>

#include "TimeStretcher.h"

#if JUCE_LINUX
 #include <atomic>
 #include <cerrno>
 #include <chrono>
 #include <cmath>
 #include <cstdio>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <linux/capability.h>
 #include <pthread.h>
 #include <sched.h>
 #include <signal.h>
 #include <spawn.h>
 #include <string>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <thread>
 #include <unistd.h>
 #include <vector>

extern char** environ;

namespace
{
// Set in the environment of the process that runs the check without real-time rights.
constexpr const char* withoutRightsVariable = "MQD_RESET_THREAD_WITHOUT_REALTIME_RIGHTS";

// Takes this process's right to real-time scheduling away: a zero RLIMIT_RTPRIO for the process,
// and no CAP_SYS_NICE for the calling thread (capabilities are per thread; threads it starts
// inherit them). Empty when done, else what failed.
std::string dropRealtimeRights()
{
    const rlimit none { 0, 0 };

    if (setrlimit (RLIMIT_RTPRIO, &none) != 0)
        return std::string ("setrlimit: ") + std::strerror (errno);

    __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};

    if (syscall (SYS_capget, &header, data) != 0)
        return std::string ("capget: ") + std::strerror (errno);

    const auto word = CAP_SYS_NICE / 32;
    const auto bit = 1u << (CAP_SYS_NICE % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;

    if (syscall (SYS_capset, &header, data) != 0)
        return std::string ("capset: ") + std::strerror (errno);

    return {};
}

// 0 when a new thread may switch itself to SCHED_RR 1, else the error it got.
int realtimeProbe()
{
    int error = 0;
    std::thread probe ([&error]
    {
        sched_param param {};
        param.sched_priority = 1;
        error = pthread_setschedparam (pthread_self(), SCHED_RR, &param);
    });
    probe.join();
    return error;
}

// Records the scheduling of the first thread other than the test's that resets a spare.
struct ResetThreadScheduling
{
    static void start()
    {
        testThread = juce::Thread::getCurrentThreadId();
        policy.store (-1);
        priority.store (-1);
        seen.store (false);
        seenEvent.reset();
        TimeStretcher::setSpareResetHookForTests (&hook);
    }

    static void hook()
    {
        if (juce::Thread::getCurrentThreadId() == testThread || seen.load())
            return;

        sched_param param {};
        int schedulingPolicy = -1;
        pthread_getschedparam (pthread_self(), &schedulingPolicy, &param);
        policy.store (schedulingPolicy);
        priority.store (param.sched_priority);
        seen.store (true);
        seenEvent.signal();
    }

    static inline juce::Thread::ThreadID testThread {};
    static inline std::atomic<int> policy { -1 }, priority { -1 };
    static inline std::atomic<bool> seen { false };
    static inline juce::WaitableEvent seenEvent { false };
};

// Hands a used library to the reset thread and records that thread's scheduling; false when no
// other thread took the library within the deadline.
bool observeResetThread()
{
    TimeStretcher stretcher (1592612839u);
    juce::AudioBuffer<float> in (2, 512), out (2, 4 * 512);

    for (int b = 0; b < 4; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                in.setSample (ch, i, 0.5f * (float) std::sin (0.0627 * (b * 512 + i)));

        stretcher.process (in, out);
    }

    ResetThreadScheduling::start();
    stretcher.reset();                  // hands the used library to the reset thread
    const bool reset = ResetThreadScheduling::seenEvent.wait (20000);
    TimeStretcher::setSpareResetHookForTests (nullptr);
    return reset;
}

// The check itself, in a process that has just lost its real-time rights (and whose reset thread
// does not exist yet: it starts with the first stretcher).
void checkResetThreadWithoutRights()
{
    const auto dropped = dropRealtimeRights();
    ASSERT_TRUE (dropped.empty()) << dropped;

    const int probeError = realtimeProbe();
    ASSERT_NE (probeError, 0) << "SCHED_RR is still granted: the rights were not taken away";
    std::fprintf (stderr, "SCHED_RR refused without the rights: %s\n", std::strerror (probeError));

    ASSERT_TRUE (observeResetThread()) << "no thread reset the library given up: there is no reset thread";
    EXPECT_EQ (ResetThreadScheduling::policy.load(), SCHED_OTHER);
    EXPECT_EQ (ResetThreadScheduling::priority.load(), 0);
    std::fprintf (stderr, "reset thread policy %d, priority %d\n",
                  ResetThreadScheduling::policy.load(), ResetThreadScheduling::priority.load());
}

// A file in the temporary folder, removed when this goes.
struct TemporaryPath
{
    TemporaryPath()
    {
        char pattern[] = "/tmp/mqd-reset-child-XXXXXX";
        const int fd = mkstemp (pattern);

        if (fd >= 0)
        {
            close (fd);
            path = pattern;
        }
    }

    ~TemporaryPath()
    {
        if (! path.empty())
            unlink (path.c_str());
    }

    std::string path;
};

struct ChildResult
{
    bool finished = false;
    int status = 0;
    std::string output;
};

// Runs this test binary again with only the named test, the variable set and GoogleTest's own
// variables removed (an inherited shard or output file would change what it runs or writes).
// Kills it if it has not ended by the deadline.
ChildResult runSelf (const std::string& testName, int timeoutMilliseconds)
{
    ChildResult result;
    TemporaryPath outputFile;

    if (outputFile.path.empty())
    {
        result.output = "no temporary file";
        return result;
    }

    std::vector<std::string> environment;

    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "GTEST_", 6) != 0 && std::strncmp (*e, withoutRightsVariable, std::strlen (withoutRightsVariable)) != 0)
            environment.emplace_back (*e);

    environment.push_back (std::string (withoutRightsVariable) + "=1");

    std::string executable = "/proc/self/exe", filter = "--gtest_filter=" + testName;
    std::vector<char*> argv { executable.data(), filter.data(), nullptr };
    std::vector<char*> envp;

    for (auto& e : environment)
        envp.push_back (e.data());

    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t pid = -1;
    const int spawnError = posix_spawn (&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (spawnError != 0)
    {
        result.output = std::string ("posix_spawn: ") + std::strerror (spawnError);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

    for (;;)
    {
        const auto waited = waitpid (pid, &result.status, WNOHANG);

        if (waited == pid)
        {
            result.finished = true;
            break;
        }

        if (waited < 0 && errno != EINTR)
            break;

        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &result.status, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    result.output += juce::File (outputFile.path).loadFileAsString().toStdString();
    return result;
}
} // namespace
#endif

// Where the system refuses real-time scheduling (no CAP_SYS_NICE and a zero RLIMIT_RTPRIO: an
// ordinary user on most systems), the reset thread still runs, as an ordinary thread: without it
// no reset ever completes and the stretcher hands out silence. Checked in a fresh process of this
// binary that takes the rights away before its first stretcher starts the reset thread.
TEST (BackgroundResetter, TheResetThreadRunsAsAnOrdinaryThreadWithoutRealtimeRights)
{
   #if JUCE_LINUX
    if (std::getenv (withoutRightsVariable) != nullptr)
    {
        checkResetThreadWithoutRights();
        return;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string (info->test_suite_name()) + "." + info->name();
    const auto child = runSelf (name, 120000);

    ASSERT_TRUE (child.finished) << "the process without the rights did not end in time\n" << child.output;
    const bool passed = WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0
                         && child.output.find ("[       OK ] " + name) != std::string::npos;
    EXPECT_TRUE (passed) << "status " << child.status << "\n" << child.output;
   #else
    GTEST_SKIP() << "the right to real-time scheduling is a Linux matter here";
   #endif
}

// Where the system grants real-time scheduling, the reset thread runs at its lowest priority
// (SCHED_RR 1: above every ordinary thread, below a host's real-time audio threads), else as an
// ordinary thread.
TEST (BackgroundResetter, TheResetThreadRunsAtTheLowestRealtimePriorityWhereGranted)
{
   #if JUCE_LINUX
    const bool granted = realtimeProbe() == 0;
    ASSERT_TRUE (observeResetThread());
    EXPECT_EQ (ResetThreadScheduling::policy.load(), granted ? SCHED_RR : SCHED_OTHER) << (granted ? "granted" : "not granted");
    EXPECT_EQ (ResetThreadScheduling::priority.load(), granted ? 1 : 0);
   #else
    GTEST_SKIP() << "real-time scheduling rights are a Linux matter here";
   #endif
}
