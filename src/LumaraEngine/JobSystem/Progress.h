#pragma once
// One entry of a long operation in the editor's progress list ("Packaging", "Compiling fonts",
// ...). The dispatcher creates it, every job or payload that reports into it holds a reference,
// and the editor's update drops entries without references. Counters are atomic: jobs advance
// them from worker threads while the main thread reads them.

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

namespace LumaraEngine {

struct Progress {
    // An entry with 0 steps done, a total of 1 step and no references.
    explicit Progress(std::string_view title = {}): title{title} {}
    // Aborts with "Progress::~Progress: references are still alive." while references remain.
    ~Progress();

    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The share of work done, done / total, in [0, 1] (0 while the total is not positive).
    float fraction() const;

    std::atomic<int> done{0};       // completed steps, advanced with atomic additions
    std::atomic<int> references{0}; // holders that still use the entry
    std::atomic<int> total{1};      // planned steps
    std::string_view title;         // static text naming the operation
    std::string message;            // error text of a failing job; written before the job ends
};

// A counted reference to a `Progress` entry, held by a job (captured in its function object) or
// a job's payload: taking it adds one reference, destroying it releases that reference. Movable.
class ProgressReference {
public:
    ProgressReference() noexcept = default;
    explicit ProgressReference(Progress& progress) noexcept: _progress{&progress} {
        progress.references.fetch_add(1, std::memory_order_acq_rel);
    }
    ProgressReference(const ProgressReference& other) noexcept: _progress{other._progress} {
        if(_progress) _progress->references.fetch_add(1, std::memory_order_acq_rel);
    }
    ProgressReference(ProgressReference&& other) noexcept: _progress{std::exchange(other._progress, nullptr)} {}
    ProgressReference& operator=(ProgressReference other) noexcept {
        std::swap(_progress, other._progress);
        return *this;
    }
    ~ProgressReference() { release(); }

    // Drops the reference now; the object is empty afterwards.
    void release() noexcept {
        if(_progress) _progress->references.fetch_sub(1, std::memory_order_acq_rel);
        _progress = nullptr;
    }

    explicit operator bool() const { return _progress != nullptr; }
    Progress* get() const { return _progress; }
    Progress* operator->() const { return _progress; }
    Progress& operator*() const { return *_progress; }

private:
    Progress* _progress = nullptr;
};

}
