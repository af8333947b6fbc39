/*
 * Runs scripted POP3 sessions on one server thread. The constructor flattens each script, opens
 * the loopback listener and starts Run. Run accepts connections one after another, picks each
 * one's script and lets Serve carry out the steps. Every line read is recorded under mutex_, and
 * changed_ is notified so the Wait methods wake. Hold steps share holding_ and released_ with
 * WaitUntilHeld and Release, and Stop sets stopping_ and wake_ so that blocked waits end.
 */
#include "support/ScriptedServer.h"

#include <chrono>

#include "support/LoopbackSocket.h"

namespace testing_support {

namespace {

// A script with every group of steps in its place.
std::vector<ScriptedServer::Step> Flattened(const std::vector<ScriptedServer::Step>& script) {
    // Recursion flattens groups nested at any depth, so a Login placed inside another group still
    // becomes its six steps, in order, at that spot.
    std::vector<ScriptedServer::Step> flat;
    for (const ScriptedServer::Step& step : script) {
        if (step.kind != ScriptedServer::Step::kSteps) {
            flat.push_back(step);
            continue;
        }
        for (ScriptedServer::Step& inner : Flattened(step.steps)) flat.push_back(std::move(inner));
    }
    return flat;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<std::vector<Step>> sessions) {
    for (const std::vector<Step>& script : sessions) sessions_.push_back(Flattened(script));
    // Without a wake signal no listener or thread is made, so Port() stays 0 and the destructor
    // finds no joinable thread.
    if (!wake_.IsOpen()) return;
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    // Stop must come first: the thread may be blocked on a socket wait or a Hold, and join would
    // never return.
    Stop();
    if (thread_.joinable()) thread_.join();
}

void ScriptedServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second Stop, such as the destructor's after a test's own call, does nothing.
        if (stopping_) return;
        stopping_ = true;
    }
    // wake_ ends the socket waits, and the notify ends a Hold's condition wait.
    wake_.Set();
    changed_.notify_all();
}

bool ScriptedServer::WaitUntilHeld(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return holding_; });
}

void ScriptedServer::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag stays set until a Hold consumes it, so a Release that comes before the Hold is
        // reached lets that next Hold through at once.
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<std::string> ScriptedServer::SentWhileHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sentWhileHeld_;
}

std::vector<std::string> ScriptedServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedServer::Failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

bool ScriptedServer::WaitForLines(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count; });
}

bool ScriptedServer::WaitForSessionEnd(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Needs at least one started session, so waiting before any client connects keeps waiting;
        // with 2 started and 1 ended it is still false.
        return sessionsStarted_ > 0 && sessionsEnded_ >= sessionsStarted_;
    });
}

void ScriptedServer::Run() {
    std::size_t index = 0;
    while (true) {
        // A false from WaitForPeer ends the thread; Stop() sets wake_ for this.
        if (!WaitForPeer(listener_.Get(), wake_.Get())) return;
        platform::SocketHandle accepted = platform::Accept(listener_);
        // A failed accept is not counted as a session.
        if (!accepted.IsOpen()) continue;
        const int client = accepted.Get();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++sessionsStarted_;
        }
        // Bytes left over from the previous connection must not be read as this one's lines.
        pending_.clear();
        // The index is clamped: with 2 scripts the third and later connections all get
        // sessions_[1]. With no scripts, Serve only reads lines until the client closes.
        const auto& script = sessions_.empty() ? std::vector<Step>{}
                                               : sessions_[std::min(index, sessions_.size() - 1)];
        ++index;
        Serve(client, script);
        accepted.Close();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted only after Close, so WaitForSessionEnd returning true means the socket is
            // already closed.
            ++sessionsEnded_;
        }
        changed_.notify_all();
    }
}

// Reads up to LF; false when the client closed or Stop() was called.
bool ScriptedServer::ReadOneLine(int client, std::string& line) {
    if (!ReadClientLine(client, wake_.Get(), pending_, line)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(line);
    }
    changed_.notify_all();
    return true;
}

void ScriptedServer::Serve(int client, const std::vector<Step>& script) {
    std::string line;
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::kSend: {
                // With chunk 0 the bytes go in one write. With 10 bytes and chunk 4, the writes
                // are 4, 4 and 2, each followed by pauseMs. Empty bytes send nothing.
                std::size_t chunk = step.chunk == 0 ? step.bytes.size() : step.chunk;
                for (std::size_t at = 0; at < step.bytes.size(); at += chunk) {
                    std::size_t n = std::min(chunk, step.bytes.size() - at);
                    if (platform::SendOnce(client, step.bytes.data() + at, n) < 0) return;
                    if (step.chunk != 0) {
                        // Let the segment leave before the next one so that
                        // the client sees separate receives.
                        std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
                    }
                }
                break;
            }
            case Step::kExpect:
                if (!ReadOneLine(client, line)) return;
                // After a mismatch the session ends here, and Run closes the connection.
                if (line != step.bytes) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    failures_.push_back("expected \"" + step.bytes + "\", got \"" + line + "\"");
                    return;
                }
                break;
            case Step::kReadLine:
                if (!ReadOneLine(client, line)) return;
                break;
            case Step::kStall: {
                // Nothing is answered; what the client sends meanwhile is
                // taken and dropped until it closes or the server stops.
                char dropped[4096];
                while (WaitForPeer(client, wake_.Get()) &&
                       platform::RecvOnce(client, dropped, sizeof dropped) > 0) {
                }
                return;
            }
            case Step::kClose:
            // Returning makes Run close the socket.
            case Step::kSteps:  // none left after Flattened
                return;
            case Step::kHold: {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    // Set and notified under the lock, so WaitUntilHeld returns only once this
                    // step is really waiting.
                    holding_ = true;
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return released_ || stopping_; });
                    // Both are reset so the next Hold waits for its own Release.
                    released_ = false;
                    holding_ = false;
                }
                // Takes what was already buffered in pending_ plus what PeekNow finds on the
                // socket. These bytes are still available to the steps that follow.
                std::string early = pending_;
                char peek[4096];
                const long n = platform::PeekNow(client, peek, sizeof peek);
                if (n > 0) early.append(peek, static_cast<std::size_t>(n));
                std::lock_guard<std::mutex> lock(mutex_);
                sentWhileHeld_.push_back(early);
                break;
            }
        }
    }
    // After the last step, lines are still recorded until the client closes or Stop is called.
    while (ReadOneLine(client, line)) {
    }
}

}  // namespace testing_support
