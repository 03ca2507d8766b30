#pragma once
// A watchdog of the test's own for cases that could hang: a case that runs on past its limits
// (a script the limits did not stop, a callback run after them) fails within seconds of them
// instead of holding the test until ctest's time limit.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace LumaraEngine::TestSupport {

class Watchdog {
public:
    // Fails the test and ends the program unless destroyed within `deadline`; `name` names the
    // case in the failure.
    Watchdog(std::string name, std::chrono::milliseconds deadline): _thread{[this, name, deadline] {
        std::unique_lock<std::mutex> lock{_mutex};
        if(_wake.wait_for(lock, deadline, [this] { return _ended; })) return;
        ADD_FAILURE() << "\"" << name << "\" did not end within " << deadline.count() << " ms";
        std::fflush(stdout);
        std::_Exit(1);
    }} {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock{_mutex};
            _ended = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _ended = false;
    std::thread _thread;
};

}
