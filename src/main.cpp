#include "platform/System.h"
#include "run/Driver.h"

int main(int argc, char** argv) {
  zantu::PrepareMemory();
  zantu::RunProgram(zantu::CommandLineWords(argc, argv));
}
