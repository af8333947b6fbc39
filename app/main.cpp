#include <QApplication>

#include "app/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setApplicationDisplayName(QString::fromUtf8("デバック用メールデータ受信"));
    Tmfdkestra window;
    window.show();
    return app.exec();
}
