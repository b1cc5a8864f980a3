// Notices on the face: a short line over the title's place for a few
// seconds, for what the user should know but need not answer (a file left
// out, an entry passed over). Never a box, so that nothing waits on them
// during playback. Notices given while one is up follow it in turn; a text
// already up or waiting is not given twice.
#pragma once

#include <cairo.h>

#include <string>

void ShowNotice(const std::string &text);
// NoticeTimer: the next waiting notice, or the title's place bare again.
void EndNotice();
// The notice up now; empty when none is.
std::string NoticeShown();
// Draws the notice up now (if any) over what the title canvas shows, for
// those that redraw it; they refresh the canvas.
void DrawNoticeOn(cairo_surface_t *titleCanvas);
// The title's place as the photo shows it, with the notice up now over it.
void DrawTitlePlace();
// Forgets every notice at once (the window closes, a test begins).
void ClearNotices();
