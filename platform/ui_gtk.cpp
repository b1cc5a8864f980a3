// The GTK 3 backend (X11): each window is an undecorated fixed-size toplevel
// whose face one drawing area paints from the model; input fields are real
// entries on top. Input goes back into the model through the Inject calls.
// The model's headers come first: X11's macros (None) would break them.
#include "system.h"
#include "ui_internal.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstring>

// Implements the model's UI backend over GTK 3 on X11, and GtkUiBackend at the end hands each
// operation to the model as one function. Each window the model opens gets a GtkWindowParts
// holding a toplevel, a GtkFixed layout and a drawing area that PaintWindowContent fills. Signal
// handlers carry only the window number, and those that need the record look it up again with
// FindWindowRecord; input goes back through the Inject calls. File-wide state links handlers to
// later calls: the last left press and Dragging tie OnButtonPress to GtkDragWindow, and the copied
// right press ties it to GtkShowMenu. Many calls end with PumpPending, so GTK's queue is drained
// before control returns to the model.
struct GtkWindowParts {
  // The undecorated toplevel; destroying it in GtkCloseWindow also destroys the layout, the face
  // and any input entries inside it.
  GtkWidget *Window = nullptr;
  // Holds the face at 0,0 and each input entry at its control's position; its sensitivity follows
  // window.Enabled.
  GtkWidget *Layout = nullptr; // GtkFixed
  // Takes the pointer, leave and scroll events; keys, close, state, configure and drops are
  // connected on Window instead.
  GtkWidget *Face = nullptr;   // GtkDrawingArea
  int Number = 0;
};

// True only while GtkDragWindow loops; the press, motion, scroll and configure handlers ignore
// their events meanwhile, so events pumped inside the loop neither reach the model nor overwrite
// window.X and window.Y.
static bool Dragging = false;
// Screen position of the last left press: a drag moves the window by as much
// as the pointer moved since then, even when it moved before the drag began.
static int PressX = 0, PressY = 0;
// Set by a single left press and cleared by the next GtkDragWindow that uses PressX and PressY.
static bool Pressed = false;
// The last right press: a popup menu is shown later, from the event queue,
// and GTK needs the press that asked for it to tell the release of that same
// click from a pick in the menu.
static GdkEvent *RightPress = nullptr;

// Native is set in GtkOpenWindow and cleared in GtkCloseWindow; every caller treats null as "no
// native window" and returns.
static GtkWindowParts *PartsOf(WindowRecord &window) { return static_cast<GtkWindowParts *>(window.Native); }

// Restricts GDK to X11 before initialising; returns false when no display opens or the default
// display is not X11, which later calls such as gdk_x11_get_server_time rely on.
static bool GtkStart() {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr))
    return false;
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

// Prefers the primary monitor and falls back to the first one when none is marked primary; null
// only without a display or monitors.
static GdkMonitor *MainMonitor() {
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

static ScreenRect GtkScreen() {
  GdkMonitor *monitor = MainMonitor();
  // With no monitor at all, a plain 1920 by 1080 area at the origin stands in for the screen.
  if (!monitor)
    return {0, 0, 1920, 1080};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

static std::vector<ScreenRect> GtkMonitors() {
  // The main monitor is always first, whether from geometry or the fallback, and the loop skips it
  // so it is not listed twice.
  std::vector<ScreenRect> areas = {GtkScreen()};
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *main = MainMonitor();
  for (int k = 0; display && k < gdk_display_get_n_monitors(display); k++) {
    GdkMonitor *monitor = gdk_display_get_monitor(display, k);
    if (!monitor || monitor == main)
      continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  return areas;
}

// X11 gives every monitor of a screen the same scale, GDK_SCALE's or the
// desktop's; GDK works in logical pixels at any scale, as the model does.
static int ScreenScale() {
  GdkMonitor *monitor = MainMonitor();
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// Dispatches without blocking until an iteration finds nothing to do; any handler above may run
// inside this call.
static void PumpPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// At scale 2 GDK gives the pointer in halves of a logical pixel. Every reading
// of it is taken as the logical pixel it lies in, so that an event, the
// pointer read afterwards and a drag all agree on the same place.
static int LogicalPixel(double position) { return static_cast<int>(std::floor(position)); }

// Keeps the model's idea of where the window is in step with the screen.
static void NotePosition(WindowRecord &window, double rootX, double rootY, double x, double y) {
  // Root position minus the position inside the face gives the window's origin, since the face
  // sits at 0,0: root 500.5 with x 20.5 gives X 480.
  window.X = static_cast<int>(rootX - x);
  window.Y = static_cast<int>(rootY - y);
}

static gboolean OnDraw(GtkWidget *, cairo_t *cr, gpointer data) {
  // The lookup by number means a draw arriving after the record is gone paints nothing.
  if (WindowRecord *window = FindWindowRecord(GPOINTER_TO_INT(data)))
    PaintWindowContent(cr, *window);
  return TRUE;
}

// Coordinates go to the model in screen logical pixels. For a double click GTK sends an ordinary
// press before the GDK_2BUTTON_PRESS, so the model sees a plain down and then a double down.
static gboolean OnButtonPress(GtkWidget *, GdkEventButton *event, gpointer data) {
  WindowRecord *window = FindWindowRecord(GPOINTER_TO_INT(data));
  if (!window || Dragging)
    return TRUE;
  NotePosition(*window, event->x_root, event->y_root, event->x, event->y);
  int x = LogicalPixel(event->x_root), y = LogicalPixel(event->y_root);
  // Only a single left press is kept for a later drag; the double press does not move the start.
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    PressX = x;
    PressY = y;
    Pressed = true;
    InjectMouseDown(window->Number, x, y, false, false);
  }
  else if (event->button == 1 && event->type == GDK_2BUTTON_PRESS)
    InjectMouseDown(window->Number, x, y, false, true);
  else if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    // Only one right press is ever kept: the previous copy is freed before the new one replaces
    // it.
    if (RightPress)
      gdk_event_free(RightPress);
    RightPress = gdk_event_copy(reinterpret_cast<GdkEvent *>(event));
    InjectMouseDown(window->Number, x, y, true, false);
  }
  // TRUE ends handling of the press here; the face asks for no release events at all.
  return TRUE;
}

static gboolean OnMotion(GtkWidget *, GdkEventMotion *event, gpointer data) {
  WindowRecord *window = FindWindowRecord(GPOINTER_TO_INT(data));
  if (!window || Dragging)
    return TRUE;
  // The face asks for motion without any button held, so every pointer move updates the window
  // position and reaches the model.
  NotePosition(*window, event->x_root, event->y_root, event->x, event->y);
  InjectMouseMove(window->Number, LogicalPixel(event->x_root), LogicalPixel(event->y_root));
  return TRUE;
}

// A wheel gives whole notches; a touchpad gives fractions, which are summed
// until they make one.
static gboolean OnScroll(GtkWidget *, GdkEventScroll *event, gpointer data) {
  // Shared by every window, so fractions left over from one window carry into the next scroll
  // anywhere.
  static double Turned = 0;
  int steps = 0;
  if (event->direction == GDK_SCROLL_UP)
    steps = -1;
  else if (event->direction == GDK_SCROLL_DOWN)
    steps = 1;
  else if (event->direction == GDK_SCROLL_SMOOTH) {
    Turned += event->delta_y;
    // Truncation keeps the remainder's sign: 0.4 then 0.7 gives 1.1, one step down with 0.1 kept;
    // -1.3 gives one step up with -0.3 kept.
    steps = static_cast<int>(std::trunc(Turned));
    Turned -= steps;
  }
  // Sideways scrolls give no steps; during a drag smooth fractions are still summed and spent, but
  // nothing reaches the model.
  if (steps != 0 && !Dragging)
    InjectScroll(GPOINTER_TO_INT(data), LogicalPixel(event->x_root), LogicalPixel(event->y_root), steps);
  return TRUE;
}

static gboolean OnLeave(GtkWidget *, GdkEventCrossing *event, gpointer data) {
  // Grab and ungrab crossings, such as those from the drag's seat grab or a popup's grab, are not
  // reported as the pointer leaving.
  if (event->mode == GDK_CROSSING_NORMAL)
    InjectMouseLeave(GPOINTER_TO_INT(data));
  return FALSE;
}

// Maps GDK key values to the model's key codes, returning 0 for keys the model does not take.
static uint32_t KeyOf(guint keyval) {
  switch (keyval) {
  case GDK_KEY_Return:
  case GDK_KEY_KP_Enter:
    return KeyReturn;
  case GDK_KEY_Escape:
    return KeyEscape;
  case GDK_KEY_space:
    return KeySpace;
  case GDK_KEY_Delete:
  case GDK_KEY_KP_Delete:
    return KeyDelete;
  case GDK_KEY_Up:
  case GDK_KEY_KP_Up:
    return KeyUp;
  case GDK_KEY_Down:
  case GDK_KEY_KP_Down:
    return KeyDown;
  case GDK_KEY_Left:
  case GDK_KEY_KP_Left:
    return KeyLeft;
  case GDK_KEY_Right:
  case GDK_KEY_KP_Right:
    return KeyRight;
  default:
    break;
  }
  guint upper = gdk_keyval_to_upper(keyval);
  // Letters fold to upper case, so a and Shift+a both give 'A'; GDK_KEY_b becomes GDK_KEY_B and
  // then 'A' + 1.
  if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z)
    return 'A' + (upper - GDK_KEY_A);
  // Only the main row's digits are mapped; keypad digits fall through to 0.
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
    return '0' + (keyval - GDK_KEY_0);
  return 0;
}

static gboolean OnKeyPress(GtkWidget *, GdkEventKey *event, gpointer data) {
  uint32_t key = KeyOf(event->keyval);
  // An unmapped key returns FALSE, so GTK's default handling still gives it to the focused entry.
  if (!key)
    return FALSE;
  unsigned modifiers = 0;
  if (event->state & GDK_SHIFT_MASK)
    modifiers |= ModifierShift;
  if (event->state & GDK_CONTROL_MASK)
    modifiers |= ModifierControl;
  // A shortcut wins over a focused input field, as the windows expect.
  return InjectKey(GPOINTER_TO_INT(data), key, modifiers) ? TRUE : FALSE;
}

// The window stays open here; InjectCloseRequest leaves it to the model to close it through
// GtkCloseWindow.
static gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer data) {
  InjectCloseRequest(GPOINTER_TO_INT(data));
  return TRUE; // the program decides when the window goes
}

static gboolean OnWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data) {
  // Only changes to the iconified bit are reported, with its new value; maximising and other state
  // changes are ignored.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    InjectMinimised(GPOINTER_TO_INT(data), (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  return FALSE;
}

static gboolean OnConfigure(GtkWidget *widget, GdkEventConfigure *, gpointer data) {
  if (WindowRecord *window = FindWindowRecord(GPOINTER_TO_INT(data))) {
    // During a drag GtkDragWindow owns window.X and window.Y; a configure lagging behind its moves
    // would otherwise write an older position back.
    if (!Dragging)
      gtk_window_get_position(GTK_WINDOW(widget), &window->X, &window->Y);
  }
  return FALSE;
}

static void OnDropReceived(GtkWidget *, GdkDragContext *context, gint, gint, GtkSelectionData *selection, guint,
                           guint time, gpointer data) {
  // Only URIs that map to local file names are kept; others are skipped without failing the drop.
  gchar **uris = gtk_selection_data_get_uris(selection);
  std::vector<std::string> paths;
  for (gchar **uri = uris; uri && *uri; uri++) {
    gchar *path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (!path)
      continue;
    paths.push_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  // The drop counts as successful only if at least one path came out of it.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty())
    InjectFilesDropped(GPOINTER_TO_INT(data), std::move(paths));
}

// The window number, cast into a pointer, is all that each handler receives; the parts are reached
// through window.Native.
static void GtkOpenWindow(WindowRecord &window) {
  auto *parts = new GtkWindowParts;
  parts->Number = window.Number;
  gpointer number = GINT_TO_POINTER(window.Number);
  parts->Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *top = GTK_WINDOW(parts->Window);
  gtk_window_set_title(top, window.Title.c_str());
  gtk_window_set_decorated(top, FALSE);
  // A fixed size request on a window that cannot be resized pins it to the model's width and
  // height.
  gtk_window_set_resizable(top, FALSE);
  gtk_widget_set_size_request(parts->Window, window.Width, window.Height);
  gtk_window_move(top, window.X, window.Y);
  gtk_window_set_keep_above(top, (window.Flags & WindowKeepAbove) != 0);
  parts->Layout = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(parts->Window), parts->Layout);
  parts->Face = gtk_drawing_area_new();
  gtk_widget_set_size_request(parts->Face, window.Width, window.Height);
  // A drawing area gets none of these events unless asked for; key events come to the toplevel
  // without this.
  gtk_widget_add_events(parts->Face,
                        GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);
  gtk_fixed_put(GTK_FIXED(parts->Layout), parts->Face, 0, 0);
  g_signal_connect(parts->Face, "draw", G_CALLBACK(OnDraw), number);
  g_signal_connect(parts->Face, "button-press-event", G_CALLBACK(OnButtonPress), number);
  g_signal_connect(parts->Face, "motion-notify-event", G_CALLBACK(OnMotion), number);
  g_signal_connect(parts->Face, "leave-notify-event", G_CALLBACK(OnLeave), number);
  g_signal_connect(parts->Face, "scroll-event", G_CALLBACK(OnScroll), number);
  g_signal_connect(parts->Window, "key-press-event", G_CALLBACK(OnKeyPress), number);
  g_signal_connect(parts->Window, "delete-event", G_CALLBACK(OnDelete), number);
  g_signal_connect(parts->Window, "window-state-event", G_CALLBACK(OnWindowState), number);
  g_signal_connect(parts->Window, "configure-event", G_CALLBACK(OnConfigure), number);
  g_signal_connect(parts->Window, "drag-data-received", G_CALLBACK(OnDropReceived), number);
  // Alpha runs from 0 to 255: 255 gives full opacity and 128 about half.
  gtk_widget_set_opacity(parts->Window, window.Alpha / 255.0);
  window.Native = parts;
  gtk_widget_show_all(parts->Window);
  // The position is asked for again once the window is shown, after the first request was made
  // before mapping.
  gtk_window_move(top, window.X, window.Y);
  PumpPending();
}

static void GtkCloseWindow(WindowRecord &window) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  // A kept right press on this face is freed now, so a later GtkShowMenu never places a popup by
  // an event whose window is gone.
  if (RightPress && RightPress->any.window == gtk_widget_get_window(parts->Face)) {
    gdk_event_free(RightPress);
    RightPress = nullptr;
  }
  gtk_widget_destroy(parts->Window);
  delete parts;
  window.Native = nullptr;
  // Drains the events the destruction queued before the model goes on.
  PumpPending();
}

static void GtkApplyWindowState(WindowRecord &window) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  int x, y;
  gtk_window_get_position(GTK_WINDOW(parts->Window), &x, &y);
  // Moving only on a real difference avoids asking the window manager for a move that changes
  // nothing.
  if (x != window.X || y != window.Y)
    gtk_window_move(GTK_WINDOW(parts->Window), window.X, window.Y);
  gtk_widget_set_opacity(parts->Window, window.Alpha / 255.0);
  // Disabling the layout greys out its entries and the face; the toplevel still receives keys and
  // close requests.
  gtk_widget_set_sensitive(parts->Layout, window.Enabled);
  // The drop target is set or removed on every call, following AcceptDrops, with file URIs as its
  // only targets.
  if (window.AcceptDrops) {
    gtk_drag_dest_set(parts->Window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(parts->Window);
  } else {
    gtk_drag_dest_unset(parts->Window);
  }
  // The opacity of a window without a compositor only shows on the next flush.
  gdk_display_flush(gdk_display_get_default());
}

// Asked for from outside the window (a later start, the desktop), so there is
// no event of ours to date it by: the server's time now tells the window
// manager that this is no focus stolen from whatever the user did before.
static void GtkActivateWindow(WindowRecord &window) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  GdkWindow *native = gtk_widget_get_window(parts->Window);
  // An unrealised window has no server time to read, so GDK's current-time value is sent instead.
  guint32 now = native ? gdk_x11_get_server_time(native) : GDK_CURRENT_TIME;
  // Deiconifying before presenting restores a minimised window as well as raising and focusing it.
  gtk_window_deiconify(GTK_WINDOW(parts->Window));
  gtk_window_present_with_time(GTK_WINDOW(parts->Window), now);
  gdk_display_flush(gdk_display_get_default());
}

static void GtkMinimiseWindow(WindowRecord &window) {
  if (GtkWindowParts *parts = PartsOf(window))
    gtk_window_iconify(GTK_WINDOW(parts->Window));
}

static std::string CssColour(Colour colour) {
  char text[8];
  // The colour keeps red in its lowest byte: 0x00332211 gives "#112233"; eight chars fit '#', six
  // digits and the terminator.
  snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return text;
}

// Each entry has one style provider, made with it and reloaded when its
// colours change: a provider added at every refresh would pile up for as
// long as the entry lives.
static void StyleEntry(ControlRecord &control) {
  auto *entry = static_cast<GtkWidget *>(control.Widget);
  std::string css = "entry { border: none; box-shadow: none; border-radius: 0; padding: 0 2px; min-height: 0; color: " +
                    CssColour(control.TextColour) + "; background: " + CssColour(control.Background) +
                    "; caret-color: " + CssColour(control.TextColour) + "; }";
  // The provider lives in the entry's object data, so it is unreferenced when the entry is
  // destroyed.
  auto *provider = static_cast<GtkCssProvider *>(g_object_get_data(G_OBJECT(entry), "velmora-style"));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(entry), "velmora-style", provider, g_object_unref);
  } else {
    // The CSS last loaded is stored beside the provider; reloading the same text is skipped.
    const char *loaded = static_cast<const char *>(g_object_get_data(G_OBJECT(entry), "velmora-css"));
    if (loaded && css == loaded)
      return; // moved or given new text only: the style stays
  }
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  g_object_set_data_full(G_OBJECT(entry), "velmora-css", g_strdup(css.c_str()), g_free);
}

static void GtkCreateControl(WindowRecord &window, ControlRecord &control) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  // Only input controls get a widget; every other kind is drawn by the face, so only its area is
  // queued for repainting.
  if (control.Kind == ControlKind::Input) {
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    gtk_widget_set_size_request(entry, control.Width, control.Height);
    control.Widget = entry;
    StyleEntry(control);
    gtk_fixed_put(GTK_FIXED(parts->Layout), entry, control.X, control.Y);
    gtk_widget_show(entry);
    return;
  }
  gtk_widget_queue_draw_area(parts->Face, control.X, control.Y, control.Width, control.Height);
}

static void GtkFreeControl(WindowRecord &window, ControlRecord &control) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  // An entry is destroyed and the pointer cleared; the area is repainted for every kind, since the
  // face draws what lay under it.
  if (control.Widget) {
    gtk_widget_destroy(static_cast<GtkWidget *>(control.Widget));
    control.Widget = nullptr;
  }
  gtk_widget_queue_draw_area(parts->Face, control.X, control.Y, control.Width, control.Height);
}

static void GtkRefreshControl(WindowRecord &window, ControlRecord &control) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  // An entry is moved, resized and restyled, but its text is left alone; GtkSetInputText sets
  // that.
  if (control.Widget) {
    gtk_fixed_move(GTK_FIXED(parts->Layout), static_cast<GtkWidget *>(control.Widget), control.X, control.Y);
    gtk_widget_set_size_request(static_cast<GtkWidget *>(control.Widget), control.Width, control.Height);
    StyleEntry(control);
    return;
  }
  // A moved control leaves its old place stale, so paint the whole face.
  gtk_widget_queue_draw(parts->Face);
}

static std::string GtkInputText(ControlRecord &control) {
  // Without an entry the model's stored text is the answer.
  if (!control.Widget)
    return control.Text;
  // The entry's text is copied into the string, so the result stays valid after the entry changes.
  return gtk_entry_get_text(GTK_ENTRY(static_cast<GtkWidget *>(control.Widget)));
}

static void GtkSetInputText(ControlRecord &control) {
  if (control.Widget)
    gtk_entry_set_text(GTK_ENTRY(static_cast<GtkWidget *>(control.Widget)), control.Text.c_str());
}

static void GtkFocusControl(ControlRecord &control) {
  if (control.Widget)
    gtk_widget_grab_focus(static_cast<GtkWidget *>(control.Widget));
}

// Removing the source after it fires tells GtkPump it need not remove it.
static gboolean EndPumpWait(gpointer fired) {
  *static_cast<bool *>(fired) = true;
  return G_SOURCE_REMOVE;
}

// Drains the queue, then blocks for one iteration that ends on the first event, a GtkWakeUp or the
// timer; with 0 or less it never blocks.
static void GtkPump(int timeoutMs) {
  PumpPending();
  if (timeoutMs <= 0)
    return;
  bool fired = false;
  guint source = g_timeout_add(static_cast<guint>(timeoutMs), EndPumpWait, &fired);
  g_main_context_iteration(nullptr, TRUE);
  // When something else ended the wait first, the timer must go now, or it would later write to
  // this call's local flag after it is gone.
  if (!fired)
    g_source_remove(source);
  PumpPending();
}

// Ends a blocking iteration in GtkPump early, so the model can resume before the timeout.
static void GtkWakeUp() { g_main_context_wakeup(nullptr); }

static bool GtkReadCursor(int &x, int &y) {
  GdkDisplay *display = gdk_display_get_default();
  GdkSeat *seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice *pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer)
    return false;
  double atX, atY;
  // Root window coordinates in logical pixels; with no pointer the method returns false and leaves
  // x and y unchanged.
  gdk_device_get_position_double(pointer, nullptr, &atX, &atY);
  x = LogicalPixel(atX);
  y = LogicalPixel(atY);
  return true;
}

static void GtkShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  // Only Error and Information are mapped; any other icon gives a dialog with no icon.
  GtkMessageType type = icon == MessageIcon::Error         ? GTK_MESSAGE_ERROR
                        : icon == MessageIcon::Information ? GTK_MESSAGE_INFO
                                                           : GTK_MESSAGE_OTHER;
  std::string body(text);
  // The text goes through "%s", so any percent signs in it are shown as written.
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", body.c_str());
  std::string title(caption);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // gtk_dialog_run blocks in a nested main loop; handlers for the model's windows can still run
  // until OK or close.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  PumpPending();
}

// One provider for the screen whose rules reach only the widgets of our
// popups (they carry its class), so that dialogs keep the desktop's theme.
static void GtkSetMenuLook(const MenuLook &look) {
  // Made and added for the screen once; each later call only replaces its rules.
  static GtkCssProvider *Provider = nullptr;
  GdkScreen *screen = gdk_screen_get_default();
  if (!screen)
    return;
  if (!Provider) {
    Provider = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(Provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string text = CssColour(look.Text), back = CssColour(look.Back), line = CssColour(look.Line);
  // Every rule names the popup class, so menus and dialogs without it keep the desktop's theme.
  std::string css =
      "window.velmora-menu, menu.velmora-menu { background: " + back + "; color: " + text +
      "; border: 1px solid " + line + "; box-shadow: none; border-radius: 0; padding: 4px 0; }\n"
      "menu.velmora-menu menuitem { background: " + back + "; color: " + text + "; padding: 5px 18px; }\n"
      "menu.velmora-menu menuitem label { color: " + text + "; }\n"
      "menu.velmora-menu menuitem:hover { background: " + CssColour(look.HotBack) + "; }\n"
      "menu.velmora-menu menuitem:hover label { color: " + CssColour(look.HotText) + "; }\n"
      "menu.velmora-menu separator { background: " + line + "; min-height: 1px; margin: 4px 0; }\n";
  gtk_css_provider_load_from_data(Provider, css.c_str(), -1, nullptr);
}

// One heap copy per menu item, freed by the destroy notify when the item's handler goes with the
// item.
struct MenuChoice {
  int Window;
  int Event;
};

static void OnMenuItem(GtkMenuItem *, gpointer data) {
  auto *choice = static_cast<MenuChoice *>(data);
  InjectMenuChoice(choice->Window, choice->Event);
}

static void GtkShowMenu(const MenuRecord &menu, WindowRecord &window) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  static GtkWidget *Shown = nullptr; // the previous popup lives until the next one
  // Destroying the last popup also frees the MenuChoice copies of its items.
  if (Shown)
    gtk_widget_destroy(Shown);
  Shown = gtk_menu_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(Shown), "velmora-menu");
  for (const MenuEntryRecord &entry : menu.Entries) {
    GtkWidget *item;
    // An entry whose Event is 0 becomes a separator and can never be chosen.
    if (entry.Event == 0) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.Text.c_str());
      auto *choice = new MenuChoice{window.Number, entry.Event};
      g_signal_connect_data(item, "activate", G_CALLBACK(OnMenuItem), choice,
                            [](gpointer data, GClosure *) { delete static_cast<MenuChoice *>(data); },
                            GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(Shown), item);
  }
  gtk_menu_attach_to_widget(GTK_MENU(Shown), parts->Face, nullptr);
  // The menu is shown inside its own popup toplevel; it gets the class too, so the window rules
  // reach it.
  if (GtkWidget *top = gtk_widget_get_toplevel(Shown); top && top != Shown)
    gtk_style_context_add_class(gtk_widget_get_style_context(top), "velmora-menu");
  gtk_widget_show_all(Shown);
  GdkWindow *place = gtk_widget_get_window(parts->Face);
  // A right press on this face places the menu at that press, and GTK uses the event to tell the
  // click's release from a pick.
  if (RightPress && place && RightPress->any.window == place) {
    gtk_menu_popup_at_pointer(GTK_MENU(Shown), RightPress);
    return;
  }
  // Without a press on this window there is nothing to place it by but the
  // pointer's position.
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (!place || !seat) {
    gtk_menu_popup_at_pointer(GTK_MENU(Shown), nullptr);
    return;
  }
  int x = 0, y = 0;
  // The pointer relative to the face's window; the 1 by 1 rectangle's bottom-right corner meets
  // the menu's top-left, one pixel right of and below the pointer.
  gdk_window_get_device_position(place, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  GdkRectangle at = {x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(Shown), place, &at, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

static gboolean MatchExtension(const GtkFileFilterInfo *info, gpointer data) {
  if (!info->filename)
    return FALSE;
  // Only the text after the last dot is compared, case-insensitively: "song.tar.MP3" matches
  // "mp3", and a name without a dot never matches.
  const char *dot = strrchr(info->filename, '.');
  if (!dot)
    return FALSE;
  // The vector is borrowed from the caller's filters, which stay alive while the dialog runs
  // inside GtkChooseFiles.
  for (const std::string &extension : *static_cast<const std::vector<std::string> *>(data))
    if (g_ascii_strcasecmp(dot + 1, extension.c_str()) == 0)
      return TRUE;
  return FALSE;
}

// The folder of the files chosen last in this run: the Open dialog starts
// there, else in the desktop's music folder, else at home.
static std::string LastOpenFolder;

static std::string OpenStartFolder() {
  // A remembered folder that no longer exists is skipped.
  if (!LastOpenFolder.empty() && g_file_test(LastOpenFolder.c_str(), G_FILE_TEST_IS_DIR))
    return LastOpenFolder;
  const char *music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  if (music && g_file_test(music, G_FILE_TEST_IS_DIR))
    return music;
  return g_get_home_dir();
}

static std::vector<std::string> ChosenFileNames(GtkFileChooser *chooser) {
  std::vector<std::string> chosen;
  GSList *names = gtk_file_chooser_get_filenames(chooser);
  // Each name is copied and then freed, and the list itself is freed after the loop.
  for (GSList *name = names; name; name = name->next) {
    chosen.emplace_back(static_cast<const char *>(name->data));
    g_free(name->data);
  }
  g_slist_free(names);
  return chosen;
}

// What the location bar asked for when it names a folder, or a name that is
// not there (the bar's completion adds the start of the names in a typed
// folder): that folder is opened, the dialog stays. "" for anything else.
static std::string FolderToOpen(const std::string &path) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
    return path;
  // An existing file is a real choice, so "" lets the dialog return it.
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    return "";
  // A name that does not exist opens its parent if that is a folder: "/music/ro" missing with
  // "/music" present opens "/music".
  gchar *parent = g_path_get_dirname(path.c_str());
  std::string folder = g_file_test(parent, G_FILE_TEST_IS_DIR) ? parent : "";
  g_free(parent);
  return folder;
}

// Runs the dialog until it closes with a pick that is not a folder to open; cancelling or closing
// it returns an empty list.
static std::vector<std::string> GtkChooseFiles(std::string_view title, std::span<const FileFilter> filters) {
  std::string caption(title);
  GtkWidget *dialog = gtk_file_chooser_dialog_new(caption.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  for (const FileFilter &filter : filters) {
    GtkFileFilter *added = gtk_file_filter_new();
    gtk_file_filter_set_name(added, filter.Name.c_str());
    // The cast drops const only to fit the callback's pointer; MatchExtension only reads the
    // vector.
    gtk_file_filter_add_custom(added, GTK_FILE_FILTER_FILENAME, MatchExtension,
                               const_cast<std::vector<std::string> *>(&filter.Extensions), nullptr);
    gtk_file_chooser_add_filter(chooser, added);
  }
  gtk_file_chooser_set_current_folder(chooser, OpenStartFolder().c_str());
  std::vector<std::string> chosen;
  while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    chosen = ChosenFileNames(chooser);
    // Only a single chosen name can be a location-bar entry for a folder; several names are always
    // returned as chosen.
    std::string folder = chosen.size() == 1 ? FolderToOpen(chosen[0]) : std::string();
    if (!folder.empty()) {
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      // Cleared so that cancelling after opening the folder returns nothing.
      chosen.clear();
      continue;
    }
    if (!chosen.empty()) {
      gchar *parent = g_path_get_dirname(chosen[0].c_str());
      // The first file's folder becomes the start of the next Open dialog in this run.
      LastOpenFolder = parent;
      g_free(parent);
    }
    break;
  }
  gtk_widget_destroy(dialog);
  PumpPending();
  return chosen;
}

// Follows the pointer until the left button is released, moving the window by
// as much as the pointer moved since the press.
static void GtkDragWindow(WindowRecord &window) {
  GtkWindowParts *parts = PartsOf(window);
  GdkDisplay *display = gdk_display_get_default();
  GdkSeat *seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice *pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!parts || !pointer)
    return;
  GdkWindow *root = gdk_screen_get_root_window(gdk_screen_get_default());
  int startX, startY;
  // Starts from the pointer's position now; an unused left press replaces it, so pointer movement
  // before the drag still counts: press at 100,100, pointer at 106,103 with the window at 400,300
  // moves it to 406,303.
  GtkReadCursor(startX, startY);
  if (Pressed) {
    startX = PressX;
    startY = PressY;
    Pressed = false;
  }
  int windowX = window.X, windowY = window.Y;
  // The grab keeps pointer events with this window while the pointer moves off it; it is released
  // only when it succeeded.
  GdkGrabStatus grab = gdk_seat_grab(seat, gtk_widget_get_window(parts->Window), GDK_SEAT_CAPABILITY_POINTER, FALSE,
                                     nullptr, nullptr, nullptr, nullptr);
  Dragging = true;
  for (;;) {
    // Pumping inside the loop lets the moves and repaints happen; Dragging keeps the handlers from
    // acting on input meanwhile.
    PumpPending();
    double atX, atY;
    GdkModifierType state;
    gdk_window_get_device_position_double(root, pointer, &atX, &atY, &state);
    int x = LogicalPixel(atX), y = LogicalPixel(atY);
    // The drag ends once the left button is no longer held, read from the modifier state and not
    // from a release event.
    if (!(state & GDK_BUTTON1_MASK))
      break;
    // The window is moved only when the pointer has moved to another logical pixel.
    if (x - startX + windowX != window.X || y - startY + windowY != window.Y) {
      window.X = windowX + x - startX;
      window.Y = windowY + y - startY;
      gtk_window_move(GTK_WINDOW(parts->Window), window.X, window.Y);
    }
    Pause(10);
  }
  Dragging = false;
  if (grab == GDK_GRAB_SUCCESS)
    gdk_seat_ungrab(seat);
  PumpPending();
}

static void GtkSetWindowIcon(WindowRecord &window, cairo_surface_t *icon) {
  GtkWindowParts *parts = PartsOf(window);
  if (!parts)
    return;
  // Flushing first makes any drawing pending on the surface visible before its pixels are copied.
  cairo_surface_flush(icon);
  GdkPixbuf *pixbuf =
      gdk_pixbuf_get_from_surface(icon, 0, 0, cairo_image_surface_get_width(icon), cairo_image_surface_get_height(icon));
  if (!pixbuf)
    return;
  gtk_window_set_icon(GTK_WINDOW(parts->Window), pixbuf);
  // Only the local reference is dropped after the icon is set; when the copy fails, nothing is
  // set.
  g_object_unref(pixbuf);
}

// Each slot of the backend is filled; stopping just drains the queue, and the scale is
// ScreenScale's.
const UiBackend GtkUiBackend = {
    .Start = GtkStart,
    .Stop = PumpPending,
    .Screen = GtkScreen,
    .Monitors = GtkMonitors,
    .OpenWindow = GtkOpenWindow,
    .CloseWindow = GtkCloseWindow,
    .ApplyWindowState = GtkApplyWindowState,
    .ActivateWindow = GtkActivateWindow,
    .MinimiseWindow = GtkMinimiseWindow,
    .CreateControl = GtkCreateControl,
    .FreeControl = GtkFreeControl,
    .RefreshControl = GtkRefreshControl,
    .InputText = GtkInputText,
    .SetInputText = GtkSetInputText,
    .FocusControl = GtkFocusControl,
    .Pump = GtkPump,
    .WakeUp = GtkWakeUp,
    .ReadCursor = GtkReadCursor,
    .ShowMessage = GtkShowMessage,
    .ShowMenu = GtkShowMenu,
    .SetMenuLook = GtkSetMenuLook,
    .ChooseFiles = GtkChooseFiles,
    .DragWindow = GtkDragWindow,
    .SetWindowIcon = GtkSetWindowIcon,
    .Scale = ScreenScale,
};
