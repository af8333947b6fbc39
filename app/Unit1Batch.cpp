#include "app/Unit1.h"

void Tmfdkestra::G1Click() {}
