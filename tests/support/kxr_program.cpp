/*
 * Runs the built kxr program from tests, with its settings file, port folder and data folder
 * placed in a TempDir through environment variables. Exec runs a command through the shell to its
 * end and reads the redirected output files back. Start spawns a background run whose status
 * WaitForExit polls, and kills the run once the limit passes.
 */
#include "support/kxr_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace kxr::test {

std::string KxrProgram::Path() {
    // KXR_BINARY_DIR is a build-time macro giving the build folder.
    return std::string(KXR_BINARY_DIR) + "/cli/kxr";
}

bool KxrProgram::Built() {
    struct stat st {};
    return ::stat(Path().c_str(), &st) == 0;
}

// Variable assignments placed before the command, so the shell sets them for kxr alone.
std::string KxrProgram::Env() const {
    return "KXR_COMFIG=" + dir_.File("Comfig.ini") + " KXR_PORT_DIR=" + dir_.Path() +
           " XDG_DATA_HOME=" + dir_.File("data") + " ";
}

KxrProgram::Run KxrProgram::Exec(const std::string& args, Output output,
                                 const std::string& launcher) const {
    const std::string out = dir_.File("kxr.stdout"), err = dir_.File("kxr.stderr");
    // Merged sends stderr into the same file as stdout, keeping the order of writes.
    const std::string redirect =
        output == Output::Merged ? " >" + out + " 2>&1" : " >" + out + " 2>" + err;
    const std::string cmd = Env() + launcher + " " + Path() + " " + args + redirect;
    const int status = std::system(cmd.c_str());
    Run r;
    // exitStatus stays -1 when the shell did not end normally, for example when a signal stopped
    // it.
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    r.out = ReadFileBytes(out);
    if (output == Output::Separate) r.err = ReadFileBytes(err);
    return r;
}

pid_t KxrProgram::Start(const std::string& args) const {
    // exec env makes the shell replace itself, so the returned pid ends up being kxr's own and
    // signals sent to it reach the program.
    const std::string cmd = "exec env " + Env() + Path() + " " + args + " >" + OutFile() + " 2>&1";
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    return pid;
}

int KxrProgram::WaitForExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    // Non-blocking waitpid checked every 10 ms; past kLimit the program is killed and reaped, and
    // -1 is returned.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PauseForPoll() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace kxr::test
