// The header viewer: one message's header as the server sent it, for an
// administrator looking into a message. It shows the decoded date, sender
// and subject above the raw header lines (or the whole message, once it
// was fetched), the raw text decoded only for display: "生データをコピー"
// puts the bytes exactly as received on the clipboard.
//
// It only shows; the window fetches (MainWindowDiagnostics.cpp).
// Interface thread only.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class HeaderViewer : public QDialog {
    Q_OBJECT
  public:
    explicit HeaderViewer(QWidget* parent);

    // Message `number`'s header (raw bytes as received, dot-stuffing
    // undone), or its whole text; `cut`: only the first part was kept.
    void ShowHeader(int number, const std::string& raw);
    void ShowMessage(int number, const std::string& raw, bool cut);

    int Number() const { return number_; }
    bool ShowsWholeMessage() const { return whole_; }
    // The bytes shown in the raw view, exactly as received.
    const std::string& RawBytes() const { return raw_; }

    QLabel* DateField() const { return date_; }
    QLabel* SenderField() const { return sender_; }
    QLabel* SubjectField() const { return subject_; }
    QLabel* CharsetNote() const { return charset_; }
    QPlainTextEdit* RawView() const { return view_; }
    QPushButton* MessageButton() const { return message_; }
    QPushButton* CopyRawButton() const { return copyRaw_; }

    // The raw bytes on the clipboard: as text (decoded as shown) and, byte
    // for byte, as "application/octet-stream".
    void CopyRaw() const;

  signals:
    // "メッセージを表示" for the message shown.
    void MessageRequested(int number);

  private:
    void Show(int number, const std::string& raw, bool whole, bool cut);

    int number_ = 0;
    bool whole_ = false;
    std::string raw_;
    QLabel* date_ = nullptr;
    QLabel* sender_ = nullptr;
    QLabel* subject_ = nullptr;
    QLabel* charset_ = nullptr;
    QPlainTextEdit* view_ = nullptr;
    QPushButton* message_ = nullptr;
    QPushButton* copyRaw_ = nullptr;
};
