// The baselines for start-to-first-paint. Prints "PAINT" at the first paint
// of any widget and ends.
//
//   bench_bare_window              a bare Qt main window of the program's size
//   bench_bare_window comparable   a main window that draws what the
//                                  program's first paint draws: the same
//                                  menu bar, list header and status text in
//                                  the same Japanese font at the same size,
//                                  with none of the program's work behind it
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("PAINT\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

void BuildComparable(QMainWindow& window) {
    const QString family = QString::fromUtf8("ＭＳ Ｐゴシック");
    QFont::insertSubstitutions(
        family, {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                 QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"),
                 QStringLiteral("Noto Sans JP"), QStringLiteral("Source Han Sans JP")});
    QFont font(family);
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    window.setFont(font);
    window.setWindowTitle(QString::fromUtf8("デバック用メールデータ受信"));
    for (const char* title : {"接続(&C)", "設定(&O)", "拡張(&F)"})
        window.menuBar()->addMenu(QString::fromUtf8(title));
    auto* model = new QStandardItemModel(0, 6, &window);
    model->setHorizontalHeaderLabels({QStringLiteral("No."), QString::fromUtf8("日付"),
                                      QString::fromUtf8("サイズ"), QString::fromUtf8("差出人"),
                                      QString::fromUtf8("件名"), QString::fromUtf8("既知")});
    auto* list = new QTreeView(&window);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setModel(model);
    const int widths[] = {48, 84, 56, 144, 175, 40};
    for (int c = 0; c < 6; ++c) list->header()->resizeSection(c, widths[c]);
    window.setCentralWidget(list);
    window.statusBar()->showMessage(QString::fromUtf8("接続待機中 ..."));
}
}  // namespace

int main(int argc, char** argv) {
    const bool comparable = argc > 1 && std::strcmp(argv[1], "comparable") == 0;
    QApplication app(argc, argv);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    QMainWindow window;
    if (comparable) BuildComparable(window);
    window.resize(584, 441);
    window.show();
    return app.exec();
}
