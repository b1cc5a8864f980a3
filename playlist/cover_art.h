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

// The whole factor by which a picture of this size is enlarged, without
// smoothing, before it is scaled onto the label (1: not enlarged).
int LabelEnlargement(int width, int height);
