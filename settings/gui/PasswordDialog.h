// Tmfdpass: the administrator password dialog, and the gate that asks for
// the password of any of the host product's accounts before the main window
// is shown.
//
// Interface thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "settings/AccountTable.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class Tmfdpass;
}

class Tmfdpass : public QDialog {
    Q_OBJECT
  public:
    explicit Tmfdpass(QWidget* owner = nullptr);
    ~Tmfdpass() override;

    // The outcome: 1 before each showing, 0 once OK was pressed.
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    QLabel* Label1() const;
    QLabel* Label2() const;
    QLineEdit* MaskEdit1() const;
    QPushButton* Button1() const;
    QPushButton* Button2() const;
    // The typed text (CP932).
    std::string Text() const;

    // Places the dialog with its centre on the centre of `rect` (the main
    // form's frame), as far as the arithmetic goes; the system keeps it on a
    // screen when shown.
    void CentreOver(const QRect& rect);

  public slots:
    void Button1Click();  // OK: Tag 0, close
    void Button2Click();  // キャンセル: close, Tag stays 1

  protected:
    // キャンセル is not the cancel button: Esc presses nothing.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<Ui::Tmfdpass> ui_;
    int tag_ = 1;
};

// The gate: shows the dialog, owned by `mainForm`, until the typed text is
// the non-empty password of one of slots 0..9 of `table` (true), or the
// dialog is left by キャンセル, its close box or Alt+F4 (false). Each wrong
// password gets the box "管理者パスワードが間違っています。" (warning icon,
// not topmost) and the dialog comes back with the typed text kept. Never
// ends the process itself.
bool RunAdministratorGate(QWidget* mainForm, const AccountTable& table);
