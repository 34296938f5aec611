// What the desktop tests need from X that xdotool cannot do:
//   x_helper close WINDOW    asks the window to close, as a window manager's
//                            close box does (a WM_DELETE_WINDOW message)
//   x_helper clipboard       prints the CLIPBOARD text (UTF-8)
//   x_helper ping WINDOW MS  asks the window's program whether it answers
//                            (_NET_WM_PING), one question after the other for
//                            MS milliseconds or until the window is gone, and
//                            prints the longest wait for an answer in ms
// Exits 1 with a message when the display or the clipboard owner fails it.
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

int Fail(const char* what) {
  std::fprintf(stderr, "x_helper: %s\n", what);
  return 1;
}

int SendCloseRequest(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return Fail("XSendEvent failed");
  XSync(display, False);
  return 0;
}

// Waits for the owner's answer for at most five seconds, so that a test never
// hangs on a program that stopped answering.
bool WaitForSelection(Display* display, Window window, XEvent& event) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == SelectionNotify && event.xselection.requestor == window) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left));
  }
}

int PrintClipboard(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "X_HELPER_CLIPBOARD", False);
  if (XGetSelectionOwner(display, clipboard) == None) return Fail("the clipboard is empty");
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XFlush(display);
  XEvent event;
  if (!WaitForSelection(display, window, event)) return Fail("no answer from the clipboard owner");
  if (event.xselection.property == None) return Fail("the clipboard holds no text");

  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &count, &left, &data) != Success ||
      format != 8) {
    if (data) XFree(data);
    return Fail("the clipboard text cannot be read");
  }
  std::fwrite(data, 1, count, stdout);
  std::fputc('\n', stdout);
  XFree(data);
  return 0;
}

// The window's program answers a ping by sending it back to the root window.
int Ping(Display* display, Window window, long milliseconds) {
  using Clock = std::chrono::steady_clock;
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window gone ends the pings
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  long longest = 0, answered = 0;
  for (long serial = 1; Clock::now() < end; ++serial) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) break;
    XEvent question{};
    question.xclient.type = ClientMessage;
    question.xclient.window = window;
    question.xclient.message_type = protocols;
    question.xclient.format = 32;
    question.xclient.data.l[0] = static_cast<long>(ping);
    question.xclient.data.l[1] = serial;
    question.xclient.data.l[2] = static_cast<long>(window);
    const auto asked = Clock::now();
    XSendEvent(display, window, False, NoEventMask, &question);
    XFlush(display);
    bool back = false;
    while (!back) {
      while (!back && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        back = event.type == ClientMessage && event.xclient.message_type == protocols &&
               event.xclient.data.l[0] == static_cast<long>(ping) &&
               event.xclient.data.l[1] == serial;
      }
      const long waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
      if (back) {
        longest = std::max(longest, waited);
        ++answered;
        break;
      }
      if (waited > 5000 || !XGetWindowAttributes(display, window, &attributes)) {
        std::printf("%ld\n", std::max(longest, waited));
        return answered > 0 ? 0 : Fail("no answer to a ping");
      }
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, 5);
    }
    poll(nullptr, 0, 10);
  }
  std::printf("%ld\n", longest);
  return answered > 0 ? 0 : Fail("no answer to a ping");
}

}  // namespace

int main(int argc, char** argv) {
  const DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return Fail("cannot open the display");
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0') return Fail("not a window id");
    return SendCloseRequest(display.get(), static_cast<Window>(window));
  }
  if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) return PrintClipboard(display.get());
  if (argc == 4 && std::strcmp(argv[1], "ping") == 0) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0') return Fail("not a window id");
    return Ping(display.get(), static_cast<Window>(window), std::strtol(argv[3], nullptr, 10));
  }
  std::fprintf(stderr,
               "usage: x_helper close WINDOW | x_helper clipboard | x_helper ping WINDOW MS\n");
  return 2;
}
