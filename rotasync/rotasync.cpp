// rotasync: keeps the camera image turned with the display. A hidden dialog
// is the message target; at start, on every display change, on
// "RotateNotify", when a camera arrives and on a wake it reads the display
// orientation and delivers the code, and says what it did on the
// debug-output channel.
#include <windows.h>

#include <dbt.h>

#include <cstring>

#include "common/win/dialog.h"
#include "common/win/unique.h"
#include "core/monitor.h"
#include "core/rotation.h"
#include "rotasync/display.h"
#include "rotasync/resource.h"
#include "rotasync/rotation_property.h"
#include "rotasync/watcher.h"

UINT g_nRotateNotifyMsg = RegisterWindowMessageA("RotateNotify");

namespace {

constexpr char kMutexName[] = "{0E3FC548-BFF1-43ea-B743-BC50EA382204}";
// A camera registers several interfaces, each announced on its own, and a
// device that just arrived or woke needs a moment before it takes a
// property: the notices of one second give one sync.
constexpr UINT_PTR kSettleTimer = 1;
constexpr UINT kSettleMs = 1000;

// One line per sync on the debug-output channel, which DebugView and any
// debugger show; nothing is written to disk.
void Say(const core::SyncReport& report) {
  char line[core::kReportLineArea];
  core::FormatSyncLine(report, line);
  OutputDebugStringA(line);
}

class COrientationDlg final : public win::CDialogImpl<COrientationDlg> {
 public:
  COrientationDlg()
      : CDialogImpl(IDD_ROTASYNC_DIALOG),
        m_hRotateEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        m_hIcon(LoadIconA(Instance(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

  // From the process heap: the library's allocator would link in the
  // exception machinery, which this program never uses.
  static void* operator new(size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size); }
  static void operator delete(void* p) noexcept { HeapFree(GetProcessHeap(), 0, p); }

  int SyncWithDisplay(core::Trigger trigger);
  int ApplyRotation(core::SyncReport report);

  static const win::MessageMapEntry<COrientationDlg> kMessageMap[12];

 private:
  friend class win::CDialogImpl<COrientationDlg>;

  BOOL OnInitDialog();
  void OnOK() { DestroyWindow(m_hWnd); }
  void PostNcDestroy() {
    // The main window is gone: leave the message loop.
    PostQuitMessage(0);
    delete this;
  }

  void DoDataExchange(bool save);

  LRESULT OnRotateNotify(WPARAM, LPARAM) {
    SyncWithDisplay(core::Trigger::RotateNotify);
    return 0;
  }
  LRESULT OnPaint(WPARAM, LPARAM) {
    win::PaintIconWhenMinimised(m_hWnd, m_hIcon);
    return 0;
  }
  LRESULT OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }
  LRESULT OnDisplayChange(WPARAM, LPARAM) {
    SyncWithDisplay(core::Trigger::DisplayChange);
    return 0;
  }
  LRESULT OnRadioClicked(WPARAM, LPARAM) {
    core::SyncReport report;
    report.trigger = core::Trigger::Click;
    ApplyRotation(report);
    return 0;
  }
  LRESULT OnDeviceChange(WPARAM event, LPARAM record) {
    if (core::IsCameraArrival(event, reinterpret_cast<const void*>(record)))
      SyncSoon(core::Trigger::CameraArrival);
    return TRUE;
  }
  LRESULT OnPowerBroadcast(WPARAM event, LPARAM) {
    if (core::IsWake(event)) SyncSoon(core::Trigger::Wake);
    return TRUE;
  }
  LRESULT OnTimer(WPARAM id, LPARAM) {
    if (id != kSettleTimer) return 0;
    KillTimer(m_hWnd, kSettleTimer);
    m_bSyncPending = false;
    SyncWithDisplay(m_nPendingTrigger);
    return 0;
  }
  LRESULT OnClose(WPARAM, LPARAM) {
    DestroyWindow(m_hWnd);
    return 0;
  }

  void RegisterForCameras();
  void SyncSoon(core::Trigger trigger);

  win::unique_event m_hRotateEvent;
  int m_nRotation = 0;
  HICON m_hIcon;
  // Unregistered when the dialog goes, right after its window.
  win::unique_devnotify m_hCameraNotify[2];
  bool m_bSyncPending = false;
  core::Trigger m_nPendingTrigger = core::Trigger::Start;
};

const win::MessageMapEntry<COrientationDlg> COrientationDlg::kMessageMap[12] = {
    win::OnRegisteredMessage(&g_nRotateNotifyMsg, &COrientationDlg::OnRotateNotify),
    win::OnMessage(WM_PAINT, &COrientationDlg::OnPaint),
    win::OnMessage(WM_QUERYDRAGICON, &COrientationDlg::OnQueryDragIcon),
    win::OnMessage(WM_DISPLAYCHANGE, &COrientationDlg::OnDisplayChange),
    win::OnButtonClicked(IDC_RADIO_0, &COrientationDlg::OnRadioClicked),
    win::OnMessage(WM_CLOSE, &COrientationDlg::OnClose),
    win::OnButtonClicked(IDC_RADIO_180, &COrientationDlg::OnRadioClicked),
    win::OnButtonClicked(IDC_RADIO_270, &COrientationDlg::OnRadioClicked),
    win::OnButtonClicked(IDC_RADIO_90, &COrientationDlg::OnRadioClicked),
    win::OnMessage(WM_DEVICECHANGE, &COrientationDlg::OnDeviceChange),
    win::OnMessage(WM_POWERBROADCAST, &COrientationDlg::OnPowerBroadcast),
    win::OnMessage(WM_TIMER, &COrientationDlg::OnTimer),
};

// The radio group's whole data exchange: index of the checked button, -1
// for none.
void COrientationDlg::DoDataExchange(bool save) {
  if (save) {
    m_nRotation = core::kNoRadio;
    for (int i = 0; i < core::kRadioCount; ++i)
      if (IsDlgButtonChecked(m_hWnd, IDC_RADIO_0 + i) == BST_CHECKED) m_nRotation = i;
    return;
  }
  for (int i = 0; i < core::kRadioCount; ++i)
    CheckDlgButton(m_hWnd, IDC_RADIO_0 + i, i == m_nRotation ? BST_CHECKED : BST_UNCHECKED);
}

BOOL COrientationDlg::OnInitDialog() {
  SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  // Before the first sync, so that no camera slips in between.
  RegisterForCameras();
  SyncWithDisplay(core::Trigger::Start);
  // Without a watcher the monitor still follows display changes.
  if (m_hRotateEvent) StartSnapshotWatcher(m_hWnd, m_hRotateEvent.get());
  return TRUE;
}

void COrientationDlg::RegisterForCameras() {
  for (int i = 0; i < 2; ++i) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    ZeroMemory(&filter, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(&filter.dbcc_classguid, core::kCameraInterfaceClasses[i], sizeof(GUID));
    m_hCameraNotify[i].reset(
        RegisterDeviceNotificationA(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    if (!m_hCameraNotify[i])
      OutputDebugStringA("rotasync: camera arrivals are not followed: no device notification\n");
  }
}

// The first notice starts the wait; those that follow within it are the
// same camera (or wake) and ride on it.
void COrientationDlg::SyncSoon(core::Trigger trigger) {
  if (m_bSyncPending) return;
  if (!SetTimer(m_hWnd, kSettleTimer, kSettleMs, nullptr)) {
    SyncWithDisplay(trigger);
    return;
  }
  m_bSyncPending = true;
  m_nPendingTrigger = trigger;
}

int COrientationDlg::SyncWithDisplay(core::Trigger trigger) {
  core::SyncReport report;
  report.trigger = trigger;
  char panel[CCHDEVICENAME];
  FindBuiltInPanel(panel);
  report.display = panel;

  DEVMODEA mode;
  ZeroMemory(&mode, sizeof mode);
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_DISPLAYORIENTATION;
  if (!EnumDisplaySettingsA(panel[0] ? panel : nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    report.outcome = core::Outcome::NoDisplay;
    Say(report);
    return 0;
  }
  report.displayRead = true;
  report.orientation = mode.dmDisplayOrientation;
  m_nRotation = core::RadioIndexForOrientation(mode.dmDisplayOrientation, m_nRotation);
  DoDataExchange(false);
  return ApplyRotation(report);
}

int COrientationDlg::ApplyRotation(core::SyncReport report) {
  DoDataExchange(true);
  report.code = core::RotationCodeForIndex(m_nRotation);
  int result = 0;
  DeliveryReport delivery;
  if (report.code == 0) {
    report.outcome = core::Outcome::NoButton;
  } else {
    result = SetRotationProperty(core::kRotationPropertyId, report.code, &delivery);
    report.outcome = delivery.outcome;
    report.hresult = delivery.hresult;
    report.device = delivery.device;
    report.description = delivery.description;
  }
  Say(report);
  return result;
}

// COM lives exactly as long as this object; it is a local of WinMain so that
// every interface is gone before COM is uninitialised.
class COrientationApp {
 public:
  COrientationApp() { CoInitialize(nullptr); }
  ~COrientationApp() { CoUninitialize(); }
  COrientationApp(const COrientationApp&) = delete;
  COrientationApp& operator=(const COrientationApp&) = delete;

  bool InitInstance();
  int Run();

 private:
  win::unique_mutex m_singleInstance;  // owned until the process ends
};

bool COrientationApp::InitInstance() {
  m_singleInstance.reset(CreateMutexA(nullptr, TRUE, kMutexName));
  if (!m_singleInstance || GetLastError() == ERROR_ALREADY_EXISTS) return false;

  COrientationDlg* dialog = new COrientationDlg;
  if (dialog == nullptr) return false;
  // A dialog that never got a window would leave a message loop with nothing
  // to serve, holding the mutex; end instead.
  if (dialog->Create() == nullptr) {
    delete dialog;
    return false;
  }
  return true;
}

int COrientationApp::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  COrientationApp app;
  if (!app.InitInstance()) return 0;
  return app.Run();
}
