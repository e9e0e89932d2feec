// Owning pointers for GObjects and GLib allocations.
#pragma once

#include <memory>

#include <glib-object.h>

namespace quillon::shell::detail {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

}  // namespace quillon::shell::detail
