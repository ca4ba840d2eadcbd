// What one short process pays to load an encrypted PuTTY key and print its
// OpenSSH line: this program doing it, puttygen doing the same
// (`puttygen key.ppk -O public-openssh` with the pass phrase from a file),
// and this program doing nothing at all (the floor: starting a process that
// links the same libraries). Each is run many times, in turn, as a child;
// the CPU time (user + system) and peak resident set of each child come from
// wait4.
//
//   startup_bench [runs]        the table
//   startup_bench --load F P    load F with pass phrase P, print the line
//   startup_bench --floor       return at once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaril/Tessaril.h"

extern char** environ;

namespace {

namespace tc = Farrowin::Security::Cryptography;

constexpr char kPass[] = "fixture-pass";

int LoadAndPrint(const char* file, const char* password) {
  try {
    tc::Tessaril ks;
    const tc::SSHKeyTypes kind = ks.Load(file, password);
    std::printf("%s\n", ks.PublicKeyOpenSSH(kind).c_str());
    return 0;
  } catch (const tc::Exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

struct Run {
  double cpuMs;
  double wallMs;
  long maxRssKib;
};

double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

// One child with its output thrown away; false when it could not be run or
// did not exit 0.
bool RunChild(const std::vector<std::string>& argv, Run* run) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  clock_gettime(CLOCK_MONOTONIC, &end);
  run->cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
  run->wallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  run->maxRssKib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

struct Subject {
  const char* name;
  std::vector<std::string> argv;
  std::vector<double> cpu, wall;
  long rss = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--floor") == 0) return 0;
  if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return LoadAndPrint(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string key = std::string(TESSARIL_TEST_DATA) + "/putty/rsa2048-enc.ppk";
  char passFile[] = "/tmp/startup-bench-pass-XXXXXX";
  const int fd = mkstemp(passFile);
  if (fd < 0 || write(fd, kPass, std::strlen(kPass)) != static_cast<ssize_t>(std::strlen(kPass))) return 1;
  close(fd);

  std::vector<Subject> subjects = {
      {"floor (links the same libraries)", {self, "--floor"}, {}, {}},
      {"tessaril: Load + PublicKeyOpenSSH", {self, "--load", key, kPass}, {}, {}},
      {"puttygen -O public-openssh", {"puttygen", key, "-O", "public-openssh", "--old-passphrase", passFile}, {}, {}},
  };
  // Warm-up: page cache and dynamic loader caches for everyone.
  for (Subject& s : subjects) {
    Run run{};
    if (!RunChild(s.argv, &run)) {
      std::fprintf(stderr, "%s did not run\n", s.name);
      unlink(passFile);
      return 1;
    }
  }
  for (int i = 0; i < runs; ++i) {
    for (Subject& s : subjects) {
      Run run{};
      if (!RunChild(s.argv, &run)) continue;
      s.cpu.push_back(run.cpuMs);
      s.wall.push_back(run.wallMs);
      s.rss = std::max(s.rss, run.maxRssKib);
    }
  }
  unlink(passFile);

  std::printf("One process loading putty/rsa2048-enc.ppk and printing its OpenSSH line, %d runs each\n", runs);
  std::printf("(CPU = user + system of the child, from wait4)\n\n");
  std::printf("%-36s %10s %10s %10s %10s %9s\n", "process", "cpu med", "cpu mean", "wall med", "over floor", "rss KiB");
  const double floor = subjects[0].cpu.empty() ? 0 : Median(subjects[0].cpu);
  for (const Subject& s : subjects) {
    if (s.cpu.empty()) continue;
    std::printf("%-36s %8.2fms %8.2fms %8.2fms %8.2fms %9ld\n", s.name, Median(s.cpu), Mean(s.cpu), Median(s.wall),
                Median(s.cpu) - floor, s.rss);
  }
  return 0;
}
