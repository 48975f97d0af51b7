/*
 * Pure decisions of the monitor, kept apart from window code: whether a device or power notice
 * calls for a sync, which display path holds the camera, and the debug line about each sync.
 * IsCameraArrival reads the notice record only through LittleEndian and fixed offsets;
 * FormatSyncLine turns a SyncReport into one line by indexing tables in the order of the Trigger
 * and Outcome enums.
 */
#include "core/monitor.h"

#include <cstdio>
#include <cstring>

namespace core {

namespace {

// The class GUID follows the size, type and reserved fields, four bytes each.
constexpr std::size_t kClassOffset = 12;

std::uint32_t LittleEndian(const unsigned char* at) {
  // The top byte is widened first, so a byte of 0x80 or more shifted by 24 stays within an
  // unsigned value.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t(at[3]) << 24);
}

bool IsBuiltInPanel(std::uint32_t technology) {
  constexpr std::uint32_t kLvds = 6, kDisplayPortEmbedded = 11, kUdiEmbedded = 13,
                          kInternal = 0x80000000u;
  return technology == kInternal || technology == kDisplayPortEmbedded ||
         technology == kUdiEmbedded || technology == kLvds;
}

}  // namespace

// {6994AD05-93EF-11D0-A3CC-00A0C9223196}, {65E8773D-8F56-11D0-A3B9-00A0C9223196}
const unsigned char kCameraInterfaceClasses[2][16] = {
    {0x05, 0xAD, 0x94, 0x69, 0xEF, 0x93, 0xD0, 0x11, 0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31,
     0x96},
    {0x3D, 0x77, 0xE8, 0x65, 0x56, 0x8F, 0xD0, 0x11, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31,
     0x96},
};

const char* TriggerName(Trigger trigger) {
  static const char* const kNames[] = {"start", "display change", "RotateNotify",
                                       "click", "camera arrival", "wake"};
  // The names follow the Trigger enum's order, six of them; a new trigger needs its name here at
  // the same place.
  return kNames[static_cast<int>(trigger)];
}

bool IsCameraArrival(std::uintptr_t event, const void* record) {
  if (event != kDbtDeviceArrival || record == nullptr) return false;
  const auto* bytes = static_cast<const unsigned char*>(record);
  // The size first: nothing behind it is read unless it says it is there.
  if (LittleEndian(bytes) < kInterfaceRecordSize) return false;
  // Only device-interface records carry a class GUID at offset 12, so other types stop here.
  if (LittleEndian(bytes + 4) != kDbtDevTypDeviceInterface) return false;
  for (const auto& cls : kCameraInterfaceClasses)
    if (std::memcmp(bytes + kClassOffset, cls, sizeof cls) == 0) return true;
  return false;
}

bool IsWake(std::uintptr_t event) {
  constexpr std::uintptr_t kResumeAutomatic = 0x12;
  return event == kResumeAutomatic;
}

int ChooseDisplayPath(const DisplayPath* paths, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (paths[i].active && IsBuiltInPanel(paths[i].outputTechnology)) return static_cast<int>(i);
  return kPrimaryDisplay;
}

void FormatSyncLine(const SyncReport& r, char (&out)[kReportLineArea]) {
  // Each takes the code, a name and the HRESULT, as far as it needs them.
  static const char* const kOutcomes[] = {
      "code %d sent to \"%s\"",
      "code %d refused by \"%s\" (HRESULT 0x%08X)",
      "code %d not sent: \"%s\" has no property interface",
      "code %d not sent: no video input device matches the description \"%s\"",
      "code %d not sent: no camera registered",
      "no rotation selected, nothing sent",
      "the display settings cannot be read, nothing sent",
  };
  // Orientation 1 of the primary display gives " primary display turned 90 degrees:"; an
  // orientation of 4 or more is printed raw, as in " in orientation 5:".
  char display[96] = "";
  if (r.displayRead)
    (void)std::snprintf(
        display, sizeof display,
        r.orientation < 4 ? " %s%s turned %u degrees:" : " %s%s in orientation %u:",
        r.display[0] ? r.display : "primary display", r.display[0] ? " (built-in panel)" : "",
        static_cast<unsigned>(r.orientation < 4 ? r.orientation * 90 : r.orientation));
  // Only the no-match outcome names the description searched for; the others name the bound
  // device.
  const char* name = r.outcome == Outcome::NoMatchingDevice ? r.description : r.device;
  // Every format gets the same three arguments in order; those a format does not use are ignored,
  // and each snprintf cuts its line to its array.
  char what[400];
  (void)std::snprintf(what, sizeof what, kOutcomes[static_cast<int>(r.outcome)], r.code, name,
                      static_cast<unsigned>(r.hresult));
  (void)std::snprintf(out, sizeof out, "rotasync: %s:%s %s\n", TriggerName(r.trigger), display,
                      what);
}

}  // namespace core
