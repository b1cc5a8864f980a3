// How the files of a start reach the player: the copy that owns the player's
// bus name is the player, and any other copy hands its files to it and ends.
// On the player's side, what comes in over the bus (files and commands) waits
// until the main window's loop runs and then joins its event queue in order.
#pragma once

#include <string>
#include <vector>

#include "common/events.h"

// True when a session bus can be reached without starting one.
bool SessionBusAvailable();

enum class PlayerClaim {
  Won,   // this copy owns the player's bus name: it is the player
  Lost,  // another copy owns it
  NoBus, // no session bus: the process count decides
};
// Asks the bus for the player's name, without waiting in line for it. Of
// copies started at the same moment exactly one wins. The name stays with this
// process until it ends.
PlayerClaim ClaimPlayerName();

// Sends the paths to the copy that owns the player's bus name, each as it is
// (any bytes but NUL). Waits a few seconds for that copy to take its calls.
// False when they could not be sent.
bool HandPathsToRunningCopy(const std::vector<std::string> &paths);
// Asks the copy that owns the player's bus name to bring its window up, as
// the desktop's Raise does. False when it could not be asked.
bool RaiseRunningCopy();

// Any thread: files for the active list, as a drop of them would add them;
// type is the FilesDropped event's Type (HandedOverFiles or OpenedUriFiles).
void HandPathsToWindow(std::vector<std::string> paths, int type = HandedOverFiles);
// Any thread: a DesktopEvent for the main window, with its argument and the
// TrackId it names.
void HandCommandToWindow(int number, int64_t value = 0, int64_t subject = 0);
// Any thread: the close sequence, as the window's own close button runs it.
void HandCloseToWindow();
// Window thread, once the main loop is set up: the program's own command-line
// files and everything handed over so far join the event queue, and from now
// on all comes straight to it.
void OpenDesktopEvents();
