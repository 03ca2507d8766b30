/*
 * Checks a job from its dispatch to its end, and the threads on which it may run in between. A job
 * returns success, failure or a wish to run again, and its id then reports state bits,
 * dependencies and cancelling. Jobs flagged for the main thread run when that thread calls update
 * or one of the waiting functions, so many tests dispatch first and drive the system afterwards.
 * Counters are atomic where workers write them. The last tests cover destruction and the misuse
 * that aborts.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace std::chrono_literals;

namespace {

// Polls `condition` until it holds or a generous timeout passes; returns whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = 20s) {
    // A steady clock is used so that a change of the system time cannot shorten or stretch the
    // wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while(!condition()) {
        // The time is looked at after the condition has failed, so the condition is tried at least
        // once.
        if(std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Lets tests pass flag combinations as numbers. The case names below describe 65 as a low priority
// main thread job and 129 as a report job.
constexpr JobFlags Flags(std::uint8_t value) { return JobFlags::fromUnderlying(value); }

// The job keeps the pointer to the counter, so the counter has to outlive it. Null means that
// calls are not counted.
Job returning(JobResult result, std::atomic<int>* calls = nullptr) {
    return [result, calls](JobSystem&, int) {
        if(calls) ++*calls;
        return result;
    };
}

}

TEST(JobSystem, WorkerJobsRunAndRecordTheirOutcome) {
    JobSystem jobs{3, true};
    std::atomic<int> calls{0};
    const int succeeded = jobs.dispatchFunc(returning(JobResult::Success, &calls));
    const int failed = jobs.dispatchFunc(returning(JobResult::Failure, &calls));
    // Ids are positive and grow with each dispatch, so 0, -1 and an id not given out yet are all
    // invalid.
    EXPECT_GE(succeeded, 1);
    EXPECT_GT(failed, succeeded);
    EXPECT_TRUE(jobs.isIndexValid(succeeded));
    EXPECT_FALSE(jobs.isIndexValid(0));
    EXPECT_FALSE(jobs.isIndexValid(-1));
    EXPECT_FALSE(jobs.isIndexValid(failed + 1));

    jobs.waitForIdle();
    EXPECT_TRUE(jobs.idle());
    EXPECT_EQ(calls, 2);
    // The mask checks two bits that must be set and two that must be clear. A failed job differs
    // in lacking JobSucceeded.
    EXPECT_EQ(jobs.jobState(succeeded) & (JobEnded|JobSucceeded|JobQueued|JobRunning), JobEnded|JobSucceeded);
    EXPECT_EQ(jobs.jobState(failed) & (JobEnded|JobSucceeded|JobQueued|JobRunning), JobEnded);
    EXPECT_TRUE(jobs.hasSucceeded(succeeded));
    EXPECT_FALSE(jobs.hasSucceeded(failed));
}

TEST(JobSystem, JobGetsItsOwnIdAndTheSystem) {
    JobSystem jobs{2, true};
    // Written on a worker and read on this thread, hence atomic.
    std::atomic<int> seenId{0};
    std::atomic<JobSystem*> seenSystem{nullptr};
    const int id = jobs.dispatchFunc([&](JobSystem& system, int ownId) {
        seenId = ownId;
        seenSystem = &system;
        return JobResult::Success;
    });
    jobs.waitForTermination(id);
    EXPECT_EQ(seenId, id);
    EXPECT_EQ(seenSystem, &jobs);
}

TEST(JobSystem, DispatchWrapsCallablesReturningBool) {
    JobSystem jobs{1, true};
    // Capturing a unique_ptr makes the callable move-only, which std::function would not accept,
    // so dispatch() has to cope without copying it.
    auto owned = std::make_unique<int>(5);
    const int yes = jobs.dispatch([p = std::move(owned)](JobSystem&, int) { return *p == 5; });
    const int no = jobs.dispatch([](JobSystem&, int) { return false; });
    jobs.waitForIdle();
    EXPECT_TRUE(jobs.hasSucceeded(yes));
    EXPECT_TRUE(jobs.hasEnded(no));
    EXPECT_FALSE(jobs.hasSucceeded(no));
}

TEST(JobSystem, MainThreadJobsRunOnlyInsideUpdateOrWaitOnTheMainThread) {
    for(const std::uint8_t flags: {std::uint8_t(1), std::uint8_t(65)}) {
        SCOPED_TRACE(int(flags));
        JobSystem jobs{2, true};
        std::atomic<int> calls{0};
        std::thread::id ranOn;
        // Neither a worker's id nor the -1 of an unrelated thread, so this value left in place
        // would show that the job did not run.
        int ranWithWorkerId = -2;
        const int mainJob = jobs.dispatchFunc([&](JobSystem&, int) {
            ranOn = std::this_thread::get_id();
            ranWithWorkerId = JobSystem::workerId();
            ++calls;
            return JobResult::Success;
        }, {}, Flags(flags));

        /* Workers are busy with other jobs meanwhile and never take it */
        std::vector<int> workerJobs;
        for(int i = 0; i != 20; ++i) workerJobs.push_back(jobs.dispatchFunc(returning(JobResult::Success)));
        // The last job having ended is not enough, as the other worker may still be busy with an
        // earlier one; the running count covers that.
        ASSERT_TRUE(eventually([&] { return jobs.hasEnded(workerJobs.back()) && jobs.runningJobCount() == 0; }));
        EXPECT_EQ(calls, 0);
        // The main-thread job is still queued, and that alone keeps the system from being idle.
        EXPECT_FALSE(jobs.idle());

        /* An update on another thread does not run it either */
        std::thread other{[&] { EXPECT_FALSE(jobs.update(true)); }};
        other.join();
        EXPECT_EQ(calls, 0);

        // The return value tells whether a job was run, so the same call gives false once the
        // queue is empty.
        EXPECT_TRUE(jobs.update(true));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(ranWithWorkerId, 0);
        EXPECT_TRUE(jobs.hasSucceeded(mainJob));
        EXPECT_FALSE(jobs.update(true));
        EXPECT_TRUE(jobs.idle());
    }
}

TEST(JobSystem, WaitingOnTheMainThreadRunsMainThreadJobs) {
    JobSystem jobs{2, true};
    std::atomic<int> calls{0};
    /* A worker job followed by a main-thread job followed by a worker job */
    const int first = jobs.dispatchFunc(returning(JobResult::Success, &calls));
    // The dependency list is a span over a single int, here the id of the job before.
    const int second = jobs.dispatchFunc(returning(JobResult::Success, &calls), std::span<const int>{&first, 1}, JobFlag::MainThread);
    const int third = jobs.dispatchFunc(returning(JobResult::Success, &calls), std::span<const int>{&second, 1});
    // The second job can run on this thread alone, so the wait itself has to run it. A wait that
    // merely blocked would not return.
    jobs.updateUntilTerminated(second);
    EXPECT_TRUE(jobs.hasSucceeded(second));
    jobs.waitForTermination(third);
    EXPECT_EQ(calls, 3);

    jobs.dispatchFunc(returning(JobResult::Success, &calls), {}, JobFlag::MainThread);
    // Waiting for idle runs main-thread jobs too, for the same reason.
    jobs.waitForIdle();
    EXPECT_EQ(calls, 4);
}

TEST(JobSystem, UpdateRunsOneJobOrAllReadyJobs) {
    JobSystem jobs{1, true};
    std::atomic<int> calls{0};
    for(int i = 0; i != 3; ++i) jobs.dispatchFunc(returning(JobResult::Success, &calls), {}, JobFlag::MainThread);
    EXPECT_TRUE(jobs.update(true));
    EXPECT_EQ(calls, 1);
    // With true, update() stops after one job. With false it runs the ready ones that are left,
    // which takes the count from 1 to 3.
    EXPECT_TRUE(jobs.update(false));
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(jobs.update(false));
}

TEST(JobSystem, JobReturningAgainRunsAgain) {
    for(const JobFlags flags: {JobFlags{}, JobFlags{JobFlag::MainThread}}) {
        SCOPED_TRACE(int(flags.value()));
        JobSystem jobs{2, true};
        std::atomic<int> calls{0};
        const int id = jobs.dispatchFunc([&](JobSystem&, int) {
            // Calls 1 and 2 ask for another run and call 3 succeeds. The comparison uses the value
            // after the increment.
            return ++calls < 3 ? JobResult::Again : JobResult::Success;
        }, {}, flags);
        jobs.waitForTermination(id);
        EXPECT_EQ(calls, 3);
        // JobRepeating stays set after the job has ended, so it tells that a job was repeated, not
        // that it still is.
        EXPECT_EQ(jobs.jobState(id) & (JobEnded|JobSucceeded|JobRepeating), JobEnded|JobSucceeded|JobRepeating);
    }
}

TEST(JobSystem, DependentJobRunsAfterItsDependencyEnded) {
    JobSystem jobs{4, true};
    std::atomic<bool> release{false};
    // Keeps asking to run again until `release` is set, which holds the second job back without
    // blocking a worker.
    const int first = jobs.dispatchFunc([&](JobSystem&, int) {
        return release ? JobResult::Success : JobResult::Again;
    });
    std::atomic<bool> firstHadEnded{false};
    std::atomic<int> calls{0};
    const int second = jobs.dispatchFunc([&](JobSystem& system, int) {
        firstHadEnded = system.hasEnded(first);
        ++calls;
        return JobResult::Success;
    }, std::span<const int>{&first, 1});
    // Waits until the first job has really run once, so the check that the second was not called
    // means something.
    ASSERT_TRUE(eventually([&] { return jobs.jobState(first) & JobRepeating; }));
    EXPECT_EQ(calls, 0);
    release = true;
    jobs.waitForTermination(second);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(firstHadEnded);

    /* A dependency that has already ended counts as met; -1 means none */
    const int dependencies[]{first, -1};
    const int third = jobs.dispatchFunc(returning(JobResult::Success, &calls), dependencies);
    jobs.waitForTermination(third);
    EXPECT_EQ(calls, 2);
}

// A failed dependency ends the job without calling it, and it counts as not succeeded. With flags
// 129 the job is called anyway and its own result counts.
TEST(JobSystem, FailedDependencySkipsTheJobUnlessItIgnoresTheResult) {
    struct Case {
        const char* name;
        JobResult dependencyResult;
        std::uint8_t flags;
        bool called;
        bool succeeded;
    } cases[]{
        {"succeeded, worker", JobResult::Success, 0, true, true},
        {"failed, worker", JobResult::Failure, 0, false, false},
        {"failed, main thread", JobResult::Failure, 1, false, false},
        {"failed, low priority main thread", JobResult::Failure, 65, false, false},
        {"failed, report job", JobResult::Failure, 129, true, true},
        {"succeeded, report job", JobResult::Success, 129, true, true},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        JobSystem jobs{2, true};
        std::atomic<int> calls{0};
        bool destroyed = false;
        // A shared_ptr calls its deleter when the last copy goes, even if the pointer is null, so
        // this reports when the job's captures are destroyed.
        auto guard = std::shared_ptr<void>{nullptr, [&](void*) { destroyed = true; }};
        const int dependency = jobs.dispatchFunc(returning(data.dependencyResult));
        const int job = jobs.dispatchFunc([&calls, guard](JobSystem&, int) {
            ++calls;
            return JobResult::Success;
        }, std::span<const int>{&dependency, 1}, Flags(data.flags));
        // Drops the test's own copy and leaves the job with the last one. `destroyed` then shows
        // that a skipped job is released as well.
        guard.reset();
        jobs.waitForIdle();
        EXPECT_EQ(calls, data.called ? 1 : 0);
        EXPECT_TRUE(jobs.hasEnded(job));
        EXPECT_EQ(jobs.hasSucceeded(job), data.succeeded);
        EXPECT_TRUE(destroyed);
    }
}

TEST(JobSystem, FailureTravelsDownAChainUntilAReportJob) {
    JobSystem jobs{2, true};
    std::atomic<int> calls{0};
    bool reportSawFailure = false;
    // Runs on the main thread, so the chain does not start until the wait below runs it.
    const int prepare = jobs.dispatchFunc(returning(JobResult::Failure), {}, JobFlag::MainThread);
    const int write = jobs.dispatchFunc(returning(JobResult::Success, &calls), std::span<const int>{&prepare, 1});
    const int report = jobs.dispatchFunc([&](JobSystem& system, int) {
        // The skipped job has to look ended but not succeeded, which is how the report job learns
        // of a failure two steps up.
        reportSawFailure = system.hasEnded(write) && !system.hasSucceeded(write);
        return JobResult::Success;
    }, std::span<const int>{&write, 1}, Flags(129));
    jobs.waitForTermination(report);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(reportSawFailure);
}

TEST(JobSystem, CancelSetsTheBitThatTheJobReads) {
    JobSystem jobs{2, true};
    std::atomic<bool> started{false};
    const int id = jobs.dispatchFunc([&](JobSystem& system, int ownId) {
        started = true;
        /* A long job checking its cancel bit; the guard keeps a broken cancel from hanging */
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while(!(system.jobState(ownId) & JobCancelRequested))
            if(std::chrono::steady_clock::now() > giveUp) return JobResult::Success;
        // Reached once the cancel bit is seen. The result is failure, while a time-out would give
        // success and fail the check below.
        return JobResult::Failure;
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_FALSE(jobs.isCancelRequested(id));
    // Cancelling just sets a bit; the job goes on until it looks at that bit and returns.
    jobs.cancel(id);
    jobs.waitForTermination(id);
    EXPECT_TRUE(jobs.isCancelRequested(id));
    EXPECT_FALSE(jobs.hasSucceeded(id));
    // Ids that name no job are ignored, both a negative one and one not given out.
    jobs.cancel(-1);
    jobs.cancel(12345);
}

TEST(JobSystem, CancelAllThenWaitForIdleLeavesNothingQueuedOrRunning) {
    JobSystem jobs{2, true};
    std::atomic<int> sawCancel{0};
    std::vector<int> ids;
    // Odd jobs go to the main thread and even ones to workers, three each, and each asks to run
    // again until it sees its cancel bit.
    for(int i = 0; i != 6; ++i)
        ids.push_back(jobs.dispatchFunc([&](JobSystem& system, int ownId) {
            if(system.isCancelRequested(ownId)) {
                ++sawCancel;
                return JobResult::Failure;
            }
            return JobResult::Again;
        }, {}, i % 2 ? JobFlags{JobFlag::MainThread} : JobFlags{}));
    jobs.cancelAll();
    jobs.waitForIdle();
    EXPECT_TRUE(jobs.idle());
    EXPECT_EQ(jobs.runningJobCount(), 0u);
    // Cancelled jobs are still called and end through their own return value. Each one counts
    // once, as returning failure stops the repeating.
    EXPECT_EQ(sawCancel, 6);
    for(int id: ids) EXPECT_EQ(jobs.jobState(id) & (JobEnded|JobCancelRequested), JobEnded|JobCancelRequested);
}

TEST(JobSystem, WorkerIdsCoverTheMainThreadAndEveryWorker) {
    JobSystem jobs{3, true};
    // The main thread counts as a worker with id 0, so three threads make four.
    EXPECT_EQ(jobs.workerCount(), 4u);
    EXPECT_EQ(JobSystem::workerId(), 0);

    /* Per-worker slots as the asset compiler keeps them; each job touches only its own */
    std::vector<int> perWorker(jobs.workerCount(), 0);
    std::mutex seenMutex;
    std::set<int> seen;
    std::atomic<bool> outOfRange{false};
    for(int i = 0; i != 200; ++i)
        jobs.dispatchFunc([&](JobSystem& system, int) {
            const int worker = JobSystem::workerId();
            // Checked before the id is used as an index; a wrong id must fail the test rather than
            // write outside the vector.
            if(worker < 0 || std::size_t(worker) >= system.workerCount()) {
                outOfRange = true;
                return JobResult::Failure;
            }
            ++perWorker[worker];
            std::lock_guard<std::mutex> lock{seenMutex};
            seen.insert(worker);
            return JobResult::Success;
        }, {}, i % 10 ? JobFlags{} : JobFlags{JobFlag::MainThread});
    jobs.waitForIdle();
    EXPECT_FALSE(outOfRange);
    // Multiples of 10 from 0 to 190 go to the main thread, 20 in all. An exact match also shows
    // that the main thread took none of the 180 worker jobs while it waited.
    EXPECT_EQ(perWorker[0], 20);
    int total = 0;
    for(int count: perWorker) total += count;
    EXPECT_EQ(total, 200);
    EXPECT_TRUE(seen.count(0));
    for(int worker: seen) EXPECT_LT(worker, 4);

    int otherThreadId = 0;
    std::thread other{[&] { otherThreadId = JobSystem::workerId(); }};
    other.join();
    // A thread that does not belong to a job system gets -1.
    EXPECT_EQ(otherThreadId, -1);
}

TEST(JobSystem, RunningJobCountIncludesTheCaller) {
    JobSystem jobs{2, true};
    std::atomic<bool> release{false};
    std::atomic<std::size_t> seenByFirst{0};
    const int first = jobs.dispatchFunc([&](JobSystem& system, int) {
        while(!release) std::this_thread::yield();
        seenByFirst = system.runningJobCount();
        return JobResult::Success;
    });
    std::size_t seenBySecond = 0;
    // The count is read once the first job is known to be spinning on its worker, otherwise it
    // could still be 0.
    ASSERT_TRUE(eventually([&] { return jobs.runningJobCount() == 1; }));
    const int second = jobs.dispatchFunc([&](JobSystem& system, int) {
        seenBySecond = system.runningJobCount();
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
    // The main-thread job is queued but not running, so it does not count yet.
    EXPECT_EQ(jobs.runningJobCount(), 1u);
    EXPECT_TRUE(jobs.update(true));
    // The spinning job and the one asking make 2. The first job later sees 1, because the second
    // ended before it was released.
    EXPECT_EQ(seenBySecond, 2u);
    release = true;
    jobs.waitForTermination(first);
    EXPECT_EQ(seenByFirst, 1u);
    EXPECT_TRUE(jobs.hasSucceeded(second));
    EXPECT_EQ(jobs.runningJobCount(), 0u);
}

TEST(JobSystem, NestedMainThreadUpdatesRunOtherJobs) {
    JobSystem jobs{1, true};
    std::vector<int> order;
    int inner = 0;
    const int outer = jobs.dispatchFunc([&](JobSystem& system, int) {
        order.push_back(1);
        // Dispatching from inside a running job is allowed, and the new job is ready at once.
        inner = system.dispatchFunc([&](JobSystem&, int) {
            order.push_back(2);
            return JobResult::Success;
        }, {}, JobFlag::MainThread);
        /* As the benchmark does through the editor's update */
        const bool ran = system.update(true);
        // A negative entry would show that the nested update found nothing to run. The expected 1,
        // 2, 3 means that the inner job ran to its end inside the outer one.
        order.push_back(ran ? 3 : -3);
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
    EXPECT_TRUE(jobs.update(true));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(jobs.hasSucceeded(outer));
    EXPECT_TRUE(jobs.hasSucceeded(inner));
    EXPECT_FALSE(jobs.update(true));
}

TEST(JobSystem, LowPriorityJobsWaitForOtherReadyJobs) {
    /* Without worker threads every job runs on the main thread, in a deterministic order */
    JobSystem jobs{0, true};
    EXPECT_EQ(jobs.workerCount(), 1u);
    std::vector<int> order;
    auto record = [&](int value) {
        return [&order, value](JobSystem&, int) {
            order.push_back(value);
            return JobResult::Success;
        };
    };
    // Dispatched in the reverse of the order expected, so that dispatch order alone cannot give
    // the right result.
    jobs.dispatchFunc(record(1), {}, JobFlag::LowPriority);
    jobs.dispatchFunc(record(2));
    jobs.dispatchFunc(record(3), {}, Flags(65));
    jobs.dispatchFunc(record(4), {}, JobFlag::MainThread);
    // Runs one job per call until none is left.
    while(jobs.update(true)) {}
    // Main-thread jobs come before worker jobs, and within each group low priority comes last: 4,
    // then 3 with flags 65, then 2, then 1.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1}));
}

TEST(JobSystem, WithoutAMainThreadEveryJobRunsOnWorkers) {
    JobSystem jobs{2, false};
    EXPECT_EQ(jobs.workerCount(), 2u);
    std::atomic<int> worker{-5};
    const int id = jobs.dispatchFunc([&](JobSystem&, int) {
        worker = JobSystem::workerId();
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
    // This thread has no part in the system, so update() finds nothing for it even though the job
    // carries the main-thread flag. A worker takes the job instead.
    EXPECT_FALSE(jobs.update(true));
    jobs.waitForTermination(id);
    // Without a main thread the ids of two workers are 0 and 1.
    EXPECT_GE(worker, 0);
    EXPECT_LT(worker, 2);
}

TEST(JobSystem, DestructionEndsRunningJobsAndDropsQueuedOnes) {
    // Declared before the system, like the two counters, because jobs refer to all three until the
    // system is destroyed.
    Progress progress{"Packaging"};
    std::atomic<bool> started{false};
    std::atomic<int> queuedCalls{0};
    {
        JobSystem jobs{1, true};
        /* A polling worker job that only stops when cancelled, and a main-thread job that never
           gets an update; both hold a reference on the progress entry */
        jobs.dispatchFunc([&, reference = ProgressReference{progress}](JobSystem& system, int id) {
            started = true;
            // Asks to run again until cancelled, so leaving the block would hang if destruction
            // did not request cancelling.
            return system.isCancelRequested(id) ? JobResult::Failure : JobResult::Again;
        });
        jobs.dispatchFunc([&, reference = ProgressReference{progress}](JobSystem&, int) {
            ++queuedCalls;
            return JobResult::Success;
        }, {}, JobFlag::MainThread);
        // Makes sure that the worker job is really active when the system is destroyed, and not
        // just queued.
        ASSERT_TRUE(eventually([&] { return started.load(); }));
        EXPECT_EQ(progress.references.load(), 2);
    }
    EXPECT_EQ(queuedCalls, 0);
    // Both references are gone, so the queued job was destroyed too although it was not called.
    EXPECT_EQ(progress.references.load(), 0);
}

TEST(JobSystem, JobObjectIsDestroyedBeforeItsEndIsVisible) {
    JobSystem jobs{2, true};
    Progress progress{"Npm install"};
    const int id = jobs.dispatchFunc([reference = ProgressReference{progress}](JobSystem&, int) {
        return JobResult::Success;
    });
    jobs.waitForTermination(id);
    // Read straight after the wait, without retrying. If the end were reported before the captured
    // reference was released, this could still be 1.
    EXPECT_EQ(progress.references.load(), 0);
}

namespace {

void dispatchWithUnknownDependency() {
    JobSystem jobs{1, true};
    // No job was dispatched, so no id is known and the dependency cannot be met.
    const int unknown = 99;
    jobs.dispatchFunc(returning(JobResult::Success), std::span<const int>{&unknown, 1});
}

void waitForIdleFromAJob() {
    JobSystem jobs{1, true};
    jobs.dispatchFunc([](JobSystem& system, int) {
        // The calling job counts as running, so the system could not become idle while it waits
        // here.
        system.waitForIdle();
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
    // Runs the job on this thread, so the abort happens within this call.
    jobs.update(true);
}

void waitForItself() {
    JobSystem jobs{1, true};
    jobs.dispatchFunc([](JobSystem& system, int id) {
        system.waitForTermination(id);
        return JobResult::Success;
    }, {}, JobFlag::MainThread);
    jobs.update(true);
}

void withoutAnyThread() { JobSystem jobs{0, false}; }

}

// Each helper creates its own system inside the expression that is expected to abort, so no worker
// threads are left over from one check to the next.
TEST(JobSystemDeathTest, MisuseAborts) {
    LUMARA_EXPECT_ABORT(dispatchWithUnknownDependency(), "JobSystem::dispatchFunc(): unknown dependency id 99");
    LUMARA_EXPECT_ABORT(waitForIdleFromAJob(), "JobSystem::waitForIdle(): called from a running job, it would never return");
    LUMARA_EXPECT_ABORT(waitForItself(), "JobSystem::waitForTermination(): a job cannot wait for itself");
    LUMARA_EXPECT_ABORT(withoutAnyThread(),
        "JobSystem::JobSystem(): a job system without a main thread needs at least one worker thread");
}
