/*
 * Lists up to twelve output drivers with the sample rates each accepts, then lets the user pick
 * one in a modal window. ListAudioDevices opens each driver in turn, tests two rate families
 * through TestRateFamily, and releases the driver. DriverLineText turns each record into a text
 * line. ChooseAudioDevice then polls events. A click on a line for a driver that accepts 44.1 kHz
 * stores it in ChosenDevice and AsioDevice. Escape or the close box ends the program.
 */
#include "app/device_window.h"

#include "app/interface.h"
#include "app/settings.h"
#include "app/startup.h"
#include "audio/libraries.h"
#include "platform/system.h"
#include "platform/text.h"

// Flag is a member pointer, so one table row can set its own rate flag on any entry.
struct RateStep {
  uint8_t AsioDriverEntry::*Flag;
  double Rate;
  const char *Suffix;
};

// Ascending, as the line lists them.
static const RateStep Rates[] = {
    {&AsioDriverEntry::Rate44k1, 44100, "44.1"},   {&AsioDriverEntry::Rate48k, 48000, "/48.0"},
    {&AsioDriverEntry::Rate88k2, 88200, "/88.2"},  {&AsioDriverEntry::Rate96k, 96000, "/96.0"},
    {&AsioDriverEntry::Rate176k4, 176400, "/176.4"}, {&AsioDriverEntry::Rate192k, 192000, "/192.0"},
    {&AsioDriverEntry::Rate352k8, 352800, "/352.8"}, {&AsioDriverEntry::Rate384k, 384000, "/384.0"},
    {&AsioDriverEntry::Rate705k6, 705600, "/705.6"}, {&AsioDriverEntry::Rate768k, 768000, "/768.0"},
};

// Indexes step by two through the interleaved table. First 0 tries 44100, 88200, 176400, 352800
// and 705600, and first 1 tries 48000, 96000, 192000, 384000 and 768000.
void TestRateFamily(AsioDriverEntry &entry, int first) {
  for (int i = first; i < 10; i += 2) {
    // A reply whose low byte is zero counts as a refusal, and it ends the family. The flags of
    // higher rates stay clear even if the driver would take them.
    if ((Tesk.CheckRate(Rates[i].Rate) & 0xFF) == 0)
      return;
    entry.*Rates[i].Flag = 1;
  }
}

std::vector<AsioDriverEntry> ListAudioDevices() {
  std::vector<AsioDriverEntry> entries;
  // The scan stops at the first index that has no info, so it never goes past a gap.
  for (int device = 0; device < 12; device++) {
    TeskDeviceInfo info{};
    if (!Tesk.GetDeviceInfo(device, &info))
      break;
    AsioDriverEntry entry;
    entry.DriverNumber = static_cast<uint8_t>(device);
    if (info.name)
      entry.Name = Utf16ToUtf8(static_cast<const char16_t *>(info.name));
    // If Init fails, the entry is still listed with every rate flag clear, which shows it as
    // disabled. Free runs whether or not Init succeeded.
    if (Tesk.Init(device, 0)) {
      TestRateFamily(entry, 0);
      TestRateFamily(entry, 1);
    }
    Tesk.Free();
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string DriverLineText(const AsioDriverEntry &entry) {
  // Sixty UTF-16 units, never half a surrogate pair.
  std::u16string name = Utf8ToUtf16(entry.Name);
  // If unit 59 is a high surrogate, its partner would be unit 60. The cut then falls at 59, so no
  // half pair is left.
  if (name.size() > 60)
    name.resize(name[59] >= 0xD800 && name[59] < 0xDC00 ? 59 : 60);
  std::string line = Utf16ToUtf8(name);
  // Only a driver that accepts 44.1 kHz gets a rate list, so the list always starts with "44.1"
  // and the suffixes after it add their own slashes. An example is "  pcm 44.1/48.0/96.0 kHz".
  if (!entry.Rate44k1)
    return line;
  line += "  pcm ";
  for (const RateStep &step : Rates)
    if (entry.*step.Flag)
      line += step.Suffix;
  return line + " kHz";
}

static void DrawDeviceCloseBox() {
  cairo_surface_t *canvas = CanvasSurface(DeviceCloseBox);
  if (!canvas)
    return;
  FillBox(canvas, 0, 0, 50, 36, ColorDialogBack);
  DrawLine(canvas, 20, 11, 15, 15, ColorDialogText);
  DrawLine(canvas, 20, 25, 15, -15, ColorDialogText);
  RefreshControl(DeviceCloseBox);
}

// The shortcut is removed and the window closed before EndProgram, the same order as after a pick.
[[noreturn]] static void LeaveWithoutPick() {
  RemoveShortcut(DeviceWindow, EscapeEvent);
  CloseWindow(DeviceWindow);
  EndProgram();
}

void ChooseAudioDevice() {
  OpenWindow(DeviceWindow, 820, 560, "audio device", ColorDialogBack, WindowKeepAbove);
  CreateCanvas(DeviceWindow, DeviceCloseBox, 770, 0, 50, 36);
  DrawDeviceCloseBox();
  CreateTextControl(DeviceWindow, DeviceHeading, 0, 8, 770, 24, "Select ASIO driver", FontTahoma10, ColorDialogText,
                    ColorDialogBack, true);
  std::vector<AsioDriverEntry> entries = ListAudioDevices();
  for (size_t k = 0; k < entries.size(); k++) {
    int line = FirstDriverLine + static_cast<int>(k);
    // Line k is control FirstDriverLine + k, placed 32 pixels below line k-1. A driver that cannot
    // play 44.1 kHz is drawn in the disabled colour.
    CreateTextControl(DeviceWindow, line, 40, 60 + 32 * static_cast<int>(k), 760, 22, DriverLineText(entries[k]),
                      FontTahoma10, entries[k].Rate44k1 ? ColorDialogText : ColorDisabledText, ColorDialogBack,
                      false);
  }
  AddShortcut(DeviceWindow, KeyEscape, 0, EscapeEvent);

  for (;;) {
    WindowEvent event;
    // A wait that returns no event just polls again, so the loop only leaves through a pick or
    // LeaveWithoutPick.
    if (!WaitWindowEvent(event, 20))
      continue;
    ReadCursor();
    // Events are ignored while the cursor is outside the device window.
    if (!CursorOverWindow(DeviceWindow))
      continue;
    if (event.Kind == EventKind::LeftButtonDown) {
      for (size_t k = 0; k < entries.size(); k++) {
        // Disabled lines are skipped, so a click on them does nothing.
        if (!entries[k].Rate44k1 || !CursorOverControl(FirstDriverLine + static_cast<int>(k)))
          continue;
        ChosenDevice = entries[k];
        AsioDevice = entries[k].DriverNumber;
        OutputChannel = 0;
        RemoveShortcut(DeviceWindow, EscapeEvent);
        CloseWindow(DeviceWindow);
        Pause(20);
        return;
      }
      if (CursorOverControl(DeviceCloseBox))
        LeaveWithoutPick();
    } else if (event.Kind == EventKind::MouseMove) {
      for (size_t k = 0; k < entries.size(); k++) {
        int line = FirstDriverLine + static_cast<int>(k);
        Colour colour = ControlTextColour(line);
        bool over = CursorOverControl(line);
        // Only lines in the normal or hot colour swap on hover, so disabled lines keep their grey.
        if (over && colour == ColorDialogText)
          SetControlColours(line, ColorDialogHot, ColorDialogBack);
        else if (!over && colour == ColorDialogHot)
          SetControlColours(line, ColorDialogText, ColorDialogBack);
      }
    } else if (event.Kind == EventKind::Menu && event.Number == EscapeEvent) {
      LeaveWithoutPick();
    }
  }
}
