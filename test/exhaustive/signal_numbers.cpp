// Prints this target's numbers of the signals that stop a run of the
// verifier, one "NAME NUMBER" a line.  They differ between targets (SIGUSR1
// is 10 on x86 and 16 on MIPS), and a program run under an emulator ends
// with its own target's: 128 + the number it knows.
#include <csignal>
#include <cstdio>

int main() {
  struct Signal {
    const char* name;
    int number;
  };
  constexpr Signal kSignals[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},
                                 {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"PIPE", SIGPIPE},
                                 {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"XCPU", SIGXCPU}};
  for (const Signal& signal : kSignals) std::printf("%s %d\n", signal.name, signal.number);
  return 0;
}
