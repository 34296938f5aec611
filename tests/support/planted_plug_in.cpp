// A library planted under a plug-in's name by someone other than the user:
// loaded, it leaves a mark in the file its environment names, so a test can
// tell that its code ran in the program.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void LeaveAMark() {
  if (const char* mark = std::getenv("POMURINO_PLANTED_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) {
      (void)!::write(fd, "ran\n", 4);
      ::close(fd);
    }
  }
}
