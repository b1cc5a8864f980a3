#include "playlist/list_editing.h"
