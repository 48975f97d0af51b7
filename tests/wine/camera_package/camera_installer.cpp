// A stand-in for the camera's driver installer, the payload of the test
// builds of setup: it installs the driver package it carries on the device
// with the module's hardware id and ends with what the installation gave: 0,
// 3010 when a restart is needed, or the error. It unpacks beside itself (in
// the folder setup made for it) and removes what it unpacked. On 64-bit
// Windows a 32-bit process cannot install a driver (ERROR_IN_WOW64): the
// 32-bit installer carries the 64-bit one and runs that there instead, as
// driver installers built on DPInst do.
#include <windows.h>
// after windows.h
#include <newdev.h>

#include <cstdio>
#include <cstring>

#include "camera_module.h"
#include "common/win/unique.h"

namespace {

enum Resource { kInf = 1, kDriver = 2, kInstaller64 = 3 };

// A file this installer unpacked, removed when it goes.
class Unpacked {
 public:
  Unpacked(const char* folder, const char* name) {
    std::snprintf(path_, sizeof path_, "%s\\%s", folder, name);
  }
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  ~Unpacked() {
    if (written_) DeleteFileA(path_);
  }

  bool Write(int id) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /*RCDATA*/);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(nullptr, found) : 0;
    if (bytes == nullptr) return false;
    const win::unique_handle file(CreateFileA(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    written_ = true;
    DWORD done = 0;
    return WriteFile(file.get(), bytes, size, &done, nullptr) && done == size;
  }
  const char* path() const { return path_; }

 private:
  char path_[MAX_PATH];
  bool written_ = false;
};

DWORD Failed() { return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE; }

DWORD Install(const char* folder) {
  Unpacked inf(folder, "camera.inf"), driver(folder, "camera_driver.sys");
  if (!inf.Write(kInf) || !driver.Write(kDriver)) return Failed();
  BOOL restart = FALSE;
  if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, kCameraModule, inf.path(), INSTALLFLAG_FORCE,
                                          &restart))
    return Failed();
  return restart ? ERROR_SUCCESS_REBOOT_REQUIRED : ERROR_SUCCESS;
}

#ifndef _WIN64
bool InWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

DWORD RunInstaller64(const char* folder) {
  Unpacked installer(folder, "camera_installer64.exe");
  if (!installer.Write(kInstaller64)) return Failed();
  char command[MAX_PATH + 4];
  std::snprintf(command, sizeof command, "\"%s\"", installer.path());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(installer.path(), command, nullptr, nullptr, FALSE, 0, nullptr, folder,
                      &startup, &started))
    return Failed();
  const win::unique_handle process(started.hProcess), thread(started.hThread);
  DWORD code = ERROR_GEN_FAILURE;
  WaitForSingleObject(process.get(), INFINITE);
  GetExitCodeProcess(process.get(), &code);
  return code;
}
#endif

}  // namespace

int main() {
  char folder[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, folder, MAX_PATH);
  char* name = length > 0 && length < MAX_PATH ? std::strrchr(folder, '\\') : nullptr;
  if (name == nullptr) return ERROR_BAD_PATHNAME;
  *name = '\0';
#ifndef _WIN64
  if (InWow64()) return static_cast<int>(RunInstaller64(folder));
#endif
  return static_cast<int>(Install(folder));
}
