// Starts a program and times what a user waits for from its exec, as the X server and the sound
// server see it, not as the program says:
//
//     kavrilune_start_watch window|sound [--dir FOLDER] [--source NAME] [--timeout SECONDS] -- PROGRAM ARG...
//
// window: the first map of a top-level window of the program's process (or of one it started) larger
//         than 50 px each way, taken from the MapNotify the X server sends to a client that selected
//         SubstructureNotify on the root window ($DISPLAY; no window manager, so top-level windows
//         are the root's children).
// sound:  the start of the first 10 ms whose level is above silence (RMS above -50 dBFS) at a
//         PulseAudio source (default "bench.monitor"), recorded in 5 ms fragments from before the
//         launch on; a frame is dated by its count from the moment the recording began, which is the
//         earliest of the reads less the frames they had delivered (the source runs on the clock).
//
// The clock starts just before the fork. Prints "pid N" at once, then the seconds (or "-" when the
// timeout passed), and stays as the program's parent until it ends: SIGTERM and SIGINT are passed on to
// it, and the exit status is the program's.

#include <pulse/error.h>
#include <pulse/simple.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kMinimumSide = 50;
constexpr unsigned kRate = 44100;
constexpr unsigned kFragmentFrames = kRate / 200; // 5 ms
constexpr unsigned kWindowFrames = kRate / 100; // 10 ms
constexpr double kSilenceRms = 32768.0 * 0.00316; // -50 dBFS

pid_t g_child = 0;

double Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void PassOn(int signal)
{
    if (g_child > 0)
        kill(g_child, signal);
}

struct Options {
    std::string mode;
    std::string folder;
    std::string source = "bench.monitor";
    double timeout = 10.0;
    std::vector<char*> command;
};

std::optional<Options> ParseArguments(int argc, char** argv)
{
    Options options;
    if (argc < 2)
        return std::nullopt;
    options.mode = argv[1];
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 >= argc)
            return std::nullopt;
        if (std::strcmp(argv[i], "--dir") == 0)
            options.folder = argv[++i];
        else if (std::strcmp(argv[i], "--source") == 0)
            options.source = argv[++i];
        else if (std::strcmp(argv[i], "--timeout") == 0)
            options.timeout = std::atof(argv[++i]);
        else
            return std::nullopt;
    }
    for (++i; i < argc; ++i)
        options.command.push_back(argv[i]);
    options.command.push_back(nullptr);
    if ((options.mode != "window" && options.mode != "sound") || options.command.size() < 2)
        return std::nullopt;
    return options;
}

pid_t Launch(const Options& options)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
            _exit(127);
        execvp(options.command[0], options.command.data());
        _exit(127);
    }
    g_child = child;
    std::printf("pid %d\n", int(child));
    std::fflush(stdout);
    return child;
}

pid_t ParentOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* end = read ? std::strrchr(line, ')') : nullptr;
    int parent = 0;
    return end && std::sscanf(end + 1, " %*c %d", &parent) == 1 ? pid_t(parent) : 0;
}

bool DescendsFrom(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; pid > 1 && depth < 32; ++depth, pid = ParentOf(pid)) {
        if (pid == ancestor)
            return true;
    }
    return false;
}

class XWatch
{
public:
    bool Open()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t selected
            = xcb_change_window_attributes_checked(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, selected)) {
            std::free(error);
            return false;
        }
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        m_pidAtom = atom->atom;
        std::free(atom);
        return true;
    }

    ~XWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // The time of the first map of a large enough top-level window of the process tree, or nothing.
    std::optional<double> Wait(pid_t child, double deadline)
    {
        const int fd = xcb_get_file_descriptor(m_connection);
        while (Now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const double seen = Now();
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                const bool ours = mapped && !map->override_redirect && Belongs(map->window, child);
                std::free(event);
                if (ours)
                    return seen;
            }
            if (xcb_connection_has_error(m_connection))
                return std::nullopt;
            pollfd wait { fd, POLLIN, 0 };
            poll(&wait, 1, 20);
        }
        return std::nullopt;
    }

private:
    bool Belongs(xcb_window_t window, pid_t child)
    {
        xcb_get_geometry_reply_t* geometry
            = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const bool large = geometry && geometry->width > kMinimumSide && geometry->height > kMinimumSide;
        std::free(geometry);
        if (!large)
            return false;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t owner = 0;
        if (property && xcb_get_property_value_length(property) >= 4)
            owner = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(property)));
        std::free(property);
        return owner > 0 && DescendsFrom(owner, child);
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

class SoundWatch
{
public:
    bool Open(const std::string& source)
    {
        const pa_sample_spec spec { PA_SAMPLE_S16LE, kRate, 2 };
        pa_buffer_attr attributes {};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = kFragmentFrames * 4;
        int error = 0;
        m_stream = pa_simple_new(nullptr, "kavrilune_start_watch", PA_STREAM_RECORD, source.c_str(), "first sound",
            &spec, nullptr, &attributes, &error);
        if (!m_stream)
            std::fprintf(stderr, "cannot record %s: %s\n", source.c_str(), pa_strerror(error));
        return m_stream != nullptr;
    }

    ~SoundWatch()
    {
        if (m_stream)
            pa_simple_free(m_stream);
    }

    // Reads for half a second and forgets how the fragments came: a monitor's first ones may come
    // late and all at once, while its sink changes to the latency asked for. Then 50 ms more date the
    // frames.
    bool Settle()
    {
        const double settled = Now() + 0.5;
        while (Now() < settled) {
            if (!Read())
                return false;
        }
        m_origin = 1e300;
        for (int fragment = 0; fragment < 10; ++fragment) {
            if (!Read())
                return false;
        }
        return true;
    }

    // The time of the first frame of the first 10 ms above silence heard after start, or nothing.
    std::optional<double> Wait(double start, double deadline)
    {
        std::optional<uint64_t> heard;
        double sum = 0;
        while (Now() < deadline) {
            const uint64_t from = m_frames;
            if (!Read())
                return std::nullopt;
            for (uint64_t frame = from; frame < m_frames && !heard; ++frame) {
                if (Time(frame) < start)
                    continue;
                m_energies.push_back(Energy(frame - from));
                sum += m_energies.back();
                if (m_energies.size() > kWindowFrames)
                    sum -= m_energies[m_energies.size() - kWindowFrames - 1];
                if (m_energies.size() >= kWindowFrames && std::sqrt(sum / kWindowFrames) > kSilenceRms)
                    heard = frame + 1 - kWindowFrames;
            }
            // A few fragments more refine the clock before the frame is dated.
            if (heard && m_frames > *heard + kWindowFrames + 10 * kFragmentFrames)
                return Time(*heard);
        }
        return std::nullopt;
    }

private:
    bool Read()
    {
        int error = 0;
        if (pa_simple_read(m_stream, m_fragment.data(), m_fragment.size() * sizeof(int16_t), &error) < 0)
            return false;
        m_frames += kFragmentFrames;
        // A fragment can be read once its last frame was recorded: the earliest read, less the frames
        // counted, is when frame 0 was recorded, as near as this process can see it.
        m_origin = std::min(m_origin, Now() - double(m_frames) / kRate);
        return true;
    }

    double Energy(uint64_t frame) const
    {
        const double left = m_fragment[frame * 2];
        const double right = m_fragment[frame * 2 + 1];
        return (left * left + right * right) / 2;
    }

    double Time(uint64_t frame) const { return m_origin + double(frame) / kRate; }

    pa_simple* m_stream = nullptr;
    std::vector<int16_t> m_fragment = std::vector<int16_t>(kFragmentFrames * 2);
    std::vector<double> m_energies; // of the frames heard since the launch
    uint64_t m_frames = 0;
    double m_origin = 1e300;
};

int WaitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) {
        std::fprintf(stderr,
            "usage: %s window|sound [--dir FOLDER] [--source NAME] [--timeout SECONDS] -- PROGRAM ARG...\n", argv[0]);
        return 2;
    }
    struct sigaction passOn {
    };
    passOn.sa_handler = &PassOn;
    sigaction(SIGTERM, &passOn, nullptr);
    sigaction(SIGINT, &passOn, nullptr);

    std::optional<double> seen;
    double start = 0;
    if (options->mode == "window") {
        XWatch watch;
        if (!watch.Open()) {
            std::fprintf(stderr, "cannot watch the X server's root window\n");
            return 2;
        }
        start = Now();
        const pid_t child = Launch(*options);
        seen = watch.Wait(child, start + options->timeout);
    } else {
        SoundWatch watch;
        if (!watch.Open(options->source))
            return 2;
        if (!watch.Settle()) {
            std::fprintf(stderr, "the sound server's source delivers nothing\n");
            return 2;
        }
        start = Now();
        Launch(*options);
        seen = watch.Wait(start, start + options->timeout);
    }
    if (seen)
        std::printf("%.4f\n", *seen - start);
    else
        std::printf("-\n");
    std::fflush(stdout);
    return WaitForChild(g_child);
}
