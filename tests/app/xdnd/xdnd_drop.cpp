// Drops a file on an X window the way a file manager does, through the XDND
// protocol (version 5): it owns the XdndSelection, sends XdndEnter and
// XdndPosition, and on XdndStatus either XdndDrop or XdndLeave, handing out
// the file as text/uri-list whenever the target asks for it. xdotool cannot
// drag from a file manager; this is the file manager's half of a drop.
//
//   xdnd_drop WINDOW X Y URI
//
// WINDOW is the target's top-level window (decimal), X and Y the point in
// it. Exit status: 0 when the target took the drop and said it finished,
// 1 when it refused it, 2 on a usage error or when it never answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr long kVersion = 5;

struct Atoms {
  Atom aware, selection, enter, position, status, leave, drop, finished, copy, uri_list, stamp;
};

Atoms Intern(Display* display) {
  auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  return {atom("XdndAware"),     atom("XdndSelection"),  atom("XdndEnter"),
          atom("XdndPosition"),  atom("XdndStatus"),     atom("XdndLeave"),
          atom("XdndDrop"),      atom("XdndFinished"),   atom("XdndActionCopy"),
          atom("text/uri-list"), atom("LUMO_XDND_STAMP")};
}

void Send(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The server's time now, from a property change on our own window.
Time ServerTime(Display* display, Window window, Atom stamp) {
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

// The target's XdndAware version, or 0.
long AwareVersion(Display* display, Window target, Atom aware) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long version = 0;
  if (XGetWindowProperty(display, target, aware, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    version = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return version;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: xdnd_drop WINDOW X Y URI\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 10);
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  const std::string uri_list = std::string(argv[4]) + "\r\n";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "xdnd_drop: no display\n");
    return 2;
  }
  // The exchange; the connection, and what it holds, is closed after it.
  const int status = [&]() -> int {
    const Atoms atoms = Intern(display);
    const long version = std::min(kVersion, AwareVersion(display, target, atoms.aware));
    if (version < 3) {
      std::fprintf(stderr, "xdnd_drop: window %lu takes no drops\n", target);
      return 2;
    }
    const Window root = DefaultRootWindow(display);
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, source, PropertyChangeMask);
    const Time time = ServerTime(display, source, atoms.stamp);
    XSetSelectionOwner(display, atoms.selection, source, time);

    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child);

    Send(display, target, atoms.enter, static_cast<long>(source), version << 24,
         static_cast<long>(atoms.uri_list), None, None);
    Send(display, target, atoms.position, static_cast<long>(source), 0, (root_x << 16) | root_y,
         static_cast<long>(time), static_cast<long>(atoms.copy));

    // Answers the target's requests for the data until `done` says the
    // exchange is over or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int accepted = -1;  // the XdndStatus answer: -1 none yet
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (XPending(display) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == atoms.uri_list) {
          const Atom property = request.property != None ? request.property : request.target;
          XChangeProperty(display, request.requestor, property, atoms.uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_list.data()),
                          static_cast<int>(uri_list.size()));
          reply.xselection.property = property;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
      } else if (event.type == ClientMessage && event.xclient.message_type == atoms.status &&
                 accepted < 0) {
        accepted = (event.xclient.data.l[1] & 1) != 0 ? 1 : 0;
        if (accepted == 1) {
          Send(display, target, atoms.drop, static_cast<long>(source), 0, static_cast<long>(time),
               0, 0);
          dropped = true;
        } else {
          Send(display, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
          std::printf("refused\n");
          return 1;
        }
      } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished &&
                 dropped) {
        const bool taken = version < 5 || (event.xclient.data.l[1] & 1) != 0;
        std::printf(taken ? "dropped\n" : "refused\n");
        return taken ? 0 : 1;
      }
    }
    std::fprintf(stderr, "xdnd_drop: no answer from window %lu\n", target);
    return 2;
  }();
  XCloseDisplay(display);
  return status;
}
