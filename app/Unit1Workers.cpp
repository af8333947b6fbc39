/*
 * Defines Tmfdkestra's Timer1Timer handler with an empty body.
 */
#include "app/Unit1.h"

void Tmfdkestra::Timer1Timer() {}
