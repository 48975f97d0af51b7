#include "rotasync/rotation_property.h"

#include <cstring>

#include "common/driver_registry/driver_registry.h"
#include "common/win/ansi.h"
#include "core/rotation.h"

win::com_ptr<IBaseFilter> g_pCaptureFilter;

namespace {

// A VARIANT cleared on scope exit, so the name string goes with it.
class ScopedVariant {
 public:
  ScopedVariant() { VariantInit(&v_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }

 private:
  VARIANT v_;
};

// The device's friendly name in the ANSI code page, cut to its area.
bool ReadFriendlyName(IMoniker* moniker, char (&name)[core::kFriendlyNameAnsiArea]) {
  win::com_ptr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void())) || !bag)
    return false;
  ScopedVariant value;
  value.get()->vt = VT_BSTR;
  if (bag->Read(L"FriendlyName", value.get(), nullptr) != S_OK || value.get()->vt != VT_BSTR)
    return false;

  const BSTR text = value.get()->bstrVal;
  wchar_t wide[core::kFriendlyNameWideArea];
  core::CopyFriendlyName(text, text ? SysStringLen(text) : 0, wide);
  // Room for any code page's longest form of 119 characters. A name that
  // the code page cannot hold matches nothing: by best fit it could come to
  // read as the camera's description and have another device's filter bound.
  char converted[core::kFriendlyNameWideArea * 4];
  if (!win::ToAnsiExactly(wide, converted)) return false;
  core::CutAnsiName(converted, name);
  return true;
}

// `seen` keeps the name and description read, for the monitor's report;
// `described` tells that the description was looked up.
bool NamesTheCamera(IMoniker* moniker, DeliveryReport& seen, bool& described) {
  if (!ReadFriendlyName(moniker, seen.device)) return false;
  // Read afresh for every device: nothing is cached between devices or runs.
  seen.description[0] = '\0';
  driver_registry::GetDriverDescription(seen.description);
  described = true;
  return core::NameMatchesDescription(seen.device, seen.description);
}

// Enumerates the video input devices; null when there are none.
win::com_ptr<IEnumMoniker> VideoInputDevices() {
  win::com_ptr<IEnumMoniker> monikers;
  win::com_ptr<ICreateDevEnum> devices;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       devices.put_void()) != S_OK ||
      !devices)
    return monikers;
  // An empty category answers S_FALSE without an enumerator.
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK)
    monikers.reset();
  return monikers;
}

}  // namespace

int FindCaptureFilter(DeliveryReport* report) {
  DeliveryReport unused;
  DeliveryReport& seen = report ? *report : unused;
  bool described = false;
  if (win::com_ptr<IEnumMoniker> monikers = VideoInputDevices()) {
    monikers->Reset();
    win::com_ptr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK && moniker) {
      if (NamesTheCamera(moniker.get(), seen, described) &&
          moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, g_pCaptureFilter.put_void()) ==
              S_OK &&
          g_pCaptureFilter)
        return 1;
      g_pCaptureFilter.reset();
    }
  }
  // Only to say why nothing was found: no device had a name to compare.
  if (!described && report) driver_registry::GetDriverDescription(seen.description);
  seen.outcome = seen.description[0] ? core::Outcome::NoMatchingDevice : core::Outcome::NoCamera;
  return 0;
}

int SetRotationProperty(DWORD propertyId, LONG value, DeliveryReport* report) {
  DeliveryReport unused;
  DeliveryReport& seen = report ? *report : unused;
  int result = 0;
  FindCaptureFilter(&seen);
  core::RotationBlock block = core::BuildRotationBlock(propertyId, value);
  if (!g_pCaptureFilter) return -1;

  seen.outcome = core::Outcome::NoPropertySet;
  {
    win::com_ptr<IKsPropertySet> properties;
    if (SUCCEEDED(g_pCaptureFilter.query(IID_IKsPropertySet, &properties)) && properties) {
      GUID set;
      std::memcpy(&set, block.bytes, sizeof set);
      DWORD id;
      std::memcpy(&id, block.bytes + 16, sizeof id);
      seen.hresult = properties->Set(set, id, block.bytes, sizeof block.bytes, block.bytes,
                                     sizeof block.bytes);
      result = seen.hresult == S_OK;
      seen.outcome = result ? core::Outcome::Sent : core::Outcome::Refused;
    }
  }
  g_pCaptureFilter.reset();
  // Gives the driver a moment before the next delivery can reach it.
  Sleep(10);
  return result;
}
