// The desktop program: Qt's application object around the three windows.
#include <QApplication>

#include "windows/control_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The display window is hidden and shown again to wipe it; only End or
  // closing the control window ends the program (through Terminate).
  app.setQuitOnLastWindowClosed(false);
  starsim::StartProgram();
  return app.exec();
}
