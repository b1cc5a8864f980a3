// Cover pictures: found beside the audio files, shown in the corner or on the label.
#pragma once

#include <cstdint>
#include <string>

constexpr int CoverImage = 50;
constexpr int BlendPiece = 0;

// 0 nothing shown, 1 in the corner, 2 on the label.
extern uint8_t CoverShown;

// Full path of the cover picture for an audio file, or "".
std::string FindCover(const std::string &audioPath);
void ShowCover(const std::string &picturePath);
void HideCover();

// Where the cover on the label begins, on the list canvas, for the rows of
// pixels from top to bottom: the leftmost x of its ellipse there. -1 when no
// cover is on the label or it does not reach those rows.
int LabelCoverLeft(int top, int bottom);

// The whole factor by which a picture of this size is enlarged, without
// smoothing, before it is scaled onto the label (1: not enlarged).
int LabelEnlargement(int width, int height);
