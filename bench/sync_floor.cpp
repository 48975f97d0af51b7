// The floors the monitor's delivery is measured against, written bare: plain
// Win32 and COM calls, nothing of the programs' own code.
//   sync_floor.exe bare|mandated SETTINGS_KEY
// bare: the device search and property call alone (FriendlyName compared
// with a constant). mandated: everything a sync must do, in the same order:
// the display query (the built-in panel, else the primary display), the
// radio buttons set and read back, the device search with the driver
// description looked up for every named device, the property call, the line
// said on the debug-output channel and the 10 ms pause. Built as
// sync_floor_manifest.exe it carries rotasync's manifest, and its radio
// buttons are what that makes them.
// Triggered like the monitor: a "RotateNotify" message to its hidden window,
// or SnapShotState set to 2 in SETTINGS_KEY.
#include <windows.h>

#include <dshow.h>

#include <cstdio>
#include <cstring>

#include "bench.h"
#include "common/win/unique.h"

namespace {

#ifdef BINDORA_FLOOR_MANIFEST
// The manifest build reports under its own caption, so the window title tells the two mandated
// floors apart.
constexpr const char* kMandatedCaption = bench::kManifestFloorCaption;
#else
constexpr const char* kMandatedCaption = bench::kMandatedFloorCaption;
#endif

// Set once in WinMain before any window exists; WindowProc compares against it and the watcher
// thread posts it.
UINT g_rotateNotify = 0;
// Chosen from the command line; it switches IsCamera, FindFilter and Sync between the bare and the
// mandated path.
bool g_mandated = false;
// The radio index carried from one sync to the next: kept when the orientation is out of range,
// then overwritten by what the buttons read back (-1 for none).
int g_radio = 0;

// Control IDs of the four radio buttons run from here upwards, one per quarter turn.
constexpr int kFirstRadio = 1000;
constexpr DWORD kPropertyId = 21;
// {F1CAFC1D-D7D6-400F-A7FD-96715E0BD959}, the camera's rotation property set.
constexpr GUID kRotationSet = {
    0xF1CAFC1D, 0xD7D6, 0x400F, {0xA7, 0xFD, 0x96, 0x71, 0x5E, 0x0B, 0xD9, 0x59}};

// Handed to the watcher thread by address; WinMain owns it and never returns while the thread may
// still read it.
struct WatchTarget {
  HWND window;
  HKEY settings;
  HANDLE event;
};

// "DriverDesc" of the first existing instance, as the monitor finds it.
void LookUpDescription(char (&description)[256]) {
  // The second mask is used only when Wow6432Node opens with it; otherwise the driver key is
  // opened with the first.
  DWORD mask = 0x20019;
  {
    win::unique_hkey probe;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node", 0, 0x20119, probe.put()) ==
        ERROR_SUCCESS)
      mask = 0x20119;
  }
  win::unique_hkey driver;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VELTRA\\ZADAZ\\QV7DRV", 0, mask, driver.put()) !=
      ERROR_SUCCESS)
    return;
  // If the count cannot be read it stays 0 and no instance is tried.
  DWORD count = 0, size = sizeof count;
  RegQueryValueExA(driver.get(), "InstanceIndex", nullptr, nullptr, reinterpret_cast<BYTE*>(&count),
                   &size);
  // Instance values are named from 1 upwards with four digits, so i = 1 reads "ii0001".
  for (DWORD i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "ii%04lu", static_cast<unsigned long>(i));
    char path[260];
    path[0] = '\0';
    size = sizeof path;
    if (RegQueryValueExA(driver.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(path),
                         &size) != ERROR_SUCCESS)
      continue;
    // Terminated by hand, since a string value read to the full buffer need not end in a null.
    path[sizeof path - 1] = '\0';
    if (path[0] != '\0') {
      const char* start = std::strstr(path, "\\Registry\\MACHINE\\");
      // 18 is the length of the searched prefix; a path without it is taken whole.
      start = start ? start + 18 : path;
      const char* end = std::strstr(start, "\\Settings");
      // The key name ends before "\Settings" and is cut to 255 characters:
      // "\Registry\MACHINE\SYSTEM\X\Settings" gives "SYSTEM\X".
      size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
      if (length > 255) length = 255;
      char deviceKey[256];
      std::memcpy(deviceKey, start, length);
      deviceKey[length] = '\0';
      win::unique_hkey device;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, deviceKey, 0, KEY_READ, device.put()) != ERROR_SUCCESS)
        return;
      size = sizeof description;
      RegQueryValueExA(device.get(), "DriverDesc", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(description), &size);
      description[sizeof description - 1] = '\0';
    }
    // Only the first instance whose value could be read is used, even when that value is empty.
    return;
  }
}

// True when the moniker's FriendlyName names the camera: in mandated mode its first 24 characters
// equal the driver description, in bare mode the whole name equals bench::kCamera.
bool IsCamera(IMoniker* moniker) {
  win::com_ptr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void())) || !bag)
    return false;
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  bool match = false;
  if (bag->Read(L"FriendlyName", &name, nullptr) == S_OK && name.vt == VT_BSTR && name.bstrVal) {
    if (g_mandated) {
      char description[256] = "";
      LookUpDescription(description);
      wchar_t wide[120];
      // Copied at most 119 characters plus terminator, so the conversion sees a bounded string.
      lstrcpynW(wide, name.bstrVal, 120);
      char ansi[80] = "";
      // Exactly, as the monitor must: no best fit, no default character.
      BOOL replaced = FALSE;
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, sizeof ansi, nullptr,
                          &replaced);
      ansi[sizeof ansi - 1] = '\0';
      // An empty description or any character without an exact code-page form means no match.
      match = !replaced && description[0] != '\0' && std::strncmp(description, ansi, 24) == 0;
    } else {
      wchar_t wanted[64];
      MultiByteToWideChar(CP_ACP, 0, bench::kCamera, -1, wanted, 64);
      match = lstrcmpW(name.bstrVal, wanted) == 0;
    }
  }
  VariantClear(&name);
  return match;
}

// The camera's filter, everything else of the search released.
win::com_ptr<IBaseFilter> FindFilter() {
  win::com_ptr<IBaseFilter> filter;
  win::com_ptr<IEnumMoniker> monikers;
  {
    win::com_ptr<ICreateDevEnum> devices;
    if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                         devices.put_void()) != S_OK ||
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK ||
        !monikers)
      return filter;
  }
  if (g_mandated) monikers->Reset();
  for (;;) {
    win::com_ptr<IMoniker> moniker;
    // The end of the enumeration, or a failed step, returns the filter still empty.
    if (monikers->Next(1, moniker.put(), nullptr) != S_OK || !moniker) return filter;
    if (IsCamera(moniker.get()) &&
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()) == S_OK &&
        filter)
      return filter;
    // Drops anything a bind that failed may have left, so only a matched camera's filter is ever
    // returned.
    filter.reset();
  }
}

// False when no filter was found.
bool Deliver(LONG value) {
  const win::com_ptr<IBaseFilter> filter = FindFilter();
  if (!filter) return false;
  win::com_ptr<IKsPropertySet> properties;
  // Once a filter was found the result is true, whether or not the property interface or the Set
  // succeeds.
  if (FAILED(filter.query(IID_IKsPropertySet, &properties)) || !properties) return true;
  // The 304-byte block opens with the property set's GUID at 0, then the property ID, 2 and the
  // value at 16; the rest stays zero.
  alignas(8) unsigned char block[304] = {};
  const DWORD head[3] = {kPropertyId, 2, static_cast<DWORD>(value)};
  std::memcpy(block, &kRotationSet, sizeof kRotationSet);
  std::memcpy(block + 16, head, sizeof head);
  // The same block goes out as both the instance data and the property data.
  properties->Set(kRotationSet, kPropertyId, block, sizeof block, block, sizeof block);
  return true;
}

// Bare mode sends code 1 and nothing else; mandated mode reads the display, sets and reads the
// radio buttons, sends the checked index plus one, reports and pauses.
void Sync(HWND window) {
  if (!g_mandated) {
    Deliver(1);
    return;
  }
  // The built-in panel, where there is one active.
  char panel[CCHDEVICENAME] = "";
  UINT32 pathCount = 0, modeCount = 0;
  DISPLAYCONFIG_PATH_INFO paths[16];
  DISPLAYCONFIG_MODE_INFO modes[32];
  // Both counts are checked against the fixed arrays before the query fills them; a larger
  // configuration leaves the panel name empty, and the primary display is read.
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) == ERROR_SUCCESS &&
      pathCount <= 16 && modeCount <= 32 &&
      QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths, &modeCount, modes, nullptr) ==
          ERROR_SUCCESS) {
    // The first built-in path whose source name is obtained ends the search.
    for (UINT32 i = 0; i < pathCount && !panel[0]; ++i) {
      const auto technology = paths[i].targetInfo.outputTechnology;
      if (technology != DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL &&
          technology != DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED &&
          technology != DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED &&
          technology != DISPLAYCONFIG_OUTPUT_TECHNOLOGY_LVDS)
        continue;
      DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
      source.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof source,
                       paths[i].sourceInfo.adapterId, paths[i].sourceInfo.id};
      if (DisplayConfigGetDeviceInfo(&source.header) == ERROR_SUCCESS)
        WideCharToMultiByte(CP_ACP, 0, source.viewGdiDeviceName, -1, panel, sizeof panel, nullptr,
                            nullptr);
    }
  }
  DEVMODEA mode;
  ZeroMemory(&mode, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_DISPLAYORIENTATION;
  // A null device name makes EnumDisplaySettingsA read the primary display; failing that, nothing
  // is sent.
  if (!EnumDisplaySettingsA(panel[0] ? panel : nullptr, ENUM_CURRENT_SETTINGS, &mode)) return;
  // Orientation 1 checks radio 3, 3 checks radio 1; 0 and 2 map to themselves.
  static const int kRadioFor[4] = {0, 3, 2, 1};
  if (mode.dmDisplayOrientation < 4) g_radio = kRadioFor[mode.dmDisplayOrientation];
  for (int i = 0; i < 4; ++i)
    CheckDlgButton(window, kFirstRadio + i, i == g_radio ? BST_CHECKED : BST_UNCHECKED);
  // The index comes back from the buttons, not from the value just set, as the monitor's data
  // exchange does.
  g_radio = -1;
  for (int i = 0; i < 4; ++i)
    if (IsDlgButtonChecked(window, kFirstRadio + i) == BST_CHECKED) g_radio = i;
  if (g_radio < 0) return;
  const bool delivered = Deliver(g_radio + 1);
  char line[128];
  (void)std::snprintf(line, sizeof line, "floor: display turned %lu: code %d %s\n",
                      mode.dmDisplayOrientation, g_radio + 1, delivered ? "sent" : "not sent");
  OutputDebugStringA(line);
  // The 10 ms pause follows only a delivery that found a filter.
  if (delivered) Sleep(10);
}

// Arms an asynchronous change notice on the whole settings subtree, waits, and posts RotateNotify
// whenever SnapShotState reads 2; any failure to arm or wait ends the thread.
DWORD WINAPI Watch(LPVOID parameter) {
  const WatchTarget* target = static_cast<const WatchTarget*>(parameter);
  for (;;) {
    // The event is manual-reset, so it is cleared before each new notice is armed.
    ResetEvent(target->event);
    if (RegNotifyChangeKeyValue(target->settings, TRUE, REG_NOTIFY_CHANGE_LAST_SET, target->event,
                                TRUE) != ERROR_SUCCESS ||
        WaitForSingleObject(target->event, INFINITE) != WAIT_OBJECT_0)
      return 0;
    DWORD state = 0, size = sizeof state;
    // Posted, not called, so every sync runs on the window's thread.
    if (RegQueryValueExA(target->settings, "SnapShotState", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&state), &size) == ERROR_SUCCESS &&
        state == 2)
      PostMessageA(target->window, g_rotateNotify, 0, 0);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A failed registration leaves the ID at 0, and the second test keeps WM_NULL from starting a
  // sync.
  if (message == g_rotateNotify && message != 0) {
    Sync(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  g_rotateNotify = RegisterWindowMessageA("RotateNotify");
  // The settings key is everything after the first space: "bare SOFTWARE\X" gives "SOFTWARE\X"; a
  // line without a space ends with 2.
  const char* settingsPath = std::strchr(commandLine, ' ');
  if (settingsPath == nullptr) return 2;
  // Any first word other than "mandated" selects bare mode.
  g_mandated = std::strncmp(commandLine, "mandated ", 9) == 0;
  ++settingsPath;
  if (FAILED(CoInitialize(nullptr))) return 1;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "BindoraSyncFloor";
  // Without WS_VISIBLE the window stays hidden; it only serves as the message target.
  const HWND window =
      RegisterClassA(&windowClass)
          ? CreateWindowExA(0, windowClass.lpszClassName,
                            g_mandated ? kMandatedCaption : bench::kBareFloorCaption, WS_OVERLAPPED,
                            0, 0, 100, 100, nullptr, nullptr, instance, nullptr)
          : nullptr;
  if (window == nullptr) {
    CoUninitialize();
    return 1;
  }
  // The monitor's radio group, as its dialog template makes it.
  static const char* const kCaptions[4] = {"0 degree", "90 degree", "180 degree", "270 degree"};
  // The four auto radio buttons exist only in mandated mode, the first opening the group, 12
  // pixels apart.
  for (int i = 0; g_mandated && i < 4; ++i)
    CreateWindowExA(0, "BUTTON", kCaptions[i],
                    WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP : 0), 0, i * 12,
                    60, 10, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstRadio + i)),
                    instance, nullptr);

  win::unique_hkey settings;
  // Without this event or the settings key no watcher is started, and only a RotateNotify message
  // triggers a sync.
  win::unique_event changed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  WatchTarget target{window, nullptr, changed.get()};
  win::unique_handle watcher;
  if (changed && RegOpenKeyExA(HKEY_LOCAL_MACHINE, settingsPath, 0, KEY_READ, settings.put()) ==
                     ERROR_SUCCESS) {
    target.settings = settings.get();
    watcher.reset(CreateThread(nullptr, 0, Watch, &target, 0, nullptr));
  }

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  CoUninitialize();
  // The watcher may still wait on the key: the process ends with it.
  ExitProcess(0);
}
