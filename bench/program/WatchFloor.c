// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of watching a tree: a minimal walk that watches every folder, as a program that only
// does this would, with no picture of the tree kept. Folders whose names begin with "." are
// neither entered nor watched. Prints the folders watched and the time from its start to the
// last watch, then waits for a line on its standard input (so that its memory can be read)
// before it ends.
//
//   watch_floor DIR
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    perror("inotify_init1");
    return 1;
  }
  const unsigned mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
  size_t cap = 1024, n = 0, watched = 0, failed = 0;
  char** stack = malloc(cap * sizeof *stack);
  stack[n++] = strdup(argv[1]);
  while (n) {
    char* dir = stack[--n];
    if (inotify_add_watch(fd, dir, mask) < 0) {
      ++failed;
    } else {
      ++watched;
      DIR* d = opendir(dir);
      for (struct dirent* e; d && (e = readdir(d));) {
        if (e->d_type != DT_DIR || e->d_name[0] == '.') continue;
        if (n == cap) stack = realloc(stack, (cap *= 2) * sizeof *stack);
        const size_t len = strlen(dir) + strlen(e->d_name) + 2;
        stack[n] = malloc(len);
        snprintf(stack[n++], len, "%s/%s", dir, e->d_name);
      }
      if (d) closedir(d);
    }
    free(dir);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%zu %zu %.3f\n", watched, failed, (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6);
  fflush(stdout);
  char line[16];
  if (!fgets(line, sizeof line, stdin)) return 0;
  return 0;
}
