#include "playlist/cover_art.h"
