// Hands work from a worker thread to the user-interface thread.
//
// Post never waits for the user-interface thread: that thread joins the
// workers without a time limit, so a worker waiting for it would deadlock.
// The program posts with CallAfter on the main frame; tests queue the calls
// and run them when they choose.
#pragma once

#include <functional>

class IUiPoster {
public:
    virtual ~IUiPoster() = default;
    virtual void Post(std::function<void()> fn) = 0;
};
