// velmora-measure: runs one command and reports its wall time and peak RSS.
//
//   velmora-measure PROGRAM [ARGS...]
//
// Prints `wall_seconds=<float> maxrss_kib=<int> exit=<int>
// user_seconds=<float> sys_seconds=<float> minflt=<int>` on standard output
// once the command has ended (the system time and the minor faults tell a
// run slowed by the kernel from one slowed in its own code); the command's standard output goes to
// /dev/null and its standard error is passed through.
//
// Why not wait4 from the comparison script itself: on Linux a child's peak
// RSS starts from that of the process it was forked from, so every command
// forked by a Python interpreter would show at least the interpreter's
// ~17 MB.  Forked from this small program, the floor is about 1 MB.
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: velmora-measure PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    std::fflush(stdout);
    timespec start{}, stop{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &stop);
    const double wall = static_cast<double>(stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("wall_seconds=%.9f maxrss_kib=%ld exit=%d user_seconds=%.6f sys_seconds=%.6f minflt=%ld\n", wall,
                usage.ru_maxrss, code, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_minflt);
    return 0;
}
