// Test helper standing in for the user at an X display: the window
// manager's close button (WM_DELETE_WINDOW), the Ctrl+Q keys or the Enter
// or Tab key, typed text (printable ASCII), or a left click at a point of the
// window (through XTEST, so the pointer really moves there), or the pointer
// moved to a point without a click, or a new size for the window (as a
// window manager would give it), sent to the top-level window with the
// given title.
//   vorlo_x11_send close|ctrl-q|enter|tab TITLE   (exit 0 when the event was sent)
//   vorlo_x11_send type TITLE TEXT
//   vorlo_x11_send click|move TITLE X Y
//   vorlo_x11_send resize TITLE WIDTH HEIGHT
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string title_of(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, rest;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &rest,
                           &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return out;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}

// The largest mapped window with this title (the tray's fallback icon may
// carry the same title).
void find(Display* d, Window w, const std::string& title, Window& best, long& best_area) {
    XWindowAttributes a;
    if (title_of(d, w) == title && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
        static_cast<long>(a.width) * a.height > best_area) {
        best = w;
        best_area = static_cast<long>(a.width) * a.height;
    }
    Window root, parent, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return;
    for (unsigned int i = 0; i < count; ++i) find(d, kids[i], title, best, best_area);
    if (kids) XFree(kids);
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool ctrl_q = argc == 3 && std::strcmp(argv[1], "ctrl-q") == 0;
    const bool enter = argc == 3 && std::strcmp(argv[1], "enter") == 0;
    const bool tab = argc == 3 && std::strcmp(argv[1], "tab") == 0;
    const bool type = argc == 4 && std::strcmp(argv[1], "type") == 0;
    const bool click = argc == 5 && std::strcmp(argv[1], "click") == 0;
    const bool move = argc == 5 && std::strcmp(argv[1], "move") == 0;
    const bool resize = argc == 5 && std::strcmp(argv[1], "resize") == 0;
    if (!close && !ctrl_q && !enter && !tab && !type && !click && !move && !resize) {
        std::fprintf(stderr,
                     "usage: vorlo_x11_send close|ctrl-q|enter|tab TITLE, type TITLE TEXT, "
                     "click|move TITLE X Y, or resize TITLE WIDTH HEIGHT\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    Window w = 0;
    long area = 0;
    find(d, DefaultRootWindow(d), argv[2], w, area);
    if (!w) {
        std::fprintf(stderr, "no window titled %s\n", argv[2]);
        XCloseDisplay(d);
        return 1;
    }
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    auto key = [&](KeySym sym, unsigned int state) {
        ev.xkey.display = d;
        ev.xkey.window = w;
        ev.xkey.root = DefaultRootWindow(d);
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.state = state;
        ev.xkey.keycode = XKeysymToKeycode(d, sym);
        ev.xkey.type = KeyPress;
        XSendEvent(d, w, True, KeyPressMask, &ev);
        ev.xkey.type = KeyRelease;
        XSendEvent(d, w, True, KeyReleaseMask, &ev);
    };
    if (type) {
        for (const char* c = argv[3]; *c; ++c) {
            const auto ch = static_cast<unsigned char>(*c);
            // Printable ASCII keysyms are the characters themselves; shifted
            // when the key's first level is another symbol.
            const KeyCode code = ch >= 0x20 && ch < 0x7f ? XKeysymToKeycode(d, ch) : 0;
            if (!code) {
                std::fprintf(stderr, "cannot type %c\n", ch);
                XCloseDisplay(d);
                return 2;
            }
            const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != ch;
            key(ch, shifted ? ShiftMask : 0);
            XFlush(d);
        }
    } else if (click || move) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), std::atoi(argv[3]), std::atoi(argv[4]),
                              &x, &y, &child);
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XSync(d, False);
        if (click) {
            // Paced as a hand would: the pointer rests before the press, and
            // the button is held a moment, each step out before the next.
            using std::chrono::milliseconds;
            std::this_thread::sleep_for(milliseconds(80));
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(milliseconds(80));
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
        }
    } else if (resize) {
        XResizeWindow(d, w, static_cast<unsigned int>(std::atoi(argv[3])),
                      static_cast<unsigned int>(std::atoi(argv[4])));
        XSync(d, False);
    } else if (close) {
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
    } else {
        key(ctrl_q ? XK_q : tab ? XK_Tab : XK_Return, ctrl_q ? ControlMask : 0);
    }
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}
