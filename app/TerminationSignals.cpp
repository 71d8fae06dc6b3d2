// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TerminationSignals.h"

#ifdef _WIN32

namespace pv {
// Windows ends a program through its windows' close messages: nothing to add.
void EndEventLoopOnTerminationSignals() {}
bool TerminationRequested() { return false; }
void TerminationHandled() {}
}  // namespace pv

#else

#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <thread>

namespace pv {
namespace {

// The handler only writes a byte, which the event loop reads on the main thread, and starts the
// deadline, which a thread of its own keeps.
int g_signalPipe[2] = {-1, -1};
bool g_requested = false;
sem_t g_signalled;  // posted by the handler
sem_t g_handled;    // posted when the work after the loop is done
std::atomic<int> g_signal{0};

extern "C" void OnTerminationSignal(int sig) {
  int saved = errno;
  char c = 1;
  ssize_t n = ::write(g_signalPipe[0], &c, 1);
  (void)n;
  int none = 0;
  if (g_signal.compare_exchange_strong(none, sig)) sem_post(&g_signalled);
  errno = saved;
}

// Ends the process when the normal way has not come to its end in time after a signal.
void KeepDeadline() {
  for (;;) {
    while (sem_wait(&g_signalled) != 0) {
    }
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += static_cast<long>(kTerminationDeadlineMs) * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    int r;
    while ((r = sem_timedwait(&g_handled, &until)) != 0 && errno == EINTR) {
    }
    if (r != 0) _exit(128 + g_signal.load());
    g_signal = 0;  // handled in time: a later signal starts a new deadline
  }
}

}  // namespace

void EndEventLoopOnTerminationSignals() {
  if (g_signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char buf[16];
    while (::read(g_signalPipe[1], buf, sizeof buf) > 0) {
    }
    g_requested = true;
    QCoreApplication::exit(0);
  });
  sem_init(&g_signalled, 0, 0);
  sem_init(&g_handled, 0, 0);
  std::thread(KeepDeadline).detach();
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool TerminationRequested() { return g_requested; }

void TerminationHandled() {
  if (g_signalPipe[0] >= 0 && g_signal.load() != 0) sem_post(&g_handled);
}

}  // namespace pv

#endif
