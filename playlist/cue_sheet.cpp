#include "playlist/cue_sheet.h"
