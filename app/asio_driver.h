// The record of one ASIO driver as the device window lists it, and the choice.
#pragma once

#include "common/choices.h"
