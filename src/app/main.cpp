// Vireola: turns colour film negatives into positives inside Adobe Photoshop.
#include <cstdio>
#include <cstdlib>

#include "app/startup.h"

int main(int argc, char** argv) {
  int status = vireola::app::run_program(argc, argv);
  // Background workers may still be running (a run waiting on Photoshop, a finishing tool):
  // end the process without tearing down the state they use under their feet.
  std::fflush(nullptr);
  std::_Exit(status);
}
