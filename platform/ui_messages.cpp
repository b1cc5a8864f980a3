// Message boxes, shown on the interface thread whichever thread asks.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "sync.h"
#include "ui_internal.h"

// Lives on the asking thread's stack; Done, set under MessageLock, lets that thread return and end
// the request's life.
struct MessageRequest {
  std::string Text, Caption;
  MessageIcon Icon = MessageIcon::None;
  bool Done = false;
};

static std::mutex MessageLock;
static std::deque<MessageRequest *> MessageRequests;
static std::condition_variable MessageAnswered;

// The lock is released while each box shows, so other threads may queue more; returns once the
// queue is empty.
void ServeMessageRequests() {
  for (;;) {
    MessageRequest *request;
    {
      std::lock_guard<std::mutex> hold(MessageLock);
      if (MessageRequests.empty())
        return;
      request = MessageRequests.front();
      MessageRequests.pop_front();
    }
    CurrentBackend()->ShowMessage(request->Text, request->Caption, request->Icon);
    {
      std::lock_guard<std::mutex> hold(MessageLock);
      request->Done = true;
    }
    MessageAnswered.notify_all();
  }
}

void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
  const UiBackend *backend = CurrentBackend();
  if (!backend) {
    // Nothing to show it with: say it on standard error rather than lose it.
    fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(text.size()),
            text.data());
    return;
  }
  // The interface thread shows its own boxes; headless boxes return at once, so any thread may
  // record them.
  if (IsMainThread() || ActiveUiBackend() == UiBackendKind::Headless) {
    backend->ShowMessage(text, caption, icon);
    return;
  }
  MessageRequest request{std::string(text), std::string(caption), icon, false};
  {
    std::lock_guard<std::mutex> hold(MessageLock);
    MessageRequests.push_back(&request);
  }
  // Both waits are woken so the interface thread reaches ServeMessageRequests.
  WakePostedEventWaiters();
  backend->WakeUp();
  std::unique_lock<std::mutex> hold(MessageLock);
  // The predicate covers a notify that came before the wait began.
  MessageAnswered.wait(hold, [&] { return request.Done; });
}
