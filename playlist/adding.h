// Probing files and adding them to the active list: the Open flow and drops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

// Bits of the probe's stream: decode, float, no playback.
constexpr uint32_t ProbeFlags = 0x80220110;

// A probe stream of an audio file, by the upper-cased extension; 0 for other
// extensions or when the library cannot open it. Shows no message.
uint32_t OpenProbeStream(const std::string &path, const std::string &ext);
// Probes one file into StagedTrack; true when it is ready to be appended. A CUE
// sheet is read (its tracks appended) and gives false.
bool ProbeAudioFile(const std::string &path, const std::string &ext);
// Appends a copy of StagedTrack to the active list when it has room.
void AppendTrack();
// Probe and append, for one of the six listable extensions.
void AddAudioFile(const std::string &path, const std::string &ext);
// Around the adding of many files: the files that cannot be read (and the
// refusals for a rate above the device's) give one box at the end instead of
// one each. Pairs may nest; the outermost end shows the boxes.
void BeginAddingBatch();
void EndAddingBatch();
// A file that cannot be added, by name, and why (FileFaultText): a box, or
// counted into the batch.
void ReportUnreadable(const std::string &name, const std::string &fault);
// A file refused for a rate other than the lists': a notice, or counted.
void ReportOtherRate(int32_t rate);
// Inside a batch: what it has counted so far, as lines for the caller's own
// box, and then forgotten (a rate above the device's keeps its box).
std::vector<std::string> TakeAddingProblems();
// Why the last ProbeAudioFile found its file unusable; empty when it was
// accepted or refused by a rule of the lists.
const std::string &LastProbeFault();
// The box for files a full list left out; nothing for 0.
void ShowNotAddedBox(int count);
// Between files of a long add: lets the window repaint, and tells whether a
// close of the main window (its button or the system's) waits, so that the add
// ends and the close is carried out. The close stays queued.
bool CloseWaitingWhileAdding();
void DrawEntryLine(int32_t index, const std::string &caption, const std::string &duration, Colour colour);
// The "Open" button: the requester, then every chosen file; one box or
// notice says what was left out.
void RunOpenFlow();
// The dropped or handed-over paths ("file:" URIs are read too), in order:
// each folder as a folder import, each file as itself. Returns how many audio
// files were left out because the list was full.
int RunDropFlow(const std::vector<std::string> &paths);
