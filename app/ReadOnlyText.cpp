/*
 * Makes a read-only plain-text view whose text can be selected. With ActionsContextMenu, its
 * pop-up menu holds only the two actions added below.
 */
#include "app/ReadOnlyText.h"

#include <QAction>

QPlainTextEdit* NewReadOnlyText(QWidget* parent, const QString& objectName) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(objectName);
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The actions are children of the view, so they go with it, and they are wired straight to the
    // view's own copy and select-all.
    auto* copy = new QAction(QString::fromUtf8("コピー(&C)"), view);
    QObject::connect(copy, &QAction::triggered, view, &QPlainTextEdit::copy);
    auto* all = new QAction(QString::fromUtf8("すべて選択(&A)"), view);
    QObject::connect(all, &QAction::triggered, view, &QPlainTextEdit::selectAll);
    view->addAction(copy);
    view->addAction(all);
    return view;
}
