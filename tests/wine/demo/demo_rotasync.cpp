/*
 * Runs a scripted demo of rotasync against a camera module attached without a driver: it stages a
 * capture device, fakes a 90-degree display turn, starts rotasync.exe and waits for its window,
 * then installs the driver with setup.exe and triggers snappulse.exe, a posted RotateNotify, a
 * resume broadcast and a turn back. After each step ShowBlocks prints the property sets logged
 * since the previous count and returns the new total, which is carried in `seen` so each step
 * shows only its own deliveries. It ends by printing rotasync's debug output, closing its window
 * and detaching the module.
 */
#include <windows.h>

#include <string>

#include "capture.h"
#include "demo.h"
#include "driver_package.h"
#include "rig.h"

namespace demo {

namespace {

// Prints the blocks received since `from`, the first 28 bytes in hex (the
// rest of each block is checked to be zero).
size_t ShowBlocks(size_t from, size_t expected) {
  // Waits for up to `expected` logged sets for at most 5000 ms, then sleeps 300 ms so any extra
  // set also shows; with 0 expected it only sleeps.
  rig::WaitForSets(expected, 5000);
  Sleep(300);
  const auto sets = rig::ReadCaptureLog().sets;
  for (size_t i = from; i < sets.size(); ++i) {
    const rig::PropertySent& s = sets[i];
    std::string head;
    bool zeros = true;
    for (size_t b = 0; b < s.data.size(); ++b) {
      if (b < 28) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", s.data[b]);
        head += hex;
        // Bars after bytes 15, 19 and 23 split the head into groups of 16, 4, 4 and 4 bytes; byte
        // 24 is also printed as the code.
        if (b == 15 || b == 19 || b == 23) head += "| ";
      } else if (s.data[b] != 0) {
        zeros = false;
      }
    }
    // The code is data[24], or 0 for a block of 24 bytes or fewer.
    DEMO_SAY("  #%zu to \"%s\": set %s, id %lu, lengths %lu/%lu, code %u", i + 1, s.device.c_str(),
             s.set.c_str(), static_cast<unsigned long>(s.id),
             static_cast<unsigned long>(s.instanceLength), static_cast<unsigned long>(s.dataLength),
             s.data.size() > 24 ? s.data[24] : 0);
    // Bytes past the first 28 are only counted; a block of 28 bytes or fewer gives 0.
    DEMO_SAY("      %s+ %zu bytes %s", head.c_str(), s.data.size() > 28 ? s.data.size() - 28 : 0,
             zeros ? "all zero" : "NOT ZERO");
  }
  if (sets.size() == from) DEMO_SAY("  (nothing received)");
  // The caller passes this total back as `from`, and `from + 1` as `expected` for one new
  // delivery.
  return sets.size();
}

}  // namespace

void DemoRotasync() {
  Heading("rotasync: the camera gets its driver, and rotation codes reach it");
  const char camera[] = "Veltra QV7 USB2.0 Camera";
  rig::RemoveCameras();
  rig::RemoveCaptureDevices();
  rig::ClearCaptureLog();
  rig::RegisterCaptureDevice("cam0", camera);
  if (!rig::AttachModule("0000")) {
    DEMO_SAY("  could not attach the camera module");
    return;
  }
  DEMO_SAY("The camera module is attached without a driver (ROOT\\CAMERA\\0000).");

  // What DebugView would show of the run.
  rig::DebugChannel channel;
  DEMO_SAY("Turning the display by 90 degrees (faked), then starting rotasync.exe ...");
  rig::FakeDisplayOrientation(1);
  rig::Process monitor;
  if (!monitor.Start(rig::ProgramPath("rotasync.exe"))) {
    DEMO_SAY("  could not start rotasync.exe");
    return;
  }
  HWND window = nullptr;
  // Polls 500 times at 20 ms, about 10 seconds.
  for (int i = 0; i < 500 && window == nullptr; ++i) {
    window = FindWindowA(nullptr, "Rotasync(VT4R88x)");
    if (window == nullptr) Sleep(20);
  }
  if (window == nullptr) {
    DEMO_SAY("  no window appeared");
    return;
  }
  DEMO_SAY("  window \"Rotasync(VT4R88x)\" exists, visible: %s",
           IsWindowVisible(window) ? "yes" : "no");
  // Expects nothing, so it shows only what the start and the faked turn gave.
  size_t seen = ShowBlocks(0, 0);

  DEMO_SAY("Running setup.exe -s, built with the stand-in driver installer ...");
  const DWORD installed = rig::Run(rig::CameraSetupPath(), "-s", 60000);
  const rig::Value record = rig::ReadValue(HKEY_LOCAL_MACHINE, rig::kDriverKey, "ii0001");
  DEMO_SAY(
      "  setup.exe -s exit status: %lu; the driver wrote ii0001 = %s",
      static_cast<unsigned long>(installed),
      record.present ? std::string(record.bytes.begin(), record.bytes.end()).c_str() : "(nothing)");
  DEMO_SAY("  the platform announced the camera's interfaces; rotasync waits a second, then:");
  seen = ShowBlocks(seen, seen + 1);

  DEMO_SAY("Running snappulse.exe ...");
  rig::Run(rig::ProgramPath("snappulse.exe"));
  seen = ShowBlocks(seen, seen + 1);

  DEMO_SAY("Posting \"RotateNotify\" from another program ...");
  PostMessageA(window, RegisterWindowMessageA("RotateNotify"), 0, 0);
  seen = ShowBlocks(seen, seen + 1);

  DEMO_SAY("A wake from sleep ...");
  PostMessageA(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  seen = ShowBlocks(seen, seen + 1);
  DEMO_SAY("Turning it back (faked) ...");
  // Shows blocks only when the orientation could be faked back.
  if (rig::FakeDisplayOrientation(0)) seen = ShowBlocks(seen, seen + 1);
  DEMO_SAY("What rotasync said on the debug-output channel:");
  // Only lines from rotasync's process id are printed.
  for (const std::string& line : channel.Lines(monitor.id())) DEMO_SAY("  %s", line.c_str());

  DEMO_SAY("Sending WM_CLOSE ...");
  PostMessageA(window, WM_CLOSE, 0, 0);
  // A result of STILL_ACTIVE means it had not ended within 5000 ms.
  const DWORD code = monitor.Wait(5000);
  if (code == STILL_ACTIVE)
    DEMO_SAY("  rotasync.exe is still running");
  else
    DEMO_SAY("  rotasync.exe ended with exit code %lu", static_cast<unsigned long>(code));
  rig::DetachModules();
  rig::RemoveCaptureDevices();
}

}  // namespace demo
