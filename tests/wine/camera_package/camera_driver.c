// A stand-in for the camera's kernel-mode driver, for the Wine tests: it
// does for the companion programs what the camera's driver does, and no
// more. When the platform starts it on the module it registers and enables
// the camera's two interfaces (so the platform announces them), and writes
// the driver record naming the Settings key below its own software key, the
// instance number as the platform gave it. When the module goes it disables
// the interfaces (the record stays, as the driver's own data). It captures
// nothing: the rotation property goes to the stand-in capture filter.
#include <ddk/wdm.h>

typedef struct {
  PDEVICE_OBJECT lower, pdo;
  UNICODE_STRING interfaces[2];
} CAMERA;

// KSCATEGORY_VIDEO and KSCATEGORY_CAPTURE.
static const GUID kInterfaceClasses[2] = {
    {0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
};

// The record's key, made one level at a time below the first.
static const WCHAR* const kRecordLevels[] = {
    L"\\Registry\\Machine\\SOFTWARE",
    L"Veltra",
    L"ZADAZ",
    L"QV7DRV",
};

// The form the companion programs read: the instance number at 96 to 99.
static const WCHAR kInstancePath[] =
    L"\\Registry\\MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
    L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\Settings";
enum { kNumberAt = 96, kNumberLength = 4 };

static NTSTATUS CreateKey(HANDLE root, const WCHAR* name, HANDLE* key) {
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
  RtlInitUnicodeString(&text, name);
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root,
                             NULL);
  return ZwCreateKey(key, KEY_ALL_ACCESS, &attributes, 0, NULL, 0, NULL);
}

static NTSTATUS SetValue(HANDLE key, const WCHAR* name, ULONG type, const void* data, ULONG size) {
  UNICODE_STRING text;
  RtlInitUnicodeString(&text, name);
  return ZwSetValueKey(key, &text, 0, type, (void*)data, size);
}

// The instance path of the Settings key below the software key the
// platform made for this device (…\Class\{Image}\NNNN).
static NTSTATUS SettingsOfOwnKey(PDEVICE_OBJECT pdo, WCHAR (*path)[sizeof kInstancePath / 2]) {
  HANDLE software = NULL, settings = NULL;
  NTSTATUS status = IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &software);
  if (!NT_SUCCESS(status)) return status;
  union {
    KEY_BASIC_INFORMATION info;
    UCHAR area[sizeof(KEY_BASIC_INFORMATION) + 64];
  } own;
  ULONG length = 0;
  status = ZwQueryKey(software, KeyBasicInformation, &own, sizeof own, &length);
  if (NT_SUCCESS(status) && own.info.NameLength != kNumberLength * sizeof(WCHAR))
    status = STATUS_OBJECT_NAME_INVALID;
  if (NT_SUCCESS(status)) status = CreateKey(software, L"Settings", &settings);
  if (NT_SUCCESS(status)) {
    ZwClose(settings);
    RtlCopyMemory(*path, kInstancePath, sizeof kInstancePath);
    RtlCopyMemory(*path + kNumberAt, own.info.Name, kNumberLength * sizeof(WCHAR));
  }
  ZwClose(software);
  return status;
}

// InstanceIndex 1 and ii0001: this driver serves one camera at a time.
static NTSTATUS WriteRecord(PDEVICE_OBJECT pdo) {
  WCHAR path[sizeof kInstancePath / 2] = {0};
  NTSTATUS status = SettingsOfOwnKey(pdo, &path);
  HANDLE key = NULL;
  for (ULONG i = 0; NT_SUCCESS(status) && i < sizeof kRecordLevels / sizeof *kRecordLevels; ++i) {
    HANDLE above = key;
    status = CreateKey(above, kRecordLevels[i], &key);
    if (above) ZwClose(above);
  }
  if (NT_SUCCESS(status)) {
    const ULONG one = 1;
    status = SetValue(key, L"InstanceIndex", REG_DWORD, &one, sizeof one);
  }
  if (NT_SUCCESS(status)) status = SetValue(key, L"ii0001", REG_SZ, path, sizeof path);
  if (key) ZwClose(key);
  DbgPrint("camera_driver: record %ws: %#lx\n", path, (unsigned long)status);
  return status;
}

static void EnableInterfaces(CAMERA* camera, BOOLEAN enable) {
  for (int i = 0; i < 2; ++i)
    if (camera->interfaces[i].Buffer) IoSetDeviceInterfaceState(&camera->interfaces[i], enable);
}

static NTSTATUS NTAPI Completed(PDEVICE_OBJECT device, PIRP irp, PVOID done) {
  (void)device;
  (void)irp;
  KeSetEvent((PKEVENT)done, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The device below starts first; this driver's part follows.
static NTSTATUS Start(CAMERA* camera, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, Completed, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(camera->lower, irp) == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
  NTSTATUS status = irp->IoStatus.Status;
  // Without its record the camera cannot be found: the start fails.
  if (NT_SUCCESS(status)) status = WriteRecord(camera->pdo);
  if (NT_SUCCESS(status)) EnableInterfaces(camera, TRUE);
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  CAMERA* camera = (CAMERA*)device->DeviceExtension;
  const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  if (minor == IRP_MN_START_DEVICE) return Start(camera, irp);
  if (minor == IRP_MN_SURPRISE_REMOVAL || minor == IRP_MN_REMOVE_DEVICE)
    EnableInterfaces(camera, FALSE);
  IoSkipCurrentIrpStackLocation(irp);
  const NTSTATUS status = IoCallDriver(camera->lower, irp);
  if (minor == IRP_MN_REMOVE_DEVICE) {
    for (int i = 0; i < 2; ++i) RtlFreeUnicodeString(&camera->interfaces[i]);
    IoDetachDevice(camera->lower);
    IoDeleteDevice(device);
  }
  return status;
}

// Nothing here has a power state of its own: requests go to the device below.
static NTSTATUS NTAPI DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  CAMERA* camera = (CAMERA*)device->DeviceExtension;
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(camera->lower, irp);
}

static NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = NULL;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(CAMERA), NULL, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  CAMERA* camera = (CAMERA*)device->DeviceExtension;
  RtlZeroMemory(camera, sizeof *camera);
  camera->pdo = pdo;
  camera->lower = IoAttachDeviceToDeviceStack(device, pdo);
  for (int i = 0; i < 2 && NT_SUCCESS(status); ++i)
    status = IoRegisterDeviceInterface(pdo, &kInterfaceClasses[i], NULL, &camera->interfaces[i]);
  if (!NT_SUCCESS(status) || camera->lower == NULL) {
    for (int i = 0; i < 2; ++i) RtlFreeUnicodeString(&camera->interfaces[i]);
    if (camera->lower) IoDetachDevice(camera->lower);
    IoDeleteDevice(device);
    return NT_SUCCESS(status) ? STATUS_NO_SUCH_DEVICE : status;
  }
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

static void NTAPI Unload(PDRIVER_OBJECT driver) { (void)driver; }

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  (void)registryPath;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
