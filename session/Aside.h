// Work too long for one stretch of the interface thread (parsing a listing
// of a hundred thousand lines, indexing the host product's log), done on a
// thread of its own while the interface thread keeps its event pump going,
// so the window repaints and a click on 切断 is taken meanwhile.
#pragma once

#include <functional>

// Runs `work` to its end and returns. On the interface thread it runs on a
// thread of its own, and the event pump runs between waits of at most 25 ms
// for it; elsewhere, or when no thread can be started, it runs right here.
// `work` must touch nothing the event handlers touch. An exception it throws
// is thrown here.
void RunAside(const std::function<void()>& work);
