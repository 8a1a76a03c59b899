// bench_mapwatch TITLE TIMEOUT_MS PROGRAM [ARGS...]
//
// Starts PROGRAM and times, through the X server, how long it takes until a
// top-level window titled TITLE is mapped, gets its first Expose, and is
// first drawn into (the first DAMAGE report on it after the map). Prints
//   map_ms=... expose_ms=... paint_ms=... pid=... start_ms=...
// measured from just before the fork (start_ms: that moment on
// CLOCK_MONOTONIC, to line up with the program's own clock readings), then
// ends the program (SIGTERM).
// Watching starts before the program exists, so no event can be missed:
// every new child of the root window is followed from its CreateNotify on.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

// Milliseconds on the monotonic clock, which setting the wall clock does not move: 12 s and
// 345,678,900 ns give 12345.6789.
double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Costs a round trip. The 0 (only_if_exists) makes the server create the atom when no client has
// named it yet, so NONE is left for a failed request.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Accepts a property of whatever type, since titles come as STRING or UTF8_STRING, but only in
// 8-bit units. A property that is not set replies with format 0 and so gives an empty string. The
// 256 counts four-byte units, so at most 1024 bytes of a title are fetched.
std::string textProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                         nullptr);
    std::string text;
    if (reply && reply->format == 8)
        text.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

// What is known of one child of the root window. Times are milliseconds since the fork, with -1
// for "not yet"; the event loop writes a time only while it is negative, so the first occurrence
// stands.
struct Tracked
{
    bool named = false;
    double mapped = -1;
    double exposed = -1;
    double painted = -1;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TITLE TIMEOUT_MS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const double timeout = std::atof(argv[2]);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for; a null test would not find it.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mapwatch: cannot connect to the X server\n");
        return 2;
    }
    const xcb_query_extension_reply_t *damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        std::fprintf(stderr, "mapwatch: the X server has no DAMAGE extension\n");
        return 2;
    }
    // The DAMAGE protocol wants the client's version announced before its other requests. The
    // answer itself is of no use here and is freed at once.
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_atom_t netWmName = internAtom(c, "_NET_WM_NAME");

    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &rootMask);
    // A round trip: the selection is in force before the program starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // argv ends with a null pointer, so argv + 3 is already a complete argument list for the
        // program. execvp returns only on failure; _exit then leaves without flushing stdio
        // buffers copied from the parent.
        execvp(argv[3], argv + 3);
        std::perror("execvp");
        _exit(127);
    }

    // A std::map keeps its elements in place as others are added, and nothing is erased here, so
    // the pointer kept in found stays good until the end of main.
    std::map<xcb_window_t, Tracked> windows;
    // Once a title has matched, named stays true even if the window is retitled. The second
    // property is fetched only if the first differs, which saves a round trip.
    auto checkName = [&](xcb_window_t w) {
        Tracked &t = windows[w];
        if (!t.named)
            t.named = textProperty(c, w, XCB_ATOM_WM_NAME) == title || textProperty(c, w, netWmName) == title;
    };

    const int fd = xcb_get_file_descriptor(c);
    const Tracked *found = nullptr;
    while (!found) {
        const double left = start + timeout - nowMs();
        if (left <= 0)
            break;
        // Ask xcb's own queue before sleeping: events can be read off the socket while a reply is
        // awaited, and poll() on the descriptor would not wake for those.
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            pollfd p{fd, POLLIN, 0};
            // The cast rounds down, so 1 is added: with 0.4 ms left this waits 1 ms instead of
            // spinning on a zero timeout.
            poll(&p, 1, static_cast<int>(left) + 1);
            continue;
        }
        const double at = nowMs() - start;
        // The top bit marks events sent by another client: 0x93 becomes 0x13, a MapNotify. Errors
        // arrive here too, with type 0, match no branch and are just freed, for instance when a
        // window is gone before our requests reach it.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (e->parent == screen->root) {
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE
                                      | XCB_EVENT_MASK_EXPOSURE;
                xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &mask);
                const xcb_damage_damage_t damage = xcb_generate_id(c);
                // NON_EMPTY reports only the change from no damage to some, so one report comes
                // until the region is emptied again.
                xcb_damage_create(c, damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                windows[e->window];
                // Read after the property selection was requested: a title set earlier is found
                // here, and one set later brings a PropertyNotify.
                checkName(e->window);
                // Mapped before our selection took hold? (Never seen; caught anyway.)
                auto *attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, e->window), nullptr);
                if (attrs && attrs->map_state != XCB_MAP_STATE_UNMAPPED && windows[e->window].mapped < 0)
                    windows[e->window].mapped = at;
                std::free(attrs);
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            auto *e = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (windows.count(e->window) && (e->atom == XCB_ATOM_WM_NAME || e->atom == netWmName))
                checkName(e->window);
        } else if (type == XCB_MAP_NOTIFY) {
            auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
            // One map is reported twice, through the root's selection and through the window's
            // own; only the latter has event equal to window.
            if (e->event == e->window && windows.count(e->window) && windows[e->window].mapped < 0)
                windows[e->window].mapped = at;
        } else if (type == XCB_EXPOSE) {
            auto *e = reinterpret_cast<xcb_expose_event_t *>(event);
            if (windows.count(e->window) && windows[e->window].exposed < 0)
                windows[e->window].exposed = at;
        } else if (type == damageExt->first_event + XCB_DAMAGE_NOTIFY) {
            auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            auto it = windows.find(e->drawable);
            if (it != windows.end()) {
                // Clear the region so that a later drawing is reported again.
                xcb_damage_subtract(c, e->damage, XCB_NONE, XCB_NONE);
                // Drawing reported before the map does not count as the first paint.
                if (it->second.mapped >= 0 && it->second.painted < 0)
                    it->second.painted = at;
            }
        }
        std::free(event);
        // Sends the requests still buffered, such as the damage subtraction; otherwise they could
        // sit here while poll() waits for their effects.
        xcb_flush(c);
        for (const auto &[w, t] : windows) {
            if (t.named && t.mapped >= 0 && t.exposed >= 0 && t.painted >= 0)
                found = &t;
        }
    }

    int rc = 0;
    if (found)
        std::printf("map_ms=%.3f expose_ms=%.3f paint_ms=%.3f pid=%d start_ms=%.3f\n", found->mapped,
                    found->exposed, found->painted, static_cast<int>(child), start);
    else {
        std::fprintf(stderr, "mapwatch: no window titled \"%s\" was mapped and painted in time\n", title.c_str());
        rc = 1;
    }
    std::fflush(stdout);
    kill(child, SIGTERM);
    // Up to 50 waits of 100 ms give the program about 5 s to end by itself before SIGKILL. Its
    // exit status is ignored: rc tells only whether the window was timed.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return rc;
        usleep(100000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return rc;
}
