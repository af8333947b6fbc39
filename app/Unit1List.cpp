/*
 * Defines Tmfdkestra's list-side handlers with empty bodies; ListView1KeyDown always returns
 * false.
 */
#include "app/Unit1.h"

void Tmfdkestra::ListView1DblClick() {}
void Tmfdkestra::PopupMenu1Popup() {}
void Tmfdkestra::O1Click() {}
void Tmfdkestra::FormHelp() {}
bool Tmfdkestra::ListView1KeyDown(QKeyEvent*) { return false; }
void Tmfdkestra::CopySelectedRows() {}
