/* Preloaded (LD_PRELOAD) into the program under test: holds back the host
 * name lookups of one host while a gate file exists, as a name server that
 * does not answer (behind a VPN that is down) holds them. Inert unless both
 * variables are set:
 *
 *   QUILLON_HELD_LOOKUP_HOST  the host name whose lookups are held
 *   QUILLON_HELD_LOOKUP_FILE  the gate: lookups wait while it exists
 *
 * Each held lookup appends one line, "held", to the gate's name followed by
 * ".log" when it starts waiting, so a test knows that a lookup is held. A
 * lookup is never held longer than held_lookup_cap_seconds, so a test that
 * forgets its gate cannot hang the program for good. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { held_lookup_cap_seconds = 120, poll_interval_ms = 20 };

typedef int (*getaddrinfo_function)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

static void note_held(const char* gate) {
  char log_path[4096];
  if (snprintf(log_path, sizeof log_path, "%s.log", gate) >= (int)sizeof log_path) return;
  const int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, "held\n", 5);
  close(fd);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  const getaddrinfo_function next = (getaddrinfo_function)dlsym(RTLD_NEXT, "getaddrinfo");
  if (next == NULL) return EAI_SYSTEM;
  const char* host = getenv("QUILLON_HELD_LOOKUP_HOST");
  const char* gate = getenv("QUILLON_HELD_LOOKUP_FILE");
  if (node != NULL && host != NULL && gate != NULL && strcmp(node, host) == 0 && access(gate, F_OK) == 0) {
    note_held(gate);
    const struct timespec pause = {0, poll_interval_ms * 1000000L};
    for (int waited = 0; access(gate, F_OK) == 0 && waited < held_lookup_cap_seconds * 1000; waited += poll_interval_ms)
      nanosleep(&pause, NULL);
  }
  return next(node, service, hints, res);
}
