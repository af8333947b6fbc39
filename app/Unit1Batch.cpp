// G1Click: receive and/or delete the ticked messages (G1, J1, D1, A1).

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <new>
#include <vector>

#include "app/MessageListModel.h"
#include "app/Unit1.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "platform/gui/MessageBox.h"
#include "retrieval/Batch.h"
#include "retrieval/SaveFiles.h"
#include "session/MailLibrary.h"
#include "workers/Workers.h"

namespace {

// The commands that must not start while a batch runs: a second batch, or a
// disconnect that would close the socket under the running fetch. They are
// greyed for the batch and get back the states they had before.
class CommandsGreyedForBatch {
  public:
    CommandsGreyedForBatch(const Tmfdkestra& window, bool& running) : running_(running) {
        static const char* const names[] = {"G1", "J1", "D1", "A1", "Q1"};
        for (std::size_t i = 0; i < items_.size(); ++i) {
            items_[i] = window.Item(names[i]);
            if (!items_[i]) continue;
            wasEnabled_[i] = items_[i]->isEnabled();
            items_[i]->setEnabled(false);
        }
        running_ = true;
    }
    ~CommandsGreyedForBatch() { Restore(); }
    CommandsGreyedForBatch(const CommandsGreyedForBatch&) = delete;
    CommandsGreyedForBatch& operator=(const CommandsGreyedForBatch&) = delete;

    void Restore() {
        if (!running_) return;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i]) items_[i]->setEnabled(wasEnabled_[i]);
        running_ = false;
    }

  private:
    bool& running_;
    std::array<QAction*, 5> items_{};
    std::array<bool, 5> wasEnabled_{};
};

class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Restore() {
        if (active_) QApplication::restoreOverrideCursor();
        active_ = false;
    }

  private:
    bool active_ = true;
};

bool IsChecked(const Tmfdkestra& window, const char* name) {
    QAction* item = window.Item(name);
    return item && item->isChecked();
}

}  // namespace

void Tmfdkestra::G1Click() {
    // The items are grey while a batch runs; a call that still arrives (from
    // code, or queued before the greying) must not nest inside it.
    if (batchRunning_) return;

    QAction* source = qobject_cast<QAction*>(sender());
    if (!source) source = Item("G1");
    if (!source) return;
    const retrieval::BatchMode mode =
        retrieval::ModeFromCaption(platform::FromQString(source->text()));

    const std::string tempPath = TempFilePath();
    retrieval::RemoveTempFile(tempPath);

    MessageListModel* model = ListModel();
    int total = 0;
    for (int i = 0; i < model->Count(); ++i)
        if (model->Row(i).checked) ++total;
    if (total == 0) {
        platform::ShowMessageBox(this, platform::Cp932("対象メールが選択されていません。"),
                                 platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
        return;
    }
    if (platform::ShowMessageBox(this, retrieval::ConfirmText(mode),
                                 platform::MbOkCancel | platform::MbIconQuestion |
                                     platform::MbTopmost) != platform::IdOk)
        return;

    int position = 0;
    int received = 0;
    int deleted = 0;
    CommandsGreyedForBatch greyed(*this, batchRunning_);
    ListView1()->setEnabled(false);
    StatusBar1()->setFocus();
    WaitCursor waitCursor;
    Timer1()->stop();
    WaitForKeepAliveToEnd();

    const std::string saveFolder = retrieval::SaveFolderPath();
    const std::string emergencyFolder = retrieval::EmergencyFolderPath();

    for (int i = 0; i < model->Count(); ++i) {
        if (!model->Row(i).checked) continue;

        const QModelIndex index = model->index(i, 0);
        QItemSelectionModel* selection = ListView1()->selectionModel();
        selection->clearSelection();
        selection->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ListView1()->scrollTo(index, QAbstractItemView::EnsureVisible);
        ++position;

        // Copies: the row may not be held across the event processing below.
        const MessageRow row = model->Row(i);
        long long parsed = 0;
        const bool numberValid =
            platform::ParseDecimal(row.caption, parsed) && parsed > 0 && parsed <= 2147483647LL;
        const int number = numberValid ? static_cast<int>(parsed) : 0;

        SetStatusText(retrieval::ProgressText(number, position, total));
        repaint();
        platform::SleepMs(1);
        QCoreApplication::processEvents();

        // Without a number of its own the row names no message to act on.
        if (!numberValid) continue;

        std::string date = row.date;
        if (mode.receive && !retrieval::HasReceiveMark(date)) {
            std::string savePath = retrieval::ChooseSavePath(saveFolder, date);
            // Every name of that second taken: the message stays on the server.
            if (savePath.empty()) continue;
            std::size_t capacity = 0;
            long long sizeKb = 0;
            if (!retrieval::StagingCapacity(row.size, capacity, sizeKb)) continue;

            FetchOutcome outcome;
            int result = -10;
            {
                std::vector<char> buffer;
                try {
                    buffer.assign(capacity, '\0');
                } catch (const std::bad_alloc&) {
                    continue;
                }
                retrieval::RemoveTempFile(tempPath);
                const unsigned char useRetr = IsChecked(*this, "T1") ? 0 : 1;
                result = RunFetch(SessionSocket, number, buffer.data(), buffer.size(), useRetr,
                                  &outcome);
            }
            if (result < 0) {
                retrieval::RemoveTempFile(tempPath);
                continue;
            }
            // A message that cannot be put into SAVE/ is not received, and
            // so never deleted.
            if (retrieval::StoreMessage(tempPath, saveFolder, date, savePath) !=
                retrieval::StoreResult::Stored)
                continue;
            ++received;
            const bool whole =
                !retrieval::FetchMayBeShort(outcome.terminated, outcome.bytes, sizeKb);
            if (whole) {
                date = retrieval::WithReceiveMark(date);
                model->SetDate(i, date);
            }
            if (IsChecked(*this, "S1") && !emergencyFolder.empty())
                retrieval::WriteEmergencyCopy(savePath, emergencyFolder);
            // The part that arrived is kept, but the message stays on the
            // server and its row ticked, so that a later command retries it.
            if (!whole) continue;
        }

        if (mode.remove) {
            MailDelete(SessionSocket, number);
            model->SetDate(i, retrieval::WithDeleteMark(date));
            ++deleted;
        }
        model->SetChecked(i, false);
    }

    retrieval::RemoveTempFile(tempPath);
    greyed.Restore();
    if (mode.disconnect) {
        MailClose(SessionSocket);
        SessionSocket = -1;
        ResetToNotConnected();
        SetStatusText(platform::Cp932("接続待機中 ..."));
        SetListFontGrey(true);
    } else {
        Timer1()->start();
        SetStatusText(ConnectedStatusText + "    " + platform::NowDateTimeText());
    }
    ListView1()->setEnabled(true);
    waitCursor.Restore();

    const std::string summary = retrieval::SummaryText(mode, received, deleted, total);
    ListView1()->setFocus();
    platform::ShowMessageBox(this, summary,
                             platform::MbOk | platform::MbIconInformation | platform::MbTopmost);
}
