/*
 * Ends at once when the command line is answered; otherwise fills CarriedFiles, then starts up.
 */
#include "app/carried.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "carried_table.h"

int main(int argc, char **argv) {
  int answered = ReadCommandLine(argc, argv);
  if (answered >= 0)
    return answered;
  CarriedFiles = CarriedFileTable();
  RunStartUp();
}
