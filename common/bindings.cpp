/*
 * The three function tables, value-initialized so every pointer starts null until loading fills
 * it.
 */
#include "common/bindings.h"

OrvaFunctions Orva{};
TeskFunctions Tesk{};
PluginFunctions Plugins{};
