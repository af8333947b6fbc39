/*
 * Builds a non-modal dialog that shows one message's decoded date, sender and subject, a note on
 * the character set used for display, and the raw text below them, with buttons to ask for the
 * whole message, copy the raw bytes and close. ShowHeader and ShowMessage both go through Show,
 * which stores the number, the mode and the bytes that the message button and CopyRaw read later.
 * The dialog never fetches: it emits MessageRequested and waits for the next Show call.
 */
#include "app/HeaderViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ReadOnlyText.h"
#include "platform/CodePage.h"
#include "platform/HeaderDecoder.h"

namespace {

// Each field is named for lookup by object name, can be selected for copying, and uses plain text
// so that header text is never read as rich text.
QLabel* Field(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

HeaderViewer::HeaderViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HeaderViewer"));
    setModal(false);
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout();
    date_ = Field(this, "HeaderDate");
    sender_ = Field(this, "HeaderSender");
    subject_ = Field(this, "HeaderSubject");
    charset_ = Field(this, "HeaderCharset");
    fields->addRow(QString::fromUtf8("日付 ："), date_);
    fields->addRow(QString::fromUtf8("差出人 ："), sender_);
    fields->addRow(QString::fromUtf8("件名 ："), subject_);
    fields->addRow(QString::fromUtf8("表示 ："), charset_);
    layout->addLayout(fields);

    view_ = NewReadOnlyText(this, QStringLiteral("HeaderRaw"));
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view_, 1);

    auto* buttons = new QDialogButtonBox(this);
    message_ =
        buttons->addButton(QString::fromUtf8("メッセージを表示(&M)"), QDialogButtonBox::ActionRole);
    message_->setObjectName(QStringLiteral("HeaderShowMessage"));
    copyRaw_ =
        buttons->addButton(QString::fromUtf8("生データをコピー(&R)"), QDialogButtonBox::ActionRole);
    copyRaw_->setObjectName(QStringLiteral("HeaderCopyRaw"));
    QPushButton* close =
        buttons->addButton(QString::fromUtf8("閉じる(&W)"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("HeaderClose"));
    // Without auto-default, Enter does not press whichever button has the focus.
    for (QPushButton* button : {message_, copyRaw_, close}) button->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(message_, &QPushButton::clicked, this, [this] {
        // number_ starts at 0, so a click before any Show emits nothing.
        if (number_ > 0) emit MessageRequested(number_);
    });
    connect(copyRaw_, &QPushButton::clicked, this, &HeaderViewer::CopyRaw);
}

void HeaderViewer::ShowHeader(int number, const std::string& raw) {
    Show(number, raw, false, false);
}

void HeaderViewer::ShowMessage(int number, const std::string& raw, bool cut) {
    Show(number, raw, true, cut);
}

void HeaderViewer::Show(int number, const std::string& raw, bool whole, bool cut) {
    number_ = number;
    whole_ = whole;
    raw_ = raw;
    const platform::DecodedHeader decoded = platform::DecodeHeader(raw);
    date_->setText(platform::ToQString(decoded.date));
    sender_->setText(platform::ToQString(decoded.sender));
    subject_->setText(platform::ToQString(decoded.subject));
    // The note names the charset RawTextCharset picks for these bytes, the same one
    // RawTextToQString uses for the view.
    QString note =
        QString::fromUtf8("%1 として表示").arg(QString::fromLatin1(platform::RawTextCharset(raw)));
    if (cut) note += QString::fromUtf8(" (大きいため、始めの部分だけを表示しています)");
    charset_->setText(note);
    view_->setPlainText(platform::RawTextToQString(raw));
    setWindowTitle(
        (whole ? QString::fromUtf8("メッセージ - No.%1") : QString::fromUtf8("ヘッダー - No.%1"))
            .arg(number));
    // The button only fetches more while the header alone is shown; after ShowMessage it is
    // disabled.
    message_->setEnabled(!whole);
}

void HeaderViewer::CopyRaw() const {
    // The clipboard takes ownership of the QMimeData. The octet-stream entry keeps raw_ byte for
    // byte, even where the text form had to decode it.
    auto* data = new QMimeData();
    data->setText(platform::RawTextToQString(raw_));
    data->setData(QStringLiteral("application/octet-stream"),
                  QByteArray(raw_.data(), static_cast<qsizetype>(raw_.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}
