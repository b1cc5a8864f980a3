#include "app/carried.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "carried_table.h"

int main(int argc, char **argv) {
  CarriedFiles = CarriedFileTable();
  ReadCommandLine(argc, argv);
  RunStartUp();
}
