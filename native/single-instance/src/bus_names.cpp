/*
 * Maps a bus name to the path that both the serving and the forwarding launch compute: "a.b-c"
 * gives "/a/b_c".
 */
#include "single_instance/single_instance.hpp"

namespace quillon::single_instance {

std::string object_path_for(std::string_view bus_name) {
  std::string path(bus_name);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  for (char& c : path) {
    if (c == '-') c = '_';
  }
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

}  // namespace quillon::single_instance
