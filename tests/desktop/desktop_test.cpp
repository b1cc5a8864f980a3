/*
 * Tests the desktop-facing helpers one at a time. They turn command-line arguments and file URIs
 * into absolute paths, read options, and take a CUE track's artist from its title. They also build
 * MPRIS player snapshots and their metadata dictionaries. Most tests are case tables checked
 * against one function, with the input printed on failure. TextEntry and NumberEntry read single
 * keys back out of the metadata. The hand-over test needs the headless UI started first, because
 * queued events are read through WaitWindowEvent.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/hand_over.h"
#include "app/mpris.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/ui.h"

// Relative arguments are joined to the start directory, with "./" and doubled slashes dropped and
// ".." kept. File URIs count only with an empty or localhost host, and are percent-decoded even to
// a slash or newline. An empty argument or empty start directory gives "".
TEST(CommandLine, ArgumentsBecomeAbsolutePaths) {
  struct Case {
    const char *Argument, *Start, *Path;
  } cases[] = {
      {"/music/a.wav", "/home/u", "/music/a.wav"},
      {"a.wav", "/home/u", "/home/u/a.wav"},
      {"./sub//b.flac", "/home/u", "/home/u/sub/b.flac"},
      {"../c.m4a", "/home/u", "/home/u/../c.m4a"},
      {"Album/", "/home/u", "/home/u/Album/"},
      {"file:///music/a%20b%23.wav", "/home/u", "/music/a b#.wav"},
      {"FILE://localhost/music/c.wav", "/home/u", "/music/c.wav"},
      {"file://elsewhere/music/c.wav", "/home/u", ""},
      {"file:relative.wav", "/home/u", ""},
      {"file:///a%2Fb.wav", "/home/u", "/a/b.wav"},
      {"file:///a%0Ab.wav", "/home/u", "/a\nb.wav"},
      {"http://host/a.wav", "/home/u", ""},
      {"two\nlines.wav", "/home/u", "/home/u/two\nlines.wav"},
      {"", "/home/u", ""},
      {"a.wav", "", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PathOfArgument(c.Argument, c.Start), c.Path) << c.Argument;
}

// Answer 0 means --version or --help came before any unknown option, 2 means an unknown option
// came first, and -1 means paths were collected. After "--", every argument, even another "--", is
// a path, as is a single-dash name.
TEST(CommandLine, OptionsEndAtTheSeparatorAndDashedNamesStayPaths) {
  char *here = getcwd(nullptr, 0);
  ASSERT_TRUE(here);
  std::string start = here;
  free(here);
  struct Case {
    std::vector<const char *> Arguments;
    int Answer;
    std::vector<std::string> Paths;
  } cases[] = {
      {{"a.wav", "--version"}, 0, {}},
      {{"--help", "--bogus"}, 0, {}},
      {{"a.wav", "--bogus", "--help"}, 2, {}},
      {{"--", "--help", "--", "/b.wav"}, -1, {start + "/--help", start + "/--", "/b.wav"}},
      {{"-x.wav", "./--y.wav"}, -1, {start + "/-x.wav", start + "/--y.wav"}},
      {{}, -1, {}},
  };
  for (const Case &c : cases) {
    // argv[0] is the program name, so the arguments start at index 1.
    std::vector<char *> argv{const_cast<char *>("velmora")};
    for (const char *argument : c.Arguments)
      argv.push_back(const_cast<char *>(argument));
    // A stale entry is put in first, so the check shows the list is replaced, not appended to; the
    // empty case must end empty.
    CommandLinePaths = {"stale"};
    EXPECT_EQ(ReadCommandLine(static_cast<int>(argv.size()), argv.data()), c.Answer) << c.Arguments.size();
    if (c.Answer < 0)
      EXPECT_EQ(CommandLinePaths, c.Paths) << c.Arguments.size();
  }
}

// A missing file gives Missing, and another scheme or a non-local host gives NotFile. A bad
// escape, text with no scheme, or the empty string gives Malformed.
TEST(CommandLine, UrisOfOpenUriAreCheckedAndDecoded) {
  char folder[] = "/tmp/velmora-desktop-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string file = std::string(folder) + "/a b.wav";
  FILE *made = fopen(file.c_str(), "w");
  ASSERT_TRUE(made);
  fclose(made);
  struct Case {
    std::string Uri;
    UriProblem Problem;
    std::string Path;
  } cases[] = {
      {FileUriOfPath(file), UriProblem::None, file},
      {"file://" + std::string(folder), UriProblem::None, folder},
      {"file://" + std::string(folder) + "/missing.wav", UriProblem::Missing, ""},
      {"http://host/a.wav", UriProblem::NotFile, ""},
      {"file://host" + file, UriProblem::NotFile, ""},
      {"file://%zz", UriProblem::Malformed, ""},
      {"not a uri", UriProblem::Malformed, ""},
      {"", UriProblem::Malformed, ""},
  };
  for (const Case &c : cases) {
    // Starts as "stale" to show that every refused URI clears the output to "".
    std::string path = "stale";
    EXPECT_EQ(PathOfFileUri(c.Uri, path), c.Problem) << c.Uri;
    EXPECT_EQ(path, c.Path) << c.Uri;
  }
  EXPECT_EQ(FileUriOfPath(file), "file://" + std::string(folder) + "/a%20b.wav");
  EXPECT_EQ(FileUriOfPath("relative.wav"), "");
  unlink(file.c_str());
  rmdir(folder);
}

// An artist is found only in "number performer - rest". The first " - " ends the performer, so "12
// The Band - Two - Live" gives "The Band". An empty performer, no number or no separator gives "".
TEST(Metadata, CueArtistIsThePerformerOfANumberedTitle) {
  struct Case {
    const char *Title, *Artist;
  } cases[] = {
      {"01 Band - One", "Band"},
      {"12 The Band - Two - Live", "The Band"},
      {"01  - One", ""},
      {"01 One", ""},
      {"Intro - One", ""},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CueArtist(c.Title), c.Artist) << c.Title;
}

static std::string TextEntry(GVariant *metadata, const char *key) {
  GVariant *value = g_variant_lookup_value(metadata, key, nullptr);
  if (!value)
    return "<none>";
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_ARRAY) ? "" : g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
    for (gsize i = 0; i < g_variant_n_children(value); i++) {
      GVariant *item = g_variant_get_child_value(value, i);
      text += std::string(i ? "," : "") + g_variant_get_string(item, nullptr);
      g_variant_unref(item);
    }
  g_variant_unref(value);
  return text;
}

// A number of the metadata of the given type; -1 when there is none such.
static int64_t NumberEntry(GVariant *metadata, const char *key, const GVariantType *type) {
  // A value of another type than the one asked for is not found, so -1 also means a type mismatch;
  // a null type matches any type.
  GVariant *value = g_variant_lookup_value(metadata, key, type);
  if (!value)
    return -1;
  int64_t number = g_variant_is_of_type(value, G_VARIANT_TYPE_INT64) ? g_variant_get_int64(value)
                                                                     : g_variant_get_int32(value);
  g_variant_unref(value);
  return number;
}

TEST(Metadata, SnapshotsOfTheEngineStates) {
  // An empty engine snapshot is Stopped, and its metadata holds only the track id, set to
  // NoTrackPath.
  PlayerSnapshot idle = MakePlayerSnapshot(EngineSnapshot{}, nullptr);
  EXPECT_EQ(idle.Status, "Stopped");
  // ref_sink takes ownership of a floating result, so the unref below frees it.
  GVariant *none = g_variant_ref_sink(MetadataOf(idle));
  EXPECT_EQ(g_variant_n_children(none), 1u);
  EXPECT_EQ(TextEntry(none, "mpris:trackid"), NoTrackPath);
  g_variant_unref(none);

  EngineSnapshot heard;
  heard.Status = EngineStatus::Playing;
  heard.PlayingList = 1;
  heard.TrackId = 42;
  heard.Title = "03 Band - Three";
  heard.Album = "Band - Record";
  // Lengths are in bytes at 8 per frame and 44100 Hz. So 61 seconds give mpris:length 61000000 µs,
  // and 1.5 seconds played give PositionUs 1500000.
  heard.TrackLength = 8LL * 44100 * 61;
  heard.PlayedBytes = 8LL * 44100 * 3 / 2;
  heard.Cover = "/music/Record/cover.jpg";
  heard.TrackList = 1;
  heard.Rate = 44100;
  Track entry;
  entry.Path = "/music/Record/Image 1.flac";
  entry.IsCue = 1;
  entry.TrackId = 42;

  PlayerSnapshot playing = MakePlayerSnapshot(heard, &entry);
  EXPECT_EQ(playing.Status, "Playing");
  EXPECT_EQ(playing.PositionUs, 1500000);
  GVariant *metadata = g_variant_ref_sink(MetadataOf(playing));
  EXPECT_EQ(TextEntry(metadata, "mpris:trackid"), "/org/velmora/track/42");
  EXPECT_EQ(TextEntry(metadata, "xesam:title"), "03 Band - Three");
  EXPECT_EQ(TextEntry(metadata, "xesam:album"), "Band - Record");
  // The artist is taken from "03 Band - Three" only because the entry is a CUE track.
  EXPECT_EQ(TextEntry(metadata, "xesam:artist"), "Band");
  EXPECT_EQ(TextEntry(metadata, "xesam:url"), "file:///music/Record/Image%201.flac");
  EXPECT_EQ(TextEntry(metadata, "mpris:artUrl"), "file:///music/Record/cover.jpg");
  EXPECT_EQ(NumberEntry(metadata, "mpris:length", G_VARIANT_TYPE_INT64), 61000000);
  g_variant_unref(metadata);

  // A plain file's title is no performer's, whatever it looks like; a paused
  // engine is Paused; a heard track whose entry is gone still has its title.
  entry.IsCue = 0;
  heard.Status = EngineStatus::Paused;
  heard.PlayingList = 255;
  PlayerSnapshot paused = MakePlayerSnapshot(heard, &entry);
  EXPECT_EQ(paused.Status, "Paused");
  EXPECT_EQ(paused.Artist, "");
  heard.Cover.clear();
  // A lone Latin-1 byte, which is not UTF-8; the title in the metadata must still validate.
  heard.Title = std::string("Caf\xe9", 4);
  heard.Status = EngineStatus::Playing;
  PlayerSnapshot orphan = MakePlayerSnapshot(heard, nullptr);
  EXPECT_EQ(orphan.Url, "");
  GVariant *odd = g_variant_ref_sink(MetadataOf(orphan));
  EXPECT_TRUE(g_utf8_validate(TextEntry(odd, "xesam:title").c_str(), -1, nullptr));
  EXPECT_EQ(TextEntry(odd, "xesam:url"), "<none>");
  EXPECT_EQ(TextEntry(odd, "mpris:artUrl"), "<none>");
  g_variant_unref(odd);

  // The entry's tags (for a CUE track, its sheet's) stand before the list's
  // names; numbers of 0 are left out.
  entry.IsCue = 1;
  // An empty tag falls back to the list's album, and the zero disc number leaves discNumber out.
  entry.Tags = {"Three", "Sheet Band", "", "Various", 3, 0};
  PlayerSnapshot tagged = MakePlayerSnapshot(heard, &entry);
  GVariant *tags = g_variant_ref_sink(MetadataOf(tagged));
  EXPECT_EQ(TextEntry(tags, "xesam:title"), "Three");
  EXPECT_EQ(TextEntry(tags, "xesam:artist"), "Sheet Band");
  EXPECT_EQ(TextEntry(tags, "xesam:album"), "Band - Record");
  EXPECT_EQ(TextEntry(tags, "xesam:albumArtist"), "Various");
  EXPECT_EQ(NumberEntry(tags, "xesam:trackNumber", G_VARIANT_TYPE_INT32), 3);
  EXPECT_EQ(NumberEntry(tags, "xesam:discNumber", nullptr), -1);
  g_variant_unref(tags);

  // Only what PropertiesChanged carries counts as a change.
  PlayerSnapshot later = playing;
  later.PositionUs += 200000;
  // The position is not announced, so a moved position alone is no change, while status or disc
  // number is.
  EXPECT_TRUE(SameAnnouncedState(playing, later));
  EXPECT_FALSE(SameAnnouncedState(playing, paused));
  later.DiscNumber = 2;
  EXPECT_FALSE(SameAnnouncedState(playing, later));
}

// Items handed over before OpenDesktopEvents are held, not queued. Once it runs, the command-line
// paths come first, then the held items in order, then later hand-overs, and every event is for
// MainWindow.
TEST(HandOver, WhatCameEarlyJoinsTheQueueInOrderOnceTheLoopRuns) {
  ASSERT_TRUE(StartUi(UiBackendKind::Headless));
  CommandLinePaths = {"/music/a.wav", "/music/b.wav"};
  HandPathsToWindow({"/music/two\nlines.wav", "/music/c.wav"});
  HandCommandToWindow(DesktopPlayPause);
  HandCloseToWindow();
  WindowEvent event;
  EXPECT_FALSE(WaitWindowEvent(event, 0));
  OpenDesktopEvents();
  HandPathsToWindow({"/music/d.wav"});
  struct Expected {
    EventKind Kind;
    std::vector<std::string> Paths;
    int Number;
  } expected[] = {
      {EventKind::FilesDropped, {"/music/a.wav", "/music/b.wav"}, 0},
      {EventKind::FilesDropped, {"/music/two\nlines.wav", "/music/c.wav"}, 0},
      {EventKind::Desktop, {}, DesktopPlayPause},
      {EventKind::CloseRequest, {}, 0},
      {EventKind::FilesDropped, {"/music/d.wav"}, 0},
  };
  for (const Expected &want : expected) {
    ASSERT_TRUE(WaitWindowEvent(event, 0));
    EXPECT_EQ(event.Kind, want.Kind);
    EXPECT_EQ(event.Window, MainWindow);
    EXPECT_EQ(event.Paths, want.Paths);
    EXPECT_EQ(event.Number, want.Number);
  }
  // Nothing more is queued; StopUi then ends the headless backend started above.
  EXPECT_FALSE(WaitWindowEvent(event, 0));
  StopUi();
}
