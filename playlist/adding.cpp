#include "playlist/adding.h"

#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "common/face.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "playlist/cover_art.h"
#include "playlist/folder_listing.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"

uint32_t OpenProbeStream(const std::string &path, const std::string &ext) {
  std::string kind = UpperCase(ext);
  std::u16string name = Utf8ToUtf16(path);
  if (kind == "WAV" || kind == "AIF" || kind == "AIFF")
    return Orva.StreamCreateFile ? Orva.StreamCreateFile(0, name.c_str(), 0, 0, ProbeFlags) : 0;
  if (kind == "FLAC")
    return Plugins.FlacStreamCreateFile ? Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, ProbeFlags) : 0;
  if (kind == "M4A")
    return Plugins.AlacStreamCreateFile ? Plugins.AlacStreamCreateFile(0, name.c_str(), 0, 0, ProbeFlags) : 0;
  return 0;
}

void DrawEntryLine(int32_t index, const std::string &caption, const std::string &duration) {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  int32_t first = PageOf(ActiveList) * PageStep;
  if (index < first || index >= first + PageLines)
    return;
  cairo_surface_t *canvas = CanvasSurface(ListCanvas);
  if (!canvas)
    return;
  int y = (index - first) * 32 + 2;
  DrawText(canvas, 40 - TextWidth(duration, FontSegoeLight12), y, duration, FontSegoeLight12, ColorText);
  DrawText(canvas, 55, y, caption, FontSegoeLight12, ColorText);
  RefreshControl(ListCanvas);
}

void AppendTrack() {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  int which = ActiveList;
  std::vector<Track> &list = ListOf(which);
  if (list.size() >= MaxListEntries)
    return;
  {
    // Appending never moves the entries before it, so the decoder's position holds.
    std::lock_guard<std::mutex> hold(ListLock);
    list.push_back(StagedTrack);
  }
  const Track &entry = list.back();
  BytesOf(which) += entry.Length;
  int32_t index = static_cast<int32_t>(list.size()) - 1;
  DrawEntryLine(index, entry.Caption, entry.Duration);
  bool first = list.size() == 1;
  std::string cover = first ? entry.Cover : std::string();
  if (which == 1)
    DrawList1Tab(1);
  else
    DrawList2Tab(1);
  if (first && PlayingList.load() == 0) {
    if (cover.size() > 4)
      ShowCover(cover);
    else
      HideCover();
  }
  // Lets the system repaint while many files are added; the event itself is not acted on.
  WindowEvent pending;
  WaitWindowEvent(pending, 0);
}
