// Waits for a line on standard input, then prints how it was started: the
// executable on one line, the file that starts it again on the next.
#include <iostream>
#include <string>

#include "program/running_copy.hpp"

int main() {
  std::string go;
  std::getline(std::cin, go);
  const auto copy = quillon::program::running_copy();
  std::cout << copy.executable.string() << '\n' << copy.launch_file().string() << '\n';
  return 0;
}
