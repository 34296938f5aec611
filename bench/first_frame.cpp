// How long a program takes from its start to its window's first frame, on
// the X display of $DISPLAY: the time from just before the program is
// started until its first window is mapped, and until the window shows the
// expected colour at a probe point (read back every millisecond).
//
//   first_frame X Y RRGGBB COMMAND [ARGUMENT]...
//
// Prints "mapped MS" and "frame MS", then ends the program. Gives up after
// 20 s. A benchmark's helper: it measures, it asserts nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Fail(const char* what) {
  std::fprintf(stderr, "first_frame: %s\n", what);
  return 1;
}

// The pixel at (x, y) of the window as 0xRRGGBB; -1 when it cannot be read.
long PixelAt(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<long>(pixel & 0xFFFFFF);
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Fail("usage: first_frame X Y RRGGBB COMMAND [ARGUMENT]...");
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const long colour = std::strtol(argv[3], nullptr, 16);
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return Fail("cannot open the display");
  // A window read back as it goes away is no failure of the measurement.
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display.get());
  XSelectInput(display.get(), root, SubstructureNotifyMask);
  XSync(display.get(), False);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) return Fail("fork failed");
  if (child == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  const auto deadline = start + std::chrono::seconds(20);
  Window window = 0;
  double mapped = 0, frame = -1;
  while (Clock::now() < deadline && frame < 0) {
    while (!window && XPending(display.get()) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      if (event.type == MapNotify && event.xmap.event == root) {
        window = event.xmap.window;
        mapped = MsSince(start);
      }
    }
    if (window && PixelAt(display.get(), window, x, y) == colour) frame = MsSince(start);
    if (frame < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (frame < 0) return Fail(window ? "the window never showed the colour" : "no window mapped");
  std::printf("mapped %.1f\nframe %.1f\n", mapped, frame);
  return 0;
}
