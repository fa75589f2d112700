/* Key press to echoed glyph, as the user sees it: a key is typed into a
 * terminal window through the XTEST extension, then the window's pixels are
 * read with XShmGetImage until they change. The host behind the terminal
 * echoes what it gets, so the change is the echo (the host should ask for a
 * steady cursor, so that no blink is taken for an echo).
 *
 *   keylat PID KEYS
 *
 * finds the largest mapped top-level window of process PID (_NET_WM_PID),
 * waits until its picture is still, types KEYS letters one at a time and
 * prints each latency in milliseconds on a line of its own. Exit 1 when the
 * window cannot be found or a key is never echoed. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
    struct timespec t = {(time_t)(ms / 1e3), (long)((ms - (time_t)(ms / 1e3) * 1e3) * 1e6)};
    nanosleep(&t, NULL);
}

static Atom pid_atom;

static long window_pid(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32) {
        pid = (long)*(unsigned long*)data;
    }
    if (data) {
        XFree(data);
    }
    return pid;
}

/* The largest viewable window of the tree under w owned by pid. */
static void find(Display* d, Window w, long pid, Window* best, long* area) {
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) {
        return;
    }
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            window_pid(d, kids[i]) == pid && (long)a.width * a.height > *area) {
            *best = kids[i];
            *area = (long)a.width * a.height;
        }
        find(d, kids[i], pid, best, area);
    }
    if (kids) {
        XFree(kids);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: keylat PID KEYS\n");
        return 2;
    }
    const long pid = atol(argv[1]);
    const int keys = atoi(argv[2]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "keylat: no display\n");
        return 1;
    }
    int ev, err, major, minor;
    if (!XTestQueryExtension(d, &ev, &err, &major, &minor) || !XShmQueryExtension(d)) {
        fprintf(stderr, "keylat: the display has no XTEST or MIT-SHM\n");
        return 1;
    }
    pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(d);
    Window w = 0;
    for (double until = now_ms() + 10000; !w && now_ms() < until; sleep_ms(50)) {
        long area = 0;
        find(d, root, pid, &w, &area);
    }
    if (!w) {
        fprintf(stderr, "keylat: no window of process %ld\n", pid);
        return 1;
    }
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    int x, y;
    Window child;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    /* Only what is on the screen can be read. */
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    if (x < 0) {
        a.width += x;
        x = 0;
    }
    if (y < 0) {
        a.height += y;
        y = 0;
    }
    if (x + a.width > sw) {
        a.width = sw - x;
    }
    if (y + a.height > sh) {
        a.height = sh - y;
    }
    XShmSegmentInfo shm;
    XImage* img = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)),
                                  DefaultDepth(d, DefaultScreen(d)), ZPixmap, NULL, &shm,
                                  a.width, a.height);
    shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * img->height, IPC_CREAT | 0600);
    shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(d, &shm);
    shmctl(shm.shmid, IPC_RMID, NULL);
    const size_t size = (size_t)img->bytes_per_line * img->height;
    char* base = malloc(size);

    /* Still for 400 ms (the session has started and drawn its prompt). */
    XShmGetImage(d, root, img, x, y, AllPlanes);
    memcpy(base, img->data, size);
    double still = now_ms();
    for (double until = now_ms() + 15000; now_ms() - still < 400 && now_ms() < until;
         sleep_ms(10)) {
        XShmGetImage(d, root, img, x, y, AllPlanes);
        if (memcmp(base, img->data, size) != 0) {
            memcpy(base, img->data, size);
            still = now_ms();
        }
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    sleep_ms(100);
    XShmGetImage(d, root, img, x, y, AllPlanes);
    memcpy(base, img->data, size);

    int failed = 0;
    for (int k = 0; k < keys; ++k) {
        const KeyCode code = XKeysymToKeycode(d, XK_a + k % 26);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
        const double t0 = now_ms();
        double t = -1;
        while (now_ms() - t0 < 1000) {
            XShmGetImage(d, root, img, x, y, AllPlanes);
            if (memcmp(base, img->data, size) != 0) {
                t = now_ms() - t0;
                break;
            }
        }
        if (t < 0) {
            ++failed;
            fprintf(stderr, "keylat: key %d never echoed\n", k);
        } else {
            printf("%.3f\n", t);
            fflush(stdout);
        }
        /* Let the picture settle (the caret moves after the glyph) before
         * the next key. */
        memcpy(base, img->data, size);
        double quiet = now_ms();
        for (double until = now_ms() + 2000; now_ms() - quiet < 60 && now_ms() < until;
             sleep_ms(2)) {
            XShmGetImage(d, root, img, x, y, AllPlanes);
            if (memcmp(base, img->data, size) != 0) {
                memcpy(base, img->data, size);
                quiet = now_ms();
            }
        }
    }
    XShmDetach(d, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(d);
    return failed ? 1 : 0;
}
