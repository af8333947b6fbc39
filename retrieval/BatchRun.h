// The batch receive/delete command as a sequence the window only shows:
// for each ticked row the fetch into the temp file, the store into SAVE/,
// the emergency copy and the delete, then the close of the session when the
// command disconnects or the session fell out of step.
//
// What it promises: a message is deleted on the server only when its whole
// text is durable in SAVE/ and the session is in step. A fetch that did not
// arrive whole may be saved, but its row stays ticked and it is never
// deleted. Once the session is out of step nothing more is sent: the batch
// stops at once and the session is closed without QUIT, so the server
// deletes nothing of it, and the delete marks written in this batch are
// taken back. A dead session ends the batch at once; rows not reached stay
// ticked.
//
// Interface thread only; the waits inside run the event pump.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "pop3/MailLibrary.h"
#include "retrieval/Batch.h"
#include "session/MessageRow.h"

namespace retrieval {

// What the batch needs of the window: its rows, its progress line and the
// two options read for every message.
class BatchView {
  public:
    virtual ~BatchView() = default;
    virtual int RowCount() const = 0;
    virtual MessageRow Row(int index) const = 0;
    virtual void SetDate(int index, const std::string& date) = 0;
    virtual void SetChecked(int index, bool checked) = 0;
    // Selects the row alone, scrolls it into view, shows `text` in the
    // status bar, repaints and lets pending events run.
    virtual void ShowProgress(int index, const std::string& text) = 0;
    virtual bool UseTop() const = 0;         // T1: TOP n 999999999 instead of RETR
    virtual bool EmergencyCopy() const = 0;  // S1
    // The user asked to stop between messages (Esc, or 切断 during a batch).
    virtual bool StopRequested() const = 0;
    // Whether the fetch's pauses are left out. Off by default.
    virtual bool NoPauses() const { return false; }
    // How far the batch has got: `done` of the `total` ticked messages
    // handled. Nothing by default.
    virtual void ShowPosition(int done, int total) {
        (void)done;
        (void)total;
    }
    // The batch is about to close the session; `quit`: QUIT will be sent
    // and its answer awaited (a stop may still be asked for then). Nothing
    // by default.
    virtual void Closing(bool quit) { (void)quit; }
};

struct BatchFolders {
    std::string temp;       // the temp file's path
    std::string save;       // SAVE/
    std::string emergency;  // LOG/999999/, or empty
};

// Why rows were left where they were; each cause that occurred gets a line
// in the summary.
struct BatchReport {
    int total = 0;
    int received = 0;                       // saved whole and durable in this batch
    int deleted = 0;                        // answered "+OK" in a session ended by an answered QUIT
    int savedShort = 0;                     // kept under a ".partial" name: left on the server
    std::vector<std::string> partialFiles;  // those names, in the save folder (CP932)
    int noFreeName = 0;                     // every save name of that second taken
    int saveFailed = 0;                     // not written into SAVE/ (temp file, move or flush)
    std::map<platform::FileFault, int> saveFaults;  // saveFailed by the system's reason
    int tooLarge = 0;             // more than the cap arrived, or no memory for it
    int refused = 0;              // the server answered "-ERR" (RETR, TOP or DELE)
    int unproven = 0;             // marked received, but not saved by this session: kept
    int alreadyReceived = 0;      // not fetched: the row's mark says received earlier
    int deletesRequested = 0;     // DELE answered "+OK" in this batch
    bool stopped = false;         // the user stopped it (between messages, in one, or at QUIT)
    bool outOfStep = false;       // the session fell out of step
    std::string whyOutOfStep;     // in words for the user (CP932)
    bool closed = false;          // the session was closed at the end
    bool quitUnanswered = false;  // QUIT sent with deletions pending, not answered "+OK":
                                  // whether the server carried them out is unknown
    int deletesTakenBack = 0;     // delete marks undone: the server deleted nothing

    bool AnyFailure() const;
    // Whether a message failed (it is then left ticked); a stop alone is
    // not a failure of any message.
    bool AnyMessageFailed() const;
};

// How a batch ended, the first thing its summary says.
enum class BatchEnd {
    kCompleted,  // every ticked row was visited and the close (if any) went as asked
    kStopped,    // the user stopped it
    kFailed,     // a failure ended it early: the session fell out of step or
                 // QUIT went unanswered
};
BatchEnd EndOf(const BatchReport& report);

// Runs the command over the ticked rows of `view` (`total` of them were
// counted for the confirmation). `session` is reset to null when the batch
// closes it (the command disconnects, or the session fell out of step).
BatchReport RunBatch(const BatchMode& mode, int total, MailSession& session, BatchView& view,
                     const BatchFolders& folders);

// The summary box's text, one rule for every way a batch ends (CP932): the
// first line says how it ended (for a completed run "\"%s\" を完了しました。");
// the counts say only what is known: "受信 ： r/n 件" counts messages saved
// whole, "削除 ： d/n 件" deletions the server confirmed by answering QUIT
// "+OK" (or none, without QUIT); when QUIT went unanswered the deletions'
// count is "不明" with how many were asked for. Then a line for every cause
// in the report (rows already received, messages kept as ".partial", …).
std::string ReportText(const BatchMode& mode, const BatchReport& report);

}  // namespace retrieval
