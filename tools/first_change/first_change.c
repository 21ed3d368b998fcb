// Times what a user feels: from a launch, a key or a click to the first changed pixel on the
// screen. Input goes in with XTest, the screen is read back with XShm, both in this one process.
//
//   first_change [options] [--launch] -- COMMAND [ARG...]     (launch, then each step)
//   first_change [options] STEP...                             (steps against what is on screen)
//
// A step is LABEL=key:ctrl+2[@X,Y,HALF_W,HALF_H] (keysym names joined by '+'; the box, when given,
// is left out of the comparison, so a typed letter in an entry does not count) or
// LABEL=click:X,Y[,HALF_W,HALF_H] (the box left out of the comparison, 28 px each way unless
// given); LABEL=wheel:X,Y,N turns the wheel N notches over X,Y (down; up when N < 0) and
// LABEL=tap:X,Y clicks once the screen is still; neither is timed. Before each timed step the
// screen must be still for --quiet ms, so animations of the previous step are over. The pointer
// rests at --pointer meanwhile; a click's own box (the hovered, pressed button) is left out, so it
// counts from what the click brought about. Prints one
// "LABEL MS" line per measurement ("launch MS" for the launch); a step that changes nothing within
// --timeout ms prints "LABEL timeout" and the program exits 2. The launched program is sent
// SIGTERM at the end.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;
static XImage* img;
static XShmSegmentInfo shm;
static char* reference;
static size_t frame_bytes;
static int poll_us = 1000;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void grab(void) {
  XShmGetImage(dpy, DefaultRootWindow(dpy), img, 0, 0, AllPlanes);
}

static void keep_reference(void) {
  memcpy(reference, img->data, frame_bytes);
}

// A clicked button shows its pressed look at once; only what the click brought about counts, so a
// box around the clicked spot is left out of the comparison.
static int skip_x0, skip_x1, skip_y0, skip_y1;

static int differs(void) {
  if (skip_x1 <= skip_x0) return memcmp(reference, img->data, frame_bytes) != 0;
  const size_t pixel = (size_t)img->bits_per_pixel / 8, line = (size_t)img->bytes_per_line;
  for (int y = 0; y < img->height; ++y) {
    const char* a = reference + y * line;
    const char* b = img->data + y * line;
    if (y < skip_y0 || y >= skip_y1) {
      if (memcmp(a, b, line)) return 1;
    } else if (memcmp(a, b, skip_x0 * pixel) ||
               memcmp(a + skip_x1 * pixel, b + skip_x1 * pixel, (img->width - skip_x1) * pixel)) {
      return 1;
    }
  }
  return 0;
}

// With FIRST_CHANGE_BOX set, says on stderr where the screen changed (to check what was timed).
static void report_change_box(const char* label) {
  if (!getenv("FIRST_CHANGE_BOX")) return;
  const size_t pixel = (size_t)img->bits_per_pixel / 8, line = (size_t)img->bytes_per_line;
  int x0 = img->width, y0 = img->height, x1 = -1, y1 = -1;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x)
      if (memcmp(reference + y * line + x * pixel, img->data + y * line + x * pixel, pixel)) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
  fprintf(stderr, "%s changed %d,%d to %d,%d\n", label, x0, y0, x1, y1);
}

static int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

static void skip_around(int x, int y, int half_w, int half_h) {
  skip_x0 = clamp(x - half_w, 0, img->width);
  skip_x1 = clamp(x + half_w, 0, img->width);
  skip_y0 = clamp(y - half_h, 0, img->height);
  skip_y1 = clamp(y + half_h, 0, img->height);
}

// Polls until the screen differs from the reference; the ms since `start`, or -1 on timeout.
static double wait_change(double start, double timeout_ms) {
  for (;;) {
    grab();
    const double t = now_ms();
    if (differs()) return t - start;
    if (t - start > timeout_ms) return -1;
    usleep(poll_us);
  }
}

// Waits until nothing changed for `quiet_ms`; 0 when still, -1 when it never settled.
static int wait_still(double quiet_ms, double timeout_ms) {
  const double start = now_ms();
  grab();
  keep_reference();
  double since = start;
  for (;;) {
    usleep(poll_us);
    grab();
    const double t = now_ms();
    if (differs()) {
      keep_reference();
      since = t;
    } else if (t - since >= quiet_ms) {
      return 0;
    }
    if (t - start > timeout_ms) return -1;
  }
}

static int send_key(const char* spec) {
  char buf[128];
  snprintf(buf, sizeof buf, "%s", spec);
  char* box = strchr(buf, '@');
  if (box) *box = '\0';
  KeyCode codes[8];
  int n = 0;
  for (char* part = strtok(buf, "+"); part && n < 8; part = strtok(NULL, "+")) {
    const char* name = part;
    if (!strcasecmp(part, "ctrl"))
      name = "Control_L";
    else if (!strcasecmp(part, "alt"))
      name = "Alt_L";
    else if (!strcasecmp(part, "shift"))
      name = "Shift_L";
    const KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol) {
      fprintf(stderr, "first_change: unknown key %s\n", part);
      return -1;
    }
    codes[n++] = XKeysymToKeycode(dpy, sym);
  }
  for (int i = 0; i < n; ++i) XTestFakeKeyEvent(dpy, codes[i], True, CurrentTime);
  for (int i = n - 1; i >= 0; --i) XTestFakeKeyEvent(dpy, codes[i], False, CurrentTime);
  XFlush(dpy);
  return 0;
}

static int send_click(const char* spec) {
  int x = 0, y = 0;
  if (sscanf(spec, "%d,%d", &x, &y) != 2) {
    fprintf(stderr, "first_change: bad click %s\n", spec);
    return -1;
  }
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  return 0;
}

// Moves the pointer without timing anything; hover effects settle before the click is sent.
static int move_for_click(const char* spec) {
  int x = 0, y = 0;
  if (sscanf(spec, "%d,%d", &x, &y) != 2) return -1;
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
  XFlush(dpy);
  return 0;
}

static void usage(void) {
  fprintf(stderr,
          "usage: first_change [--quiet MS] [--timeout MS] [--pointer X,Y] [--settle-first MS]\n"
          "                    [STEP...] [-- COMMAND [ARG...]]\n"
          "  STEP: LABEL=key:ctrl+2[@X,Y,HALF_W,HALF_H] | LABEL=click:X,Y[,HALF_W,HALF_H]\n"
          "        | LABEL=wheel:X,Y,N | LABEL=tap:X,Y (the last two untimed)\n");
}

int main(int argc, char** argv) {
  double quiet_ms = 800, timeout_ms = 20000;
  const char* pointer = "450,20";
  char** command = NULL;
  char* steps[64];
  int step_count = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--")) {
      command = argv + i + 1;
      break;
    } else if (!strcmp(argv[i], "--quiet") && i + 1 < argc) {
      quiet_ms = atof(argv[++i]);
    } else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) {
      timeout_ms = atof(argv[++i]);
    } else if (!strcmp(argv[i], "--pointer") && i + 1 < argc) {
      pointer = argv[++i];
    } else if (!strcmp(argv[i], "--launch")) {
      // the default when a command follows
    } else if (strchr(argv[i], '=') && step_count < 64) {
      steps[step_count++] = argv[i];
    } else {
      usage();
      return 64;
    }
  }
  if (!command && step_count == 0) {
    usage();
    return 64;
  }

  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "first_change: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  Bool pixmaps;
  if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps) ||
      !XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "first_change: the display lacks XShm or XTest\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, NULL, &shm,
                        width, height);
  shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * img->height, IPC_CREAT | 0600);
  shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  XShmAttach(dpy, &shm);
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, NULL);  // freed once both sides detach
  frame_bytes = (size_t)img->bytes_per_line * img->height;
  reference = malloc(frame_bytes);

  // The pointer rests where it changes nothing, inside the window so keys reach it.
  move_for_click(pointer);
  usleep(50000);

  int status = 0;
  pid_t child = 0;
  if (command) {
    grab();
    keep_reference();
    const double start = now_ms();
    child = fork();
    if (child == 0) {
      execvp(command[0], command);
      fprintf(stderr, "first_change: cannot run %s: %s\n", command[0], strerror(errno));
      _exit(127);
    }
    const double ms = wait_change(start, timeout_ms);
    if (ms < 0) {
      printf("launch timeout\n");
      status = 2;
    } else {
      printf("launch %.0f\n", ms);
    }
    fflush(stdout);
  }

  for (int i = 0; i < step_count && status != 64; ++i) {
    char label[64];
    const char* eq = strchr(steps[i], '=');
    snprintf(label, sizeof label, "%.*s", (int)(eq - steps[i]), steps[i]);
    const char* action = eq + 1;
    if (!strncmp(action, "wheel:", 6)) {
      int x = 0, y = 0, notches = 0;
      if (sscanf(action + 6, "%d,%d,%d", &x, &y, &notches) != 3) {
        status = 64;
        break;
      }
      XTestFakeMotionEvent(dpy, screen, x, y, CurrentTime);
      const unsigned button = notches < 0 ? 4 : 5;
      for (int n = 0; n < abs(notches); ++n) {
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
      }
      XFlush(dpy);
      continue;
    }
    const int is_click = !strncmp(action, "click:", 6);
    const int is_tap = !strncmp(action, "tap:", 4);
    // The pointer waits where it changes nothing, then moves and clicks at once: a pointer resting
    // on a button would bring up its tooltip, which the click then takes down.
    move_for_click(pointer);
    if (wait_still(quiet_ms, timeout_ms) < 0) {
      printf("%s unsettled\n", label);
      status = 2;
      continue;
    }
    if (is_tap) {
      if (move_for_click(action + 4) < 0 || send_click(action + 4) < 0) {
        status = 64;
        break;
      }
      continue;
    }
    if (is_click) {
      int x = 0, y = 0, half_w = 28, half_h = 28;
      sscanf(action + 6, "%d,%d,%d,%d", &x, &y, &half_w, &half_h);
      skip_around(x, y, half_w, half_h);
    } else if (!strncmp(action, "key:", 4) && strchr(action, '@')) {
      int x = 0, y = 0, half_w = 0, half_h = 0;
      if (sscanf(strchr(action, '@') + 1, "%d,%d,%d,%d", &x, &y, &half_w, &half_h) != 4) {
        status = 64;
        break;
      }
      skip_around(x, y, half_w, half_h);
    }
    const double start = now_ms();
    int sent = -1;
    if (is_click) {
      move_for_click(action + 6);
      sent = send_click(action + 6);
    } else if (!strncmp(action, "key:", 4))
      sent = send_key(action + 4);
    if (sent < 0) {
      status = 64;
      break;
    }
    const double ms = wait_change(start, timeout_ms);
    skip_around(0, 0, 0, 0);
    if (ms >= 0) report_change_box(label);
    if (ms < 0) {
      printf("%s timeout\n", label);
      status = 2;
    } else {
      printf("%s %.0f\n", label, ms);
    }
    fflush(stdout);
  }

  if (child > 0) {
    wait_still(quiet_ms, 3000);
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
  }
  XShmDetach(dpy, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(dpy);
  return status;
}
