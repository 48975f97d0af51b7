// Decisions of the orientation monitor around a sync: which notifications
// cause one, which display it reads, and the line it says about each sync on
// the debug-output channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

// What made the monitor sync.
enum class Trigger { Start, DisplayChange, RotateNotify, Click, CameraArrival, Wake };
const char* TriggerName(Trigger trigger);

// WM_DEVICECHANGE: true for the arrival of an interface of a class a video
// capture device registers (KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE). Any
// program can send the message, so `record` (lParam, may be null) is read
// only as far as its own size says it reaches, and only when that covers a
// whole device-interface record.
bool IsCameraArrival(std::uintptr_t event, const void* record);
// KSCATEGORY_VIDEO and KSCATEGORY_CAPTURE in the platform's GUID byte order.
extern const unsigned char kCameraInterfaceClasses[2][16];
constexpr std::uint32_t kDbtDeviceArrival = 0x8000;
constexpr std::uint32_t kDbtDevTypDeviceInterface = 5;
// DEV_BROADCAST_DEVICEINTERFACE as the platform declares it: size, type,
// reserved, class, and a name of at least one character with padding.
constexpr std::uint32_t kInterfaceRecordSize = 32;

// WM_POWERBROADCAST: PBT_APMRESUMEAUTOMATIC, sent on every wake, also with
// nobody at the keyboard. (The resume notice for a user follows it and
// would give a second sync.)
bool IsWake(std::uintptr_t event);

// One active display path as QueryDisplayConfig reports it.
struct DisplayPath {
  bool active;
  std::uint32_t outputTechnology;  // DISPLAYCONFIG_OUTPUT_TECHNOLOGY_*
};
constexpr int kPrimaryDisplay = -1;
// The camera sits in the built-in panel: the first active path whose target
// is internal or embedded (LVDS for the panels of older notebooks). Without
// one (no panel, or no paths because the query failed) the primary display.
int ChooseDisplayPath(const DisplayPath* paths, std::size_t count);

// What became of one delivery.
enum class Outcome {
  Sent,
  Refused,           // the driver answered the property with `hresult`
  NoPropertySet,     // the bound filter offers no IKsPropertySet
  NoMatchingDevice,  // no video input device is named like `description`
  NoCamera,          // no description: the driver record names no camera
  NoButton,          // no rotation selected, nothing to send
  NoDisplay,         // the display's settings could not be read
};

struct SyncReport {
  Trigger trigger = Trigger::Start;
  bool displayRead = false;       // false for a click, which reads no display
  const char* display = "";       // GDI name of the built-in panel, "" for the primary
  std::uint32_t orientation = 0;  // DMDO_*
  std::int32_t code = 0;
  Outcome outcome = Outcome::NoButton;
  std::int32_t hresult = 0;
  const char* device = "";       // friendly name of the bound device
  const char* description = "";  // the camera's driver description
};

// "rotasync: <trigger>: <display> turned <n> degrees: code <c> sent to
// "<device>"", or why nothing was sent; cut to the area.
constexpr std::size_t kReportLineArea = 512;
void FormatSyncLine(const SyncReport& report, char (&out)[kReportLineArea]);

}  // namespace core
