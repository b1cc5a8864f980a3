#include "playlist/saved_playlists.h"
