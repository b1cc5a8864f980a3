#include "common/notices.h"

#include <algorithm>
#include <deque>

#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/ui.h"

namespace {
std::string Shown;
std::deque<std::string> Waiting;
// A burst of notices beyond this is not worth a queue of minutes.
constexpr size_t MostWaiting = 4;
constexpr int NoticeMs = 4000;
constexpr int TitleWidth = 470;
constexpr int TextLeft = 12;
} // namespace

// Cuts the text at a character boundary, at most bytes long.
static std::string CutUtf8(const std::string &text, size_t bytes) {
  if (bytes >= text.size())
    return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    bytes--;
  return text.substr(0, bytes);
}

// The text as it fits the width: a quoted name loses its middle first, as
// its beginning and its extension say most; then the end goes.
static std::string FittedText(const std::string &text, int width, FontHandle font) {
  if (TextWidth(text, font) <= width)
    return text;
  const size_t open = text.find('\''), close = open == std::string::npos ? open : text.find('\'', open + 1);
  if (close != std::string::npos && close > open + 8) {
    const std::string head = text.substr(0, open + 1), name = text.substr(open + 1, close - open - 1),
                      tail = text.substr(close);
    for (size_t keep = name.size() - 1; keep >= 4; keep--) {
      const size_t front = keep * 2 / 3;
      std::string back = name.substr(name.size() - (keep - front));
      while (!back.empty() && (static_cast<unsigned char>(back[0]) & 0xC0) == 0x80)
        back.erase(0, 1);
      const std::string fitted = head + CutUtf8(name, front) + "\u2026" + back + tail;
      if (TextWidth(fitted, font) <= width)
        return fitted;
    }
  }
  for (size_t keep = text.size(); keep > 0; keep--) {
    const std::string fitted = CutUtf8(text, keep) + "\u2026";
    if (TextWidth(fitted, font) <= width)
      return fitted;
  }
  return "";
}

void DrawNoticeOn(cairo_surface_t *canvas) {
  if (!canvas || Shown.empty())
    return;
  FillBox(canvas, 0, 2, TitleWidth, 26, 0x000000, 190);
  FillBox(canvas, 0, 2, 4, 26, ColorNoticeMark);
  DrawText(canvas, TextLeft, 5, FittedText(Shown, TitleWidth - TextLeft - 6, FontSegoeLight12), FontSegoeLight12,
           ColorText);
}

void DrawTitlePlace() {
  cairo_surface_t *canvas = CanvasSurface(TitleCanvas);
  if (!canvas)
    return;
  DrawImage(canvas, TitleBackground, 0, 0);
  DrawNoticeOn(canvas);
  RefreshControl(TitleCanvas);
}

void ShowNotice(const std::string &text) {
  if (text.empty() || text == Shown || std::find(Waiting.begin(), Waiting.end(), text) != Waiting.end())
    return;
  if (!Shown.empty()) {
    if (Waiting.size() < MostWaiting)
      Waiting.push_back(text);
    return;
  }
  Shown = text;
  DrawTitlePlace();
  StartTimer(MainWindow, NoticeTimer, NoticeMs);
}

void EndNotice() {
  StopTimer(MainWindow, NoticeTimer);
  Shown.clear();
  if (!Waiting.empty()) {
    Shown = Waiting.front();
    Waiting.pop_front();
    StartTimer(MainWindow, NoticeTimer, NoticeMs);
  }
  // A playing title is drawn again by the next progress tick.
  DrawTitlePlace();
}

std::string NoticeShown() { return Shown; }

void ClearNotices() {
  StopTimer(MainWindow, NoticeTimer);
  Shown.clear();
  Waiting.clear();
}
