// The server information (session/ServerInfo.h) in a window of its own:
// the text, selectable and copyable, and a close button.
//
// Interface thread only.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

class ServerInfoDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ServerInfoDialog(QWidget* parent);
    // `text`: CP932, lines ended by "\n".
    void SetText(const std::string& text);
    QPlainTextEdit* View() const { return view_; }

  private:
    QPlainTextEdit* view_ = nullptr;
};
