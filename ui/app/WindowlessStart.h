#pragma once

// A start with no display to show a window on (a crontab without DISPLAY, an ssh session without a
// forwarded display) still does what needs no window: "/terminateall" ends the running instances, and a
// "/reuse" line goes to the running instance. Any other start, and a line no instance takes, would have
// to show a window: it says that it needs a desktop session and ends with exit code 1.
int RunWithoutDisplay(int argc, char** argv);
