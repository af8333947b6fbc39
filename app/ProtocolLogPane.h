// The protocol log pane: a dock beside the list showing the protocol log
// (pop3/ProtocolLog.h) as lines of text, "yyyy/mm/dd hh:nn:ss.zzz → command"
// and "… ← reply". It pulls what is new from the log on a timer, in
// batches, and only while it shows; a line's text is made only when the
// line is drawn or copied, so a listing pays next to nothing for the pane
// however many lines pass through it. Ctrl+C copies the selected lines;
// "保存…" writes every line held to a file.
//
// Interface thread only (the log itself may be written from any thread).
#pragma once

#include <QAbstractListModel>
#include <QDockWidget>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pop3/ProtocolLog.h"

class QListView;
class QPushButton;
class QTimer;

// The pane's lines: a copy of the log's entries as far as the pane took
// them, at most the log's capacity, the oldest going first.
class ProtocolLogLines : public QAbstractListModel {
    Q_OBJECT
  public:
    ProtocolLogLines(std::size_t capacity, QObject* parent);
    void Append(std::vector<pop3::LogEntry> entries);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Line `row` as shown.
    QString Line(int row) const;

  private:
    struct Row {
        pop3::LogEntry entry;
        mutable QString text;  // made when first drawn or copied
    };
    std::size_t capacity_;
    std::deque<Row> rows_;
};

class ProtocolLogPane : public QDockWidget {
    Q_OBJECT
  public:
    // How often a showing pane takes what is new.
    static constexpr int kRefreshMs = 500;

    ProtocolLogPane(std::shared_ptr<pop3::ProtocolLog> log, QWidget* parent);

    QListView* View() const { return view_; }
    QPushButton* SaveButton() const { return save_; }
    // Every line shown, in order.
    QStringList Lines() const;

    // Takes what the log holds beyond what is shown now; the timer calls it.
    void Refresh();
    // The selected lines, in order, on the clipboard (one per line).
    void CopySelection() const;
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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowContextMenu(const QPoint& at);

    std::shared_ptr<pop3::ProtocolLog> log_;
    ProtocolLogLines* lines_ = nullptr;  // owned by the pane
    QListView* view_ = nullptr;          // owned by the pane
    QPushButton* save_ = nullptr;        // owned by the pane
    QTimer* timer_ = nullptr;            // owned by the pane
    std::uint64_t shown_ = 0;            // the last sequence taken
};
