#include "rotasync/watcher.h"

#include <cstdio>
#include <cstring>

#include "common/driver_registry/driver_registry.h"
#include "common/win/unique.h"

namespace {

struct WatchTarget {
  HWND window;
  HANDLE event;
};

// There is one watcher per process; its start parameters live here.
WatchTarget g_watchTarget;

constexpr DWORD kSnapShotSignal = 2;

// Says what the watcher watches, once for each change of it.
void Say(const char* what, const char* path) {
  static char last[core::kValueArea + 128];
  char line[sizeof last];
  (void)std::snprintf(line, sizeof line, "rotasync: watcher: %s%s\n", what, path);
  if (std::strcmp(line, last) == 0) return;
  std::memcpy(last, line, sizeof last);
  OutputDebugStringA(line);
}

// Arms `event` for the next change of `key` that `filter` names. The event
// is cleared first so that no host can leave it signalled and turn the wait
// into a busy loop.
bool Arm(HKEY key, BOOL subtree, DWORD filter, HANDLE event) {
  ResetEvent(event);
  return RegNotifyChangeKeyValue(key, subtree, filter, event, TRUE) == ERROR_SUCCESS;
}

// A snapshot signal: any value set in the Settings key or below it.
bool ArmSettings(HKEY settings, HANDLE event) {
  return Arm(settings, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event);
}

DWORD ReadSnapShotState(HKEY settings) {
  DWORD state = 0;
  DWORD size = sizeof state;
  if (RegQueryValueExA(settings, "SnapShotState", nullptr, nullptr, reinterpret_cast<BYTE*>(&state),
                       &size) != ERROR_SUCCESS)
    return 0;
  return state;
}

enum class Opened { Key, Above, Failed };

// Opens `path`, or while it does not exist the nearest key above it, and
// then arms `event` for a key made or deleted there; if the next key down
// was made before that took hold, the event is set at once.
Opened OpenOrWatchAbove(const char* path, REGSAM mask, HANDLE event, win::unique_hkey* key) {
  char at[core::kValueArea];
  (void)std::snprintf(at, sizeof at, "%s", path);
  while (RegOpenKeyExA(HKEY_LOCAL_MACHINE, at, 0, mask, key->put()) != ERROR_SUCCESS) {
    char* parent = std::strrchr(at, '\\');
    if (parent == nullptr) return Opened::Failed;
    *parent = '\0';
  }
  if (std::strcmp(at, path) == 0) return Opened::Key;
  if (!Arm(key->get(), FALSE, REG_NOTIFY_CHANGE_NAME, event)) return Opened::Failed;
  char next[core::kValueArea];
  (void)std::snprintf(next, sizeof next, "%s", path);
  if (char* end = std::strchr(next + std::strlen(at) + 1, '\\')) *end = '\0';
  win::unique_hkey made;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, next, 0, mask, made.put()) == ERROR_SUCCESS)
    SetEvent(event);
  return Opened::Above;
}

// The driver record armed on `event` for a value set or a key made or
// deleted; while it does not exist, the key above it. False when neither
// can be watched.
bool WatchRecord(win::unique_hkey* key, HANDLE event, bool* isRecord) {
  const REGSAM mask = driver_registry::DriverKeyMask(core::kMonitorMasks);
  const Opened opened = OpenOrWatchAbove(core::kDriverKeyPath, mask, event, key);
  *isRecord = opened == Opened::Key;
  if (!*isRecord) return opened == Opened::Above;
  return Arm(key->get(), FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event);
}

// The Settings key the record names now, armed on `event`; empty when there
// is none. While that key is yet to be made, `above` holds the key above it,
// armed on the same event.
void WatchSettings(HKEY record, HANDLE event, win::unique_hkey* settings, win::unique_hkey* above) {
  settings->reset();
  above->reset();
  core::InstancePath instance;
  char path[core::kValueArea];
  if (record == nullptr || !driver_registry::LookUpInstance(record, &instance) ||
      !core::SettingsKeyPath(instance.text, path)) {
    Say("no camera registered yet; waiting for the driver record", "");
    return;
  }
  switch (OpenOrWatchAbove(path, KEY_READ, event, above)) {
    case Opened::Key:
      settings->reset(above->release());
      if (ArmSettings(settings->get(), event)) {
        Say("watching HKLM\\", path);
        return;
      }
      settings->reset();
      Say("waiting for the driver record to change; cannot watch HKLM\\", path);
      return;
    case Opened::Above:
      Say("waiting for the Settings key to be made: HKLM\\", path);
      return;
    case Opened::Failed:
      above->reset();
      Say("waiting for the driver record to change; cannot watch HKLM\\", path);
      return;
  }
}

}  // namespace

bool StartSnapshotWatcher(HWND window, HANDLE event) {
  win::unique_event own;
  if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), own.put(), 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return false;
  g_watchTarget = WatchTarget{window, own.get()};
  const win::unique_handle thread(
      CreateThread(nullptr, 0, WatchSnapshotState, &g_watchTarget, 0, nullptr));
  if (!thread) return false;
  own.release();  // the thread owns it now
  return true;
}

// Waits on two changes at once: of the Settings key (a snapshot signal) and
// of the driver record (a camera registered, moved or gone), after which the
// Settings key is looked up afresh. A registration or wait that fails will
// fail again: stop rather than spin.
DWORD WINAPI WatchSnapshotState(LPVOID parameter) {
  const WatchTarget* target = static_cast<const WatchTarget*>(parameter);
  const HWND window = target->window;
  const win::unique_event snapshot(target->event);
  const win::unique_event recordChanged(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!recordChanged) return 0;

  win::unique_hkey record, settings, above;
  for (;;) {
    bool isRecord = false;
    if (!WatchRecord(&record, recordChanged.get(), &isRecord)) {
      Say("stopped: the driver record cannot be watched", "");
      return 0;
    }
    WatchSettings(isRecord ? record.get() : nullptr, snapshot.get(), &settings, &above);

    // The Settings key first, so that a snapshot signal is not lost to a
    // record change that came with it.
    const HANDLE events[2] = {snapshot.get(), recordChanged.get()};
    const bool both = settings || above;
    for (;;) {
      const DWORD woken =
          WaitForMultipleObjects(both ? 2 : 1, both ? events : events + 1, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0 + (both ? 1 : 0)) break;  // the record changed
      if (woken != WAIT_OBJECT_0) {
        Say("stopped: the wait failed", "");
        return 0;
      }
      if (!settings) break;  // the Settings key was made
      if (ReadSnapShotState(settings.get()) == kSnapShotSignal)
        PostMessageA(window, g_nRotateNotifyMsg, 0, 0);
      if (!ArmSettings(settings.get(), snapshot.get())) break;  // the key is gone: look again
    }
  }
}
