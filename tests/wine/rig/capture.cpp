/*
 * Registers video input device instances under the enumerator's Instance key and reads back the
 * tab-separated log that capture_filter.dll writes, split into binds and property sets.
 * RegisterCaptureDevice picks a CLSID per CaptureKind and, for every kind but Unbound, first
 * registers capture_filter.dll as that class's in-process server. ReadCaptureLog parses the
 * filter's default log file, WaitForSets polls it, and ClearCaptureLog deletes it so a run starts
 * empty. SendInterfaceNotice builds a DEV_BROADCAST_DEVICEINTERFACE_W record and sends it as
 * WM_DEVICECHANGE. FakeDisplayOrientation overwrites the orientation inside stored display-mode
 * values under the video keys, then broadcasts WM_DISPLAYCHANGE.
 */
#include "capture.h"

#include <dbt.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "../capture_filter/capture_filter.h"

namespace rig {

namespace {

// Every registered device is a subkey of this key, so RemoveCaptureDevices drops them all with one
// tree deletion.
const char kVideoInputInstances[] = "CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";
const char kVideoKeys[] =
    "System\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Control\\"
    "Video";

// Accepting breaks out of the switch, and so does any value not listed, so both map to the
// accepting class.
const char* ClsidOf(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::Refusing:
      return capture_filter::kRefusingClsid;
    case CaptureKind::NoPropertySet:
      return capture_filter::kNoPropertySetClsid;
    case CaptureKind::Unbound:
      return capture_filter::kUnboundClsid;
    case CaptureKind::Accepting:
      break;
  }
  return capture_filter::kAcceptingClsid;
}

// The default value names the DLL COM loads; ThreadingModel "Both" lets it load into either
// apartment type.
void RegisterServer(const char* clsid) {
  const std::string key = std::string("CLSID\\") + clsid + "\\InprocServer32";
  SetString(HKEY_CLASSES_ROOT, key, "", FixturePath("capture_filter.dll"));
  SetString(HKEY_CLASSES_ROOT, key, "ThreadingModel", "Both");
}

// Decodes two hex digits per byte and drops a trailing odd digit, so "0a1" gives {0x0a}; a pair
// strtoul cannot parse gives 0.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(
        static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// Keeps empty fields: "a\t\tb" gives {"a", "", "b"}, an empty line gives one empty field, and a
// trailing separator adds a final empty one.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

void RegisterCaptureDevice(const std::string& instanceKey, const std::string& friendlyName,
                           CaptureKind kind) {
  const char* clsid = ClsidOf(kind);
  // Unbound skips the server, so its CLSID is listed but cannot be created, and binding that
  // device fails.
  if (kind != CaptureKind::Unbound) RegisterServer(clsid);
  const std::string key = std::string(kVideoInputInstances) + "\\" + instanceKey;
  SetString(HKEY_CLASSES_ROOT, key, "CLSID", clsid);
  SetString(HKEY_CLASSES_ROOT, key, "FriendlyName", friendlyName);
}

void RemoveCaptureDevices() { DeleteTree(HKEY_CLASSES_ROOT, kVideoInputInstances); }

CaptureLog ReadCaptureLog() {
  CaptureLog log;
  std::string text;
  // A missing or unreadable log gives an empty log, not an error.
  if (!ReadFileText(capture_filter::kDefaultLog, &text)) return log;
  for (const std::string& line : Split(text, '\n')) {
    const std::vector<std::string> f = Split(line, '\t');
    // Only the device name in field 1 of a bind record is kept.
    if (f.size() >= 3 && f[0] == "bind") log.binds.push_back(f[1]);
    // A set record must have at least ten fields; fields 1 to 8 are read, the id and both lengths
    // as decimal.
    if (f.size() < 10 || f[0] != "set") continue;
    PropertySent sent;
    sent.device = f[1];
    sent.set = f[2];
    sent.id = std::strtoul(f[3].c_str(), nullptr, 10);
    sent.instanceLength = std::strtoul(f[4].c_str(), nullptr, 10);
    sent.dataLength = std::strtoul(f[5].c_str(), nullptr, 10);
    sent.instance = FromHex(f[6]);
    sent.data = FromHex(f[7]);
    // The result is read as hexadecimal, so "1f" gives 31.
    sent.result = std::strtoul(f[8].c_str(), nullptr, 16);
    log.sets.push_back(sent);
  }
  return log;
}

void ClearCaptureLog() { DeleteFileA(capture_filter::kDefaultLog); }

// Rereads the whole log every 20 ms. At the deadline it returns what it has even with fewer than
// `count` sets, so callers must check the size.
CaptureLog WaitForSets(size_t count, DWORD ms) {
  const double until = NowMs() + ms;
  for (;;) {
    CaptureLog log = ReadCaptureLog();
    if (log.sets.size() >= count || NowMs() > until) return log;
    Sleep(20);
  }
}

bool SendInterfaceNotice(HWND window, WPARAM event, InterfaceClass cls, DWORD size, DWORD type) {
  // Indexed by the InterfaceClass value, so this order must match the enum's order.
  const GUID classes[] = {
      {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
      {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
      {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
  };
  const wchar_t name[] = L"\\\\?\\USB#VID_0C45&PID_6366&MI_00#7&1f0a2c3&0&0000";
  // The header up to dbcc_name plus the whole wide name, terminator included.
  Bytes record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + sizeof name);
  auto* head = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
  // A size of 0 stores the record's real size. Any other value is written as given, so the header
  // can claim less or more than was built.
  head->dbcc_size = size ? size : static_cast<DWORD>(record.size());
  head->dbcc_devicetype = type;
  head->dbcc_classguid = classes[static_cast<int>(cls)];
  std::memcpy(head->dbcc_name, name, sizeof name);
  DWORD_PTR answer = 0;
  // True only when SendMessageTimeoutW succeeds within 5 s; the window's own answer is discarded.
  return SendMessageTimeoutW(window, WM_DEVICECHANGE, event,
                             reinterpret_cast<LPARAM>(record.data()), SMTO_ABORTIFHUNG, 5000,
                             &answer) != 0;
}

// False when the video key cannot be opened or no adapter had a mode value of at least 16 bytes.
bool FakeDisplayOrientation(DWORD orientation) {
  HKEY video = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVideoKeys, 0, KEY_READ, &video) != ERROR_SUCCESS)
    return false;
  bool patched = false;
  char name[MAX_PATH];
  for (DWORD i = 0;; ++i) {
    // Reset on every round because RegEnumKeyExA overwrites it with the name's length.
    DWORD length = sizeof name;
    if (RegEnumKeyExA(video, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    // Only subkey 0000 of each adapter is examined.
    const std::string adapter = std::string(kVideoKeys) + "\\" + name + "\\0000";
    for (const char* mode : {"Modes\\FFFFFFFF", "Modes\\FFFFFFFE"}) {
      Value value = ReadValue(HKEY_LOCAL_MACHINE, adapter, mode);
      // A DEVMODEW from dmFields on: the orientation is 12 bytes in.
      if (!value.present || value.bytes.size() < 16) continue;
      // Only bytes 12 to 15 change; the value keeps its type and other bytes.
      std::memcpy(&value.bytes[12], &orientation, sizeof orientation);
      SetValue(HKEY_LOCAL_MACHINE, adapter, mode, value.type, value.bytes);
      patched = true;
    }
  }
  RegCloseKey(video);
  // Posted only when something was patched; 32 and 1024x768 are fixed arguments and are not read
  // from the patched values.
  if (patched) PostMessageA(HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
  return patched;
}

}  // namespace rig
