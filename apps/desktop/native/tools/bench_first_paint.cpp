// Watches an X display for the first window of a process tree and reports, as wall-clock times,
// when that window became visible and when its content first held more than a blank page (more
// than a handful of distinct colours). Saves that frame as PNG, so a person can see what was
// counted as painted. Used by the start-up bench for this program and for a browser window alike.
//   velmora-bench-first-paint PID PNG [TIMEOUT_SECONDS]
// Prints "window <epoch ms>" and "painted <epoch ms>"; exits 1 when the deadline passes first.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A blank or single-colour window shows one or two colours; rendered text brings dozens of
// anti-aliasing shades, so this is far from both.
constexpr size_t kPaintedColours = 32;
// Browsers create small helper windows; the interface's window is larger than this.
constexpr int kMinimumSide = 200;

double epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

std::optional<long> parse_long(std::string_view text) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pid and every descendant, read from /proc (the tree grows while the program starts).
std::set<long> process_tree(long root) {
  std::set<long> tree{root};
  bool grew = true;
  while (grew) {
    grew = false;
    for (long pid : std::set<long>(tree)) {
      std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                             "/children");
      long child = 0;
      while (children >> child) {
        if (tree.insert(child).second) grew = true;
      }
    }
  }
  return tree;
}

std::optional<long> window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (type == XA_CARDINAL && format == 32 && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  XFree(data);
  return pid;
}

// A viewable top-level window of one of `pids`, big enough to be the interface's.
std::optional<Window> find_window(Display* display, const std::set<long>& pids, Atom pid_atom) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
    return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.width < kMinimumSide ||
        attributes.height < kMinimumSide)
      continue;
    auto pid = window_pid(display, children[i], pid_atom);
    if (pid && pids.contains(*pid)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

struct Frame {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  size_t colours = 0;
};

std::optional<Frame> grab(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  // Only the part on the screen can be read (a window reaching past an edge fails as a whole).
  int x0 = 0, y0 = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x0, &y0, &child);
  const int width = std::min(attributes.width, DisplayWidth(display, DefaultScreen(display)) - x0);
  const int height =
      std::min(attributes.height, DisplayHeight(display, DefaultScreen(display)) - y0);
  if (width <= 0 || height <= 0) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Frame frame{width, height, {}, 0};
  frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  std::unordered_set<unsigned long> colours;
  unsigned char* out = frame.rgb.data();
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      if (colours.size() <= kPaintedColours) colours.insert(pixel);
      *out++ = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
      *out++ = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
      *out++ = static_cast<unsigned char>(pixel & image->blue_mask);
    }
  }
  frame.colours = colours.size();
  XDestroyImage(image);
  return frame;
}

bool save_png(const Frame& frame, const char* path) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(frame.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, frame.width,
                               frame.height, frame.width * 3, nullptr, nullptr);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr);
  if (error) {
    std::fprintf(stderr, "first-paint: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(pixbuf);
  return saved;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows vanish while we look

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s PID PNG [TIMEOUT_SECONDS]\n", argv[0]);
    return 2;
  }
  auto pid = parse_long(argv[1]);
  auto timeout = argc == 4 ? parse_long(argv[3]) : std::optional<long>(60);
  if (!pid || !timeout) {
    std::fprintf(stderr, "first-paint: PID and TIMEOUT_SECONDS are whole numbers\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first-paint: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  int damage_event = 0, damage_error = 0;
  const bool has_damage = XDamageQueryExtension(display, &damage_event, &damage_error);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const double deadline = epoch_ms() + static_cast<double>(*timeout) * 1000;

  std::optional<Window> window;
  while (!window) {
    if (epoch_ms() > deadline) {
      std::fprintf(stderr, "first-paint: no window of process %ld appeared\n", *pid);
      return 1;
    }
    window = find_window(display, process_tree(*pid), pid_atom);
    if (!window) usleep(5000);
  }
  std::printf("window %.1f\n", epoch_ms());
  std::fflush(stdout);

  // Look again whenever the window's content changes, and in any case every 50 ms.
  if (has_damage) XDamageCreate(display, *window, XDamageReportNonEmpty);
  XFlush(display);
  const int fd = ConnectionNumber(display);
  while (epoch_ms() < deadline) {
    auto frame = grab(display, *window);
    const double at = epoch_ms();
    if (frame && frame->colours > kPaintedColours) {
      std::printf("painted %.1f\n", at);
      std::fflush(stdout);
      return save_png(*frame, argv[2]) ? 0 : 1;
    }
    if (has_damage) {
      pollfd wait{fd, POLLIN, 0};
      if (XPending(display) == 0) poll(&wait, 1, 50);
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == damage_event + XDamageNotify) {
          auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
          XDamageSubtract(display, notify->damage, None, None);
        }
      }
    } else {
      usleep(10000);
    }
  }
  std::fprintf(stderr, "first-paint: the window stayed blank\n");
  return 1;
}
