// setup's loads, measured once per host model: the names every suite of
// setup plants a marker DLL under (SetupTest::PlantBesideSetup).
#include <fstream>
#include <set>

#include "setup_fixture.h"

namespace setup_test {
namespace {

// The DLLs that setup looks for along a search path (by name or path) and
// loads from the system folder, in each mode, with and without a module,
// less the known DLLs: Wine's loader trace of four runs. Imports of known
// DLLs, which Windows takes from the system folder, Wine looks for with no
// search path.
std::vector<std::string> MeasureDllsToPlant() {
  char saved[256] = "-all", system[2][MAX_PATH] = {};
  GetEnvironmentVariableA("WINEDEBUG", saved, sizeof saved);
  SetEnvironmentVariableA("WINEDEBUG", "+pid,trace+module");
  std::vector<std::string> runs;  // each one's "pid:" as the trace writes it
  for (const char* option : {"", "-s", "", "-d"}) {
    if (runs.size() == 1) rig::StageUsbDevice("VID_PLANT", {ModuleA()});
    rig::Process setup;
    if (!setup.Start(SetupExe(), option)) continue;
    // Traced, under emulation and load, a run takes seconds.
    if (runs.empty()) rig::DismissMessageBox(rig::WaitForMessageBox(setup.id(), 60000));
    if (option[0] != '\0' && option[1] == 'd')
      rig::PostClick(rig::WaitForDialog(setup.id(), "Bindora", 60000), IDCANCEL);
    EXPECT_NE(setup.Wait(60000), DWORD(STILL_ACTIVE)) << "setup " << option << " did not end";
    char pid[16];
    wsprintfA(pid, "%04x:", setup.id());
    runs.push_back(pid);
  }
  SetEnvironmentVariableA("WINEDEBUG", saved);
  rig::RemoveUsbDevices();
  GetSystemDirectoryA(system[0], MAX_PATH);
  GetSystemWow64DirectoryA(system[1], MAX_PATH);

  std::string trace;
  rig::ReadFileText(kWineLog, &trace);
  // Known DLLs of every Windows from 7 on.
  static const std::set<std::string> kKnown = {
      "advapi32", "clbcatq",  "comdlg32", "difxapi", "gdi32",  "imagehlp", "imm32", "kernel32",
      "msctf",    "msvcrt",   "normaliz", "nsi",     "ole32",  "oleaut32", "psapi", "rpcrt4",
      "sechost",  "setupapi", "shell32",  "shlwapi", "user32", "wldap32",  "ws2_32"};
  std::set<std::string> sought, names;  // sought: "pid:name"
  std::istringstream lines(Lower(trace));
  for (std::string line; std::getline(lines, line);) {
    const std::string run = line.substr(0, line.find(':') + 1);
    if (std::find(runs.begin(), runs.end(), run) == runs.end()) continue;
    // The file name, less ".dll", in L"..." after `before`, and its folder.
    std::string folder;
    const auto quoted = [&](const char* before) {
      folder.clear();
      size_t at = line.find(before);
      if (at == std::string::npos) return std::string();
      at += strlen(before);
      std::string path = line.substr(at, line.find(".dll\"", at) - at);
      for (size_t i = 0; (i = path.find("\\\\", i)) != std::string::npos; ++i) path.erase(i, 1);
      folder = Parent(path);
      return path.substr(path.find_last_of('\\') + 1);
    };
    if (line.find("\" in l\"") != std::string::npos)
      sought.insert(run + quoted(":load_dll looking for l\""));
    const std::string name = quoted(":load_dll loaded module l\"\\\\??\\\\");
    if ((folder == Lower(system[0]) || folder == Lower(system[1])) && sought.count(run + name) &&
        !kKnown.count(name))
      names.insert(name);
  }
  return {names.begin(), names.end()};
}

// Writes the list to %BINDORA_DLLS_TO_PLANT% (the dlls-to-plant entry names
// its base prefix's copy), else to this prefix's kDllsToPlant.
TEST(DllsToPlant, Measure) {
  CreateDirectoryA(kDownloads, nullptr);
  ASSERT_TRUE(CopyFileA(rig::ProgramPath("setup.exe").c_str(), SetupExe().c_str(), FALSE));
  const std::vector<std::string> names = MeasureDllsToPlant();
  // uxtheme, for the dialog, at least: without it nothing was traced.
  ASSERT_NE(std::find(names.begin(), names.end(), "uxtheme"), names.end())
      << "setup's loads were not traced to " << kWineLog;
  char list[MAX_PATH] = "";
  const DWORD length = GetEnvironmentVariableA("BINDORA_DLLS_TO_PLANT", list, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) lstrcpynA(list, kDllsToPlant, MAX_PATH);
  std::ofstream out(list, std::ios::binary);
  for (const std::string& name : names) out << name << "\r\n";
  out.close();
  EXPECT_TRUE(out) << "cannot write " << list;
}

}  // namespace
}  // namespace setup_test
