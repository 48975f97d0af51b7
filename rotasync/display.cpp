#include "rotasync/display.h"

#include <cstring>

#include "common/win/ansi.h"
#include "core/monitor.h"

namespace {

// A notebook has a handful of paths; a configuration beyond these is read
// as "no panel found" rather than from the heap.
constexpr UINT32 kMaxPaths = 16;
constexpr UINT32 kMaxModes = 32;

}  // namespace

void FindBuiltInPanel(char (&device)[CCHDEVICENAME]) {
  device[0] = '\0';
  UINT32 pathCount = 0, modeCount = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS ||
      pathCount > kMaxPaths || modeCount > kMaxModes)
    return;
  DISPLAYCONFIG_PATH_INFO paths[kMaxPaths];
  DISPLAYCONFIG_MODE_INFO modes[kMaxModes];
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths, &modeCount, modes, nullptr) !=
      ERROR_SUCCESS)
    return;

  const UINT32 count = pathCount < kMaxPaths ? pathCount : kMaxPaths;
  core::DisplayPath found[kMaxPaths];
  for (UINT32 i = 0; i < count; ++i)
    found[i] = {(paths[i].flags & DISPLAYCONFIG_PATH_ACTIVE) != 0,
                static_cast<std::uint32_t>(paths[i].targetInfo.outputTechnology)};
  const int panel = core::ChooseDisplayPath(found, count);
  if (panel == core::kPrimaryDisplay) return;

  DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
  source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
  source.header.size = sizeof source;
  source.header.adapterId = paths[panel].sourceInfo.adapterId;
  source.header.id = paths[panel].sourceInfo.id;
  if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) return;
  // Terminated here whatever the platform left in the array.
  wchar_t name[CCHDEVICENAME + 1] = {};
  std::memcpy(name, source.viewGdiDeviceName, sizeof source.viewGdiDeviceName);
  win::ToAnsiExactly(name, device);
}
