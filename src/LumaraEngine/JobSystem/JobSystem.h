#pragma once
// The editor's job system: worker threads that run long work (texture compression, font builds,
// packaging, file copies) and a queue of jobs that run on the main thread inside its update and
// wait calls. One instance per editor; every subsystem dispatches jobs through it.
//
// Behaviour that callers may rely on, beyond the contracts at each function:
// - Job ids start at 1 and are never reused; 0 is never a job id and -1 stands for "no job".
//   A job's state byte stays readable for the life of the system.
// - A job runs once all its dependencies have ended. When one of them failed (ended without
//   returning `JobResult::Success`) the job ends as failed without being called, unless it has
//   `JobFlag::IgnoreDependencyResult`; failure therefore travels down a chain. Its function object
//   is still destroyed, on the thread that would have run it.
// - Main-thread jobs (`JobFlag::MainThread`) run only on the thread that constructed the system,
//   inside `update()`, `waitForIdle()`, `waitForTermination()` or `updateUntilTerminated()`
//   called there. A running main-thread job may call these again (nested calls run other ready
//   main-thread jobs); only waiting for its own end, or for the whole system to become idle, is
//   refused, since it could never return.
// - The main thread has worker index 0, the worker threads 1 to N; `workerCount()` is N + 1.
// - A job returning `JobResult::Again` goes to the back of its queue and is not called again for
//   at least one millisecond, so polling jobs do not spin a core.
// - `JobFlag::LowPriority` jobs are taken only when no other job of the same queue is ready.
// - Cancellation only sets the job's cancel bit: a queued job still runs and sees the bit, so that
//   follow-up jobs that clear flags or report results are never lost. The destructor is the
//   exception: it cancels everything, lets running jobs return, and destroys jobs that never
//   started (they end as failed).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/EnumSet.h"
#include "Base/Function.h"

namespace LumaraEngine {

class JobSystem;

// What a job returns: 0 failed, 1 finished successfully, 2 not finished, to be run again later.
enum class JobResult : std::uint8_t {
    Failure = 0,
    Success = 1,
    Again = 2,
};

// How a job is scheduled. Callers pass the raw values 0, 1, 64, 65 and 129.
enum class JobFlag : std::uint8_t {
    MainThread = 1 << 0,             // runs on the main thread (see above)
    LowPriority = 1 << 6,            // taken after every other ready job of its queue
    IgnoreDependencyResult = 1 << 7, // runs once its dependencies ended, whatever their result
};
using JobFlags = EnumSet<JobFlag>;
LUMARA_ENUM_FLAGS(JobFlag)

// Bits of a job's state byte (`JobSystem::jobState()`).
enum JobStateBit : std::uint8_t {
    JobQueued = 1 << 0,          // dispatched, waiting for its dependencies or for a thread
    JobRunning = 1 << 1,         // being called right now
    JobRepeating = 1 << 2,       // returned `Again` at least once
    JobEnded = 1 << 3,           // ended; nothing of it runs any more
    JobSucceeded = 1 << 4,       // ended by returning `Success`
    JobCancelRequested = 1 << 5, // `cancel()` or `cancelAll()` was called for it
};

// A job: called with the job system and the job's own id.
using Job = Function<JobResult(JobSystem&, int)>;

class JobSystem {
public:
    // Starts `workerThreads` threads. With `mainThread` true the calling thread becomes the main
    // thread (worker index 0) that runs the `JobFlag::MainThread` jobs; with false that flag is
    // ignored and every job runs on the workers. With no worker threads (allowed only with
    // `mainThread` true) every job runs on the main thread.
    JobSystem(std::size_t workerThreads, bool mainThread);
    // Cancels every job, waits for running jobs to return and destroys the ones never started.
    // Must not be called from a job of this system.
    ~JobSystem();

    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    // Queues `job` to run after every job in `dependencies` has ended and returns its id.
    // Negative dependency ids mean no dependency; an id this system never returned aborts.
    int dispatchFunc(Job&& job, std::span<const int> dependencies = {}, JobFlags flags = {});

    // As `dispatchFunc()`, for any callable taking (JobSystem&, int) and returning `JobResult`
    // or bool (true meaning success).
    template<class F> int dispatch(F&& callable, std::span<const int> dependencies = {}, JobFlags flags = {}) {
        using R = std::invoke_result_t<std::decay_t<F>&, JobSystem&, int>;
        if constexpr(std::is_same_v<R, bool>)
            return dispatchFunc(Job{[f = std::forward<F>(callable)](JobSystem& system, int id) mutable {
                return f(system, id) ? JobResult::Success : JobResult::Failure;
            }}, dependencies, flags);
        else
            return dispatchFunc(Job{std::forward<F>(callable)}, dependencies, flags);
    }

    // On the main thread: runs ready main-thread jobs, only the first one found when `justOne` is
    // true. Returns false when no main-thread job was ready. Does nothing on other threads.
    bool update(bool justOne = true);

    // Returns once no job is queued or running. On the main thread it runs main-thread jobs
    // meanwhile. Aborts when called from a job of this system (it could never return).
    void waitForIdle();

    // Returns once job `id` has ended (at once for an id that is not valid). On the main thread
    // it runs main-thread jobs meanwhile. A job waiting for itself aborts.
    void waitForTermination(int id);

    // Runs main-thread jobs on the calling (main) thread until job `id` has ended.
    void updateUntilTerminated(int id) { waitForTermination(id); }

    // True when no job is queued or running.
    bool idle() const { return _liveJobs.load(std::memory_order_acquire) == 0; }

    // Jobs being called at this moment, the calling job included; queued jobs do not count.
    std::size_t runningJobCount() const { return _runningJobs.load(std::memory_order_acquire); }

    // Whether `id` names a job of this system, so that `jobState(id)` may be read.
    bool isIndexValid(int id) const { return id > 0 && id < _nextId.load(std::memory_order_acquire); }

    // The state byte of job `id` (bits of `JobStateBit`); needs `isIndexValid(id)`. Lock-free.
    std::uint8_t jobState(int id) const;

    // Shorthands for the bits of `jobState()`; false for an invalid id.
    bool hasEnded(int id) const { return isIndexValid(id) && (jobState(id) & JobEnded); }
    bool hasSucceeded(int id) const { return isIndexValid(id) && (jobState(id) & JobSucceeded); }
    bool isCancelRequested(int id) const { return isIndexValid(id) && (jobState(id) & JobCancelRequested); }

    // Requests cancellation of job `id` (sets its cancel bit); an invalid id does nothing.
    void cancel(int id);
    // Requests cancellation of every job that has not ended.
    void cancelAll();

    // The calling thread's worker index: 0 on the main thread, 1 to N on worker threads, -1 on
    // threads that run no jobs.
    static int workerId();
    // The number of worker indices (worker threads plus the main thread when there is one).
    std::size_t workerCount() const { return _threads.size() + (_hasMainThread ? 1 : 0); }

private:
    struct Record {
        Job job;
        JobFlags flags;
        int unfinishedDependencies = 0;
        bool dependencyFailed = false;
        std::vector<int> dependents;
        std::chrono::steady_clock::time_point notBefore{};
    };
    using Queue = std::deque<int>;

    std::atomic<std::uint8_t>& stateOf(int id) const;
    bool isMainThread() const { return _hasMainThread && std::this_thread::get_id() == _mainThreadId; }
    bool isRunningOnThisThread() const;
    void enqueue(int id, Record& record);
    // The first due job of `queue` (low-priority jobs last), or 0; `nextDue` gets the earliest
    // time a not-yet-due job becomes due.
    int takeDue(Queue& queue, std::chrono::steady_clock::time_point now,
                std::chrono::steady_clock::time_point& nextDue);
    bool runOneMainThreadJob(std::unique_lock<std::mutex>& lock);
    void execute(int id, std::unique_lock<std::mutex>& lock);
    void finish(int id, bool success);
    void workerLoop(int index);
    template<class Condition> void waitUntil(Condition condition);

    static constexpr int ChunkBits = 16;
    static constexpr int ChunkSize = 1 << ChunkBits;
    static constexpr int MaxChunks = 1 << 15;

    mutable std::mutex _mutex;
    std::condition_variable _workAvailable; // a worker job became ready, or stopping
    std::condition_variable _changed;       // a job ended, or a main-thread job became ready
    std::unordered_map<int, Record> _records; // jobs that have not ended
    Queue _workerQueue, _mainQueue;
    std::vector<std::thread> _threads;
    std::unique_ptr<std::atomic<std::atomic<std::uint8_t>*>[]> _stateChunks;
    std::atomic<int> _nextId{1};
    std::atomic<std::size_t> _liveJobs{0};
    std::atomic<std::size_t> _runningJobs{0};
    std::thread::id _mainThreadId;
    bool _hasMainThread;
    bool _stopping = false;
};

}
