#include "retrieval/BatchRun.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Text.h"
#include "retrieval/SaveFiles.h"
#include "workers/Workers.h"

namespace retrieval {
namespace {

// A delete mark written in this batch, with the row's date before it, so
// that it can be taken back when the server never carries the delete out.
struct DeleteMark {
    int index;
    std::string dateBefore;
};

enum class RowEnd {
    kDone,       // the row's work is done: untick it
    kAbandoned,  // left ticked, unchanged; the batch goes on
    kStop,       // the session is out of step or gone: the batch ends now
};

void CountSaveFailure(platform::FileFault fault, BatchReport& report) {
    ++report.saveFailed;
    ++report.saveFaults[fault == platform::FileFault::kNone ? platform::FileFault::kOther : fault];
}

// The part of `path` after the save folder, as the user finds it there.
std::string InSaveFolder(const std::string& path, const std::string& saveFolder) {
    const std::string name = path.rfind(saveFolder, 0) == 0 ? path.substr(saveFolder.size()) : path;
    return "SAVE/" + name;
}

class Batch {
  public:
    Batch(const BatchMode& mode, MailSession& session, BatchView& view, const BatchFolders& folders,
          BatchReport& report)
        : mode_(mode), session_(session), view_(view), folders_(folders), report_(report) {}

    void Run() {
        int position = 0;
        // The row count is read afresh for every row.
        for (int i = 0; i < view_.RowCount(); ++i) {
            const MessageRow row = view_.Row(i);
            if (!row.checked) continue;
            if (view_.StopRequested()) {
                report_.stopped = true;
                break;
            }
            view_.ShowPosition(position, report_.total);
            ++position;
            const int number = MessageNumberOf(row);
            view_.ShowProgress(i, ProgressText(number, position, report_.total));
            // A stop asked for while the progress was shown.
            if (view_.StopRequested()) {
                report_.stopped = true;
                break;
            }
            // Without a number of its own the row names no message to act on.
            if (number == 0) continue;
            RowEnd end = ProcessRow(i, number, row);
            if (end == RowEnd::kDone) view_.SetChecked(i, false);
            if (end == RowEnd::kStop || !SessionInStep()) break;
        }
        view_.ShowPosition(position, report_.total);
        Finish();
    }

  private:
    bool SessionInStep() const { return session_ && session_->InStep(); }

    RowEnd ProcessRow(int index, int number, const MessageRow& row) {
        std::string date = row.date;
        if (mode_.receive && HasReceiveMark(date)) ++report_.alreadyReceived;
        if (mode_.receive && !HasReceiveMark(date)) {
            RowEnd received = Receive(index, number, row, date);
            if (received != RowEnd::kDone) return received;
            // A stop asked for while the message came in: it is saved, and
            // stays on the server, ticked, for a later 削除.
            if (mode_.remove && view_.StopRequested()) {
                report_.stopped = true;
                return RowEnd::kAbandoned;
            }
        } else if (mode_.receive && mode_.remove && session_ && !session_->SavedWhole(number)) {
            // The mark says received, but not by this session (a date text
            // can come from the host product's log): nothing proves the
            // message is in SAVE/, so it is not deleted.
            ++report_.unproven;
            return RowEnd::kAbandoned;
        }
        if (mode_.remove) return Delete(index, number, date);
        return RowEnd::kDone;
    }

    // The receive step; on kDone `date` holds the row's date with its mark.
    RowEnd Receive(int index, int number, const MessageRow& row, std::string& date) {
        std::string savePath = ChooseSavePath(folders_.save, date);
        if (savePath.empty()) {
            ++report_.noFreeName;
            return RowEnd::kAbandoned;
        }
        std::size_t capacity = 0;
        long long sizeKb = 0;
        if (!StagingCapacity(row.size, capacity, sizeKb)) return RowEnd::kAbandoned;
        const TempFileScope temp(folders_.temp);

        FetchOutcome outcome;
        WorkerCode result = kWorkerFailed;
        {
            // Sized for the worst the size column allows, but resident only
            // as far as the message fills it: its pages read as zeros until
            // written, so the fetch need not zero them.
            platform::ZeroedPages buffer(capacity);
            if (buffer.Data() == nullptr) {
                ++report_.tooLarge;
                return RowEnd::kAbandoned;
            }
            const unsigned char useRetr = view_.UseTop() ? 0 : 1;
            result = RunFetch(session_, number, buffer, useRetr, &outcome, !view_.NoPauses());
        }
        if (result != kWorkerOk) {
            if (outcome.writeError != platform::WriteError::kNone)
                CountSaveFailure(outcome.writeFault, report_);
            else if (outcome.tooLarge)
                ++report_.tooLarge;
            else if (SessionInStep())
                ++report_.refused;
            return SessionInStep() ? RowEnd::kAbandoned : RowEnd::kStop;
        }
        // A message that did not arrive whole never takes a plain save
        // name: what came of it is kept under a name that says so, and it
        // stays on the server.
        if (!outcome.whole) {
            KeepPartial(savePath);
            return SessionInStep() ? RowEnd::kAbandoned : RowEnd::kStop;
        }
        platform::FileFault fault = platform::FileFault::kNone;
        StoreResult stored = StoreMessage(folders_.temp, folders_.save, date, savePath, &fault);
        if (stored == StoreResult::NoFreeName) ++report_.noFreeName;
        if (stored == StoreResult::MoveFailed || stored == StoreResult::NotDurable ||
            stored == StoreResult::NoTempFile)
            CountSaveFailure(fault, report_);
        if (stored != StoreResult::Stored) {
            return SessionInStep() ? RowEnd::kAbandoned : RowEnd::kStop;
        }
        if (view_.EmergencyCopy() && !folders_.emergency.empty())
            WriteEmergencyCopy(savePath, folders_.emergency, EmergencyLines::kWithoutLast);
        ++report_.received;
        session_->MarkSavedWhole(number);
        date = WithReceiveMark(date);
        view_.SetDate(index, date);
        return RowEnd::kDone;
    }

    // Keeps the temp file of a message that did not arrive whole under its
    // save name marked ".partial", with an emergency copy of every line.
    void KeepPartial(const std::string& savePath) {
        std::string partialPath;
        platform::FileFault fault = platform::FileFault::kNone;
        StoreResult stored =
            StorePartial(folders_.temp, folders_.save, savePath, partialPath, &fault);
        if (stored == StoreResult::Stored) {
            ++report_.savedShort;
            report_.partialFiles.push_back(InSaveFolder(partialPath, folders_.save));
            if (view_.EmergencyCopy() && !folders_.emergency.empty())
                WriteEmergencyCopy(partialPath, folders_.emergency, EmergencyLines::kAll);
        } else if (stored == StoreResult::NoFreeName) {
            ++report_.noFreeName;
        } else {
            CountSaveFailure(fault, report_);
        }
    }

    RowEnd Delete(int index, int number, const std::string& date) {
        if (!SessionInStep()) return RowEnd::kStop;
        const MailStatus answer = MailOutcomeOf(MailDelete(session_, number), nullptr).status;
        if (answer == MailStatus::kRefusedByServer) {
            ++report_.refused;
            return RowEnd::kAbandoned;
        }
        if (answer != MailStatus::kOk) return RowEnd::kStop;
        marks_.push_back({index, date});
        ++report_.deletesRequested;
        view_.SetDate(index, WithDeleteMark(date));
        return RowEnd::kDone;
    }

    void Finish() {
        // A stop that cut a message short is still the user's stop.
        if (view_.StopRequested()) report_.stopped = true;
        if (session_ && !session_->InStep()) {
            report_.outOfStep = true;
            report_.whyOutOfStep = session_->WhyOutOfStep();
        }
        if (!session_ || (!mode_.disconnect && !report_.outOfStep)) return;
        MailSession session = std::move(session_);
        view_.Closing(session->InStep());
        CloseResult closed = MailClose(session);
        report_.closed = true;
        // The user ended the wait for QUIT's answer.
        if (view_.StopRequested()) report_.stopped = true;
        // The close itself may find the session out of step (the NOOP that
        // should show it in step went unanswered, say).
        if (closed == CloseResult::kClosedWithoutQuit && !report_.outOfStep &&
            !session->WhyOutOfStep().empty()) {
            report_.outOfStep = true;
            report_.whyOutOfStep = session->WhyOutOfStep();
        }
        if (closed == CloseResult::kQuitAnswered) {
            report_.deleted = static_cast<int>(marks_.size());
            return;
        }
        if (closed == CloseResult::kQuitUnanswered && !marks_.empty()) {
            report_.quitUnanswered = true;
            return;
        }
        // No QUIT: the server deleted nothing of this session.
        if (!marks_.empty() && closed == CloseResult::kClosedWithoutQuit) {
            for (const DeleteMark& mark : marks_) {
                view_.SetDate(mark.index, mark.dateBefore);
                view_.SetChecked(mark.index, true);
            }
            report_.deletesTakenBack = static_cast<int>(marks_.size());
        }
    }

    const BatchMode& mode_;
    MailSession& session_;
    BatchView& view_;
    const BatchFolders& folders_;
    BatchReport& report_;
    std::vector<DeleteMark> marks_;
};

std::string Line(const char* formatUtf8, int value) {
    char text[512];
    std::snprintf(text, sizeof text, platform::Cp932(formatUtf8).c_str(), value);
    return "\n" + std::string(text);
}

// The system's reason for a failed save, in words for the user (UTF-8).
const char* FaultText(platform::FileFault fault) {
    switch (fault) {
        case platform::FileFault::kNoSpace:
            return "保存先のディスクの空きが足りません。";
        case platform::FileFault::kTooLarge:
            return "ファイルの大きさが保存先の上限を超えました。";
        case platform::FileFault::kReadOnly:
            return "保存先が読み取り専用です。";
        case platform::FileFault::kNoPermission:
            return "保存先に書き込む権限がありません。";
        case platform::FileFault::kGone:
            return "保存先のフォルダーまたはドライブが見つかりません "
                   "(取り外されたか、接続が切れた可能性があります)。";
        case platform::FileFault::kNameTaken:
            return "保存するファイル名がすでに使われています。";
        case platform::FileFault::kIoError:
            return "保存先の装置で読み書きのエラーが発生しました。";
        case platform::FileFault::kNone:
        case platform::FileFault::kOther:
            break;
    }
    return "保存先でエラーが発生しました。";
}

// The names of the files kept as ".partial", a few of them by name.
std::string PartialFileLines(const std::vector<std::string>& files) {
    constexpr std::size_t kNamed = 5;
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < kNamed; ++i)
        text += "\n" + platform::Cp932("　途中までの内容 ： ") + files[i];
    if (files.size() > kNamed)
        text += Line("　ほか %d 件", static_cast<int>(files.size() - kNamed));
    return text;
}

}  // namespace

BatchEnd EndOf(const BatchReport& report) {
    if (report.stopped) return BatchEnd::kStopped;
    if (report.outOfStep || report.quitUnanswered) return BatchEnd::kFailed;
    return BatchEnd::kCompleted;
}

bool BatchReport::AnyFailure() const {
    return AnyMessageFailed() || stopped;
}

bool BatchReport::AnyMessageFailed() const {
    return savedShort + noFreeName + saveFailed + tooLarge + refused + deletesTakenBack + unproven >
               0 ||
           outOfStep || quitUnanswered;
}

BatchReport RunBatch(const BatchMode& mode, int total, MailSession& session, BatchView& view,
                     const BatchFolders& folders) {
    BatchReport report;
    report.total = total;
    Batch(mode, session, view, folders, report).Run();
    return report;
}

std::string ReportText(const BatchMode& mode, const BatchReport& report) {
    const BatchEnd end = EndOf(report);
    std::string text = "\"" + mode.name + "\"";
    switch (end) {
        case BatchEnd::kCompleted:
            text += platform::Cp932(" を完了しました。\n");
            break;
        case BatchEnd::kStopped:
            text += platform::Cp932(" を中止しました。\n");
            break;
        case BatchEnd::kFailed:
            text += platform::Cp932(" はエラーのため途中で終わりました。\n");
            break;
    }
    if (mode.receive) {
        char line[96];
        std::snprintf(line, sizeof line, platform::Cp932("\n受信 ： %d/%d 件").c_str(),
                      report.received, report.total);
        text += line;
    }
    if (mode.remove) {
        char line[256];
        if (report.quitUnanswered)
            std::snprintf(line, sizeof line,
                          platform::Cp932("\n削除 ： 不明 (%d 件の削除を指示しましたが、QUIT に "
                                          "\"+OK\" の応答がありませんでした)")
                              .c_str(),
                          report.deletesRequested);
        else
            std::snprintf(line, sizeof line, platform::Cp932("\n削除 ： %d/%d 件").c_str(),
                          report.deleted, report.total);
        text += line;
    }
    if (report.alreadyReceived > 0)
        text += Line("受信済みのため、受信しなかったメール ： %d 件", report.alreadyReceived);
    if (!report.AnyFailure()) return text;
    text += "\n";
    if (report.outOfStep && !report.stopped) {
        text += "\n" +
                platform::Cp932("接続が信頼できない状態になったため、処理を中止して切断しました。");
        if (!report.whyOutOfStep.empty())
            text += "\n" + platform::Cp932("理由 ： ") + report.whyOutOfStep;
    }
    if (report.stopped)
        text +=
            "\n" + platform::Cp932("途中で中止しました。残りのメールはチェックを付けたままです。");
    if (report.outOfStep && report.deletesRequested == 0)
        text += "\n" + platform::Cp932(
                           "QUIT を送らずに切断したので、サーバー上のメールは削除されていません。");
    if (report.savedShort > 0) {
        text +=
            Line("完全には受信できなかったメール ： %d 件 (保存しましたが、サーバーに残しました)",
                 report.savedShort);
        text += PartialFileLines(report.partialFiles);
    }
    if (report.saveFailed > 0) {
        text += Line("SAVE フォルダーに保存できませんでした ： %d 件", report.saveFailed);
        for (const auto& [fault, count] : report.saveFaults)
            text += "\n" + platform::Cp932("　理由 ： ") + platform::Cp932(FaultText(fault)) +
                    " (" + std::to_string(count) + platform::Cp932(" 件)");
    }
    if (report.noFreeName > 0)
        text += Line("同じ日時の保存名がすべて使われていました ： %d 件", report.noFreeName);
    if (report.tooLarge > 0)
        text += Line("大きすぎるため、サーバーに残しました ： %d 件", report.tooLarge);
    if (report.refused > 0) text += Line("サーバーに拒否されました ： %d 件", report.refused);
    if (report.unproven > 0)
        text += Line(
            "受信済みの印がありますが、この接続で保存したものではないため削除しませんでした ： %d "
            "件",
            report.unproven);
    if (report.deletesTakenBack > 0)
        text += Line("削除の指示を取り消しました (サーバーでは削除されていません) ： %d 件",
                     report.deletesTakenBack);
    if (report.quitUnanswered)
        text += "\n" + platform::Cp932(
                           "QUIT に \"+OK\" の応答がなかったため、サーバーで削除が実行されたかは"
                           "分かりません。次に接続したときの一覧で確かめてください。");
    if (report.AnyMessageFailed())
        text += "\n" + platform::Cp932("失敗したメールはチェックを付けたままです。");
    return text;
}

}  // namespace retrieval
