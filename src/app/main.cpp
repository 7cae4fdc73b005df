// Vireola: turns colour film negatives into positives inside Adobe Photoshop.
#include "app/startup.h"

int main(int argc, char** argv) { return vireola::app::run_program(argc, argv); }
