/*
 * Defines Tmfdkestra's caption and menu-click members, each with an empty body.
 */
#include "app/Unit1.h"

void Tmfdkestra::ComposeCaption() {}
void Tmfdkestra::F2Click() {}
void Tmfdkestra::H0Click() {}
void Tmfdkestra::S1Click() {}
void Tmfdkestra::T1Click() {}
