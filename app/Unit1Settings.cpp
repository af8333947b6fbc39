/*
 * Empty settings and window-placement members of Tmfdkestra; RunAdminGate always returns true.
 */
#include "app/Unit1.h"

void Tmfdkestra::LoadHostSettings() {}
void Tmfdkestra::LoadAddonSettings() {}
void Tmfdkestra::PlaceWindow() {}
bool Tmfdkestra::RunAdminGate() { return true; }
void Tmfdkestra::SaveAddonSettings() {}
