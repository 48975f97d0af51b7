/*
 * Creates root-enumerated device nodes in the Image class that carry the camera module's hardware
 * ids. It installs the package's INF on them with UpdateDriverForPlugAndPlayDevicesA and removes
 * them with DIF_REMOVE. A process-wide list records each instance AttachModule registered, so
 * DetachModules removes only those. DetachModule takes an instance off the list before trying to
 * remove it, so a removal that fails is not retried.
 */
#include "driver_package.h"

// after windows.h
#include <newdev.h>

#include <algorithm>
#include <vector>

#include "camera_module.h"
#include "common/win/unique_devinfo.h"
#include "rig.h"

namespace rig {

namespace {

const GUID kImageClassGuid = {
    0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// A function-local static, so the list exists on first use and lives for the whole process.
std::vector<std::string>& Attached() {
  static std::vector<std::string> instances;
  return instances;
}

std::string NodeId(const std::string& instance) { return "ROOT\\CAMERA\\" + instance; }

// The package of this Windows' architecture, which a test program shares.
std::string PackagePath(const char* file) {
  // x86 only on the kWin32 model; kWow64 and kWin64 get amd64.
  return FixturePath(std::string("camera_package\\") +
                     (CurrentHost() == kWin32 ? "x86\\" : "amd64\\") + file);
}

}  // namespace

bool AttachModule(const std::string& instance) {
  const win::unique_devinfo set(SetupDiCreateDeviceInfoList(&kImageClassGuid, nullptr));
  SP_DEVINFO_DATA node = {};
  node.cbSize = sizeof node;
  // As a USB device reports them: with its revision, then without.
  const std::string ids =
      std::string(kCameraModule) + "&REV_0100" + '\0' + kCameraModule + '\0' + '\0';
  // If any step fails the function returns false and the instance is not recorded.
  if (!set ||
      !SetupDiCreateDeviceInfoA(set.get(), NodeId(instance).c_str(), &kImageClassGuid, nullptr,
                                nullptr, 0, &node) ||
      !SetupDiSetDeviceRegistryPropertyA(set.get(), &node, SPDRP_HARDWAREID,
                                         reinterpret_cast<const BYTE*>(ids.data()),
                                         static_cast<DWORD>(ids.size())) ||
      !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.get(), &node))
    return false;
  Attached().push_back(instance);
  return true;
}

DWORD InstallCameraDriver() {
  BOOL restart = FALSE;
  // INSTALLFLAG_FORCE installs even when the node already has a driver that matches as well or
  // better; the restart flag is ignored.
  return UpdateDriverForPlugAndPlayDevicesA(
             nullptr, kCameraModule, PackagePath("camera.inf").c_str(), INSTALLFLAG_FORCE, &restart)
             ? ERROR_SUCCESS
             : GetLastError();
}

bool DetachModule(const std::string& instance) {
  auto& attached = Attached();
  attached.erase(std::remove(attached.begin(), attached.end(), instance), attached.end());
  const win::unique_devinfo set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
  SP_DEVINFO_DATA node = {};
  node.cbSize = sizeof node;
  return set && SetupDiOpenDeviceInfoA(set.get(), NodeId(instance).c_str(), nullptr, 0, &node) &&
         SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &node);
}

void DetachModules() {
  // Copies the list because DetachModule erases from it during the loop.
  const std::vector<std::string> attached = Attached();
  for (const std::string& instance : attached) DetachModule(instance);
}

void CopyRecordForX64Tools() {
  // SetValue writes both views on kWin64, while ReadValue reads the 64-bit one, so reading and
  // writing back copies each value into the 32-bit view.
  if (CurrentHost() != kWin64) return;
  // The rig writes SOFTWARE values to both views there.
  for (const char* name : {"InstanceIndex", "ii0001"}) {
    const Value value = ReadValue(HKEY_LOCAL_MACHINE, kDriverKey, name);
    if (value.present) SetValue(HKEY_LOCAL_MACHINE, kDriverKey, name, value.type, value.bytes);
  }
}

std::string CameraSetupPath() { return FixturePath("camera_package\\setup.exe"); }

}  // namespace rig
