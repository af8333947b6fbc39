// The protocol log pane: a dock beside the list showing the protocol log
// (pop3/ProtocolLog.h) as lines of text, "hh:nn:ss.zzz → command" and
// "hh:nn:ss.zzz ← reply". It pulls what is new from the log on a timer, in
// batches, and only while it shows, so that a listing pays nothing for it
// per line. The selection copies with Ctrl+C; "保存…" writes every line
// held to a file.
//
// Interface thread only (the log itself may be written from any thread).
#pragma once

#include <QDockWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace pop3 {
class ProtocolLog;
}

class ProtocolLogPane : public QDockWidget {
    Q_OBJECT
  public:
    // How often a showing pane takes what is new.
    static constexpr int kRefreshMs = 250;

    ProtocolLogPane(std::shared_ptr<pop3::ProtocolLog> log, QWidget* parent);

    QPlainTextEdit* View() const { return view_; }
    QPushButton* SaveButton() const { return save_; }

    // Takes what the log holds beyond what is shown now; the timer calls it.
    void Refresh();
    // Every line the log holds (CP932, each ended by CR LF) into `path`
    // (the system's own bytes), atomically. False when it failed; the file
    // is then as it was.
    bool SaveTo(const std::string& path) const;
    // "保存…": asks for the file and saves; a failure is shown in a box.
    void SaveClicked();

    // Tests: the file name question is answered by `answerer` (the
    // suggested path in, the chosen path out, empty for cancel).
    static void SetSavePathAnswererForTesting(
        std::function<std::string(const std::string& suggested)> answerer);

  private:
    void ShowContextMenu(const QPoint& at);

    std::shared_ptr<pop3::ProtocolLog> log_;
    QPlainTextEdit* view_ = nullptr;  // owned by the pane
    QPushButton* save_ = nullptr;     // owned by the pane
    QTimer* timer_ = nullptr;         // owned by the pane
    std::uint64_t shown_ = 0;         // the last sequence shown
};
