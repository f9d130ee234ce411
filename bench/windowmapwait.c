/*
 * Start-up timing helper: runs a command and reports when its main window
 * appears on the X server named by $DISPLAY, then (optionally) how much
 * memory the process holds a few seconds later.
 *
 *   windowmapwait [--timeout S] [--sample-after S] [--maps-grep TEXT] -- cmd [args...]
 *
 * It selects SubstructureNotify on the root window *before* forking, so no
 * map can be missed, then forks/execs the command and waits for the first
 * MapNotify of a top-level, non-override-redirect window whose _NET_WM_PID
 * is the child's pid (Qt and GTK both set it before mapping). Prints, one
 * per line:
 *   mapped_s N        fork -> MapNotify, seconds (absent on timeout)
 *   rss_kib N         VmRSS of the child at --sample-after seconds from fork
 *   maps_match 0|1    whether TEXT occurs in /proc/PID/maps at that moment
 * The child is then sent SIGTERM (SIGKILL after 3 s). Exit status 0 when
 * the window was mapped, 1 on timeout or if the child died, 2 on usage or X
 * errors. Run it under dbus-run-session so the command is its direct child.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int ignore_x_errors(Display *display, XErrorEvent *event)
{
    /* A window may be gone by the time its property is read. */
    (void)display;
    (void)event;
    return 0;
}

static long window_pid(Display *display, Window window, Atom pid_atom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success
        && data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = (long)*(unsigned long *)data;
    if (data)
        XFree(data);
    return pid;
}

static long read_rss_kib(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            kib = strtol(line + 6, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kib;
}

static int maps_contain(pid_t pid, const char *text)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char line[4096];
    int found = 0;
    while (!found && fgets(line, sizeof line, f))
        found = strstr(line, text) != NULL;
    fclose(f);
    return found;
}

static int child_exited(pid_t pid)
{
    int status;
    return waitpid(pid, &status, WNOHANG) == pid;
}

static void stop_child(pid_t pid)
{
    if (child_exited(pid))
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (child_exited(pid))
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

static void usage(void)
{
    fprintf(stderr, "usage: windowmapwait [--timeout S] [--sample-after S] [--maps-grep TEXT] -- cmd [args...]\n");
}

int main(int argc, char **argv)
{
    double timeout = 20.0;
    double sample_after = -1.0;
    const char *maps_grep = NULL;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = atof(argv[++i]);
        } else if (strcmp(argv[i], "--sample-after") == 0 && i + 1 < argc) {
            sample_after = atof(argv[++i]);
        } else if (strcmp(argv[i], "--maps-grep") == 0 && i + 1 < argc) {
            maps_grep = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (i >= argc || timeout <= 0) {
        usage();
        return 2;
    }

    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "windowmapwait: cannot open display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    const Window root = DefaultRootWindow(display);
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    fflush(NULL);
    const double start = now_s();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("windowmapwait: fork");
        return 2;
    }
    if (pid == 0) {
        close(ConnectionNumber(display));
        /* Our stdout carries the figures; the command's own output goes
           to stderr. */
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[i], argv + i);
        fprintf(stderr, "windowmapwait: cannot run %s: %s\n", argv[i], strerror(errno));
        _exit(127);
    }

    double mapped = -1.0;
    int died = 0;
    while (mapped < 0 && !died) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            /* SubstructureNotify on the root reports its children: the
               top-level windows. */
            if (event.xmap.event != root)
                continue;
            if (window_pid(display, event.xmap.window, pid_atom) == (long)pid) {
                mapped = now_s() - start;
                break;
            }
        }
        if (mapped >= 0)
            break;
        const double left = timeout - (now_s() - start);
        if (left <= 0)
            break;
        if (child_exited(pid)) {
            died = 1;
            break;
        }
        struct pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
        const int wait_ms = left > 0.05 ? 50 : (int)(left * 1000) + 1;
        poll(&pfd, 1, wait_ms);
    }

    if (mapped >= 0)
        printf("mapped_s %.4f\n", mapped);
    else
        fprintf(stderr, "windowmapwait: %s\n", died ? "the command exited before mapping a window"
                                                      : "no window was mapped in time");

    if (!died && sample_after > 0) {
        while (now_s() - start < sample_after) {
            if (child_exited(pid)) {
                died = 1;
                break;
            }
            usleep(20000);
        }
        if (!died) {
            printf("rss_kib %ld\n", read_rss_kib(pid));
            if (maps_grep)
                printf("maps_match %d\n", maps_contain(pid, maps_grep));
        }
    }
    fflush(stdout);

    if (!died)
        stop_child(pid);
    XCloseDisplay(display);
    return mapped >= 0 && !died ? 0 : 1;
}
