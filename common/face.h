#pragma once
#include "common/window_ids.h"
#include "common/window_look.h"
