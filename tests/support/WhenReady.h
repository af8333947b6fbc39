// Runs an action from the window's event loop once a condition holds,
// however deep in a nested wait the window is then. Header only, for the
// widget tests.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace testing_support {

// Runs `action` from the event loop once `ready` holds, however deep in a
// nested wait the window is then.
class WhenReady {
  public:
    WhenReady(std::function<bool()> ready, std::function<void()> action)
        : ready_(std::move(ready)), action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done_ || !ready_()) return;
            done_ = true;
            timer_.stop();
            action_();
        });
        timer_.start(5);
    }
    bool Done() const { return done_; }

  private:
    std::function<bool()> ready_;
    std::function<void()> action_;
    bool done_ = false;
    QTimer timer_;
};

}  // namespace testing_support
