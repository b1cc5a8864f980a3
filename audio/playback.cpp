#include "audio/playback.h"

#include <cstdio>

#include "common/face.h"

std::string RateText(int32_t rate) {
  char text[32];
  snprintf(text, sizeof text, "%.1f kHz", rate / 1000.0);
  return text;
}

void ShowRateText(const std::string &text) {
  cairo_surface_t *canvas = CanvasSurface(RateCanvas);
  if (!canvas)
    return;
  DrawImage(canvas, RateBackground, 0, 0);
  if (text.size() > 2)
    DrawText(canvas, 1, 1, text, FontSegoeLight11, ColorActive);
  RefreshControl(RateCanvas);
}

void ResetTransportCaptions(uint8_t list) {
  if (list != 1 && list != 2) {
    SetControlColours(PlayCaption, ColorText, ColorCaptionBack);
    SetControlColours(PauseCaption, ColorText, ColorCaptionBack);
  }
  for (int caption : {PlayCaption, NextCaption, StopCaption, PauseCaption})
    SetControlColours(caption, ControlTextColour(caption), ColorCaptionBack);
}
