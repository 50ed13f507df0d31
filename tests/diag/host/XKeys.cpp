// host_xkeys: presses keys in a window of the X display, as a user at the
// keyboard would, for tests that drive a program of their own process from
// outside. Usage: host_xkeys <title> <key>...; the first top-level window
// whose name contains title gets the focus, then the keys; a key is an X keysym name
// ("Return", "x"), "alt+" a keysym name for the Alt chord. Exit code 0 when
// the window was found and every key was sent, 1 otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The first window under root (depth first) whose name contains title.
Window FindWindow(Display* display, Window root, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, root, &name) != 0 && name != nullptr) {
        const bool match = std::strstr(name, title) != nullptr;
        XFree(name);
        if (match) return root;
    }
    Window parent = 0;
    Window rootReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = FindWindow(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

bool SendKey(Display* display, Window window, const std::string& key) {
    unsigned state = 0;
    std::string name = key;
    if (name.rfind("alt+", 0) == 0) {
        state = Mod1Mask;
        name = name.substr(4);
    }
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    for (const int type : {KeyPress, KeyRelease}) {
        XKeyEvent event{};
        event.type = type;
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.subwindow = None;
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = code;
        event.state = state;
        if (XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent*>(&event)) == 0) {
            return false;
        }
    }
    XSync(display, False);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: host_xkeys <title> <key>...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "host_xkeys: no X display\n");
        return 1;
    }
    const Window window = FindWindow(display, DefaultRootWindow(display), argv[1]);
    int status = window == 0 ? 1 : 0;
    if (window == 0) std::fprintf(stderr, "host_xkeys: no window named like \"%s\"\n", argv[1]);
    if (window != 0) {
        // As a window manager would on a click: the window gets the focus
        // (and the program makes it its active window) before the keys.
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        usleep(300000);
    }
    for (int i = 2; i < argc && status == 0; ++i) {
        if (!SendKey(display, window, argv[i])) {
            std::fprintf(stderr, "host_xkeys: cannot send %s\n", argv[i]);
            status = 1;
        }
    }
    XCloseDisplay(display);
    return status;
}
