/*
 * Runs jobs on worker threads and on the constructing thread, in an order set by their
 * dependencies. dispatchFunc() makes a record and, once no dependency is open, enqueue() puts its
 * id in one of two queues; takeDue() picks an id, execute() calls the job, and finish() ends it
 * and releases its dependents. A job that asks to run again goes back through enqueue() instead.
 * One mutex guards records and queues and is released while a job runs, whereas the state bytes
 * are atomics readable without it.
 */
#include "LumaraEngine/JobSystem/JobSystem.h"

#include <algorithm>
#include <pthread.h>
#include <string>

#include "Base/Assert.h"

namespace LumaraEngine {

namespace {

using Clock = std::chrono::steady_clock;

// How long a job that returned `Again` waits before it is called again.
constexpr std::chrono::milliseconds RetryDelay{1};
// Upper bound of one wait on the main thread, so that a missed wake-up costs little.
constexpr std::chrono::milliseconds MaxWaitStep{50};

thread_local int currentWorkerId = -1;
// The job systems whose jobs this thread is running right now (nested on the main thread).
thread_local std::vector<std::pair<const JobSystem*, int>> runningJobs;

}

JobSystem::JobSystem(std::size_t workerThreads, bool mainThread):
    _stateChunks{new std::atomic<std::atomic<std::uint8_t>*>[MaxChunks]},
    _hasMainThread{mainThread}
{
    LUMARA_ASSERT(workerThreads > 0 || mainThread,
        "JobSystem::JobSystem(): a job system without a main thread needs at least one worker thread");
    for(int i = 0; i != MaxChunks; ++i) _stateChunks[i].store(nullptr, std::memory_order_relaxed);
    if(mainThread) {
        _mainThreadId = std::this_thread::get_id();
        currentWorkerId = 0;
    }
    // Indices have no gap: three workers get 1, 2 and 3 beside a main thread, but 0, 1 and 2
    // without one.
    const int firstIndex = mainThread ? 1 : 0;
    _threads.reserve(workerThreads);
    for(std::size_t i = 0; i != workerThreads; ++i)
        _threads.emplace_back([this, index = firstIndex + int(i)] { workerLoop(index); });
}

JobSystem::~JobSystem() {
    LUMARA_ASSERT(!isRunningOnThisThread(), "JobSystem::~JobSystem(): called from one of its own jobs");
    {
        // The flag is set under the lock so that a thread which has just tested it cannot fall
        // asleep after the notifications below and miss them.
        std::lock_guard<std::mutex> lock{_mutex};
        _stopping = true;
        for(auto& [id, record]: _records)
            stateOf(id).fetch_or(JobCancelRequested, std::memory_order_acq_rel);
    }
    _workAvailable.notify_all();
    _changed.notify_all();
    for(std::thread& thread: _threads) thread.join();

    /* No thread runs a job any more; end the ones that never started. Their function objects are
       destroyed outside the lock since their destructors may release what they captured. */
    std::vector<Job> unstarted;
    {
        std::lock_guard<std::mutex> lock{_mutex};
        for(auto& [id, record]: _records) {
            unstarted.push_back(std::move(record.job));
            std::atomic<std::uint8_t>& state = stateOf(id);
            state.fetch_and(std::uint8_t(~(JobQueued|JobRunning)), std::memory_order_acq_rel);
            state.fetch_or(JobEnded, std::memory_order_acq_rel);
        }
        _records.clear();
        _workerQueue.clear();
        _mainQueue.clear();
        _liveJobs.store(0, std::memory_order_release);
    }
    unstarted.clear();

    if(_hasMainThread && std::this_thread::get_id() == _mainThreadId) currentWorkerId = -1;
    for(int i = 0; i != MaxChunks; ++i) delete[] _stateChunks[i].load(std::memory_order_relaxed);
}

// Splits an id into chunk and slot: id 70000 is slot 4464 of chunk 1, because a chunk holds 65536
// bytes. Chunks stay in place until the destructor, so the reference remains valid while other
// threads dispatch. The id must already have a chunk.
std::atomic<std::uint8_t>& JobSystem::stateOf(int id) const {
    std::atomic<std::uint8_t>* chunk = _stateChunks[id >> ChunkBits].load(std::memory_order_acquire);
    return chunk[id & (ChunkSize - 1)];
}

std::uint8_t JobSystem::jobState(int id) const {
    LUMARA_ASSERT(isIndexValid(id), "JobSystem::jobState(): invalid job id" << id);
    return stateOf(id).load(std::memory_order_acquire);
}

bool JobSystem::isRunningOnThisThread() const {
    for(const auto& [system, id]: runningJobs)
        if(system == this) return true;
    return false;
}

int JobSystem::workerId() { return currentWorkerId; }

int JobSystem::dispatchFunc(Job&& job, std::span<const int> dependencies, JobFlags flags) {
    LUMARA_ASSERT(job, "JobSystem::dispatchFunc(): the job is empty");
    if(!_hasMainThread) flags &= ~JobFlags{JobFlag::MainThread};

    std::unique_lock<std::mutex> lock{_mutex};
    const int id = _nextId.load(std::memory_order_relaxed);
    LUMARA_ASSERT(id >> ChunkBits < MaxChunks, "JobSystem::dispatchFunc(): ran out of job ids");
    if(!_stateChunks[id >> ChunkBits].load(std::memory_order_relaxed)) {
        auto* chunk = new std::atomic<std::uint8_t>[ChunkSize];
        for(int i = 0; i != ChunkSize; ++i) chunk[i].store(0, std::memory_order_relaxed);
        _stateChunks[id >> ChunkBits].store(chunk, std::memory_order_release);
    }
    // Chunk and state byte are written before _nextId is published below, so a reader without the
    // lock that finds the id valid also finds its byte.
    stateOf(id).store(JobQueued, std::memory_order_release);

    Record& record = _records[id];
    record.job = std::move(job);
    record.flags = flags;
    for(int dependency: dependencies) {
        if(dependency < 0) continue;
        LUMARA_ASSERT(isIndexValid(dependency),
            "JobSystem::dispatchFunc(): unknown dependency id" << dependency);
        const std::uint8_t state = stateOf(dependency).load(std::memory_order_acquire);
        if(state & JobEnded) {
            if(!(state & JobSucceeded)) record.dependencyFailed = true;
            continue;
        }
        // The record must exist here, since finish() sets the ended bit and erases the record
        // under this same mutex. A dependency listed twice is entered and counted twice, and
        // finish() counts it down twice, so the count still reaches zero.
        _records.at(dependency).dependents.push_back(id);
        ++record.unfinishedDependencies;
    }
    _nextId.store(id + 1, std::memory_order_release);
    _liveJobs.fetch_add(1, std::memory_order_acq_rel);
    if(record.unfinishedDependencies == 0) enqueue(id, record);
    return id;
}

void JobSystem::enqueue(int id, Record& record) {
    if(record.flags.contains(JobFlag::MainThread)) {
        _mainQueue.push_back(id);
        _changed.notify_all();
    } else {
        _workerQueue.push_back(id);
        _workAvailable.notify_one();
        // Without workers the main thread also takes worker jobs, and it sleeps on _changed, not
        // on _workAvailable.
        if(_threads.empty()) _changed.notify_all();
    }
}

// Stops at the first due job of normal priority and keeps the first due low-priority one as a
// fallback: with 5 low, 6 not yet due and 7 normal it returns 7, and without 7 it returns 5.
// nextDue is sure to cover the whole queue only when the result is 0, and it is only ever lowered,
// so callers start it at the maximum.
int JobSystem::takeDue(Queue& queue, Clock::time_point now, Clock::time_point& nextDue) {
    auto chosen = queue.end();
    for(auto it = queue.begin(); it != queue.end(); ++it) {
        const Record& record = _records.at(*it);
        if(record.notBefore > now) {
            nextDue = std::min(nextDue, record.notBefore);
            continue;
        }
        if(!record.flags.contains(JobFlag::LowPriority)) {
            chosen = it;
            break;
        }
        if(chosen == queue.end()) chosen = it;
    }
    if(chosen == queue.end()) return 0;
    const int id = *chosen;
    queue.erase(chosen);
    return id;
}

// Expects the id already off its queue and the lock held, and returns with the lock held again.
// The record stays in _records during the call, so later dispatches can still add dependents to
// it.
void JobSystem::execute(int id, std::unique_lock<std::mutex>& lock) {
    Record& record = _records.at(id);
    Job job = std::move(record.job);
    // A skipped job passes through the same steps with its result left at Failure, so its own
    // dependents are marked as failed too.
    const bool skip = record.dependencyFailed && !record.flags.contains(JobFlag::IgnoreDependencyResult);
    std::atomic<std::uint8_t>& state = stateOf(id);
    state.fetch_or(JobRunning, std::memory_order_acq_rel);
    _runningJobs.fetch_add(1, std::memory_order_acq_rel);
    lock.unlock();

    JobResult result = JobResult::Failure;
    if(!skip) {
        runningJobs.emplace_back(this, id);
        result = job(*this, id);
        runningJobs.pop_back();
    }
    const bool again = result == JobResult::Again;
    if(!again) {
        /* Release what the job captured before anyone can see it ended */
        Job finished = std::move(job);
    }

    lock.lock();
    _runningJobs.fetch_sub(1, std::memory_order_acq_rel);
    state.fetch_and(std::uint8_t(~JobRunning), std::memory_order_acq_rel);
    if(again && !_stopping) {
        state.fetch_or(JobRepeating, std::memory_order_acq_rel);
        Record& repeated = _records.at(id);
        repeated.job = std::move(job);
        repeated.notBefore = Clock::now() + RetryDelay;
        enqueue(id, repeated);
        return;
    }
    if(again) {
        /* Stopping: the job is not called again and ends as failed. Its captures go now; the
           lock is not held while they are destroyed. */
        lock.unlock();
        { Job dropped = std::move(job); }
        lock.lock();
    }
    finish(id, result == JobResult::Success);
}

// Needs the lock. A job that succeeds on its first call goes from 1 to 24 (ended 8, succeeded 16)
// and a failed one to 8; a cancel request leaves 32 on top.
void JobSystem::finish(int id, bool success) {
    std::atomic<std::uint8_t>& state = stateOf(id);
    state.fetch_and(std::uint8_t(~JobQueued), std::memory_order_acq_rel);
    state.fetch_or(std::uint8_t(JobEnded | (success ? JobSucceeded : 0)), std::memory_order_acq_rel);

    auto found = _records.find(id);
    std::vector<int> dependents = std::move(found->second.dependents);
    _records.erase(found);
    _liveJobs.fetch_sub(1, std::memory_order_acq_rel);

    for(int dependent: dependents) {
        Record& record = _records.at(dependent);
        if(!success) record.dependencyFailed = true;
        // While stopping, dependents stay in _records without being queued, and the destructor
        // ends them there.
        if(--record.unfinishedDependencies == 0 && !_stopping) enqueue(dependent, record);
    }
    _changed.notify_all();
}

bool JobSystem::runOneMainThreadJob(std::unique_lock<std::mutex>& lock) {
    if(_stopping) return false;
    Clock::time_point nextDue = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    int id = takeDue(_mainQueue, now, nextDue);
    if(!id && _threads.empty()) id = takeDue(_workerQueue, now, nextDue);
    if(!id) return false;
    execute(id, lock);
    return true;
}

bool JobSystem::update(bool justOne) {
    if(!isMainThread()) return false;
    std::unique_lock<std::mutex> lock{_mutex};
    bool ran = false;
    while(runOneMainThreadJob(lock)) {
        ran = true;
        if(justOne) break;
    }
    return ran;
}

// The condition is evaluated with the lock held, and finish() changes job states under the same
// lock, so an ending job cannot slip in between the test and the sleep. Threads other than the
// main one only sleep here.
template<class Condition> void JobSystem::waitUntil(Condition condition) {
    const bool mainThread = isMainThread();
    std::unique_lock<std::mutex> lock{_mutex};
    while(!condition() && !_stopping) {
        if(mainThread && runOneMainThreadJob(lock)) continue;
        /* Sleep until something ends or becomes ready, or until a repeating job is due again */
        Clock::time_point wakeUp = Clock::now() + MaxWaitStep;
        if(mainThread) {
            // A job due again in 1 ms shortens the 50 ms step to that, as nothing notifies when a
            // delay runs out.
            for(int id: _mainQueue) wakeUp = std::min(wakeUp, _records.at(id).notBefore);
            if(_threads.empty())
                for(int id: _workerQueue) wakeUp = std::min(wakeUp, _records.at(id).notBefore);
        }
        _changed.wait_until(lock, wakeUp);
    }
}

void JobSystem::waitForIdle() {
    LUMARA_ASSERT(!isRunningOnThisThread(),
        "JobSystem::waitForIdle(): called from a running job, it would never return");
    waitUntil([this] { return _records.empty(); });
}

void JobSystem::waitForTermination(int id) {
    if(!isIndexValid(id)) return;
    // The whole stack is checked, not just its top: if job A waits and thereby runs job B, B must
    // not wait for A, which cannot go on until B returns.
    for(const auto& [system, running]: runningJobs)
        LUMARA_ASSERT(system != this || running != id, "JobSystem::waitForTermination(): a job cannot wait for itself");
    waitUntil([this, id] { return (stateOf(id).load(std::memory_order_acquire) & JobEnded) != 0; });
}

void JobSystem::cancel(int id) {
    if(!isIndexValid(id)) return;
    stateOf(id).fetch_or(JobCancelRequested, std::memory_order_acq_rel);
}

void JobSystem::cancelAll() {
    std::lock_guard<std::mutex> lock{_mutex};
    for(auto& [id, record]: _records)
        stateOf(id).fetch_or(JobCancelRequested, std::memory_order_acq_rel);
}

void JobSystem::workerLoop(int index) {
    currentWorkerId = index;
    const std::string name = "LumaraWorker" + std::to_string(index);
    // Linux thread names hold 15 characters; the prefix takes 12, so indices up to 999 fit whole.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());

    std::unique_lock<std::mutex> lock{_mutex};
    while(!_stopping) {
        Clock::time_point nextDue = Clock::time_point::max();
        if(const int id = takeDue(_workerQueue, Clock::now(), nextDue)) {
            execute(id, lock);
            continue;
        }
        // The maximum means the queue is empty, so only a notification can bring work; otherwise
        // the earliest delayed job sets the time to wake.
        if(nextDue == Clock::time_point::max()) _workAvailable.wait(lock);
        else _workAvailable.wait_until(lock, nextDue);
    }
}

}
