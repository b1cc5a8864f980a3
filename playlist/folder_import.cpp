#include "playlist/folder_import.h"
