// Parvanel: a resident desktop utility that lists new files in watched folders, keeps the
// clipboard's text at hand for quick searches and opens favourite folders with one click.
#include <QApplication>

#include "app/Application.h"
#include "app/TerminationSignals.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);  // takes no arguments of its own
  int rc = 0;
  {
    // Before the windows: a signal during start-up (under a start-up message box) is kept too.
    pv::EndEventLoopOnTerminationSignals();
    pv::Application app;
    if (!pv::TerminationRequested()) rc = app.Run();
  }
  return rc;
}
