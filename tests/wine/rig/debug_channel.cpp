/*
 * Listens to the debug-output shared buffer. The constructor creates the named buffer and the two
 * named auto-reset events, maps the buffer read-only and starts a thread. The thread copies each
 * message's process id and text into a list under a critical section; Lines and WaitFor read that
 * list under the same lock. The destructor sets the stop event and joins the thread before
 * unmapping.
 */
#include <algorithm>
#include <cstring>

#include "dialog_driver.h"
#include "rig.h"

namespace rig {

constexpr DWORD kBufferSize = 4096;  // the process id, then the text

DebugChannel::DebugChannel()
    : mapping_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                  "DBWIN_BUFFER")),
      bufferReady_(CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY")),
      dataReady_(CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY")),
      stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
  // The view and thread are made only when every handle exists; otherwise no thread runs and Lines
  // stays empty.
  if (mapping_ && bufferReady_ && dataReady_ && stop_)
    view_ = static_cast<const char*>(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
  if (view_) thread_.reset(CreateThread(nullptr, 0, Thread, this, 0, nullptr));
}

DebugChannel::~DebugChannel() {
  SetEvent(stop_.get());
  if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
  if (view_) UnmapViewOfFile(view_);
  DeleteCriticalSection(&lock_);
}

DWORD WINAPI DebugChannel::Thread(void* self) {
  auto* c = static_cast<DebugChannel*>(self);
  const HANDLE events[] = {c->dataReady_.get(), c->stop_.get()};
  for (;;) {
    // Signalling readiness each round tells a writer the previous message has been copied, so the
    // buffer is not overwritten while it is being read.
    SetEvent(c->bufferReady_.get());
    // The stop event, or any wait failure, ends the thread.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
    DWORD pid;
    std::memcpy(&pid, c->view_, sizeof pid);
    // strnlen caps the text at the buffer's remaining 4092 bytes when a writer left no terminator.
    std::string line(c->view_ + sizeof pid,
                     strnlen(c->view_ + sizeof pid, kBufferSize - sizeof pid));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    EnterCriticalSection(&c->lock_);
    c->lines_.emplace_back(pid, line);
    LeaveCriticalSection(&c->lock_);
  }
}

std::vector<std::string> DebugChannel::Lines(DWORD pid) {
  std::vector<std::string> lines;
  EnterCriticalSection(&lock_);
  for (const auto& said : lines_)
    if (said.first == pid) lines.push_back(said.second);
  LeaveCriticalSection(&lock_);
  return lines;
}

bool DebugChannel::WaitFor(DWORD pid, const std::string& line, DWORD ms) {
  return WaitUntil(
      [&] {
        const auto lines = Lines(pid);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      ms);
}

}  // namespace rig
