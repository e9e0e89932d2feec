#include <cstdio>

#include "quillon/build_settings.hpp"

int main() {
  std::printf("quillon-native-app %.*s\n", static_cast<int>(quillon::build::version.size()),
              quillon::build::version.data());
  return 0;
}
