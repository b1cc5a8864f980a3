// Keyboard shortcuts, popup menus and the file requester.
#include <map>

#include "ui_internal.h"

// Keyed by menu number; creating a number that exists replaces it with an empty menu.
static std::map<int, MenuRecord> Menus;

void ForgetMenus() { Menus.clear(); }

// ---- Shortcuts ---------------------------------------------------------------------------------

void AddShortcut(int window, uint32_t key, unsigned modifiers, int event) {
  WindowRecord *record = FindWindowRecord(window);
  if (!record)
    return;
  // A key and modifier pair raises at most one event: binding it again replaces the earlier event.
  std::erase_if(record->Shortcuts,
                [&](const ShortcutRecord &shortcut) { return shortcut.Key == key && shortcut.Modifiers == modifiers; });
  record->Shortcuts.push_back({key, modifiers, event});
}

void RemoveShortcut(int window, int event) {
  // Drops every shortcut raising this event, whatever its key.
  if (WindowRecord *record = FindWindowRecord(window))
    std::erase_if(record->Shortcuts, [event](const ShortcutRecord &shortcut) { return shortcut.Event == event; });
}

void RemoveAllShortcuts(int window) {
  if (WindowRecord *record = FindWindowRecord(window))
    record->Shortcuts.clear();
}

// ---- Popup menus --------------------------------------------------------------------------------

bool CreatePopupMenu(int menu) {
  Menus[menu] = MenuRecord{menu, {}};
  return true;
}

bool AddMenuEntry(int menu, int event, std::string_view text) {
  auto found = Menus.find(menu);
  // Event 0 is refused because a zero event is what marks a separator.
  if (found == Menus.end() || event == 0)
    return false;
  found->second.Entries.push_back({event, std::string(text)});
  return true;
}

bool AddMenuSeparator(int menu) {
  auto found = Menus.find(menu);
  if (found == Menus.end())
    return false;
  found->second.Entries.push_back({0, {}});
  return true;
}

void ShowPopupMenu(int menu, int window) {
  auto found = Menus.find(menu);
  WindowRecord *record = FindWindowRecord(window);
  // Shows nothing unless both the menu and the window exist.
  if (found != Menus.end() && record)
    CurrentBackend()->ShowMenu(found->second, *record);
}

void SetMenuLook(const MenuLook &look) {
  if (const UiBackend *backend = CurrentBackend())
    backend->SetMenuLook(look);
}

// ---- File requester ------------------------------------------------------------------------------------

std::vector<std::string> ChooseFilesToOpen(std::string_view title, std::span<const FileFilter> filters) {
  const UiBackend *backend = CurrentBackend();
  // With no backend started, no files are chosen.
  return backend ? backend->ChooseFiles(title, filters) : std::vector<std::string>{};
}
