// Velmora desktop: the process entry. The program takes no command-line options.
#include "lib/run.hpp"

int main() { velmora::lib::run(); }
