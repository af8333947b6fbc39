#include "app/Unit1.h"

void Tmfdkestra::AC01Click() {}
void Tmfdkestra::Q1Click() {}
void Tmfdkestra::ResetToNotConnected() { SetTag(0); }
void Tmfdkestra::SetConnectingMenus() {}
void Tmfdkestra::SetConnectedMenus() {}
