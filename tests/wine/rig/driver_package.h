// The camera as Windows brings it: the module present without a driver, and
// the stand-in driver package (tests/wine/camera_package) installed and
// removed through SetupAPI as the platform does. Its driver writes the
// record and enables the camera's interfaces, and the platform announces
// them, to the windows registered for them only.
#pragma once

#include <windows.h>

#include <string>

namespace rig {

// The module without a driver: a device node with the module's hardware
// ids, registered through SetupAPI. Wine starts drivers on root-enumerated
// nodes only, so it is ROOT\CAMERA\<instance> where Windows lists the USB
// device; and Wine lists only nodes with a class, so it is in the Image
// class from the start.
bool AttachModule(const std::string& instance);
// What the platform does for a module whose driver it has: the stand-in
// package for this Windows' architecture installed on every node with the
// module's hardware id. The error, or 0.
DWORD InstallCameraDriver();
// The node removed as an uninstall removes it (DIF_REMOVE): its driver is
// told, the node and its software key go.
bool DetachModule(const std::string& instance);
// Every node this process attached that is still there.
void DetachModules();

// Wine gives a 64-bit process that asks for both registry views the 32-bit
// one, where Windows refuses the mask and the tools then open the 64-bit
// view: on 64-bit Windows the x86_64 tools find the record the driver wrote
// only in a copy there, which this makes. Nothing on the other host models.
void CopyRecordForX64Tools();

// setup built with the stand-in driver installer as its payloads.
std::string CameraSetupPath();

}  // namespace rig
