// The interface model's windows and controls, and the choice of backend.
#include <algorithm>
#include <map>

#include "sync.h"
#include "ui_internal.h"

// ---- Model state (interface thread) ------------------------------------------

static const UiBackend *Backend = nullptr;
// Kept from the last successful start; read by ShowMessageBox even after a stop.
static UiBackendKind BackendKind = UiBackendKind::Headless;
// Records are keyed by number. A control holds its window's number, and a window lists its control
// numbers.
static std::map<int, WindowRecord> Windows;
static std::map<int, ControlRecord> Controls;

WindowRecord *FindWindowRecord(int window) {
  auto found = Windows.find(window);
  return found == Windows.end() ? nullptr : &found->second;
}

ControlRecord *FindControlRecord(int control) {
  auto found = Controls.find(control);
  return found == Controls.end() ? nullptr : &found->second;
}

const UiBackend *CurrentBackend() { return Backend; }

// ---- Backend -------------------------------------------------------------------

bool StartUi(UiBackendKind kind) {
  // Starting again first stops the running backend, closing every window.
  if (Backend)
    StopUi();
  // The starting thread becomes the one ShowMessageBox treats as the interface thread.
  MarkMainThread();
  const UiBackend *chosen = kind == UiBackendKind::Gtk ? &GtkUiBackend : &HeadlessUiBackend;
  // On failure Backend stays null, so the model is stopped.
  if (!chosen->Start())
    return false;
  Backend = chosen;
  BackendKind = kind;
  return true;
}

void StopUi() {
  if (!Backend)
    return;
  // CloseWindow erases its own entry, so taking the first each time empties the map.
  while (!Windows.empty())
    CloseWindow(Windows.begin()->first);
  ForgetMenus();
  FreeAllImages();
  Backend->Stop();
  Backend = nullptr;
  ClearEventQueue();
}

bool IsUiStarted() { return Backend != nullptr; }
UiBackendKind ActiveUiBackend() { return BackendKind; }
ScreenRect ScreenArea() { return Backend ? Backend->Screen() : ScreenRect{0, 0, 1920, 1080}; }
std::vector<ScreenRect> MonitorAreas() { return Backend ? Backend->Monitors() : std::vector<ScreenRect>{ScreenArea()}; }
// Clamped to 1..4: a backend reporting 0 gives 1, and 8 gives 4.
int UiScale() { return Backend ? std::clamp(Backend->Scale(), 1, 4) : 1; }

// ---- Windows ----------------------------------------------------------------------

bool OpenWindow(int window, int width, int height, std::string_view title, Colour background, unsigned flags) {
  if (!Backend || width <= 0 || height <= 0)
    return false;
  // Reusing a number closes the old window first, with its controls and timers.
  if (FindWindowRecord(window))
    CloseWindow(window);
  ScreenRect screen = Backend->Screen();
  // A new entry starts with the record's defaults: alpha 255, enabled, not minimised.
  WindowRecord &record = Windows[window];
  record.Number = window;
  record.Width = width;
  record.Height = height;
  // Centred on the screen: a 1920-wide screen and an 800-wide window give X = 560; a 2000-wide
  // window gives -40.
  record.X = screen.X + (screen.Width - width) / 2;
  record.Y = screen.Y + (screen.Height - height) / 2;
  record.Title = title;
  record.Background = background;
  record.Flags = flags;
  Backend->OpenWindow(record);
  return true;
}

void CloseWindow(int window) {
  WindowRecord *record = FindWindowRecord(window);
  if (!record)
    return;
  // Copied because FreeControl erases from record->Controls during the loop.
  std::vector<int> controls = record->Controls;
  for (int control : controls)
    FreeControl(control);
  // Controls are freed while the window still exists, so the backend's FreeControl still finds it.
  // Events are forgotten after the erase, so the number can be used again.
  StopAllTimers(window);
  Backend->CloseWindow(*record);
  Windows.erase(window);
  ForgetWindowEvents(window);
}

bool WindowExists(int window) { return FindWindowRecord(window) != nullptr; }

bool GetWindowRect(int window, ScreenRect &rect) {
  const WindowRecord *record = FindWindowRecord(window);
  if (!record)
    return false;
  rect = {record->X, record->Y, record->Width, record->Height};
  return true;
}

void MoveWindowTo(int window, int screenX, int screenY) {
  if (WindowRecord *record = FindWindowRecord(window)) {
    record->X = screenX;
    record->Y = screenY;
    // Each setter changes one field, then passes the whole record for the backend to reapply.
    Backend->ApplyWindowState(*record);
  }
}

void SetWindowOpacity(int window, uint8_t alpha) {
  if (WindowRecord *record = FindWindowRecord(window)) {
    record->Alpha = alpha;
    Backend->ApplyWindowState(*record);
  }
}

int WindowOpacity(int window) {
  const WindowRecord *record = FindWindowRecord(window);
  // -1 tells a missing window apart from any alpha 0..255.
  return record ? record->Alpha : -1;
}

void ActivateWindow(int window) {
  if (WindowRecord *record = FindWindowRecord(window))
    Backend->ActivateWindow(*record);
}

void SetWindowIcon(int window, int image) {
  WindowRecord *record = FindWindowRecord(window);
  cairo_surface_t *icon = ImageSurface(image);
  // Nothing happens unless both the window and the image exist.
  if (record && icon)
    Backend->SetWindowIcon(*record, icon);
}

void MinimiseWindow(int window) {
  if (WindowRecord *record = FindWindowRecord(window))
    Backend->MinimiseWindow(*record);
}

bool IsWindowMinimised(int window) {
  const WindowRecord *record = FindWindowRecord(window);
  return record && record->Minimised;
}

void EnableWindow(int window, bool enabled) {
  if (WindowRecord *record = FindWindowRecord(window)) {
    record->Enabled = enabled;
    Backend->ApplyWindowState(*record);
  }
}

bool IsWindowEnabled(int window) {
  const WindowRecord *record = FindWindowRecord(window);
  return record && record->Enabled;
}

void AcceptFileDrops(int window, bool accept) {
  if (WindowRecord *record = FindWindowRecord(window)) {
    record->AcceptDrops = accept;
    Backend->ApplyWindowState(*record);
  }
}

void UpdateWindows() {
  if (!Backend)
    return;
  ServeMessageRequests();
  // Queued message requests are served before the pump, and Pump(0) does not wait.
  Backend->Pump(0);
}

void DragWindowWithPointer(int window) {
  if (WindowRecord *record = FindWindowRecord(window))
    Backend->DragWindow(*record);
}

static void SetSourceColour(cairo_t *cr, Colour colour, double alpha = 1.0) {
  // Red is taken from the low byte and blue from the third, so 0x0000FF is red.
  cairo_set_source_rgba(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0,
                        alpha);
}

void PaintWindowContent(cairo_t *cr, const WindowRecord &window) {
  cairo_save(cr);
  // SOURCE replaces the target's pixels, alpha included, with the background; OVER then lays the
  // controls on top.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColour(cr, window.Background);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Creation order, so later controls cover earlier ones.
  for (int number : window.Controls) {
    const ControlRecord *control = FindControlRecord(number);
    if (!control || control->Kind == ControlKind::Input)
      continue; // input fields are real widgets of the backend
    cairo_save(cr);
    cairo_rectangle(cr, control->X, control->Y, control->Width, control->Height);
    // The clip keeps each control's painting inside its own rectangle.
    cairo_clip(cr);
    if (control->Kind == ControlKind::Canvas && control->Surface) {
      cairo_set_source_surface(cr, control->Surface, control->X, control->Y);
      cairo_paint(cr);
    } else if (control->Kind == ControlKind::Image) {
      if (cairo_surface_t *image = ImageSurface(control->Image)) {
        cairo_set_source_surface(cr, image, control->X, control->Y);
        cairo_paint(cr);
      }
    } else if (control->Kind == ControlKind::Text) {
      SetSourceColour(cr, control->Background);
      cairo_paint(cr);
      double x = control->X;
      if (control->Centred)
        x += (control->Width - TextWidth(control->Text, control->Font)) / 2;
      DrawTextWithCairo(cr, x, control->Y, control->Text, control->Font, control->TextColour);
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

cairo_surface_t *RenderWindow(int window) {
  const WindowRecord *record = FindWindowRecord(window);
  if (!record)
    return nullptr;
  // The caller owns the returned surface; it is one device pixel per logical pixel, whatever
  // UiScale says.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, record->Width, record->Height);
  cairo_t *cr = cairo_create(surface);
  PaintWindowContent(cr, *record);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// ---- Controls -------------------------------------------------------------------------

static ControlRecord *AddControl(int window, int control, ControlKind kind, int x, int y, int width, int height) {
  WindowRecord *owner = FindWindowRecord(window);
  // Zero sizes are allowed; negative ones are refused.
  if (!owner || width < 0 || height < 0)
    return nullptr;
  // A reused number frees the old control, even when it belongs to another window.
  if (FindControlRecord(control))
    FreeControl(control);
  ControlRecord &record = Controls[control];
  record.Number = control;
  record.Window = window;
  record.Kind = kind;
  record.X = x;
  record.Y = y;
  record.Width = width;
  record.Height = height;
  // Appended last, so it paints over the window's earlier controls.
  owner->Controls.push_back(control);
  return &record;
}

bool CreateCanvas(int window, int control, int x, int y, int width, int height) {
  ControlRecord *record = AddControl(window, control, ControlKind::Canvas, x, y, width, height);
  if (!record)
    return false;
  // The surface has UiScale device pixels per logical pixel.
  record->Surface = NewScaledSurface(width, height, UiScale());
  // A new canvas shows the window's background until something is drawn.
  FillBox(record->Surface, 0, 0, width, height, FindWindowRecord(window)->Background);
  Backend->CreateControl(*FindWindowRecord(window), *record);
  return true;
}

bool CreateTextControl(int window, int control, int x, int y, int width, int height, std::string_view text,
                       FontHandle font, Colour textColour, Colour background, bool centred) {
  ControlRecord *record = AddControl(window, control, ControlKind::Text, x, y, width, height);
  if (!record)
    return false;
  record->Text = text;
  record->Font = font;
  record->TextColour = textColour;
  record->Background = background;
  record->Centred = centred;
  Backend->CreateControl(*FindWindowRecord(window), *record);
  return true;
}

bool CreateImageControl(int window, int control, int x, int y, int width, int height, int image) {
  ControlRecord *record = AddControl(window, control, ControlKind::Image, x, y, width, height);
  if (!record)
    return false;
  record->Image = image;
  Backend->CreateControl(*FindWindowRecord(window), *record);
  return true;
}

bool CreateInputControl(int window, int control, int x, int y, int width, int height, FontHandle font,
                        Colour textColour, Colour background) {
  ControlRecord *record = AddControl(window, control, ControlKind::Input, x, y, width, height);
  if (!record)
    return false;
  record->Font = font;
  record->TextColour = textColour;
  record->Background = background;
  Backend->CreateControl(*FindWindowRecord(window), *record);
  return true;
}

void FreeControl(int control) {
  ControlRecord *record = FindControlRecord(control);
  if (!record)
    return;
  // If the window is already gone, only the record and its surface are freed.
  if (WindowRecord *window = FindWindowRecord(record->Window)) {
    Backend->FreeControl(*window, *record);
    std::erase(window->Controls, control);
    // Clears the hover so the window never names a freed control.
    if (window->HoverControl == control)
      window->HoverControl = 0;
  }
  if (record->Surface)
    cairo_surface_destroy(record->Surface);
  Controls.erase(control);
}

bool ControlExists(int control) { return FindControlRecord(control) != nullptr; }

static void RefreshRecord(ControlRecord &record) {
  if (WindowRecord *window = FindWindowRecord(record.Window))
    Backend->RefreshControl(*window, record);
}

void SetControlRect(int control, int x, int y, int width, int height) {
  ControlRecord *record = FindControlRecord(control);
  if (!record || width < 0 || height < 0)
    return;
  record->X = x;
  record->Y = y;
  // Only canvases own a surface. The new one keeps the old scale and gets the old pixels copied to
  // its top-left corner, cut off where it is smaller.
  if (record->Kind == ControlKind::Canvas && (width != record->Width || height != record->Height)) {
    cairo_surface_t *resized = NewScaledSurface(width, height, record->Surface ? SurfaceScale(record->Surface) : 1);
    if (resized && record->Surface) {
      cairo_t *cr = cairo_create(resized);
      cairo_set_source_surface(cr, record->Surface, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    if (record->Surface)
      cairo_surface_destroy(record->Surface);
    record->Surface = resized;
  }
  record->Width = width;
  record->Height = height;
  RefreshRecord(*record);
}

bool GetControlScreenRect(int control, ScreenRect &rect) {
  const ControlRecord *record = FindControlRecord(control);
  const WindowRecord *window = record ? FindWindowRecord(record->Window) : nullptr;
  if (!window)
    return false;
  // Window offset plus control offset: a window at (560, 240) and a control at (10, 20) give (570,
  // 260).
  rect = {window->X + record->X, window->Y + record->Y, record->Width, record->Height};
  return true;
}

void SetControlText(int control, std::string_view text) {
  ControlRecord *record = FindControlRecord(control);
  if (!record)
    return;
  record->Text = text;
  // Input fields are backend widgets, so their text is pushed to the widget as well as stored.
  if (record->Kind == ControlKind::Input)
    Backend->SetInputText(*record);
  RefreshRecord(*record);
}

std::string ControlText(int control) {
  ControlRecord *record = FindControlRecord(control);
  if (!record)
    return {};
  if (record->Kind == ControlKind::Input)
    record->Text = Backend->InputText(*record);
  return record->Text;
}

void SetControlColours(int control, Colour text, Colour background) {
  if (ControlRecord *record = FindControlRecord(control)) {
    record->TextColour = text;
    record->Background = background;
    RefreshRecord(*record);
  }
}

Colour ControlTextColour(int control) {
  const ControlRecord *record = FindControlRecord(control);
  // A missing control also reads as 0.
  return record ? record->TextColour : 0;
}

void SetControlFont(int control, FontHandle font) {
  if (ControlRecord *record = FindControlRecord(control)) {
    record->Font = font;
    RefreshRecord(*record);
  }
}

void FocusControl(int control) {
  if (ControlRecord *record = FindControlRecord(control))
    Backend->FocusControl(*record);
}

cairo_surface_t *CanvasSurface(int control) {
  ControlRecord *record = FindControlRecord(control);
  // Null for any control that is not a canvas.
  return record && record->Kind == ControlKind::Canvas ? record->Surface : nullptr;
}

void RefreshControl(int control) {
  if (ControlRecord *record = FindControlRecord(control)) {
    // Flushing finishes pending drawing before the backend reads the pixels.
    if (record->Surface)
      cairo_surface_flush(record->Surface);
    RefreshRecord(*record);
  }
}

// ---- Cursor -----------------------------------------------------------------------------

bool ReadScreenCursor(int &x, int &y) { return Backend && Backend->ReadCursor(x, y); }
