// The numbers of the main window's menu and shortcut events, and of the
// commands that reach the window from the desktop.
#pragma once

// Keyboard shortcuts of the main window and the entries of its two popup
// menus, delivered as Menu events.
enum MenuEvent : int {
  EventPause = 200,          // Space
  EventNext = 201,           // N
  EventStop = 202,           // S: stops at once
  EventPlay = 203,           // P
  EventRemoveEntry = 206,    // Delete
  EventPageUp = 207,         // Up
  EventPageDown = 208,       // Down
  EventMoveEntryUp = 209,    // Shift+Up
  EventMoveEntryDown = 210,  // Shift+Down
  EventEmptyBothLists = 211, // Shift+C
  EventWritePlaylist = 214,  // list menu
  EventDeletePlaylist = 215, // names menu
  EventSortByName = 216,     // list menu
  EventSortByRandom = 217,   // list menu
  EventPrevious = 218,       // B
  EventSeekBack = 219,       // Left: 10 s back
  EventSeekForward = 220,    // Right: 10 s on
  EventPlayEntry = 221,      // Return: plays the selected entry
};

// The Type of a FilesDropped event whose paths were named from the desktop (the
// command line, a later start) rather than dragged onto the window.
constexpr int HandedOverFiles = 1;
// Named by the media-player interface's OpenUri: added as a hand-over, and
// played from the first entry added when nothing plays.
constexpr int OpenedUriFiles = 2;

// Commands from the session bus, delivered as Desktop events. A hand-over of
// files comes as a drop; a request to quit as a close request.
enum DesktopEvent : int {
  DesktopPlayPause = 230,
  DesktopPlay = 231,
  DesktopPause = 232,
  DesktopStop = 233,
  DesktopNext = 234,
  DesktopRaise = 235,
  DesktopPrevious = 236,
  DesktopSeek = 237,        // Value: microseconds on (negative: back)
  DesktopSetPosition = 238, // Value: microseconds into the track whose TrackId is Subject
};
