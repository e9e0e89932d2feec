// Signal connections whose handlers take the application's state as data.
#pragma once

#include <glib-object.h>

#include "app_state.hpp"

namespace quillon::shell::detail {

// Connects `handler` to `signal` of `instance` with `&state` as its data,
// as g_signal_connect (or, with `after`, g_signal_connect_after) does, and ties the state's life to the connection.
//
// Handlers on the views and windows take the state as a plain pointer,
// while GTK and the engine decide when those objects end; nothing ever
// disconnected them. The connection made here holds a strong reference to
// the state until the instance drops the handler (when it is finalized),
// so the state provably outlives every handler that can call into it, and
// each handler keeps its plain C signature.
//
// Not for the web context: the state owns the context, so a strong hold
// from there would keep both alive for ever. The state's own end
// disconnects the context's handlers instead (see App::State).
gulong connect_holding_state(gpointer instance, const char* signal, GCallback handler, App::State& state,
                             bool after = false);

}  // namespace quillon::shell::detail
