// A read-only text view whose pop-up menu speaks Japanese (コピー, すべて
// 選択) in place of the editor's own English one: the text the header viewer
// and the server information show.
#pragma once

#include <QPlainTextEdit>

QPlainTextEdit* NewReadOnlyText(QWidget* parent, const QString& objectName);
