#include "playlist/adding.h"
