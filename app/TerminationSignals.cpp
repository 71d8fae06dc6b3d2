#include "app/TerminationSignals.h"

#ifdef _WIN32

namespace pv {
// Windows ends a program through its windows' close messages: nothing to add.
void EndEventLoopOnTerminationSignals() {}
bool TerminationRequested() { return false; }
}  // namespace pv

#else

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace pv {
namespace {

// The handler only writes a byte; the event loop reads it on the main thread.
int g_signalPipe[2] = {-1, -1};
bool g_requested = false;

extern "C" void OnTerminationSignal(int) {
  int saved = errno;
  char c = 1;
  ssize_t n = ::write(g_signalPipe[0], &c, 1);
  (void)n;
  errno = saved;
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
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool TerminationRequested() { return g_requested; }

}  // namespace pv

#endif
