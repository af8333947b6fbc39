// Start-up and closing steps that belong to the settings: the host product's
// settings and the connect menu, the add-on's options and local mailboxes,
// the window placement, the administrator gate and the option write.
#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <chrono>

#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/ProtocolLogPane.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/gui/MessageBox.h"
#include "retrieval/Batch.h"
#include "settings/AddonSettings.h"
#include "settings/HostSettings.h"
#include "settings/gui/PasswordDialog.h"
#include "ui_MainWindow.h"

namespace {

// The option items in the order of the settings file.
std::array<QAction*, OptionCount> OptionItems(const Ui::Tmfdkestra& form) {
    return {form.F2, form.H0, form.H1, form.H2, form.H3, form.S1, form.T1};
}

ConnectMenu MenuOf(const std::array<QAction*, kSlotCount>& items) {
    ConnectMenu menu;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        menu[i].visible = items[i]->isVisible();
        // A hidden action also reports itself disabled; only a shown one
        // tells its own state.
        menu[i].enabled = !items[i]->isVisible() || items[i]->isEnabled();
        menu[i].caption = Tmfdkestra::FullCaption(items[i]);
    }
    return menu;
}

void ApplyMenu(const ConnectMenu& menu, const std::array<QAction*, kSlotCount>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        Tmfdkestra::SetConnectCaption(items[i], menu[i].caption);
        items[i]->setVisible(menu[i].visible);
        if (menu[i].visible) items[i]->setEnabled(menu[i].enabled);
    }
}

}  // namespace

namespace {
constexpr const char* kFullCaptionProperty = "fullCaption";
}  // namespace

QString Tmfdkestra::WithoutMnemonic(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        plain += caption[i];
    }
    return plain;
}

std::string Tmfdkestra::FullCaption(const QAction* item) {
    // The whole caption belongs to the text it was shortened into; a text
    // set some other way is whole itself.
    const QStringList kept = item->property(kFullCaptionProperty).toStringList();
    if (kept.size() == 2 && kept[0] == item->text()) return platform::FromQString(kept[1]);
    return platform::FromQString(item->text());
}

void Tmfdkestra::SetConnectCaption(QAction* item, const std::string& caption) {
    const QString full = platform::ToQString(caption);
    // The menu's own font decides how wide the text is.
    QFont font = item->font();
    for (QObject* owner : item->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner)) {
            font = menu->font();
            break;
        }
    }
    const QFontMetrics metrics(font);
    const QString shown =
        metrics.elidedText(full, Qt::ElideMiddle, kConnectCaptionWidth, Qt::TextShowMnemonic);
    item->setText(shown);
    item->setProperty(kFullCaptionProperty, QStringList{shown, full});
    item->setToolTip(WithoutMnemonic(full));
}

void Tmfdkestra::LoadHostSettings() {
    // Both files are read here, in one pass and in the order mfd-check reads
    // them; the steps after this one apply what was read.
    const std::array<QAction*, OptionCount> items = OptionItems(*ui_);
    OptionFlags current{};
    for (int k = 0; k < OptionCount; ++k) current[k] = items[k]->isChecked();
    settings_ = LoadProgramSettings(platform::ProgramFolder(), MenuOf(SlotMenuItems), current,
                                    PasswordFiles::kScramblePlain);
    platform::SetReplyTimeout(std::chrono::seconds(settings_.debug.timeOut));
    ApplyMenu(settings_.menu, SlotMenuItems);
    ExplainEmptyMenu();
}

void Tmfdkestra::ExplainEmptyMenu() {
    // The placeholder says why the menu is empty, and so does the empty
    // list, where a user looks first; the status bar keeps its
    // not-connected text. The list tells as well which accounts the file
    // names but the menu leaves out, and a file whose names will show
    // garbled.
    QString note;
    auto add = [&note](const QString& text) {
        if (text.isEmpty()) return;
        if (!note.isEmpty()) note += QLatin1Char('\n');
        note += text;
    };
    if (settings_.usableAccounts == 0) {
        SlotMenuItems[0]->setToolTip(NoAccountText(settings_));
        add(NoAccountText(settings_));
        add(
            QString::fromUtf8("サーバー名 (POP3HostName)・ユーザー名 (POP3UserName)・パスワード "
                              "(POP3Password) のそろったアカウントを mfdmain.ini "
                              "に設定してから、起動し直してください。"));
    } else {
        add(platform::ToQString(LeftOutText(settings_)));
    }
    add(platform::ToQString(Utf8Text(settings_.file)));
    emptyListNote_->setText(note);
    emptyListNote_->setVisible(!note.isEmpty() && ListModel()->Count() == 0);
}

QString Tmfdkestra::NoAccountText(const ProgramSettings& settings) {
    return platform::ToQString(::NoAccountText(settings));
}

void Tmfdkestra::LoadAddonSettings() {
    const std::array<QAction*, OptionCount> items = OptionItems(*ui_);
    const AddonValues& values = settings_.addon;
    for (int k = 0; k < OptionCount; ++k) items[k]->setChecked(values.flags[k]);
    defaultWidths_ = kDesignedColumnWidths;
    defaultWidths_[MessageListModel::ColDate] =
        std::max(defaultWidths_[MessageListModel::ColDate], DateColumnWidth());
    // The subject gives up what the date takes, down to a width that still
    // shows a few words, so that the columns fit the window as designed
    // (a wider window gives the subject its room back).
    constexpr int kSubjectAtLeast = 100;
    const int taken = defaultWidths_[MessageListModel::ColDate] -
                      kDesignedColumnWidths[MessageListModel::ColDate];
    defaultWidths_[MessageListModel::ColSubject] =
        std::max(kSubjectAtLeast, kDesignedColumnWidths[MessageListModel::ColSubject] - taken);
    QHeaderView* header = ListView1()->header();
    for (int c = 0; c < kListColumnCount; ++c) {
        const auto at = static_cast<std::size_t>(c);
        header->resizeSection(c,
                              values.widthKept[at] ? values.columnWidths[at] : defaultWidths_[at]);
    }
    keptLayout_ = values.layout;
    if (values.logPane) ShowLogPaneAtStart();
    // A file that is there and could not be read is said once, here: no
    // account connects, and nothing is written into it from now on.
    const std::string problem = AddonProblemText(settings_);
    if (!problem.empty())
        platform::ShowMessageBox(this, problem,
                                 platform::MbOk | platform::MbIconError | platform::MbTopmost);
}

bool Tmfdkestra::AddonSettingsWritable() const {
    return !settings_.addon.file.Unknown();
}

void Tmfdkestra::PlaceWindow() {
    int left = 0;
    int top = 0;
    if (!PlacementFor(settings_.debug, width(), height(), left, top)) return;
    // No longer centred on the desktop: the window stands where it is put.
    setProperty("position", QStringLiteral("poDesigned"));
    move(left, top);
}

int Tmfdkestra::DateColumnWidth() const {
    const QTreeView* list = ui_->ListView1;
    const QFontMetrics metrics(list->font());
    // Any date must fit, whatever the font's digits look like.
    QChar widest = QLatin1Char('0');
    for (char d = '0'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    std::string date = "0000/00/00 00:00:00";
    for (char& c : date)
        if (c == '0') c = static_cast<char>(widest.unicode());
    int text = 0;
    for (const std::string& shown :
         {date, retrieval::WithReceiveMark(date), retrieval::WithDeleteMark(date),
          retrieval::WithDeleteMark(retrieval::WithReceiveMark(date))})
        text = std::max(text, metrics.horizontalAdvance(platform::ToQString(shown)));
    // The style keeps a margin on each side of a cell's text.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return text + 2 * margin + 2;
}

void Tmfdkestra::ResetColumnWidths() {
    QHeaderView* header = ListView1()->header();
    for (int c = 0; c < kListColumnCount; ++c)
        header->resizeSection(c, defaultWidths_[static_cast<std::size_t>(c)]);
    // The numbers listed may need the No. column wider than its default.
    FitNumberColumn();
    FitSubjectColumn();
}

void Tmfdkestra::RestoreLayout() {
    if (!keptLayout_.kept) return;
    std::vector<ScreenArea> screens;
    // The primary screen first: a window that shows nowhere goes there.
    QList<QScreen*> all = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        all.removeAll(primary);
        all.prepend(primary);
    }
    for (const QScreen* screen : all) {
        const QRect area = screen->availableGeometry();
        screens.push_back({area.x(), area.y(), area.width(), area.height()});
    }
    const WindowLayout placed = OnScreen(keptLayout_, screens);
    // The user's size stands; the designed one is not forced on it any more.
    outerSizeAdjusted_ = true;
    setProperty("position", QStringLiteral("poDesigned"));
    setGeometry(placed.left, placed.top, placed.width, placed.height);
    if (placed.maximized) setWindowState(windowState() | Qt::WindowMaximized);
    pendingPaneHeight_ = placed.logPaneHeight;
}

void Tmfdkestra::RestorePaneHeight() {
    ProtocolLogPane* pane = LogPane();
    if (pendingPaneHeight_ <= 0 || !pane || !pane->isVisible()) return;
    resizeDocks({pane}, {pendingPaneHeight_}, Qt::Vertical);
    pendingPaneHeight_ = 0;
}

WindowLayout Tmfdkestra::CurrentLayout() const {
    WindowLayout layout;
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    layout.left = normal.x();
    layout.top = normal.y();
    layout.width = normal.width();
    layout.height = normal.height();
    layout.maximized = isMaximized();
    const ProtocolLogPane* pane = LogPane();
    layout.logPaneHeight = pane && pane->isVisible() ? pane->height() : keptLayout_.logPaneHeight;
    if (pendingPaneHeight_ > 0) layout.logPaneHeight = pendingPaneHeight_;
    // Kept once the user made it their own: moved, resized, maximised, the
    // pane shown (its height then matters), or kept already.
    layout.kept = keptLayout_.kept || layout.maximized ||
                  (placedGeometry_.isValid() && normal != placedGeometry_) ||
                  (pane && pane->isVisible());
    return layout;
}

bool Tmfdkestra::RunAdminGate() {
    if (!settings_.debug.adminPass) return true;
    return RunAdministratorGate(this, settings_.accounts);
}

void Tmfdkestra::SaveAddonSettings(const WindowLayout& layout) {
    // Not read, not written: the user was told at start-up.
    if (!AddonSettingsWritable()) return;
    const std::array<QAction*, OptionCount> items = OptionItems(*ui_);
    OptionFlags flags{};
    for (int k = 0; k < OptionCount; ++k) flags[k] = items[k]->isChecked();
    const std::string folder = platform::ProgramFolder();
    // One write at the close: each one waits until the disk has the file.
    if (WriteAddonSettings(folder, flags, columnWidths_, defaultWidths_, layout, LogPaneToKeep()))
        return;
    // The window is already hidden and the program ends regardless; the user
    // learns once that the options were not kept.
    platform::ShowMessageBox(nullptr,
                             platform::Cp932("設定ファイルを保存できませんでした。\n") +
                                 platform::PathToText(folder) + kAddonIniName +
                                 platform::Cp932("\n\n今回の設定は次回の起動に引き継がれません。"),
                             platform::MbOk | platform::MbIconWarning | platform::MbTopmost);
}
